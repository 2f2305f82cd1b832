/*
 * Reads the data block appended to the installer's own file and keeps its numbers and
 * configuration for the rest of the run. ReadConfig finds the block by its cookie, checks the
 * numbers against the file size, then has InstallerConfig decipher the text. The language lists
 * are set from that configuration, so they must follow ReadConfig. A failure is kept as text in
 * problem instead of being thrown.
 */
#include "DataCenter.h"

#include <QDebug>
#include <QFile>

#include "InstallerUtils.h"
#include "win/module_file.h"

namespace {

constexpr qint64 kBlockHeaderBytes = 40;

}  // namespace

Q_GLOBAL_STATIC(DataCenter, dataCenter)

DataCenter::DataCenter() : QObject(nullptr), registry(std::make_unique<InstallRegistry>()) {
    ReadConfig();
    language.setSupportLanguages(configRecord.SupportLanguage);
    language.setDefaultLanguage(configRecord.DefaultLanguage);
}

DataCenter::~DataCenter() = default;

DataCenter* DataCenter::instance() {
    // Q_GLOBAL_STATIC gives null once the object has been destroyed at process exit.
    return dataCenter();
}

QString DataCenter::localizedProductName() const {
    const QString name = configRecord.I18nNameMap.value(currentLanguage());
    return name.isEmpty() ? configRecord.ProductName : name;
}

QString DataCenter::damagedImageNotice() {
    return QStringLiteral("安装包已损坏，请重新下载");
}

void DataCenter::reloadForTest() {
    // ReadConfig returns early on a bad block without touching these fields, so they are cleared
    // here or the previous image's values would remain.
    installDir.clear();
    problem.clear();
    configRecord = InstallerConfig();
    needBytes = 0;
    archiveBytes = 0;
    archivePos = 0;
    ReadConfig();
    language.setSupportLanguages(configRecord.SupportLanguage);
    language.setDefaultLanguage(configRecord.DefaultLanguage);
}

bool DataCenter::isOsEnvironment() const {
    const QString& env = configRecord.EnvValue;
    // An empty EnvValue matches none of the four and so gives true.
    return env != QLatin1String("testing") && env != QLatin1String("sandbox") && env != QLatin1String("pre") &&
           env != QLatin1String("prod");
}

void DataCenter::ReadConfig() {
    QFile file(win::moduleFileName());
    InstallerUtils::openForRead(&file);
    const qint64 pos = file.isOpen() ? InstallerUtils::findCookie(&file, InstallerUtils::cookieMagic()) : -1;

    // A block is taken only when its numbers fit the file: a cut or damaged image must not yield
    // an archive position past its end or a text longer than what is left.
    bool ok = pos >= 0 && file.seek(pos);
    qint64 values[5] = {};
    for (qint64& value : values) {
        bool read = false;
        value = ok ? InstallerUtils::retrieveInt64(&file, &read) : 0;
        ok = ok && read;
    }
    const qint64 need = values[1];
    const qint64 archive = values[2];
    const qint64 archiveStart = values[3];
    const qint64 length = values[4];
    // Subtracting keeps huge values from overflowing a sum. With the block at 1000, an archive of
    // 600 bytes may start at 400 at the latest; in a file of 1100 bytes the text may take 60.
    ok = ok && archiveStart >= 1 && archive >= 1 && archiveStart <= pos - archive && length >= 0 &&
         length <= file.size() - pos - kBlockHeaderBytes;
    QString text;
    if (ok) {
        // Goes back to offset 32, the fifth number, so that retrieveString starts at the length.
        ok = file.seek(pos + kBlockHeaderBytes - 8);
        text = InstallerUtils::retrieveString(&file, &ok);
    }
    if (!ok) {
        qCritical() << "can't find cookie data, ReadConfig failed";
        problem = file.isOpen() ? QStringLiteral("the data block of %1 is missing or cut").arg(file.fileName())
                                : QStringLiteral("%1 cannot be read: %2").arg(file.fileName(), file.errorString());
        return;
    }
    qInfo().noquote() << QStringLiteral("need space: %1 archive size: %2 compressDatapos: %3")
                             .arg(need)
                             .arg(archive)
                             .arg(archiveStart);
    needBytes = need;
    archiveBytes = archive;
    archivePos = archiveStart;

    InstallerConfig record;
    record.loadEncrypted(text);
    qDebug() << "read Config " << record;
    configRecord = record;
    // The record and the numbers stay set even when this fails; problem is what marks the image as
    // unusable.
    if (!record.IsLoaded) {
        problem = QStringLiteral("the configuration of %1 does not decipher or parse").arg(file.fileName());
    }
}
