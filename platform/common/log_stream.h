#pragma once

#include <cstddef>

#include "common/common_export.h"

namespace common {

// Log records of the core: types 0 debug, 1 info, 2 warning, 3 error.
class COMMON_API LogStream {
public:
    // Formats "[time][tid][file:line][function] text" once and hands it to the external logger
    // (SlsLogger::setExternalLogger), or writes it to stderr when none is set.
    static void push(int type, const char* file, int line, const char* function, const char* format, ...)
        __attribute__((format(printf, 5, 6)));
};

// The local log's clock: UTC (true) or local time (false, the default) in the time field.
class COMMON_API Alog {
public:
    static void setUtcTime(bool utc);
    static bool utcTime();
};

}  // namespace common
