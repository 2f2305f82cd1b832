#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "gpu/d3d11.h"
#include "gpuenc/amf_api.h"
#include "video/encoder/bitrate_meter.h"
#include "video/encoder/encoder_frames.h"
#include "video/encoder/video_encoder.h"

namespace orvane {

// What the two AMF encoders share: the AMF context and component on the device, the keyed-mutex
// paths, the submit and query cycle and the output. Each encoder gives its component, property
// names, rate tiers and picture properties.
class ORVANE_API AmfEncoderBase : public IVideoEncoder {
public:
    ~AmfEncoderBase() override;

    bool init(const Configuration* configuration) override;
    int restartEncoder(const Configuration* configuration) override;
    void forceKeyFrame() override;
    int setBitrate(uint32_t bitrate) override;
    int setFrameRate(int frameRate) override;
    int encodeFrame(const RawVideoFrame& in, EncodedVideoFrame& out) override;
    int dropFrameBySharedHandle(const RawVideoFrame& in) override;

    // For tests.
    int64_t targetBitrate() const { return targetBitrate_; }
    int64_t peakBitrate() const { return peakBitrate_; }
    int64_t vbvBufferSize() const { return vbvBufferSize_; }
    int64_t initialVbvFullness() const { return initialVbvFullness_; }
    uint64_t outputIndex() const { return output_.index; }
    const BitrateMeter& bitrateMeter() const { return output_.meter; }

    // Tries of a submit or query that the component answers "not now", before it counts as failed.
    static constexpr int kMaxRetries = 1000;

    // What differs in the two encoders' lines and names.
    struct Names {
        const char* className;       // "orvane::AmfH264EncoderWrapper"
        const wchar_t* component;    // L"AMFVideoEncoderVCE_AVC"
        const char* prefix;          // property prefix: "" or "Hevc"
        const char* codecText;       // "H264"
        const char* handleTag;       // "[amf_h264_encoder]"
        const char* unlockName;      // "AmfH264EncoderWrapper"
        const char* nameTag;         // "[amf264_encoder]"
    };

protected:
    AmfEncoderBase(gpu::Device11* device, IVideoEncodedFrameHandler* handler, const Names& names,
                   uint32_t rateControlMethod);

    // The rate tiers: peak, buffer and QP limits from the target, the frame rate and the profile.
    virtual void deriveRates() = 0;
    // The properties init sets after "…QueryTimeout", in order.
    virtual void setInitProperties() = 0;
    // The QP properties a rate change sets last, in order; false when one was refused.
    virtual bool setQpProperties() = 0;
    virtual void setPictureProperties(amf::Surface* surface, bool keyFrame) = 0;

    // Sets one property of the component; false when it refuses it. ok collects refusals.
    bool set(const char* name, const amf::Variant& value, bool* ok = nullptr);
    bool setInt(const char* name, int64_t value, bool* ok = nullptr) { return set(name, amf::Variant::ofInt(value), ok); }
    std::string property(const char* name) const { return std::string(names_.prefix) + name; }
    // "orvane::AmfH264EncoderWrapper::<operation>"
    std::string functionName(const char* operation) const;
    bool ready() const { return initialised_ && amfEncoder_; }

    // The rate of one tier: S = float(B) × m, halves up; peak = S × K / 100; buffer = S / F.
    void applyTier(float multiplier);
    // The target's row of the alternate tiers when the profile is not 0, else of the standard ones:
    // the first it reaches (≥ the row's bitrate where inclusive, else >), else the last.
    template <typename Tier, size_t A, size_t S>
    const Tier& tierOf(const Tier (&alternate)[A], const Tier (&standard)[S]) const {
        return bitrateProfile_ != 0 ? rowOf(alternate, targetBitrate_) : rowOf(standard, targetBitrate_);
    }

    gpu::Device11* device_ = nullptr;
    gpu::Context11* immediateContext_ = nullptr;
    amf::Ptr<amf::Context> amfContext_;
    amf::Ptr<amf::Component> amfEncoder_;
    uint32_t usage_ = 1;
    uint32_t rateControlMethod_;
    uint32_t surfaceFormat_ = amf::kSurfaceRgba;
    int64_t targetBitrate_ = 0;
    int64_t peakBitrate_ = 0;
    int64_t vbvBufferSize_ = 0;
    int64_t initialVbvFullness_ = 64;
    int64_t queryTimeout_ = 16;
    uint32_t height_ = 0;
    uint32_t width_ = 0;
    uint32_t frameRate_ = 60;
    uint32_t bitrateProfile_ = 0;
    IVideoEncodedFrameHandler* handler_;
    EncodedOutput output_;
    std::atomic<uint8_t> keyFrameRequested_{0};

private:
    template <typename Tier, size_t N>
    static const Tier& rowOf(const Tier (&tiers)[N], int64_t bitrate) {
        for (const Tier& tier : tiers) {
            if (tier.inclusive ? bitrate >= tier.bitrate : bitrate > tier.bitrate) {
                return tier;
            }
        }
        return tiers[N - 1];
    }
    void releaseComponent();
    int encodeTexture(gpu::Texture2D* texture, const RawVideoFrame& in, EncodedVideoFrame& out, int64_t now);
    int encodeSharedHandle(const RawVideoFrame& in, EncodedVideoFrame& out);
    int encodeSharedName(const RawVideoFrame& in, EncodedVideoFrame& out);

    Names names_;
    bool helperHeld_ = false;   // this encoder counts one reference on the AMF runtime
    bool initialised_ = false;  // the last init succeeded
};

}  // namespace orvane
