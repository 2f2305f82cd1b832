#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "display/window_handle.h"

namespace corvell {

struct DeviceStats {
    float cpuUsage = 0;
    int32_t availableMemoryMB = 0;
    int32_t receiveKbps = 0;
    int32_t sendKbps = 0;
};

// Facts about the player's machine, process-wide. The counters come with the device statistics
// work; until then init does nothing and the statistics are zeros.
class DeviceMonitor {
public:
    static bool init();
    static DeviceStats innerGetDeviceStats();
    // Every display adapter's current mode, with the size and DPI of its monitor appended:
    // "[adapter]-[description] freq:F bits:B pixel_size:(W, H) actual_size:(W, H) dpi(X, Y);".
    static std::string getAllDisplayMonitorInfo();

private:
    static std::mutex displayMutex_;
};

// The DPI of the monitor that holds the window: type 0 the effective DPI, 1 and 2 the raw one.
// 96 for a null window.
uint32_t getDpiForWindow(WindowHandle window, int type);

}  // namespace corvell
