/*
 * Resolves the running program's path through a /proc link unless an override is set; the override
 * lives in a function-local static that both public functions reach under one mutex.
 */
#include "win/module_file.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <unistd.h>

#include <vector>

namespace win {

namespace {

QMutex& overrideMutex() {
    static QMutex mutex;
    return mutex;
}

QString& overridePath() {
    static QString path;
    return path;
}

}  // namespace

QString moduleFileName() {
    {
        QMutexLocker lock(&overrideMutex());
        if (!overridePath().isEmpty()) {
            return overridePath();
        }
    }
    // A path that fills the buffer may have been cut: retry with a larger one.
    std::vector<char> buffer(261);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) {
            return QString();
        }
        // readlink adds no terminator, so the path is built from the count: 260 bytes fit the
        // first buffer, while 261 lead to another try with 521.
        if (size_t(n) < buffer.size()) {
            return QFile::decodeName(QByteArray(buffer.data(), int(n)));
        }
        buffer.resize(buffer.size() + 260);
    }
}

void setModuleFileNameForTest(const QString& path) {
    QMutexLocker lock(&overrideMutex());
    overridePath() = path;
}

}  // namespace win
