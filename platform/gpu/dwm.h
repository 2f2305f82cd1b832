#pragma once

#include <cstdint>
#include <optional>

#include "display/window_handle.h"
#include "gpu/gpu_export.h"
#include "gpu/result.h"

// DWM composition: always on, and its timing from the primary monitor.
namespace gpu {

struct DwmRational {
    uint32_t numerator = 0;
    uint32_t denominator = 0;
};

// The record's size on the platform it stands for; callers set cbSize to it.
constexpr uint32_t kDwmTimingInfoSize = 292;

struct DwmTimingInfo {
    uint32_t cbSize = 0;
    DwmRational rateRefresh;
    uint64_t qpcRefreshPeriod = 0;
    DwmRational rateCompose;
};

PLATFORM_GPU_API HResult dwmIsCompositionEnabled(bool* enabled);
// Only the whole desktop (a null window) is asked here.
PLATFORM_GPU_API HResult dwmGetCompositionTimingInfo(WindowHandle window, DwmTimingInfo* info);

struct DwmTiming {
    HResult result = kOk;
    uint32_t numerator = 60;
    uint32_t denominator = 1;
};

// Replaces what dwmGetCompositionTimingInfo answers; no value goes back to the monitor's refresh.
PLATFORM_GPU_API void setDwmTiming(std::optional<DwmTiming> timing);

}  // namespace gpu
