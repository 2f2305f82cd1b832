#include "util/device_util_win.h"

#include <cstdio>
#include <map>
#include <vector>

#include "display/monitors.h"
#include "log.h"

namespace corvell {

std::mutex DeviceMonitor::displayMutex_;

bool DeviceMonitor::init() {
    return true;
}

DeviceStats DeviceMonitor::innerGetDeviceStats() {
    return DeviceStats();
}

std::string DeviceMonitor::getAllDisplayMonitorInfo() {
    std::lock_guard<std::mutex> lock(displayMutex_);
    const std::vector<display::MonitorInfo> monitors = display::monitors();
    std::map<std::string, std::string> table;
    for (const display::MonitorInfo& monitor : monitors) {
        char text[1024];
        std::snprintf(text, sizeof text, "[%s]-[%s] freq:%ld bits:%ld pixel_size:(%ld, %ld) ",
                      monitor.adapterName.c_str(), monitor.adapterDescription.c_str(),
                      long(monitor.refreshHz), long(monitor.bitsPerPixel), long(monitor.rect.width()),
                      long(monitor.rect.height()));
        table[monitor.adapterName] = text;
    }
    for (const display::MonitorInfo& monitor : monitors) {
        auto entry = table.find(monitor.monitorName);
        if (entry == table.end()) {
            continue;
        }
        char text[64];
        std::snprintf(text, sizeof text, "actual_size:(%ld, %ld) dpi(%d, %d);", long(monitor.rect.width()),
                      long(monitor.rect.height()), int(monitor.effectiveDpi), int(monitor.effectiveDpi));
        entry->second += text;
    }
    std::string all;
    for (const auto& [name, text] : table) {
        all += text;
    }
    return all;
}

uint32_t getDpiForWindow(WindowHandle window, int type) {
    if (!window) {
        return 96;
    }
    const display::MonitorInfo monitor = display::monitorFromWindow(window);
    const uint32_t dpi = type == 0 ? monitor.effectiveDpi : monitor.rawDpi;
    return dpi ? dpi : 96;
}

}  // namespace corvell
