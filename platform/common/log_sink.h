#pragma once

// Inside libcommon: the external logger that LogStream feeds and SlsLogger sets.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace common::detail {

using ExternalLogger = std::function<void(int, const char*, size_t)>;

// Only the types whose bit is in `typeMask` reach the logger; without a logger every type goes
// to stderr.
void setExternalLogger(ExternalLogger logger, uint32_t typeMask = ~0u);
// False when a record of this type would be dropped: it need not be formatted.
bool typeWanted(int type);
// Calls the logger outside any lock; false when none is set.
bool deliverToExternalLogger(int type, const char* text, size_t length);

// "YYYY-MM-DD HH:MM:SS.mmm" of the wall clock, in UTC or local time.
std::string wallClockText(bool utc);

}  // namespace common::detail
