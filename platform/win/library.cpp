/*
 * Loads shared objects by their Windows names on top of dlopen and dlsym. loadLibrary maps the
 * name through sharedObjectName, and its handle is then passed to getProcAddress.
 */
#include "win/library.h"

#include <dlfcn.h>

namespace win {

QString sharedObjectName(const QString& name) {
    QString base = name;
    if (base.endsWith(QStringLiteral(".dll"), Qt::CaseInsensitive)) {
        base.chop(4);
    }
    // "Name.dll" and "Name" both become "libName.so", while "libName.so" or a name with a slash is
    // used as it stands.
    if (base.endsWith(QStringLiteral(".so")) || base.contains('/')) {
        return base;
    }
    return QStringLiteral("lib%1.so").arg(base);
}

LibraryHandle loadLibrary(const QString& name, QString* error) {
    // Called from the binary this layer is linked into, so the search uses that binary's RUNPATH.
    void* handle = ::dlopen(sharedObjectName(name).toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr && error != nullptr) {
        // dlerror clears its message when read, so it is called once and the pointer kept.
        const char* reason = ::dlerror();
        *error = QString::fromLocal8Bit(reason != nullptr ? reason : "unknown error");
    }
    return handle;
}

void* getProcAddress(LibraryHandle library, const char* symbol) {
    if (library == nullptr || symbol == nullptr) {
        return nullptr;
    }
    return ::dlsym(library, symbol);
}

}  // namespace win
