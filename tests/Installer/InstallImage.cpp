#include "InstallImage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>

#include "InstallerUtils.h"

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
    json.replace("http://127.0.0.1:18080/", host.toUtf8());
    return QJsonDocument::fromJson(json).object();
}

PackedImage packImage(const QString& workDir, const QJsonObject& fields,
                      const QMap<QString, QByteArray>& files, const QString& installer) {
    const QString program = installer.isEmpty() ? QStringLiteral(STUB_CLIENT_PROGRAM) : installer;
    static int counter = 0;
    PackedImage image;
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
            QFile::setPermissions(target,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
    }
    QJsonObject config = fields;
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
    configFile.close();
    QProcess pack;
    pack.start(QStringLiteral(INSTALLER_PACK_PROGRAM), {configPath});
    if (!pack.waitForFinished(60000) || pack.exitCode() != 0) {
        qWarning("installer_pack failed: %s", pack.readAllStandardError().constData());
        return {};
    }
    image.path = dir + "/Kestrin_setup";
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
    if (file.read(&byte, 1) != 1 || !file.seek(image.archivePos + image.archiveSize / 2)) {
        return false;
    }
    byte = char(byte ^ 0x5A);
    return file.write(&byte, 1) == 1;
}

}  // namespace InstallerTest
