#pragma once

#include <QString>

// The installer's registry operations: autorun, the shared device id and the installed state.
// Each operation opens the store afresh and keeps no state between calls.
class InstallRegistry {
public:
    InstallRegistry() = default;

    // The device id shared with the client: the stored one, else a new one made from the machine
    // GUID and the time, stored for both.
    static QString deviceId();
    // True when the client's autorun value exists and is not empty; never writes.
    static bool checkAutoRun();
    // Stores the autorun command with "/" turned into "\".
    static void setAutoRun(const QString& command);
};
