/*
 * Answers composition queries without a compositor: it is reported as enabled, and the timing
 * comes from the override in setDwmTiming or, without one, from the first monitor's refresh rate.
 */
#include "gpu/dwm.h"

#include <mutex>

#include "display/monitors.h"
#include "gpu/adapters.h"

namespace gpu {

namespace {

struct Seam {
    std::mutex mutex;
    std::optional<DwmTiming> timing;
};

Seam& seam() {
    static Seam* s = new Seam;
    return *s;
}

}  // namespace

HResult dwmIsCompositionEnabled(bool* enabled) {
    if (!enabled) {
        return kInvalidArg;
    }
    *enabled = true;
    return kOk;
}

HResult dwmGetCompositionTimingInfo(WindowHandle window, DwmTimingInfo* info) {
    if (!info || info->cbSize != kDwmTimingInfoSize || window) {
        return kInvalidArg;
    }
    DwmTiming timing;
    {
        std::lock_guard<std::mutex> lock(seam().mutex);
        if (seam().timing) {
            timing = *seam().timing;
        } else {
            timing.numerator = display::monitors().front().refreshHz;
            timing.denominator = 1;
        }
    }
    // An injected fault wins over the override's result, and a failure returns before `info` is
    // written.
    if (detail::systemFault(fault::dwmTiming)) {
        timing.result = kFail;
    }
    if (failed(timing.result)) {
        return timing.result;
    }
    info->rateRefresh = {timing.numerator, timing.denominator};
    info->rateCompose = info->rateRefresh;
    // Multiplied in 64 bits and rounded down: 60/1 gives 166666 and 60000/1001 gives 166833. A
    // zero numerator gives 0 instead of dividing by it.
    info->qpcRefreshPeriod =
        timing.numerator ? uint64_t{10000000} * timing.denominator / timing.numerator : 0;  // 100 ns units
    return kOk;
}

void setDwmTiming(std::optional<DwmTiming> timing) {
    std::lock_guard<std::mutex> lock(seam().mutex);
    seam().timing = timing;
}

}  // namespace gpu
