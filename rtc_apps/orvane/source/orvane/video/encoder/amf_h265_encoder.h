/*
 * Declares the H.265 variant of the AMF encoder, which keeps the QP limits of intra and inter
 * pictures apart, because its tiers and its component properties set them separately.
 */
#pragma once

#include "video/encoder/amf_encoder.h"

namespace orvane {

// H.265 on AMD adapters through the AMF runtime's HEVC encoder component.
class ORVANE_API AmfH265EncoderWrapper : public AmfEncoderBase {
public:
    AmfH265EncoderWrapper(gpu::Device11* device, IVideoEncodedFrameHandler* handler);
    ~AmfH265EncoderWrapper() override;

    int setMaxQp(int interP, int interB, int intra) override;
    int setMinQp(int interP, int interB, int intra) override;

    int64_t minQpI() const { return minQpI_; }
    int64_t maxQpI() const { return maxQpI_; }
    int64_t minQpP() const { return minQpP_; }
    int64_t maxQpP() const { return maxQpP_; }

protected:
    void deriveRates() override;
    void setInitProperties() override;
    bool setQpProperties() override;
    void setPictureProperties(amf::Surface* surface, bool keyFrame) override;

private:
    // Limits before the first deriveRates; from then on they follow the tier, or the last setMinQp
    // or setMaxQp call.
    int64_t minQpI_ = 20;
    int64_t maxQpI_ = 48;
    int64_t minQpP_ = 13;
    int64_t maxQpP_ = 40;
    int64_t gopSize_ = 0;
    int64_t gopsPerIdr_ = 0;
};

}  // namespace orvane
