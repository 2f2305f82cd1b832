/*
 * Models the display's vertical blanks by arithmetic: ticks are whole multiples of the refresh
 * period, and the raster position is the current time's remainder within it. Callers ask where the
 * raster is or sleep until the next tick. An override can replace the computed raster, and a count
 * of begun waits lets another thread follow a sleeper; each has its own mutex.
 */
#include "gpu/vsync.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "display/monitors.h"
#include "gpu/clock.h"

namespace gpu {

namespace {

struct Override {
    std::mutex mutex;
    std::function<RasterStatus()> raster;
};

Override& rasterOverride() {
    static Override* o = new Override;
    return *o;
}

struct Waits {
    std::mutex mutex;
    std::condition_variable begun;
    uint64_t count = 0;
};

Waits& waits() {
    static Waits* w = new Waits;
    return *w;
}

}  // namespace

uint32_t VsyncClock::refreshHz() {
    uint32_t hz = display::monitors().front().refreshHz;
    return hz ? hz : 60;
}

int64_t VsyncClock::periodUs() {
    return 1000000 / refreshHz();
}

RasterStatus VsyncClock::rasterStatus() {
    std::function<RasterStatus()> override;
    {
        // Copied under the lock but called after it, so a slow override does not hold up
        // setRasterOverride().
        std::lock_guard<std::mutex> lock(rasterOverride().mutex);
        override = rasterOverride().raster;
    }
    if (override) {
        return override();
    }
    int64_t period = periodUs();
    int64_t phase = detail::nowUs() % period;
    if (phase < 0) {
        phase += period;
    }
    if (phase < period * 4 / 100) {
        return RasterStatus{true, 0};
    }
    int64_t lines = std::max<int64_t>(2, display::primaryScreenHeight());
    auto line = static_cast<uint32_t>(std::min<int64_t>(lines - 1, phase * (lines - 1) / period));
    return RasterStatus{false, line};
}

int64_t VsyncClock::nextTick(int64_t moment) {
    int64_t period = periodUs();
    int64_t whole = moment / period;
    // Division truncates toward zero: -1 / 16666 is 0, lowered here to -1, so the next tick is 0.
    if (moment % period != 0 && moment < 0) {
        --whole;  // floor
    }
    return (whole + 1) * period;
}

void VsyncClock::waitForVBlank() {
    // Taken before the count rises, so a test that sees the count and then advances the clock
    // cannot move this target a period later.
    int64_t tick = nextTick(detail::nowUs());
    {
        std::lock_guard<std::mutex> lock(waits().mutex);
        ++waits().count;
    }
    waits().begun.notify_all();
    detail::sleepUntilUs(tick);
}

uint64_t VsyncClock::vblankWaitsBegun() {
    std::lock_guard<std::mutex> lock(waits().mutex);
    return waits().count;
}

void VsyncClock::awaitVblankWaits(uint64_t count) {
    std::unique_lock<std::mutex> lock(waits().mutex);
    waits().begun.wait(lock, [count] { return waits().count >= count; });
}

void VsyncClock::setRasterOverride(std::function<RasterStatus()> override) {
    std::lock_guard<std::mutex> lock(rasterOverride().mutex);
    rasterOverride().raster = std::move(override);
}

}  // namespace gpu
