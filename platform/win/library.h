#pragma once

#include <QString>

// Loading a shared library by its Windows name: "Name.dll" is looked for as "libName.so" in the
// search path of the calling program (its RUNPATH, then the system's).
namespace win {

using LibraryHandle = void*;

// Null when the library cannot be loaded; *error (when given) then says why.
LibraryHandle loadLibrary(const QString& name, QString* error = nullptr);
// Null when the library has no such export.
void* getProcAddress(LibraryHandle library, const char* symbol);
// The file name searched for a Windows library name.
QString sharedObjectName(const QString& name);

}  // namespace win
