#include "system/library.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstring>

namespace sys {
namespace {

// The dynamic loader keeps no errno for its caller; its message ends with the system's text
// for the error it met, so that text gives the number back.
unsigned long errorNumberOf(const std::string& text) {
    for (int number : {ENOENT, EACCES, EISDIR, ENOTDIR, ELOOP, ENAMETOOLONG, ENOMEM, EPERM}) {
        const std::string suffix = std::string(": ") + std::strerror(number);
        if (text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0) {
            return static_cast<unsigned long>(number);
        }
    }
    return ENOEXEC;
}

void fill(LibraryError* error, unsigned long code, const char* text) {
    if (error) {
        error->code = code;
        error->text = text ? text : "";
    }
}

}  // namespace

LibraryHandle loadLibrary(const char* path, LibraryError* error) {
    if (!path || !*path) {
        fill(error, ENOENT, "empty library path");
        return nullptr;
    }
    LibraryHandle handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* text = dlerror();
        const std::string message = text ? text : "";
        fill(error, errorNumberOf(message), message.c_str());
    }
    return handle;
}

void* getProcAddress(LibraryHandle library, const char* name, LibraryError* error) {
    if (!library || !name) {
        fill(error, EINVAL, "no library or no name");
        return nullptr;
    }
    dlerror();
    void* address = dlsym(library, name);
    if (!address) {
        const char* text = dlerror();
        fill(error, ENOENT, text ? text : "symbol is null");
    }
    return address;
}

bool freeLibrary(LibraryHandle library, LibraryError* error) {
    if (!library) {
        fill(error, EINVAL, "no library");
        return false;
    }
    if (dlclose(library) != 0) {
        const char* text = dlerror();
        fill(error, EINVAL, text);
        return false;
    }
    return true;
}

}  // namespace sys
