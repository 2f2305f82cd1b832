/*
 * Answers questions about monitors from a list that is either set for tests, read from the X
 * server, or a single virtual monitor. The other look-ups all start from monitors(), which keeps
 * the list non-empty with the primary first; that is why they call front() without a check. One
 * mutex guards both the test list and the cache, and it stays held while the server is asked.
 */
#include "display/monitors.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <mutex>

#include "display/windows.h"
#include "display/x11_queries.h"

namespace display {

namespace {

std::mutex& overrideMutex() {
    static std::mutex* m = new std::mutex;
    return *m;
}

std::optional<std::vector<MonitorInfo>>& monitorOverride() {
    static auto* list = new std::optional<std::vector<MonitorInfo>>;
    return *list;
}

MonitorInfo virtualMonitor() {
    MonitorInfo info;
    info.adapterName = "VIRTUAL1";
    info.adapterDescription = "virtual display";
    info.monitorName = "VIRTUAL1";
    info.rect = {0, 0, 1920, 1080};
    info.primary = true;
    return info;
}

// Shared area in pixels. Rectangles that merely touch share none: 0..1920 and 1920..3840 give w =
// 0, so the result is 0.
int64_t overlap(const Rect& a, const Rect& b) {
    int64_t w = std::min(a.right, b.right) - std::max(a.left, b.left);
    int64_t h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    return w > 0 && h > 0 ? w * h : 0;
}

// Squared gap between two rectangles, where an axis on which they overlap adds 0. A window 100 to
// the right of a monitor and 50 below it gives 100 * 100 + 50 * 50 = 12500. Squares order the same
// way as true distances, so no root is needed.
int64_t distance(const Rect& a, const Rect& b) {
    int64_t dx = std::max<int64_t>({0, int64_t{b.left} - a.right, int64_t{a.left} - b.right});
    int64_t dy = std::max<int64_t>({0, int64_t{b.top} - a.bottom, int64_t{a.top} - b.bottom});
    return dx * dx + dy * dy;
}

// The server's answer is kept for a second: renderers ask for the refresh rate at every frame.
struct Cache {
    std::optional<std::vector<MonitorInfo>> list;
    std::chrono::steady_clock::time_point taken;
};

Cache& cache() {
    static Cache* c = new Cache;
    return *c;
}

}  // namespace

namespace x11::detail {
// Makes the next monitors() call ask the server again, even within the second.
void forgetMonitors() {
    std::lock_guard<std::mutex> lock(overrideMutex());
    cache().list.reset();
}
}  // namespace x11::detail

std::vector<MonitorInfo> monitors() {
    std::lock_guard<std::mutex> lock(overrideMutex());
    if (monitorOverride()) {
        return *monitorOverride();
    }
    Cache* cache = &display::cache();
    auto now = std::chrono::steady_clock::now();
    if (!cache->list || now - cache->taken > std::chrono::seconds(1)) {
        std::optional<std::vector<MonitorInfo>> list = x11::detail::queryMonitors();
        // The virtual monitor is cached like a real answer, so a missing display is not looked up
        // at each call either.
        cache->list = list ? std::move(list) : std::vector<MonitorInfo>{virtualMonitor()};
        cache->taken = now;
    }
    return *cache->list;
}

MonitorInfo monitorFromWindow(WindowHandle window) {
    std::vector<MonitorInfo> list = monitors();
    std::optional<Rect> rect;
    if (window && !isRegistryWindow(window)) {
        rect = x11::detail::windowRect(windowIdFromHandle(window));
    }
    if (!rect) {
        return list.front();
    }
    const MonitorInfo* best = &list.front();
    int64_t bestOverlap = 0;
    int64_t bestDistance = std::numeric_limits<int64_t>::max();
    for (const MonitorInfo& monitor : list) {
        int64_t o = overlap(*rect, monitor.rect);
        int64_t d = distance(*rect, monitor.rect);
        // Overlap beats distance: once some monitor shares area with the window, only a larger
        // share replaces it. Strict comparisons leave ties with the earlier entry, so the primary
        // wins them.
        if (o > bestOverlap || (bestOverlap == 0 && o == 0 && d < bestDistance)) {
            best = &monitor;
            bestOverlap = o;
            bestDistance = d;
        }
    }
    return *best;
}

int32_t primaryScreenHeight() {
    return monitors().front().rect.height();
}

std::optional<DisplayMode> displayMode(const std::string& adapterName) {
    const std::vector<MonitorInfo> list = monitors();
    for (const MonitorInfo& monitor : list) {
        if (adapterName.empty() ? &monitor == &list.front() : monitor.adapterName == adapterName) {
            return DisplayMode{static_cast<uint32_t>(std::max(0, monitor.rect.width())),
                               static_cast<uint32_t>(std::max(0, monitor.rect.height())), monitor.refreshHz};
        }
    }
    return std::nullopt;
}

int32_t monitorCount() {
    return static_cast<int32_t>(monitors().size());
}

Rect desktopWindowRect() {
    return monitors().front().rect;
}

void setMonitorsForTest(std::optional<std::vector<MonitorInfo>> list) {
    // An empty list would break the front() calls above, so it is turned into no override.
    if (list && list->empty()) {
        list.reset();
    }
    if (list) {
        // The primary monitor first, as monitors() promises.
        auto primary =
            std::find_if(list->begin(), list->end(), [](const MonitorInfo& m) { return m.primary; });
        if (primary != list->end()) {
            // Moves the primary to the front and keeps the order of the rest: A, B, P, C becomes
            // P, A, B, C.
            std::rotate(list->begin(), primary, primary + 1);
        }
    }
    std::lock_guard<std::mutex> lock(overrideMutex());
    monitorOverride() = std::move(list);
}

}  // namespace display
