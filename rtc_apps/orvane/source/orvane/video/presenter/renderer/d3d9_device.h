#pragma once

#include <cstdint>
#include <string>

#include "display/window_handle.h"
#include "gpu/d3d9.h"

namespace orvane {

// What the Direct3D 9 renderer and its older sibling share: the Direct3D 9Ex device on the default
// adapter, the DXVA2 video processor, the blit with its StretchRect fallback, and the raster read.
// Log records carry the owning renderer's function names, given in Names.
struct D3d9Device {
    struct Names {
        const char* initializeDevice;
        const char* initializeRender;
        const char* render;
        const char* nextVsyncTime;
    };

    gpu::Direct3D9* d3d = nullptr;
    gpu::PresentParameters presentParameters{};
    gpu::Device9* device = nullptr;
    gpu::VideoProcessor* videoProcessor = nullptr;
    bool bltFailed = false;
    gpu::VideoProcessorService* videoProcessorService = nullptr;
    gpu::Surface9* backBuffer = nullptr;
    uint32_t backBufferWidth = 0;
    uint32_t backBufferHeight = 0;
    gpu::Format backBufferFormat = gpu::Format::unknown;
    int64_t sampleTime = 0;
    gpu::VideoSample videoSample{};
    gpu::ValueRange brightnessRange{};
    gpu::ValueRange contrastRange{};
    gpu::ValueRange hueRange{};
    gpu::ValueRange saturationRange{};
    gpu::VideoDesc videoDesc{};
    int32_t refreshRate = 0;
    bool fullScreen = false;
    std::string deviceInfo;
    std::string adapterDescription;
    int64_t adapterLuid = 0;
    int64_t lastRasterReport = 0;
    uint64_t rasterExceptions = 0;

    explicit D3d9Device(const Names& names) : names_(names) {}
    ~D3d9Device() { release(); }
    D3d9Device(const D3d9Device&) = delete;
    D3d9Device& operator=(const D3d9Device&) = delete;

    // The video description: the configured size aligned for the codec (0 for other codecs).
    void describeVideo(uint32_t width, uint32_t height, uint8_t codec, uint32_t sampleFormat);
    // zeroRefreshText is logged at error level when the display mode says 0 Hz; logFps adds the
    // "display 0 fps: %d" line.
    bool initializeDevice(WindowHandle window, bool fullScreen, uint32_t width, uint32_t height,
                          const char* zeroRefreshText, bool logFps);
    bool initializeRender();
    // One blit (or stretch) of the surface's top-left width × height onto the back buffer, and the
    // present; true when PresentEx succeeded.
    bool render(void* surface, uint32_t width, uint32_t height, uint32_t destFormat);
    // The raster's scan line now, counting a slow read as the renderers do; 0 in vertical blank,
    // and 0 when the read fails.
    uint32_t scanLine();
    void release();

private:
    Names names_;
};

// What nextVsyncTime keeps from its first call in the process. Each renderer class has its own.
struct KeptVsync {
    int32_t screenHeight = 0;
    int32_t refreshRate = 0;
    bool kept = false;
};

}  // namespace orvane
