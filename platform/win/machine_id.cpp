/*
 * Yields a stable GUID-shaped id: the 32 hex digits of the machine-id file regrouped when they are
 * usable, otherwise a random UUID that the registry store keeps, so later calls get the same one.
 */
#include "win/machine_id.h"

#include <QFile>
#include <QRegularExpression>
#include <QUuid>

#include "win/registry.h"

namespace win {

QString machineGuid() {
    return machineGuidFrom(QStringLiteral("/etc/machine-id"));
}

QString machineGuidFrom(const QString& machineIdFile) {
    QFile file(machineIdFile);
    if (file.open(QIODevice::ReadOnly)) {
        const QString id = QString::fromLatin1(file.read(64)).trimmed().toLower();
        static const QRegularExpression hex32(QStringLiteral("^[0-9a-f]{32}$"));
        if (hex32.match(id).hasMatch() && id != QString(32, '0')) {
            // For example, 0123456789abcdef0123456789abcdef becomes
            // 01234567-89ab-cdef-0123-456789abcdef.
            return QStringLiteral("%1-%2-%3-%4-%5")
                .arg(id.mid(0, 8), id.mid(8, 4), id.mid(12, 4), id.mid(16, 4), id.mid(20, 12));
        }
    }
    return registryStringOrInsert(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Cryptography"),
                                  QStringLiteral("MachineGuid"),
                                  [] { return QUuid::createUuid().toString(QUuid::WithoutBraces); });
}

}  // namespace win
