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

// Facts about the player's machine, process-wide: the performance counters (collected at most
// once a second), the default sound device (asked at most every 30 seconds) and the displays.
class DeviceMonitor {
public:
    // Sets the counters up once per process; a failed set-up is retried by innerGetDeviceStats.
    static bool init();
    static DeviceStats innerGetDeviceStats();
    // UTF-8; "unknown" until a default render device was found.
    static std::string getDefaultMultiMediaAudioDeviceName();
    // Every display adapter's current mode, with the size and DPI of its monitor appended:
    // "[adapter]-[description] freq:F bits:B pixel_size:(W, H) actual_size:(W, H) dpi(X, Y);".
    static std::string getAllDisplayMonitorInfo();

    // Forgets the counters and the caches.
    static void resetForTest();

private:
    static std::mutex displayMutex_;
};

// The DPI of the monitor that holds the window: type 0 the effective DPI, 1 and 2 the raw one.
// 96 for a null window.
uint32_t getDpiForWindow(WindowHandle window, int type);

}  // namespace corvell
