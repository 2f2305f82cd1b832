/*
 * Adapts the shared Direct3D 9 device to the older renderer interface, where the caller paces
 * frames from nextVsyncTime. Setup runs from describeVideo through the device to the video
 * processor, and render hands each surface straight to the device without recording a time. The
 * screen height and refresh rate used for prediction are fixed by the first call in the process
 * and guarded by a mutex.
 */
#include "video/presenter/renderer/d3d9_render_deprecated.h"

#include <mutex>

#include "display/monitors.h"
#include "log.h"

namespace orvane {

namespace {

constexpr uint32_t kSampleFormat = 0x000C0002;  // progressive, dim lighting, the rest unknown
// Input and output formats differ here: kSampleFormat describes the decoded video in init, while
// this one goes with each blit as the destination format.
constexpr uint32_t kDestFormat = 0x00040002;    // progressive, bright lighting, the rest unknown

const D3d9Device::Names kNames{
    "orvane::DeprecatedD3d9Render::initializeDevice", "orvane::DeprecatedD3d9Render::initializeRender",
    "orvane::DeprecatedD3d9Render::render", "orvane::DeprecatedD3d9Render::nextVsyncTime"};

std::mutex& keptMutex() {
    static std::mutex m;
    return m;
}

// Internal linkage gives this renderer its own copy, separate from the one in D3d9Render, so each
// class fixes its values on its own first prediction.
KeptVsync& kept() {
    static KeptVsync k;
    return k;
}

}  // namespace

DeprecatedD3dRender::~DeprecatedD3dRender() = default;
// Texture dumping is optional: by default the request is dropped and the callback is neither
// stored nor called.
void DeprecatedD3dRender::dumpNextTextureAsPng(int64_t) {}
void DeprecatedD3dRender::setTextureDumpedCallback(
    std::function<void(int64_t, const std::vector<uint8_t>&)>&&) {}

DeprecatedD3d9Render::DeprecatedD3d9Render() : d3d9_(kNames) {}

DeprecatedD3d9Render::~DeprecatedD3d9Render() {
    d3d9_.release();
}

bool DeprecatedD3d9Render::init(const RenderConfiguration& configuration) {
    d3d9_.fullScreen = configuration.fullScreen;
    d3d9_.describeVideo(configuration.width, configuration.height, configuration.codec, kSampleFormat);
    // The video processor is set up only if the device was created, since initializeRender uses
    // the device at once.
    return initializeDevice(configuration.window, configuration.fullScreen, configuration.width,
                            configuration.height) &&
           initializeRender();
}

bool DeprecatedD3d9Render::initializeDevice(WindowHandle window, bool fullScreen, uint32_t width,
                                            uint32_t height) {
    return d3d9_.initializeDevice(window, fullScreen, width, height, "failed to get refresh rate, set to 60",
                                  true);
}

bool DeprecatedD3d9Render::initializeRender() {
    return d3d9_.initializeRender();
}

void DeprecatedD3d9Render::uninit() {
    d3d9_.release();
}

bool DeprecatedD3d9Render::render(void* surface, uint32_t width, uint32_t height, uint64_t) {
    return d3d9_.render(surface, width, height, kDestFormat);
}

void* DeprecatedD3d9Render::device() {
    return d3d9_.device;
}

void* DeprecatedD3d9Render::deviceContext() {
    // Direct3D 9 has no context object apart from the device, so there is nothing to return.
    return nullptr;
}

int32_t DeprecatedD3d9Render::refreshRate() {
    return d3d9_.refreshRate;
}

bool DeprecatedD3d9Render::fullScreen() const {
    return d3d9_.fullScreen;
}

std::string DeprecatedD3d9Render::deviceInfo() const {
    return d3d9_.deviceInfo;
}

int64_t DeprecatedD3d9Render::nextVsyncTime(int64_t now) {
    int32_t screenHeight = 0;
    int32_t keptRefresh = 0;
    {
        // The lock covers just the shared values; the raster read below can be slow and runs
        // outside it.
        std::lock_guard<std::mutex> lock(keptMutex());
        if (!kept().kept) {
            kept().screenHeight = display::primaryScreenHeight();
            int32_t rate = refreshRate();
            // The fallback to 60 keeps the division below from dividing by zero when no device has
            // been initialized yet.
            kept().refreshRate = rate > 0 ? rate : 60;
            kept().kept = true;
        }
        screenHeight = kept().screenHeight;
        keptRefresh = kept().refreshRate;
    }
    int64_t period = 1000000 / keptRefresh;
    uint32_t scanLine = d3d9_.scanLine();
    double fraction = screenHeight > 1 ? static_cast<double>(scanLine) / (screenHeight - 1) : 0.0;
    int64_t lastVsync = now - static_cast<int64_t>(fraction * static_cast<double>(period));
    return now > lastVsync ? lastVsync + period : now + period;
}

void DeprecatedD3d9Render::forgetKeptVsyncForTest() {
    std::lock_guard<std::mutex> lock(keptMutex());
    kept() = KeptVsync{};
}

}  // namespace orvane
