/*
 * Wraps the dynamic loader so that callers can use Windows library names and get errors as a
 * number with a text. loadLibrary lets sharedObjectName decide whether a path is such a name; if
 * so, it looks in the test folder or, when none is set, beside the object holding this code. Other
 * paths go to dlopen unchanged. The test folder is shared state and has its own mutex.
 */
#include "system/library.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstring>
#include <strings.h>
#include <mutex>

namespace sys {
namespace {

// The dynamic loader keeps no errno for its caller; its message ends with the system's text
// for the error it met, so that text gives the number back.
unsigned long errorNumberOf(const std::string& text) {
    // A message ending in ": " and the system's text for ENOENT gives ENOENT. A text that matches
    // none of these numbers counts as a file that is not loadable.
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
        // The loader may have no message, and a std::string must not be built from a null pointer.
        error->text = text ? text : "";
    }
}

std::mutex& folderMutex() {
    // A local static is built on first use, so it is ready even for calls made during static
    // initialisation.
    static std::mutex mutex;
    return mutex;
}

std::string& testFolder() {
    static std::string folder;
    return folder;
}

// The folder of the object this function was linked into.
std::string callerFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&callerFolder), &info) == 0 || !info.dli_fname) {
        return std::string();
    }
    const std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

std::string sharedObjectName(const std::string& windowsName) {
    const std::string suffix = ".dll";
    // The bare suffix ".dll" has no name left to map, and a slash of either kind marks a path
    // rather than a plain name.
    if (windowsName.size() <= suffix.size() || windowsName.find_first_of("/\\") != std::string::npos ||
        strcasecmp(windowsName.c_str() + windowsName.size() - suffix.size(), suffix.c_str()) != 0) {
        return std::string();
    }
    // Direct3D 11 and DXGI are both the graphics layer.
    if (strcasecmp(windowsName.c_str(), "dxgi.dll") == 0 || strcasecmp(windowsName.c_str(), "d3d11.dll") == 0) {
        return "libplatform_gpu.so";
    }
    // The suffix matches in any case while the name keeps its own: "Foo.DLL" becomes "libFoo.so".
    return "lib" + windowsName.substr(0, windowsName.size() - suffix.size()) + ".so";
}

void setLibraryFolderForTest(const std::string& folder) {
    std::lock_guard<std::mutex> lock(folderMutex());
    testFolder() = folder;
}

LibraryHandle loadLibrary(const char* path, LibraryError* error) {
    if (!path || !*path) {
        fill(error, ENOENT, "empty library path");
        return nullptr;
    }
    std::string file = path;
    const std::string mapped = sharedObjectName(file);
    if (!mapped.empty()) {
        std::string folder;
        {
            // Copied under the lock and used after it, because dlopen runs the library's
            // initialisers and these should not run with the mutex held.
            std::lock_guard<std::mutex> lock(folderMutex());
            folder = testFolder();
        }
        if (folder.empty()) {
            folder = callerFolder();
        }
        // Without a folder the bare name goes to dlopen, which then searches the loader's usual
        // places.
        file = folder.empty() ? mapped : folder + "/" + mapped;
    }
    LibraryHandle handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror clears the message as it returns it, so it is read once and kept.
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
    // Drops any older message, so that the one read below belongs to this dlsym call.
    dlerror();
    void* address = dlsym(library, name);
    if (!address) {
        const char* text = dlerror();
        // A symbol can exist with a null address. dlsym then leaves no message, and the fixed text
        // is used; both cases count as failure.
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
        // Read at once, since a later loader call could replace the message.
        const char* text = dlerror();
        fill(error, EINVAL, text);
        return false;
    }
    return true;
}

}  // namespace sys
