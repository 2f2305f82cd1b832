/*
 * Gives the H.264 and H.265 QCS encoders one implementation of IVideoEncoder, so the derived
 * classes add nothing but a Names record handed to the protected constructor. Every codec
 * difference enters through that record. The public operations share the runtime, the encoder
 * objects and the output state and belong to one thread; forceKeyFrame alone may come from
 * another.
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "gpu/d3d11.h"
#include "video/encoder/bitrate_meter.h"
#include "video/encoder/encoder_frames.h"
#include "video/encoder/qcs.h"
#include "video/encoder/video_encoder.h"

namespace orvane {

// What the two QCS encoders share: the runtime they load, its Core and Encode objects, the
// encode-parameter record, the regions, the shared-handle path through a private copy.
class ORVANE_API QcsEncoderBase : public IVideoEncoder {
public:
    ~QcsEncoderBase() override;

    bool init(const Configuration* configuration) override;
    int restartEncoder(const Configuration* configuration) override;
    void forceKeyFrame() override;
    int setBitrate(uint32_t bitrate) override;
    int setFrameRate(int frameRate) override;
    int setMaxQp(int interP, int interB, int intra) override;
    int setMinQp(int interP, int interB, int intra) override;
    int encodeFrame(const RawVideoFrame& in, EncodedVideoFrame& out) override;
    int dropFrameBySharedHandle(const RawVideoFrame& in) override;

    // For tests.
    const std::vector<RoiRect>& roiRects() const { return roiRects_; }
    uint64_t outputIndex() const { return output_.index; }
    const QcsRuntime& runtime() const { return runtime_; }

    // The strings are kept as bare pointers, so they must outlive the encoder; both wrappers pass
    // literals.
    struct Names {
        const char* className;  // "orvane::QcsH264EncoderWrapper"
        const char* mutexTag;   // "[QCS H264 Encoder]"
        uint32_t codec;         // record offset 0
        uint32_t profile;       // record offset 86
        uint16_t tail;          // record offset 290
    };

protected:
    QcsEncoderBase(gpu::Device11* device, IVideoEncodedFrameHandler* handler, const Names& names);

private:
    std::string functionName(const char* operation) const;
    void initRoiModel(const Configuration& configuration);
    bool applyRoi(qcs::SmartPtr<qcs::AttributesExt>& attributes);
    // GetEncodeParams, change, DynamicChange.
    template <typename Change>
    int updateParams(const char* operation, Change&& change);
    int encodeSharedHandle(const RawVideoFrame& in, EncodedVideoFrame& out);

    std::vector<RoiRect> roiRects_;
    // Members are destroyed in reverse order, encoder_ first, then core_, and runtime_ last, so
    // the loaded runtime outlasts the objects made from it.
    QcsRuntime runtime_;
    qcs::SmartPtr<qcs::Core> core_;
    qcs::SmartPtr<qcs::Encode> encoder_;
    gpu::Device11* device_ = nullptr;
    gpu::Context11* immediateContext_ = nullptr;
    // Atomic because forceKeyFrame may run on another thread while a picture is being encoded.
    std::atomic<uint8_t> keyFrameRequested_{0};
    EncodedOutput output_;
    IVideoEncodedFrameHandler* handler_;
    Names names_;
};

}  // namespace orvane
