/*
 * Builds installer images for tests, alters them on purpose and records what a folder holds.
 * packImage writes a stage folder and a configuration, runs the external pack program on them and
 * then measures the result to find where the archive lies. flipArchiveByte depends on those two
 * measurements, so it needs the PackedImage of a successful packImage call. underAnotherKey works
 * purely on bytes in memory, and snapshot only reads the disk.
 */
#include "InstallImage.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>

#include "InstallerUtils.h"
#include "SimpleCrypt.h"

namespace InstallerTest {

QJsonObject shippedFields(const QString& base) {
    QFile file(QStringLiteral(NIMBRA_SOURCE_DIR "/src/Installer/config/installer.json"));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QByteArray json = file.readAll();
    QString host = base;
    if (!host.endsWith('/')) {
        host += '/';
    }
    // The replacement runs on the raw text before parsing, so it also reaches hosts in nested
    // fields. The text searched for ends in a slash, which is why base is given one first;
    // otherwise the host would run into the path after it.
    json.replace("http://127.0.0.1:18080/", host.toUtf8());
    return QJsonDocument::fromJson(json).object();
}

PackedImage packImage(const QString& workDir, const QJsonObject& fields,
                      const QMap<QString, QByteArray>& files, const QString& installer) {
    const QString program = installer.isEmpty() ? QStringLiteral(STUB_CLIENT_PROGRAM) : installer;
    static int counter = 0;
    PackedImage image;
    // The counter gives each call its own folder, pack_1, then pack_2, so several images can share
    // one workDir.
    const QString dir = QDir(workDir).filePath(QStringLiteral("pack_%1").arg(++counter));
    image.stage = dir + "/stage";
    QDir().mkpath(image.stage);
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const QString target = QDir(image.stage).filePath(it.key());
        QDir().mkpath(QFileInfo(target).absolutePath());
        if (it.value() == "@stub") {
            if (!QFile::copy(QStringLiteral(STUB_CLIENT_PROGRAM), target)) {
                return {};
            }
        } else {
            QFile out(target);
            if (!out.open(QIODevice::WriteOnly) || out.write(it.value()) != it.value().size()) {
                return {};
            }
        }
        if (it.value() == "@stub" || it.value().startsWith("#!")) {
            // Scripts and stub copies must be runnable; setPermissions replaces the whole set,
            // leaving rights for the owner only.
            QFile::setPermissions(target,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
    }
    QJsonObject config = fields;
    // Set after the copy, so these four keys win over whatever the caller passed in fields.
    config["InstallerPath"] = program;
    config["SrcPath"] = image.stage;
    config["OutputPath"] = dir;
    config["OutputFileName"] = QStringLiteral("Kestrin_setup");
    const QString configPath = dir + "/installer.json";
    QFile configFile(configPath);
    if (!configFile.open(QIODevice::WriteOnly)) {
        return {};
    }
    configFile.write(QJsonDocument(config).toJson());
    // Closing flushes the text to disk before the other process reads it.
    configFile.close();
    QProcess pack;
    pack.start(QStringLiteral(INSTALLER_PACK_PROGRAM), {configPath});
    if (!pack.waitForFinished(60000) || pack.exitCode() != 0) {
        qWarning("installer_pack failed: %s", pack.readAllStandardError().constData());
        return {};
    }
    image.path = dir + "/Kestrin_setup";
    // Eight bytes lie between the program and the archive, and eight more between the archive and
    // the block. With a program of 1000 bytes and the block at 1516, the archive starts at 1008
    // and is 500 bytes long.
    image.archivePos = QFileInfo(program).size() + 8;
    QFile packed(image.path);
    if (!packed.open(QIODevice::ReadOnly)) {
        return {};
    }
    const qint64 block = InstallerUtils::findCookie(&packed, InstallerUtils::cookieMagic());
    image.archiveSize = block - 8 - image.archivePos;
    return image;
}

bool flipArchiveByte(const PackedImage& image) {
    QFile file(image.path);
    if (!file.open(QIODevice::ReadWrite) || !file.seek(image.archivePos + image.archiveSize / 2)) {
        return false;
    }
    char byte = 0;
    // The read moved the position on by one, so it is set back to overwrite the same byte.
    if (file.read(&byte, 1) != 1 || !file.seek(image.archivePos + image.archiveSize / 2)) {
        return false;
    }
    // XOR with a nonzero value changes any byte, and a second call restores it.
    byte = char(byte ^ 0x5A);
    return file.write(&byte, 1) == 1;
}

QByteArray underAnotherKey(const QByteArray& bytes) {
    const auto int64 = [](qint64 value) {
        QByteArray out(8, '\0');
        for (int i = 0; i < 8; ++i) {
            // Lowest byte first: 258 becomes 02 01 followed by six zero bytes.
            out[i] = char((value >> (8 * i)) & 0xFF);
        }
        return out;
    };
    // The last match counts, so the same eight bytes occurring earlier are passed over.
    const int pos = bytes.lastIndexOf(int64(InstallerUtils::cookieMagic()));
    if (pos < 0) {
        return QByteArray();
    }
    const QByteArray numbers = bytes.mid(pos + 8, 24);
    const QByteArray text = SimpleCrypt(0x0123456789abcdefULL)
                                .encryptToString(QStringLiteral("{\"ProductName\":\"VeyraNimbra\"}"))
                                .toLatin1();
    // The 24 bytes after the magic are kept as they were, while the text, its length and the eight
    // zero bytes behind it are new.
    return bytes.left(pos) + int64(InstallerUtils::cookieMagic()) + numbers + int64(text.size()) + text +
           QByteArray(8, '\0');
}

// The map is sorted by relative path, so two snapshots compare equal whatever order the iterator
// visits entries in.
std::map<QString, QByteArray> snapshot(const QString& dir) {
    std::map<QString, QByteArray> out;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(dir).relativeFilePath(path);
        if (it.fileInfo().isDir()) {
            out[relative + "/"] = QByteArray();
            continue;
        }
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        out[relative] = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1).toHex() +
                        (it.fileInfo().isExecutable() ? "x" : "");
    }
    return out;
}

}  // namespace InstallerTest
