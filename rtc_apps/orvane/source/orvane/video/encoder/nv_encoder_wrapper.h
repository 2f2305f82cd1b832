#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "gpu/d3d11.h"
#include "video/encoder/bitrate_meter.h"
#include "video/encoder/encoder_frames.h"
#include "video/encoder/nvenc/nv_encoder_d3d11.h"
#include "video/encoder/video_encoder.h"

namespace orvane {

// What the NVENC H.264 and H.265 encoders share: one encode session on the device, the rate
// tiers, the three input paths and the output. Each encoder gives its codec's settings.
class ORVANE_API NvEncoderWrapperBase : public IVideoEncoder {
public:
    ~NvEncoderWrapperBase() override;

    bool init(const Configuration* configuration) override;
    int restartEncoder(const Configuration* configuration) override;
    void forceKeyFrame() override;
    int setBitrate(uint32_t bitrate) override;
    int setFrameRate(int frameRate) override;
    int setMaxQp(int interP, int interB, int intra) override;
    int setMinQp(int interP, int interB, int intra) override;
    int encodeFrame(const RawVideoFrame& in, EncodedVideoFrame& out) override;
    int dropFrameBySharedHandle(const RawVideoFrame& in) override;

    // The block grid of the QP delta map: 16 × 16 blocks for H.264, 32 × 32 for H.265, rounded up.
    uint32_t blockSize() const { return names_.h265 ? 32 : 16; }
    uint32_t mapCols(uint32_t width) const { return (width + blockSize() - 1) / blockSize(); }
    uint32_t mapRows(uint32_t height) const { return (height + blockSize() - 1) / blockSize(); }

    // For tests.
    uint64_t outputIndex() const { return output_.index; }
    const BitrateMeter& bitrateMeter() const { return output_.meter; }
    bool hasSession() const { return encoder_ != nullptr; }

    struct Names {
        const char* className;  // "orvane::NvH264EncoderWrapper"
        const char* tag;        // "[nv_h264_encoder]"
        bool h265;
    };

protected:
    NvEncoderWrapperBase(gpu::Device11* device, IVideoEncodedFrameHandler* handler, const Names& names);

private:
    std::string functionName(const char* operation) const;
    int encodeTexture(gpu::Texture2D* texture, const RawVideoFrame& in, EncodedVideoFrame& out,
                      nvenc::NV_ENC_PIC_PARAMS* picParams);
    int encodeSharedHandle(const RawVideoFrame& in, EncodedVideoFrame& out);
    int encodeSharedHandleByName(const RawVideoFrame& in, EncodedVideoFrame& out);
    int dropFrameBySharedName(const RawVideoFrame& in);
    // Acquires key 1 and gives it back as key 0; a line under fn when it cannot.
    int dropFrame(const RawVideoFrame& in, const std::string& fn);
    // GetInitializeParams, change, Reconfigure without reset or IDR; false when the session refused.
    template <typename Change>
    bool reconfigure(Change&& change);

    std::shared_ptr<NvEncoderD3D11> encoder_;
    gpu::Device11* device_ = nullptr;
    gpu::Context11* immediateContext_ = nullptr;
    std::atomic<bool> keyFrameRequested_{false};
    IVideoEncodedFrameHandler* handler_;
    EncodedOutput output_;
    uint32_t bitrateProfile_ = 0;
    uint8_t chromaFormat_ = 0;
    uint8_t rateControlMode_ = 0;
    Names names_;
};

}  // namespace orvane
