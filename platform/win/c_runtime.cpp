/*
 * Sets an environment variable from wide text, converted to the local 8-bit encoding for setenv. A
 * null argument, an empty name or a name containing '=' gives EINVAL.
 */
#include "win/c_runtime.h"

#include <QString>

#include <cerrno>
#include <cstdlib>

namespace win {

int _wputenv_s(const wchar_t* name, const wchar_t* value) {
    if (name == nullptr || value == nullptr || *name == L'\0') {
        return EINVAL;
    }
    const QByteArray key = QString::fromWCharArray(name).toLocal8Bit();
    const QByteArray text = QString::fromWCharArray(value).toLocal8Bit();
    if (key.contains('=')) {
        return EINVAL;
    }
    return ::setenv(key.constData(), text.constData(), 1) == 0 ? 0 : errno;
}

}  // namespace win
