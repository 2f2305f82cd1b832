/*
 * Gives tests a log capture, a hand-driven clock, synthetic NV12 pictures with the RGB values to
 * expect from them, and a reset of display-layer overrides. The capture, the clock and the layer
 * state are guards: construction installs process-wide hooks and destruction clears them without
 * restoring earlier ones, so two of a kind must not overlap. Log records may arrive on any thread
 * that logs and are kept under one mutex.
 */
#include "orvane_test_support.h"

#include <algorithm>
#include <cmath>

#include "common/cloud_logger.h"
#include "display/monitors.h"
#include "display/x11.h"
#include "gpu/adapters.h"
#include "gpu/convert.h"
#include "gpu/dwm.h"
#include "gpu/vsync.h"
#include "gpu/window_surfaces.h"
#include "video/presenter/renderer/d3d9_render.h"
#include "video/presenter/renderer/d3d9_render_deprecated.h"

namespace orvane_test {

namespace {

// Skipping three "][" separators turns "[t][7][a.cpp:5][init] ready" into function "init" and
// message "ready". A line of another shape keeps its whole text as the message, with an empty
// function.
LogCapture::Record parse(int type, const std::string& line) {
    // "[time][tid][file:line][function] message"
    LogCapture::Record record{type, "", line};
    size_t at = 0;
    for (int field = 0; field < 3 && at != std::string::npos; ++field) {
        at = line.find("][", at);
        if (at != std::string::npos) {
            at += 2;
        }
    }
    if (at == std::string::npos) {
        return record;
    }
    size_t end = line.find("] ", at);
    if (end == std::string::npos) {
        return record;
    }
    record.function = line.substr(at, end - at);
    record.message = line.substr(end + 2);
    return record;
}

}  // namespace

LogCapture::LogCapture() {
    common::SlsLogger::setExternalLogger([this](int type, const char* text, size_t length) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            records_.push_back(parse(type, std::string(text, length)));
        }
        arrived_.notify_all();
    });
}

LogCapture::~LogCapture() {
    common::SlsLogger::setExternalLogger(nullptr);
}

std::vector<LogCapture::Record> LogCapture::records() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
}

// A negative type matches every type. records() locks the mutex and returns a copy, so the mutex
// must not be held on entry.
std::vector<LogCapture::Record> LogCapture::matching(const std::string& text, int type) const {
    std::vector<Record> result;
    for (const Record& record : records()) {
        if ((type < 0 || record.type == type) && record.message.find(text) != std::string::npos) {
            result.push_back(record);
        }
    }
    return result;
}

// Records already stored count, so a message logged earlier returns at once. There is no time
// limit: one that never comes blocks the test.
void LogCapture::waitFor(const std::string& text) const {
    std::unique_lock<std::mutex> lock(mutex_);
    arrived_.wait(lock, [&] {
        return std::any_of(records_.begin(), records_.end(),
                           [&](const Record& r) { return r.message.find(text) != std::string::npos; });
    });
}

void LogCapture::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    records_.clear();
}

ManualTime::ManualTime() : clock_(std::make_shared<common::ManualClock>()) {
    common::setTimeSource(clock_);
}

ManualTime::~ManualTime() {
    common::setTimeSource(nullptr);
}

// At 40000 with a period of 16667 the rest is 6666, so the clock moves on by 10001 to 50001, three
// full periods. A time already on a boundary stays.
void ManualTime::alignTo(int64_t periodUs) {
    int64_t now = nowUs();
    int64_t rest = now % periodUs;
    if (rest) {
        advanceUs(periodUs - rest);
    }
}

void fillNv12(const gpu::Plane& luma, const gpu::Plane& chroma, uint32_t width, uint32_t height,
              const Picture& picture) {
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            Yuv value = picture(x, y);
            luma.row(y)[x] = value.y;
            // Each 2 by 2 block takes its chroma from its top-left pixel, without averaging: luma
            // (4, 2) fills bytes 4 and 5 of chroma row 1. The width should be even, as the last
            // pair would otherwise end past it.
            if (x % 2 == 0 && y % 2 == 0) {
                chroma.row(y / 2)[x] = value.u;
                chroma.row(y / 2)[x + 1] = value.v;
            }
        }
    }
}

Yuv flatPatches(uint32_t x, uint32_t width) {
    static const Yuv patches[4] = {{235, 128, 128}, {81, 90, 240}, {145, 54, 34}, {41, 240, 110}};
    // At width 640 each patch is 160 pixels wide; the cap keeps any x beyond the width in the last
    // patch.
    return patches[std::min<uint32_t>(3, x * 4 / width)];
}

