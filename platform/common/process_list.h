#pragma once

#include <string>
#include <vector>

#include "common/common_export.h"

namespace common::diagnosis {

class COMMON_API ProcessListReporter {
public:
    // Writes the names of the running processes to the log (one info record).
    static void logProcessList();
    // Names only, from <procRoot>/<pid>/comm, in ascending pid order.
    static std::vector<std::string> processNames(const std::string& procRoot = "/proc");
};

}  // namespace common::diagnosis
