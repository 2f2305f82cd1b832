#pragma once

#include <QString>

// The machine's unique id as GUID text (8-4-4-4-12 lower-case hexadecimal digits).
namespace win {

// From /etc/machine-id; without a usable one, an id generated once and kept in the registry store.
QString machineGuid();
// The same with another machine-id file.
QString machineGuidFrom(const QString& machineIdFile);

}  // namespace win