Yuv gradient(uint32_t x, uint32_t y) {
    // The casts wrap modulo 256: in row 0 the luma is 254 at x 107 and 0 at x 108.
    return Yuv{static_cast<uint8_t>(40 + x * 2 + y), static_cast<uint8_t>(70 + x / 2 + y / 4),
               static_cast<uint8_t>(190 - x / 2)};
}

LayerState::LayerState(uint32_t refreshHz, int32_t screenHeight) {
    display::x11::overrideDisplayForTest(std::string());
    setRefresh(refreshHz, screenHeight);
    // The renderers keep a vsync between uses; one left by an earlier test would belong to another
    // refresh rate.
    orvane::D3d9Render::forgetKeptVsyncForTest();
    orvane::DeprecatedD3d9Render::forgetKeptVsyncForTest();
}

LayerState::~LayerState() {
    gpu::setAdapterTable(std::nullopt);
    gpu::setDwmTiming(std::nullopt);
    gpu::setConversionPath(gpu::ConversionPath::fast);
    gpu::VsyncClock::setRasterOverride(nullptr);
    gpu::clearWindowSurfaces();
    display::setMonitorsForTest(std::nullopt);
    display::x11::overrideDisplayForTest(std::nullopt);
    orvane::D3d9Render::forgetKeptVsyncForTest();
    orvane::DeprecatedD3d9Render::forgetKeptVsyncForTest();
}

void LayerState::setRefresh(uint32_t refreshHz, int32_t screenHeight) {
    display::MonitorInfo monitor;
    monitor.adapterName = "TEST1";
    monitor.monitorName = "TEST1";
    monitor.rect = {0, 0, 1920, screenHeight};
    monitor.refreshHz = refreshHz;
    monitor.primary = true;
    display::setMonitorsForTest(std::vector<display::MonitorInfo>{monitor});
}

Rgb pixelAt(const std::vector<uint8_t>& bgra, uint32_t width, uint32_t x, uint32_t y) {
    // Rows are tightly packed, 4 bytes a pixel with blue first, so the order is reversed for the
    // result.
    const uint8_t* p = bgra.data() + (static_cast<size_t>(y) * width + x) * 4;
    return Rgb{p[2], p[1], p[0]};
}

const float kBt601Limited[3][3] = {{1.164f, 0, 1.596f}, {1.164f, -0.392f, -0.813f}, {1.164f, 2.017f, 0}};
const float kLimitedOffsets[3] = {16, 128, 128};
const float kBt709Limited[3][3] = {
    {1.1644f, 0, 1.7927f}, {1.1644f, -0.2132f, -0.5329f}, {1.1644f, 2.1124f, 0}};
const float kBt709Full[3][3] = {{1, 0, 1.5748f}, {1, -0.1873f, -0.4681f}, {1, 1.8556f, 0}};
const float kFullOffsets[3] = {0, 128, 128};

// Matrix rows give R, G and B; columns weigh Y, U and V. With the BT.601 limited tables, {81, 90,
// 240} gives about 254.4, -0.5 and -1.0, clamped and rounded to (254, 0, 0).
Rgb formula(const float (&m)[3][3], const float (&offsets)[3], Yuv yuv) {
    double in[3] = {yuv.y - offsets[0], yuv.u - offsets[1], yuv.v - offsets[2]};
    int out[3];
    for (int c = 0; c < 3; ++c) {
        double v = m[c][0] * in[0] + m[c][1] * in[1] + m[c][2] * in[2];
        out[c] = static_cast<int>(std::floor(std::clamp(v, 0.0, 255.0) + 0.5));
    }
    return Rgb{out[0], out[1], out[2]};
}

// Every slice gets the same picture, drawn only over width by height; the alignment padding is not
// filled. The caller releases the texture, and null means that creation failed.
gpu::Texture2D* makeNv12Array(gpu::Device11* device, uint32_t alignedWidth, uint32_t alignedHeight,
                              uint32_t slices, uint32_t width, uint32_t height, const Picture& picture) {
    gpu::Texture2DDesc desc;
    desc.width = alignedWidth;
    desc.height = alignedHeight;
    desc.arraySize = slices;
    desc.format = gpu::Format::nv12;
    desc.bindFlags = gpu::kBindDecoder | gpu::kBindShaderResource;
    gpu::Texture2D* texture = nullptr;
    if (gpu::failed(device->createTexture2D(&desc, nullptr, &texture))) {
        return nullptr;
    }
    for (uint32_t s = 0; s < slices; ++s) {
        gpu::Plane luma;
        gpu::Plane chroma;
        texture->plane(gpu::Format::r8Unorm, s, &luma);
        texture->plane(gpu::Format::r8g8Unorm, s, &chroma);
        fillNv12(luma, chroma, width, height, picture);
    }
    return texture;
}

}  // namespace orvane_test
