#pragma once

#include <QString>
#include <QtGlobal>

// The power status of the machine as the system's power call gives it, read from the power-supply
// class folder.
namespace win {

struct SystemPowerStatus {
    // 1 on mains power, 0 on battery, 255 unknown.
    quint8 ACLineStatus = 255;
    // 128 when the machine has no battery, 255 when the status is unknown.
    quint8 BatteryFlag = 255;
    // Percent of charge, 255 unknown.
    quint8 BatteryLifePercent = 255;
};

// False when the folder cannot be read at all.
bool systemPowerStatus(SystemPowerStatus* status,
                       const QString& powerSupplyDir = QStringLiteral("/sys/class/power_supply"));

}  // namespace win
