/*
 * Drives the shared Direct3D 9 device and decides when a frame may be presented. The caller is
 * expected to init, then ask readyToPresent before each render. readyToPresent predicts the next
 * vertical blank through nextVsyncTime and compares it with the time render stored for the last
 * successful present. The screen height and refresh rate behind the prediction are shared by all
 * instances in the process, under a mutex.
 */
#include "video/presenter/renderer/d3d9_render.h"

#include <mutex>

#include "common/time.h"
#include "display/monitors.h"
#include "log.h"

namespace orvane {

namespace {

constexpr uint32_t kSampleFormat = 0x28849502;  // progressive, MPEG-2 siting, 0-255, BT.709 throughout

// Filled by position, so the order has to match the fields of Names.
const D3d9Device::Names kNames{"orvane::D3d9Render::initializeDevice", "orvane::D3d9Render::initializeRender",
                               "orvane::D3d9Render::render", "orvane::D3d9Render::nextVsyncTime"};

std::mutex& keptMutex() {
    static std::mutex m;
    return m;
}

KeptVsync& kept() {
    static KeptVsync k;
    return k;
}

int64_t nowUs() {
    return common::Timestamp::now(common::Timestamp::kMicroseconds);
}

}  // namespace

D3d9Render::D3d9Render() : d3d9_(kNames) {}

D3d9Render::~D3d9Render() {
    d3d9_.release();
}

bool D3d9Render::init(const RenderConfiguration& configuration) {
    d3d9_.fullScreen = configuration.fullScreen;
    // The description has to come before initializeRender, which reads it. A failure leaves
    // partial objects for uninit or the destructor.
    d3d9_.describeVideo(configuration.width, configuration.height, configuration.codec, kSampleFormat);
    return initializeDevice(configuration.window, configuration.fullScreen, configuration.width,
                            configuration.height) &&
           initializeRender();
}

bool D3d9Render::initializeDevice(WindowHandle window, bool fullScreen, uint32_t width, uint32_t height) {
    return d3d9_.initializeDevice(window, fullScreen, width, height, "failed to get dx9 refresh rate", false);
}

bool D3d9Render::initializeRender() {
    return d3d9_.initializeRender();
}

void D3d9Render::uninit() {
    d3d9_.release();
}

bool D3d9Render::render(void* surface, uint32_t width, uint32_t height, uint64_t) {
    if (!d3d9_.render(surface, width, height, kSampleFormat)) {
        return false;
    }
    // Only a successful present is recorded, so a failed one does not use up the current interval.
    lastPresent_ = nowUs();
    return true;
}

void* D3d9Render::device() {
    return d3d9_.device;
}

void* D3d9Render::deviceContext() {
    return nullptr;
}

bool D3d9Render::fullScreen() const {
    return d3d9_.fullScreen;
}

std::string D3d9Render::deviceInfo() const {
    return d3d9_.deviceInfo;
}

int64_t D3d9Render::nextVsyncTime(int64_t now) {
    int32_t screenHeight = 0;
    int32_t keptRefresh = 0;
    {
        std::lock_guard<std::mutex> lock(keptMutex());
        if (!kept().kept) {
            kept().screenHeight = display::primaryScreenHeight();
            kept().refreshRate = d3d9_.refreshRate > 0 ? d3d9_.refreshRate : 60;
            kept().kept = true;
        }
        screenHeight = kept().screenHeight;
        keptRefresh = kept().refreshRate;
    }
    int64_t period = 1000000 / keptRefresh;
    uint32_t scanLine = d3d9_.scanLine();
    // A screen of one line (or none) has no raster to interpolate over.
    double fraction = screenHeight > 1 ? static_cast<double>(scanLine) / (screenHeight - 1) : 0.0;
    int64_t lastVsync = now - static_cast<int64_t>(fraction * static_cast<double>(period));
    // The next vertical blank after now: a blank that starts now is a period away.
    int64_t next = now > lastVsync ? lastVsync + period : now + period;
    // High rates skip ahead to keep roughly a 60 Hz pace: 144 Hz adds one period of 6944, 240 Hz
    // adds three of 4166. One period at 144 Hz would be shorter than the 12000 margin in
    // readyToPresent.
    if (static_cast<float>(d3d9_.refreshRate) >= 117.0f) {
        next += (1000000 / d3d9_.refreshRate) * (static_cast<int>(d3d9_.refreshRate / 60.0 + 0.05) - 1);
    }
    return next;
}

bool D3d9Render::readyToPresent() {
    int64_t now = nowUs();
    // The prediction is renewed only once its blank has passed, so the deadline holds still in
    // between. At 60 Hz with the raster at the top, it lies 4666 microseconds after now.
    if (now > nextVsync_) {
        previousVsync_ = nextVsync_;
        nextVsync_ = nextVsyncTime(now);
        presentDeadline_ = nextVsync_ - 12000;
    }
    if (lastPresent_ >= previousVsync_ && lastPresent_ <= nextVsync_) {
        return false;
    }
    return now <= presentDeadline_;
}

void D3d9Render::forgetKeptVsyncForTest() {
    std::lock_guard<std::mutex> lock(keptMutex());
    kept() = KeptVsync{};
}

}  // namespace orvane
