#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gpu/d3d11.h"
#include "video/encoder/bitrate_meter.h"
#include "video/encoder/video_encoder.h"

namespace orvane {

// How long a path by name waits for key 1 before it gives up on the picture.
constexpr uint32_t kNamedTextureWaitMs = 3000;

// A frame's shared texture opened on the encoder's device with its keyed mutex and, when
// acquired(), key 1 held. Gives back what it took when it ends: key 0, the mutex, the texture.
class SharedTextureLock {
public:
    // By the frame's handle when not 0, quietly; else by its name, with an error line under
    // function when the name does not open.
    SharedTextureLock(gpu::Device11* device, const RawVideoFrame& in, uint32_t waitMs, const char* function);
    ~SharedTextureLock();
    SharedTextureLock(const SharedTextureLock&) = delete;
    SharedTextureLock& operator=(const SharedTextureLock&) = delete;

    // The texture and its mutex are open.
    bool opened() const { return mutex_ != nullptr; }
    bool acquired() const { return acquired_; }
    // acquireSync's answer, for the caller's line when not acquired.
    gpu::HResult hr() const { return hr_; }
    gpu::Texture2D* texture() const { return texture_; }
    // acquired(), or else false with the warning "<tag> failed to get mutex synced" under function
    // when the texture opened but key 1 could not be had.
    bool acquiredOrWarn(const char* function, const char* tag) const;
    // Gives everything back now rather than at the end.
    void release();

private:
    gpu::Texture2D* texture_ = nullptr;
    gpu::KeyedMutex* mutex_ = nullptr;
    gpu::HResult hr_ = gpu::kFail;
    bool acquired_ = false;
};

// What the encoders keep of their output: the next index, the meter and the time of the last
// rate line.
struct EncodedOutput {
    uint64_t index = 0;
    BitrateMeter meter{10000};
    int64_t lastRateLog = 0;

    // Fills out from in and the coded bytes, counts them at now and, once a second, writes the
    // rate line under function.
    void deliver(const RawVideoFrame& in, std::vector<uint8_t> data, int64_t now, const char* function,
                 EncodedVideoFrame& out);
};

}  // namespace orvane
