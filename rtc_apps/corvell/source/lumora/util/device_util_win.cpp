/*
 * Gathers machine facts for the process: load and network figures from performance counters, the
 * default sound device's name, and a description of the displays. The counters and the sound
 * device name share one process-wide Counters object that holds both the handles and the last
 * answers, so frequent callers mostly get cached values. init opens the counter query, and
 * innerGetDeviceStats calls it when there is none yet. The display and DPI functions ask the
 * system on each call and cache nothing.
 */
#include "util/device_util_win.h"

#include <cstdio>
#include <map>
#include <vector>

#include "audio/render.h"
#include "common/locale.h"
#include "common/time.h"
#include "display/monitors.h"
#include "log.h"
#include "system/perf.h"

namespace corvell {

std::mutex DeviceMonitor::displayMutex_;

namespace {

// A non-null query means that init succeeded and that the four counter indexes are valid; before
// that they may be -1.
struct Counters {
    std::mutex lock;
    std::unique_ptr<sys::PerfQuery> query;
    int cpu = -1, memory = -1, received = -1, sent = -1;
    int64_t lastCollectionMs = 0;
    DeviceStats cached;
    std::string audioName = "unknown";
    bool audioAsked = false;
    int64_t lastAudioQueryS = 0;
};

// Allocated once and not deleted, so the object stays usable by code that runs during static
// destruction.
Counters& counters() {
    static Counters* c = new Counters;
    return *c;
}

int64_t nowMs() {
    // now(2) is treated as microseconds here and in the sound device query, which divides by
    // 1000000 to get seconds.
    return common::Timestamp::now(2) / 1000;
}

}  // namespace

// Works on a local query and stores it in the shared state only when each counter was added, so a
// failed attempt leaves query null and a later call starts afresh. It takes the non-recursive lock
// itself, so a caller must not already hold it.
bool DeviceMonitor::init() {
    Counters& c = counters();
    std::lock_guard<std::mutex> lock(c.lock);
    if (c.query) {
        return true;
    }
    const char* fn = "corvell::DeviceMonitor::init";
    std::unique_ptr<sys::PerfQuery> query;
    sys::PdhStatus status = sys::PerfQuery::open(&query);
    if (status != sys::kPdhOk || !query) {
        LUMORA_INFO(fn, "Open Query Error, 0x%lx", (unsigned long)status);
        return false;
    }
    bool failed = false;
    status = query->addCounter("\\Processor Information(_Total)\\% Processor Utility", &c.cpu);
    // Falls back to the older processor time counter where the utility counter does not exist;
    // other errors are not retried.
    if (status == sys::kPdhNoObject || status == sys::kPdhNoCounter) {
        status = query->addCounter("\\Processor(_Total)\\% Processor Time", &c.cpu);
    }
    if (status != sys::kPdhOk) {
        LUMORA_INFO(fn, "Add CPU Counter Error 0x%lx", (unsigned long)status);
        failed = true;
    }
    status = query->addCounter("\\Memory\\Available MBytes", &c.memory);
    if (status != sys::kPdhOk) {
        LUMORA_INFO(fn, "Add Memory Counter Error 0x%lx", (unsigned long)status);
        failed = true;
    }
    const std::string network = "\\Network Interface(*)\\";
    status = query->addCounter(network + "Bytes Received/sec", &c.received);
    if (status != sys::kPdhOk) {
        LUMORA_INFO(fn, "Add Received Counter Error 0x%lx", (unsigned long)status);
        failed = true;
    }
    status = query->addCounter(network + "Bytes Sent/sec", &c.sent);
    if (status != sys::kPdhOk) {
        LUMORA_INFO(fn, "Add Sent Counter Error 0x%lx", (unsigned long)status);
        failed = true;
    }
    // Checked only here so that one attempt logs each counter that failed, not just the first.
    if (failed) {
        return false;
    }
    // Rate counters are computed from two samples; this one is the baseline for the first real
    // reading.
    query->collect();
    c.query = std::move(query);
    c.lastCollectionMs = nowMs();
    return true;
}

// Without a query this call only tries to set one up and returns zeros. After the first set-up the
// cache is still all zeros, so calls within the next second return zeros as well; the first
// measured values come from a call at least 1000 ms after init.
DeviceStats DeviceMonitor::innerGetDeviceStats() {
    Counters& c = counters();
    if (!c.query) {
        init();
        return DeviceStats();
    }
    const int64_t now = nowMs();
    if (now - c.lastCollectionMs < 1000) {
        return c.cached;
    }
    const char* fn = "corvell::DeviceMonitor::innerGetDeviceStats";
    c.query->collect();
    c.lastCollectionMs = now;
    // Starts from zeros, so a counter that cannot be read reports 0 instead of its previous value.
    DeviceStats stats;
    double cpu = 0;
    if (c.query->formattedDouble(c.cpu, &cpu) == sys::kPdhOk) {
        stats.cpuUsage = float(cpu);
    } else {
        LUMORA_INFO(fn, " Get CPU Value Error");
    }
    long value = 0;
    if (c.query->formattedLong(c.memory, &value) == sys::kPdhOk) {
        stats.availableMemoryMB = int32_t(value);
    } else {
        LUMORA_INFO(fn, " Get MEM Value Error");
    }
    if (c.query->formattedLong(c.received, &value) == sys::kPdhOk) {
        // Bytes per second to kilobits per second: 131072 * 8 / 1024 = 1024. The division drops
        // fractions, so less than 128 bytes per second shows as 0.
        stats.receiveKbps = int32_t(value * 8 / 1024);
    } else {
        LUMORA_INFO(fn, " Get NetRecv Value Error");
    }
    if (c.query->formattedLong(c.sent, &value) == sys::kPdhOk) {
        stats.sendKbps = int32_t(value * 8 / 1024);
    } else {
        LUMORA_INFO(fn, " Get NetSend Value Error");
    }
    c.cached = stats;
    return stats;
}

std::string DeviceMonitor::getDefaultMultiMediaAudioDeviceName() {
    Counters& c = counters();
    const char* fn = "corvell::DeviceMonitor::getDefaultMultiMediaAudioDeviceName";
    const int64_t nowS = common::Timestamp::now(2) / 1000000;
    // The first ask always queries, whatever the clock reads.
    if (c.audioAsked && nowS - c.lastAudioQueryS < 30) {
        return c.audioName;
    }
    c.audioAsked = true;
    // Stamped before the query, so a failing query is also repeated only after 30 seconds. Until
    // one succeeds again, the last name found is returned.
    c.lastAudioQueryS = nowS;
    std::wstring name;
    const audio::HResult result = audio::defaultRenderEndpointName(&name);
    if (result != audio::kOk) {
        LUMORA_WARN(fn, "GetDefaultAudioEndpoint failed, 0x%lx", (unsigned long)uint32_t(result));
    } else if (name.empty()) {
        LUMORA_WARN(fn, "Get Device FriendlyName is null.");
    } else {
        c.audioName = common::locale::wideCharToUtf8(name);
    }
    LUMORA_DETAIL(fn, "getDefaultMultiMediaAudioDeviceName:[%s]", c.audioName.c_str());
    return c.audioName;
}

void DeviceMonitor::resetForTest() {
    Counters& c = counters();
    std::lock_guard<std::mutex> lock(c.lock);
    c.query.reset();
    c.cpu = c.memory = c.received = c.sent = -1;
    c.lastCollectionMs = 0;
    c.cached = DeviceStats();
    c.audioName = "unknown";
    c.audioAsked = false;
    c.lastAudioQueryS = 0;
}

// Runs over the monitors twice: the first pass makes one entry per adapter name, the second looks
// each monitor's name up among those entries and appends its size and DPI. Because the table is a
// sorted map, the text is ordered by adapter name and not by enumeration order.
std::string DeviceMonitor::getAllDisplayMonitorInfo() {
    std::lock_guard<std::mutex> lock(displayMutex_);
    const std::vector<display::MonitorInfo> monitors = display::monitors();
    std::map<std::string, std::string> table;
    for (const display::MonitorInfo& monitor : monitors) {
        char text[1024];
        // snprintf cuts an overlong description at the buffer's end and still terminates the text.
        std::snprintf(text, sizeof text, "[%s]-[%s] freq:%ld bits:%ld pixel_size:(%ld, %ld) ",
                      monitor.adapterName.c_str(), monitor.adapterDescription.c_str(),
                      long(monitor.refreshHz), long(monitor.bitsPerPixel), long(monitor.rect.width()),
                      long(monitor.rect.height()));
        table[monitor.adapterName] = text;
    }
    for (const display::MonitorInfo& monitor : monitors) {
        auto entry = table.find(monitor.monitorName);
        // A monitor whose name matches no adapter entry adds nothing.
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
    // A monitor that reports 0 also falls back to 96, so callers can divide by the result.
    return dpi ? dpi : 96;
}

}  // namespace corvell
