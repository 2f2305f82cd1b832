/*
 * Builds an installer image by hand, with its numbers as 8-byte little-endian integers and its
 * configuration as encrypted text, and writes it to a numbered file.
 */
#include "ImageFixture.h"

#include <QDir>
#include <QFile>
#include <QtEndian>

#include "SimpleCrypt.h"
#include "installer_keys.h"

namespace InstallerTest {

QByteArray int64(qint64 value) {
    char bytes[8];
    qToLittleEndian(value, bytes);
    return QByteArray(bytes, 8);
}

QByteArray Image::configText() const {
    SimpleCrypt crypt(key != 0 ? key : InstallerKeys::kConfigKey);
    return crypt.encryptToString(json).toLatin1();
}

QByteArray Image::bytes() const {
    const QByteArray zeros(8, '\0');
    const QByteArray text = configText();
    // With the default parts the archive starts at 4096 + 8 = 4104 and the block at 4104 + 2048 +
    // 8 = 6160.
    return program + zeros + archive + zeros + int64(123456789) + int64(needSpace) + int64(archive.size()) +
           int64(archivePos()) + int64(text.size()) + text + zeros;
}

QString Image::write(const QString& dir, const QByteArray& content) const {
    static int counter = 0;
    const QString path = QDir(dir).filePath(QStringLiteral("image_%1").arg(++counter));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        // Content that is empty but not null is written as it is and gives an empty file.
        file.write(content.isNull() ? bytes() : content);
    }
    return path;
}

}  // namespace InstallerTest
