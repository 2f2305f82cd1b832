/*
 * Reads and writes the installer's values in the registry store and makes the launcher's desktop
 * and menu shortcuts. Each operation builds a key path and value name, or a shortcut path, and
 * hands it to the win helpers. The uninstall entry goes under the key that uninstallKey builds,
 * while isInstalled looks at whatever key path its caller gives. Results of registry writes are
 * not passed back, and a shortcut that cannot be written is only logged.
 */
#include "InstallRegistry.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "InstallerConfig.h"
#include "win/machine_id.h"
#include "win/registry.h"
#include "win/shell.h"

namespace {

const QString kRunKey =
    QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString kAutoRunName = QStringLiteral("VeyraNimbra");

// Deletes the old file before writing, so nothing of an earlier shortcut survives. Removing a file
// that does not exist just returns false, which is ignored, so a first install takes the same
// path.
void remakeShortcut(const QString& path, const QString& name, const QString& target, const QString& dir) {
    QFile::remove(path);
    if (!win::shell::writeShortcut(path, name, target, dir, target)) {
        qWarning().noquote() << "Shortcut cannot be written:" << path;
    }
}

}  // namespace

QString InstallRegistry::uninstallKey(const QString& productName) {
    return QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") +
           productName;
}

QString InstallRegistry::deviceId() {
    return win::registryStringOrInsert(QStringLiteral("HKEY_CURRENT_USER\\Software\\OstrelSDK"),
                                       QStringLiteral("OSTRELSDK_DEVICE_ID"), [] {
                                           QString id = win::machineGuid();
                                           // Dashes and braces go, then the milliseconds are
                                           // joined on without a separator: {12AB-34CD} at
                                           // 1700000000000 gives 12AB34CD1700000000000.
                                           id.remove(QRegularExpression(QStringLiteral("[-{}]")));
                                           return id + QString::number(QDateTime::currentMSecsSinceEpoch());
                                       });
}

bool InstallRegistry::checkAutoRun() {
    QString value;
    // The text is looked at only after a successful read, so a missing value and an empty one both
    // count as no autorun.
    return win::readRegistryString(kRunKey, kAutoRunName, &value) && !value.isEmpty();
}

void InstallRegistry::setAutoRun(const QString& command) {
    QString value = command;
    // replace changes its string in place, hence the copy of the const parameter. It reaches the
    // whole command, arguments included: C:/App/a.exe becomes C:\App\a.exe.
    win::writeRegistryString(kRunKey, kAutoRunName, value.replace(QLatin1Char('/'), QLatin1Char('\\')));
}

bool InstallRegistry::isInstalled(const QString& keyPath) {
    qint64 value = 0;
    // A missing value or a number other than 1 means not installed.
    return win::readRegistryNumber(keyPath, QStringLiteral("Installed"), &value) && value == 1;
}

void InstallRegistry::writeUninstallEntry(const InstallerConfig& config, const QString& installDir,
                                          qint64 needSpace) {
    const QString key = uninstallKey(config.ProductName);
    const QString dir = QDir::toNativeSeparators(installDir);
    win::writeRegistryString(key, QStringLiteral("DisplayIcon"),
                             dir + QLatin1Char('/') + config.LauncherExeName);
    win::writeRegistryString(key, QStringLiteral("DisplayName"), config.ProductName);
    win::writeRegistryString(key, QStringLiteral("DisplayVersion"), config.Version);
    win::writeRegistryString(key, QStringLiteral("Publisher"), config.Publisher);
    // No uninstall program ships on this system: the entry names none.
    win::writeRegistryString(key, QStringLiteral("InstallPath"), dir);
    win::writeRegistryString(key, QStringLiteral("ExeName"), config.LauncherExeName);
    win::writeRegistryString(key, QStringLiteral("URLInfoAbout"), config.WebSiteUrl);
    // The size is stored in units of 1024 bytes, rounded down: 1048576 bytes give 1024, and 1023
    // bytes give 0.
    win::writeRegistryNumber(key, QStringLiteral("EstimatedSize"), needSpace / 1024);
}

void InstallRegistry::createDesktopShortcut(const QString& localizedName, const QString& launcher,
                                            const QString& installDir) {
    remakeShortcut(
        win::shell::desktopFolder() + QLatin1Char('/') + localizedName + QStringLiteral(".desktop"),
        localizedName, launcher, installDir);
}

QString InstallRegistry::createMenuShortcuts(const QString& productName, const QString& localizedName,
                                             const QString& launcher, const QString& installDir) {
    const QString folder = win::shell::programsFolder() + QLatin1Char('/') + productName;
    QDir().mkpath(folder);
    // The folder's presence on disk decides, not the result of mkpath. An empty return therefore
    // means that no shortcut was attempted.
    if (!QDir(folder).exists()) {
        return QString();
    }
    const QString link = folder + QLatin1Char('/') + localizedName + QStringLiteral(".desktop");
    remakeShortcut(link, localizedName, launcher, installDir);
    // This is the path of the .desktop file inside the folder. It is returned even when the write
    // failed, because remakeShortcut only logs that.
    return link;
}
