#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>

#include <map>

namespace InstallerTest {

// An installer image made by installer_pack from a stage folder: the stub client as the launcher
// "Nimbra" plus the given files, under the shipped configuration with the given fields replaced.
struct PackedImage {
    QString path;
    QString stage;
    qint64 archivePos = 0;
    qint64 archiveSize = 0;
};

// files: name -> content; a content of "@stub" is the stub client program. Empty path on failure.
// installer: the program the archive is appended to; the stub client when empty.
PackedImage packImage(const QString& workDir, const QJsonObject& fields,
                      const QMap<QString, QByteArray>& files, const QString& installer = QString());
// The shipped configuration's fields with every host pointed at base.
QJsonObject shippedFields(const QString& base);
// Flips one byte in the middle of the image's archive.
bool flipArchiveByte(const PackedImage& image);
// The image's bytes with a block of its own numbers whose configuration text is enciphered under
// another key; empty when the bytes hold no block.
QByteArray underAnotherKey(const QByteArray& bytes);
// Every entry below dir with the SHA-1 of each file's bytes and an "x" when it is executable; folders
// end in "/".
std::map<QString, QByteArray> snapshot(const QString& dir);

}  // namespace InstallerTest
