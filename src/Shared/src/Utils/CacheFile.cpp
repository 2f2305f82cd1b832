#include "Utils/CacheFile.h"

#include <QSaveFile>

#include "Logging/Logging.h"

namespace CacheFile {

bool write(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    // Unbuffered, so a short write is seen here: a buffered one can pass its flush unnoticed.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        LOG_WARN("Cache file {} cannot be opened: {}.", path, file.errorString());
        return false;
    }
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        LOG_WARN("Cache file {} cannot be written: {}.", path, file.errorString());
        return false;
    }
    return true;
}

}  // namespace CacheFile
