/*
 * Declares the H.264 variant of the AMF encoder, which adds one QP range for all picture types to
 * the state it shares with its base; the interB and intra arguments of the QP setters have no
 * effect.
 */
#pragma once

#include "video/encoder/amf_encoder.h"

namespace orvane {

// H.264 on AMD adapters through the AMF runtime's AVC encoder component.
class ORVANE_API AmfH264EncoderWrapper : public AmfEncoderBase {
public:
    AmfH264EncoderWrapper(gpu::Device11* device, IVideoEncodedFrameHandler* handler);
    ~AmfH264EncoderWrapper() override;

    int setMaxQp(int interP, int interB, int intra) override;
    int setMinQp(int interP, int interB, int intra) override;

    int64_t minQp() const { return minQp_; }
    int64_t maxQp() const { return maxQp_; }

protected:
    void deriveRates() override;
    void setInitProperties() override;
    bool setQpProperties() override;
    void setPictureProperties(amf::Surface* surface, bool keyFrame) override;

private:
    int64_t idrPeriod_ = 0;
    int64_t bPicturesPattern_ = 0;
    // Limits before the first deriveRates, which replaces both with those of the tier.
    int64_t minQp_ = 13;
    int64_t maxQp_ = 40;
};

}  // namespace orvane
