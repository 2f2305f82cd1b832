#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/time.h"
#include "display/window_handle.h"
#include "gpu/d3d11.h"
#include "gpu/d3d9.h"
#include "gpu/texture.h"

namespace orvane_test {

// The records of common's log stream while it lives: type, function and message apart.
class LogCapture {
public:
    struct Record {
        int type;
        std::string function;
        std::string message;
    };

    LogCapture();
    ~LogCapture();

    std::vector<Record> records() const;
    // Records whose message contains text (of the type, unless it is -1).
    std::vector<Record> matching(const std::string& text, int type = -1) const;
    size_t count(const std::string& text, int type = -1) const { return matching(text, type).size(); }
    bool has(const std::string& text, int type = -1) const { return count(text, type) > 0; }
    // Blocks until a record holding text has arrived.
    void waitFor(const std::string& text) const;
    void clear();

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::vector<Record> records_;
};

// Installs a manual clock for the life of the object (1000 s at the start).
class ManualTime {
public:
    ManualTime();
    ~ManualTime();
    common::ManualClock& clock() { return *clock_; }
    int64_t nowUs() const { return clock_->nowNs() / 1000; }
    void advanceUs(int64_t us) { clock_->advance(std::chrono::microseconds(us)); }
    // Moves to the first multiple of period at or after now.
    void alignTo(int64_t periodUs);

private:
    std::shared_ptr<common::ManualClock> clock_;
};

struct Yuv {
    uint8_t y;
    uint8_t u;
    uint8_t v;
};

// A picture in NV12 of width × height; chroma of each 2 × 2 block from the pixel at its top left.
using Picture = std::function<Yuv(uint32_t x, uint32_t y)>;

void fillNv12(const gpu::Plane& luma, const gpu::Plane& chroma, uint32_t width, uint32_t height,
              const Picture& picture);

// Four flat patches side by side (each a quarter of the width) over the whole height.
Yuv flatPatches(uint32_t x, uint32_t width);
// A gentle diagonal gradient: luma 2 a pixel, both chroma planes 1 a chroma sample.
Yuv gradient(uint32_t x, uint32_t y);

// The display, monitors and windows tests run with: no X display, a 60 Hz primary monitor, the
// default adapter table; every seam restored afterwards.
class LayerState {
public:
    explicit LayerState(uint32_t refreshHz = 60, int32_t screenHeight = 1080);
    ~LayerState();
    static void setRefresh(uint32_t refreshHz, int32_t screenHeight = 1080);
};

// B, G, R of one pixel of a presented registry window image.
struct Rgb {
    int r;
    int g;
    int b;
};
Rgb pixelAt(const std::vector<uint8_t>& bgra, uint32_t width, uint32_t x, uint32_t y);

// rgb = m × (yuv − offsets) on 8-bit values, rounded: the formula a conversion stands for.
Rgb formula(const float (&m)[3][3], const float (&offsets)[3], Yuv yuv);

extern const float kBt601Limited[3][3];
extern const float kLimitedOffsets[3];
extern const float kBt709Limited[3][3];
extern const float kBt709Full[3][3];
extern const float kFullOffsets[3];

// An NV12 texture array of `slices` slices for the Direct3D 11 renderers, each slice filled by
// the picture (width × height visible, aligned size allocated).
gpu::Texture2D* makeNv12Array(gpu::Device11* device, uint32_t alignedWidth, uint32_t alignedHeight,
                              uint32_t slices, uint32_t width, uint32_t height, const Picture& picture);

}  // namespace orvane_test
