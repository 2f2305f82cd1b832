/*
 * Gives the shared AMF encoder its H.264 part: names, rate tiers, component properties and picture
 * properties. deriveRates turns the target bitrate into peak, buffer and QP limits, which the
 * property setters then pass to the component. setMaxQp and setMinQp change one limit at a time on
 * a component that is ready.
 */
#include "video/encoder/amf_h264_encoder.h"

namespace orvane {

namespace {

struct Tier {
    int64_t bitrate;
    bool inclusive;  // ≥ rather than >
    float multiplier;
    int64_t minQp;
    int64_t maxQp;
};

const Tier kAlternateTiers[] = {
    {25165824, true, 2.3f, 11, 27}, {18874368, true, 2.2f, 13, 29}, {12582912, false, 2.2f, 14, 32},
    {8388608, false, 2.1f, 16, 34},  {5242880, false, 2.1f, 17, 36}, {3145728, false, 2.0f, 18, 38},
    {0, true, 2.0f, 20, 40},
};

// Searched from the top: 10,000,000 reaches the 9,500,000 row (2.6, QP 15 to 40), while exactly
// 7,500,000 is not above its exclusive row and takes the next one (2.3, QP 17 to 42).
const Tier kStandardTiers[] = {
    {11500000, true, 2.7f, 14, 39}, {9500000, true, 2.6f, 15, 40}, {7500000, false, 2.4f, 16, 41},
    {5000000, false, 2.3f, 17, 42},  {3500000, false, 2.1f, 18, 43}, {0, true, 2.0f, 20, 46},
};

const AmfEncoderBase::Names kNames = {
    "orvane::AmfH264EncoderWrapper", L"AMFVideoEncoderVCE_AVC", "", "H264", "[amf_h264_encoder]",
    "AmfH264EncoderWrapper",         "[amf264_encoder]",
};

}  // namespace

AmfH264EncoderWrapper::AmfH264EncoderWrapper(gpu::Device11* device, IVideoEncodedFrameHandler* handler)
    : AmfEncoderBase(device, handler, kNames, 3) {}

AmfH264EncoderWrapper::~AmfH264EncoderWrapper() = default;

void AmfH264EncoderWrapper::deriveRates() {
    const Tier& tier = tierOf(kAlternateTiers, kStandardTiers);
    applyTier(tier.multiplier);
    minQp_ = tier.minQp;
    maxQp_ = tier.maxQp;
}

// Sends what deriveRates worked out, so that has to run first. Usage leads because AMF resets
// other properties to the presets of the usage it is given.
void AmfH264EncoderWrapper::setInitProperties() {
    setInt("Usage", usage_);
    setInt("RateControlMethod", rateControlMethod_);
    setInt("IDRPeriod", idrPeriod_);
    set("FrameSize", amf::Variant::ofSize(width_, height_));
    setInt("QueryTimeout", queryTimeout_);
    setInt("BPicturesPattern", bPicturesPattern_);
    setInt("TargetBitrate", targetBitrate_);
    setInt("PeakBitrate", peakBitrate_);
    set("FrameRate", amf::Variant::ofRate(frameRate_, 1));
    setInt("VBVBufferSize", vbvBufferSize_);
    setInt("InitialVBVBufferFullness", initialVbvFullness_);
    setQpProperties();
}

bool AmfH264EncoderWrapper::setQpProperties() {
    bool ok = true;
    setInt("MaxQP", maxQp_, &ok);
    setInt("MinQP", minQp_, &ok);
    return ok;
}

// Set on the surface, so the choice holds for this picture alone. A key frame carries its SPS and
// PPS so that a decoder can start from it.
void AmfH264EncoderWrapper::setPictureProperties(amf::Surface* surface, bool keyFrame) {
    if (keyFrame) {
        surface->setProperty(L"ForcePictureType", amf::Variant::ofInt(2));
        surface->setProperty(L"InsertSPS", amf::Variant::ofBool(true));
        surface->setProperty(L"InsertPPS", amf::Variant::ofBool(true));
    } else {
        surface->setProperty(L"ForcePictureType", amf::Variant::ofInt(4));
    }
}

int AmfH264EncoderWrapper::setMaxQp(int interP, int, int) {
    if (!ready()) {
        return -1;
    }
    // Stored before the component answers, so a refused value stays here too, until the next
    // deriveRates puts the tier's limit back.
    maxQp_ = interP;
    return setInt("MaxQP", maxQp_) ? 0 : -1;
}

int AmfH264EncoderWrapper::setMinQp(int interP, int, int) {
    if (!ready()) {
        return -1;
    }
    minQp_ = interP;
    return setInt("MinQP", minQp_) ? 0 : -1;
}

}  // namespace orvane
