/*
 * Keeps the Windows 10 answer in one process-wide atomic flag, initially true.
 */
#include "gpu/os_version.h"

#include <atomic>

namespace gpu {

namespace {
std::atomic<bool> g_windows10{true};
}

bool isWindows10OrGreater() {
    return g_windows10;
}

void setWindows10ForTest(bool windows10) {
    g_windows10 = windows10;
}

}  // namespace gpu
