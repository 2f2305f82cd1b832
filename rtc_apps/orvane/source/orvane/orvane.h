#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "orvane_export.h"
#include "version.h"

// The engine's free functions: start and stop, the graphics hardware probe and its questions, the
// block list and the super-resolution switch. The hardware functions are fronts over the
// process-wide GPU capability checker and may be called from any thread.
namespace orvane {

// One graphics adapter as the capability checker saw it.
struct GpuIdentity {
    uint64_t index = 0;  // position in the identity list: 0 the Direct3D 9 default adapter, if known
    std::string driver;  // "d3d11-unknown" for DXGI adapters
    std::string description;
    std::string deviceName;      // "d3d11-unknown" for DXGI adapters
    uint64_t driverVersion = 0;  // 0 for DXGI adapters
    uint64_t vendorId = 0;
    uint64_t deviceId = 0;
    uint64_t subSysId = 0;
    uint64_t revision = 0;
    uint64_t whqlLevel = 0;  // 0 for DXGI adapters
    uint64_t luid = 0;       // HighPart × 2^32 + LowPart
};

// One block-list entry: the decoding abilities of the codec mask (1 H.264, 2 H.265) are dropped on
// the adapter of that index. color, width, height and fps are only reported.
struct BadGpu {
    uint64_t index = 0;
    uint8_t codec = 0;
    uint8_t color = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t fps = 0;

    // "index: 1,codec :2,color: 255,width: 0, height: 0, fps: 0"
    ORVANE_API std::string text() const;
};

// Logs the start, probes the hardware once, and returns true whatever the probe found.
ORVANE_API bool init();
ORVANE_API void uninit();

// The probe, once per process; true when an adapter was identified and the probe window made.
ORVANE_API bool initHardwareEnv();
ORVANE_API void uninitHardwareEnv();
// 0 a hardware H.264 path is available; else the checker's error: 1 unknown, 2 no vendor driver on
// the default adapter, 3 the hardware decodes neither codec.
ORVANE_API int checkHardwareEnv();
ORVANE_API bool isH265DecoderSupported();
ORVANE_API std::vector<GpuIdentity> getGpuIdentities();
// Replaces the block list whole and recomputes what is available.
ORVANE_API void applyGpuBlackList(const std::vector<BadGpu>& list);

// The process-wide super-resolution switch, initially on: presenters made while it is on use
// WindowsPresenter2, and the capability checker puts Direct3D 11 adapters first. A plain flag,
// read without ordering; a change affects only decisions taken after it.
ORVANE_API void enableSuperResolution(bool enabled);
bool superResolutionEnabled();

}  // namespace orvane
