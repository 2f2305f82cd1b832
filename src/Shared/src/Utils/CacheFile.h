#pragma once

#include <QByteArray>
#include <QString>

namespace CacheFile {

// Replaces the file by the bytes through a temporary file beside it that is renamed into place.
// False when that fails; the file is then as it was.
bool write(const QString& path, const QByteArray& bytes);

}  // namespace CacheFile
