#pragma once

#include <string>

// Dynamic libraries for the core: LoadLibrary, GetProcAddress and FreeLibrary over dlopen.
namespace sys {

using LibraryHandle = void*;

struct LibraryError {
    unsigned long code = 0;  // an errno value: ENOENT, EACCES, ..., ENOEXEC when the file does not load
    std::string text;        // the loader's own message
};

// Loads with every symbol bound now and none made global. Null on failure; *error then says why.
LibraryHandle loadLibrary(const char* path, LibraryError* error = nullptr);
// Null when the library has no such export.
void* getProcAddress(LibraryHandle library, const char* name, LibraryError* error = nullptr);
// Drops one reference; the library is unmapped with its last one.
bool freeLibrary(LibraryHandle library, LibraryError* error = nullptr);

}  // namespace sys
