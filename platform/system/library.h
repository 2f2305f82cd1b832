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
// A Windows library name ("nvEncodeAPI64.dll", no folder) is the file "libnvEncodeAPI64.so" beside
// the library this layer is linked into (the caller), or in the folder a test gave; any other path
// is loaded as it is.
LibraryHandle loadLibrary(const char* path, LibraryError* error = nullptr);
// Null when the library has no such export.
void* getProcAddress(LibraryHandle library, const char* name, LibraryError* error = nullptr);
// Drops one reference; the library is unmapped with its last one.
bool freeLibrary(LibraryHandle library, LibraryError* error = nullptr);

// "libName.so" for "Name.dll" ("dxgi.dll" and "d3d11.dll": "libplatform_gpu.so"); empty for a name
// that is not a Windows library name.
std::string sharedObjectName(const std::string& windowsName);
// Where Windows library names are looked for; empty: beside the caller again.
void setLibraryFolderForTest(const std::string& folder);

}  // namespace sys
