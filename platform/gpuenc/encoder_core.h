#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gpuenc/gpuenc_export.h"

namespace gpu {
class ComputePool;
}

// The encoding under every runtime of the stand-in: BGRA pictures become I420 (BT.709, limited
// range, the colour description the streams signal) and one H.264 or H.265 access unit each,
// through libavcodec's libx264 or libx265 (ultrafast, zero latency, no B pictures, parameter sets
// with every IDR).
namespace gpuenc {

enum class Codec { h264, h265 };

struct CoreSettings {
    Codec codec = Codec::h264;
    uint32_t width = 0;  // even
    uint32_t height = 0;
    uint32_t fpsNum = 60;
    uint32_t fpsDen = 1;
    uint32_t bitrate = 8000000;  // bits per second
    uint32_t maxBitrate = 0;     // 0: the bitrate
    uint32_t vbvBuffer = 0;      // bits; 0: half a second of the bitrate
    bool constQp = false;        // then every picture at qp
    uint32_t qp = 26;
    uint32_t minQp = 0;   // 0: no lower limit
    uint32_t maxQp = 0;   // 0: no upper limit
    bool qpOffsets = false;  // pictures may carry per-block QP offsets
    uint32_t threads = 1;
};

struct CodedPicture {
    std::vector<uint8_t> bytes;
    bool idr = false;
    uint32_t averageQp = 0;
    // The sum of 4 × 4 Hadamard-transformed luma differences against the previous picture (an IDR
    // against its own mean), halved as encoders report it.
    uint32_t satd = 0;
};

class PLATFORM_GPUENC_API CoreEncoder {
public:
    // None, with the reason, for a size or rate out of range or a missing encoder.
    static std::unique_ptr<CoreEncoder> create(const CoreSettings& settings, std::string* error);
    ~CoreEncoder();
    CoreEncoder(const CoreEncoder&) = delete;
    CoreEncoder& operator=(const CoreEncoder&) = delete;

    // The settings of the next picture. A new H.264 rate goes to the running encoder; every other
    // change (and every H.265 change) starts a new encoder, whose first picture is an IDR. On a
    // failure the running encoder stays, with its settings.
    bool reconfigure(const CoreSettings& settings, std::string* error);
    const CoreSettings& settings() const { return settings_; }

    // One picture of the settings' size in, one access unit out. qpOffsets: cols × rows signed
    // offsets, one per block of a grid over the picture, in raster order (or null).
    bool encode(const uint8_t* bgra, size_t pitch, bool forceIdr, const int8_t* qpOffsets, uint32_t cols,
                uint32_t rows, CodedPicture* out, std::string* error);

    struct Context;  // libavcodec's objects

private:
    explicit CoreEncoder(const CoreSettings& settings);

    CoreSettings settings_;
    std::unique_ptr<Context> context_;
    std::unique_ptr<gpu::ComputePool> pool_;
    std::vector<uint8_t> previousLuma_;
    bool idrNext_ = true;
};

// I420 of BGRA with the BT.709 limited-range matrix, in integers, rows shared over the pool.
// Chroma is taken from each 2 × 2 block's mean. Even sizes.
PLATFORM_GPUENC_API void bgraToI420Bt709(gpu::ComputePool* pool, const uint8_t* bgra, size_t pitch, uint32_t width,
                                         uint32_t height, uint8_t* y, uint8_t* u, uint8_t* v);
// The same into planes of the given pitches.
PLATFORM_GPUENC_API void bgraToI420Bt709(gpu::ComputePool* pool, const uint8_t* bgra, size_t pitch, uint32_t width,
                                         uint32_t height, uint8_t* y, size_t yPitch, uint8_t* u, uint8_t* v,
                                         size_t uvPitch);

}  // namespace gpuenc
