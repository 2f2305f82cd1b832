/*
 * Condenses the entries of the power-supply folder into one status record. A single pass gathers
 * mains and battery findings in local variables, and the fields are derived from them afterwards,
 * so the folder's order matters only for which battery gives the percentage. The record is reset
 * first and keeps its unknown values wherever nothing was found.
 */
#include "win/power_status.h"

#include <QDir>
#include <QFile>

namespace win {

namespace {

QByteArray readValue(const QString& dir, const char* name) {
    QFile file(dir + QLatin1Char('/') + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly)) {
        return QByteArray();
    }
    return file.readAll().trimmed();
}

}  // namespace

bool systemPowerStatus(SystemPowerStatus* status, const QString& powerSupplyDir) {
    *status = SystemPowerStatus();
    const QDir root(powerSupplyDir);
    if (!root.exists()) {
        return false;
    }
    bool battery = false;
    bool mains = false;
    bool mainsOnline = false;
    int capacity = -1;
    bool charging = false;
    for (const QString& name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString dir = root.filePath(name);
        const QByteArray type = readValue(dir, "type");
        // Scope "Device" marks the battery of a peripheral, such as a wireless mouse. A missing
        // scope file reads as empty, so that battery counts as the machine's.
        if (type == "Battery" && readValue(dir, "scope") != "Device") {
            battery = true;
            bool ok = false;
            const int percent = readValue(dir, "capacity").toInt(&ok);
            // The first readable capacity wins: batteries at 80 and 20 report 80.
            if (ok && capacity < 0) {
                capacity = qBound(0, percent, 100);
            }
            charging = charging || readValue(dir, "status") == "Charging";
        } else if (type == "Mains") {
            mains = true;
            mainsOnline = mainsOnline || readValue(dir, "online") == "1";
        }
    }
    if (mains) {
        status->ACLineStatus = mainsOnline ? 1 : 0;
    }
    if (!battery) {
        status->BatteryFlag = 128;
        return true;
    }
    status->BatteryLifePercent = capacity < 0 ? 255 : static_cast<quint8>(capacity);
    // High 1, low 2, critical 4, charging 8.
    quint8 flag = 0;
    // 80 gives 1, 50 gives 0, 20 gives 2 and 3 gives 4. Critical is tested before low because its
    // range lies inside it. Charging at 80 ends up as 9.
    if (capacity >= 0) {
        flag = capacity > 66 ? 1 : capacity < 5 ? 4 : capacity < 33 ? 2 : 0;
    }
    status->BatteryFlag = flag | (charging ? 8 : 0);
    return true;
}

}  // namespace win
