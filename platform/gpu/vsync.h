#pragma once

#include <cstdint>
#include <functional>

#include "gpu/gpu_export.h"

namespace gpu {

struct RasterStatus {
    bool inVBlank = false;
    uint32_t scanLine = 0;  // 0 while in vertical blank
};

// The display's vertical blanks on the time source: a tick at every whole multiple of the period
// (1 000 000 / the primary monitor's refresh, 60 Hz when it reports none). Each tick starts a
// vertical blank of 4% of the period; after it the raster runs over the screen's lines so that
// line n is reached n / (height − 1) of a period after the tick.
class PLATFORM_GPU_API VsyncClock {
public:
    static uint32_t refreshHz();
    static int64_t periodUs();
    // The raster at the time source's now, or what the override returns.
    static RasterStatus rasterStatus();
    // The first tick after moment.
    static int64_t nextTick(int64_t moment);
    // Blocks until the next tick; advancing a manual clock past it wakes the caller.
    static void waitForVBlank();
    // Replaces rasterStatus() (a slow read, a fixed scan line); an empty function restores it.
    static void setRasterOverride(std::function<RasterStatus()> override);

    // For tests: how many waitForVBlank calls have begun, and a wait until that many have (so a
    // test knows a vsync thread is back asleep after a tick).
    static uint64_t vblankWaitsBegun();
    static void awaitVblankWaits(uint64_t count);
};

}  // namespace gpu
