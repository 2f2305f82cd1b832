#pragma once

// Inside libcommon: the external logger that LogStream feeds and SlsLogger sets.

#include <cstddef>
#include <functional>
#include <string>

namespace common::detail {

using ExternalLogger = std::function<void(int, const char*, size_t)>;

void setExternalLogger(ExternalLogger logger);
// Calls the logger outside any lock; false when none is set.
bool deliverToExternalLogger(int type, const char* text, size_t length);

// "YYYY-MM-DD HH:MM:SS.mmm" of the wall clock, in UTC or local time.
std::string wallClockText(bool utc);

}  // namespace common::detail
