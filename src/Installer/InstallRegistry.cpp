#include "InstallRegistry.h"

#include <QDateTime>
#include <QRegularExpression>

#include "win/machine_id.h"
#include "win/registry.h"

namespace {

const QString kRunKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString kAutoRunName = QStringLiteral("VeyraNimbra");

}  // namespace

QString InstallRegistry::deviceId() {
    return win::registryStringOrInsert(QStringLiteral("HKEY_CURRENT_USER\\Software\\OstrelSDK"),
                                       QStringLiteral("OSTRELSDK_DEVICE_ID"), [] {
                                           QString id = win::machineGuid();
                                           id.remove(QRegularExpression(QStringLiteral("[-{}]")));
                                           return id + QString::number(QDateTime::currentMSecsSinceEpoch());
                                       });
}

bool InstallRegistry::checkAutoRun() {
    QString value;
    return win::readRegistryString(kRunKey, kAutoRunName, &value) && !value.isEmpty();
}

void InstallRegistry::setAutoRun(const QString& command) {
    QString value = command;
    win::writeRegistryString(kRunKey, kAutoRunName, value.replace(QLatin1Char('/'), QLatin1Char('\\')));
}
