#pragma once

// The encoders' tests: a device on an adapter of a chosen vendor, a producer of shared textures
// drawing the node's test picture, orvane's own decoder checking what came out, and a clock that
// moves on by itself whenever the code sleeps on it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/time.h"
#include "gpu/d3d11.h"
#include "gpu/shared_texture.h"
#include "video/presenter/win32_graphics_checker.h"

namespace encoder_test {

// The adapter table of one adapter of the vendor, the engine's checker started over, the runtimes'
// seam reset and the library folder beside the test; all restored at the end.
class EncoderRig {
public:
    explicit EncoderRig(uint32_t vendorId = 0x1002);
    ~EncoderRig();
    gpu::Device11* device() const { return device_; }
    gpu::Context11* context() const { return context_; }

private:
    uint64_t liveObjects_ = 0;
    gpu::Device11* device_ = nullptr;
    gpu::Context11* context_ = nullptr;
};

// BGRA of the node's test picture for frame n, through the BT.709 limited-range matrix the
// encoders code with, so that a decoder gives the drawn YUV back.
std::vector<uint8_t> testPicture(uint64_t n, uint32_t width, uint32_t height);

// A texture shared by handle (and by name when one is given), drawn and handed over with key 1.
class Producer {
public:
    Producer(gpu::Device11* device, uint32_t width, uint32_t height, const std::wstring& name = std::wstring());
    ~Producer();
    uint64_t handle() const { return handle_; }
    gpu::Texture2D* texture() const { return texture_; }
    // Takes key 0, draws picture n and releases key 1.
    void draw(uint64_t n);
    // Draws without handing over: the producer keeps the mutex.
    void drawAndHold(uint64_t n);
    // True when key 0 came back: the consumer released the texture.
    bool takeBack();
    void release();

private:
    gpu::Texture2D* texture_ = nullptr;
    gpu::KeyedMutex* mutex_ = nullptr;
    uint64_t handle_ = 0;
    uint32_t width_, height_;
    bool holding_ = false;
};

// A plain texture of the device holding picture n.
gpu::Texture2D* pictureTexture(gpu::Device11* device, uint64_t n, uint32_t width, uint32_t height);

// orvane's renderer and decoder pair on a hidden window; each unit decoded alone.
class Checker {
public:
    Checker(uint8_t codec, uint32_t width, uint32_t height);
    ~Checker();
    struct Picture {
        bool decoded = false;
        double psnr = 0;  // against the drawn picture
        std::optional<uint32_t> number;
    };
    Picture check(const std::vector<uint8_t>& unit, uint64_t drawn);

private:
    WindowHandle window_ = nullptr;
    std::shared_ptr<orvane::IWin32DefaultGraphicsCapbility> pair_;
    uint32_t width_, height_;
};

// A manual clock that moves 1 ms at a time whenever a thread sleeps on it.
class AutoClock {
public:
    AutoClock();
    ~AutoClock();
    int64_t advancedMs() const { return advanced_.load(); }

private:
    std::shared_ptr<common::ManualClock> clock_;
    std::atomic<bool> stop_{false};
    std::atomic<int64_t> advanced_{0};
    std::thread thread_;
};

}  // namespace encoder_test
