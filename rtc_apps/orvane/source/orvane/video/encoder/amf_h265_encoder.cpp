/*
 * Gives the shared AMF encoder its H.265 part, with separate QP ranges for intra and inter
 * pictures. deriveRates picks a tier by target bitrate and profile, and the property setters pass
 * its limits on with the rates. setMaxQp and setMinQp override the limits on a component that is
 * ready, until the next deriveRates.
 */
#include "video/encoder/amf_h265_encoder.h"

namespace orvane {

namespace {

struct Tier {
    int64_t bitrate;
    bool inclusive;  // ≥ rather than >
    float multiplier;
    int64_t minQpI, maxQpI, minQpP, maxQpP;
};

const Tier kAlternateTiers[] = {
    {25165824, true, 2.3f, 17, 27, 11, 27}, {18874368, true, 2.2f, 20, 29, 13, 29},
    {12582912, false, 2.2f, 23, 32, 15, 32}, {8388608, false, 2.2f, 25, 34, 16, 34},
    {5242880, false, 2.1f, 27, 36, 17, 36},  {3145728, false, 2.1f, 27, 39, 19, 39},
    {0, true, 2.0f, 28, 40, 20, 40},
};

// With the standard tiers 6,000,000 takes the 4,194,304 row: multiplier 2.3, intra QP 26 to 42,
// inter QP 18 to 43. Exactly 3,145,728 is not above its row and falls to the last one.
const Tier kStandardTiers[] = {
    {12582912, false, 2.7f, 24, 39, 14, 39}, {8388608, false, 2.6f, 24, 41, 15, 40},
    {6291456, false, 2.4f, 25, 42, 17, 42},  {4194304, false, 2.3f, 26, 42, 18, 43},
    {3145728, false, 2.1f, 27, 43, 19, 44},  {0, true, 2.0f, 28, 46, 21, 47},
};

// The name-path warning keeps the spelling the engine side's log readers know.
const AmfEncoderBase::Names kNames = {
    "orvane::AmfH265EncoderWrapper", L"AMFVideoEncoderHW_HEVC", "Hevc", "H265", "[amf_h265_encoder]",
    "AmfH265EncoderWrapper",         "[anmf_h264_encoder]",
};

}  // namespace

AmfH265EncoderWrapper::AmfH265EncoderWrapper(gpu::Device11* device, IVideoEncodedFrameHandler* handler)
    : AmfEncoderBase(device, handler, kNames, 1) {}

AmfH265EncoderWrapper::~AmfH265EncoderWrapper() = default;

// applyTier works from the target bitrate and frame rate held in the base, so both must be current
// before this runs.
void AmfH265EncoderWrapper::deriveRates() {
    const Tier& tier = tierOf(kAlternateTiers, kStandardTiers);
    applyTier(tier.multiplier);
    minQpI_ = tier.minQpI;
    maxQpI_ = tier.maxQpI;
    minQpP_ = tier.minQpP;
    maxQpP_ = tier.maxQpP;
}

// Usage stays first, since AMF resets other properties to that usage's presets; the QP limits come
// last, as in a rate change.
void AmfH265EncoderWrapper::setInitProperties() {
    setInt("Usage", usage_);
    setInt("RateControlMethod", rateControlMethod_);
    setInt("GOPSize", gopSize_);
    setInt("GOPSPerIDR", gopsPerIdr_);
    set("FrameSize", amf::Variant::ofSize(width_, height_));
    setInt("QueryTimeout", queryTimeout_);
    setInt("TargetBitrate", targetBitrate_);
    setInt("PeakBitrate", peakBitrate_);
    set("FrameRate", amf::Variant::ofRate(frameRate_, 1));
    setInt("VBVBufferSize", vbvBufferSize_);
    setInt("InitialVBVBufferFullness", initialVbvFullness_);
    setQpProperties();
}

// A refusal does not stop the rest: all four limits are sent and ok remembers whether one failed.
bool AmfH265EncoderWrapper::setQpProperties() {
    bool ok = true;
    setInt("MinQP_I", minQpI_, &ok);
    setInt("MaxQP_I", maxQpI_, &ok);
    setInt("MinQP_P", minQpP_, &ok);
    setInt("MaxQP_P", maxQpP_, &ok);
    return ok;
}

// These names carry the "Hevc" prefix in full because they go straight to the surface, not through
// set. The inserted header lets a decoder start at the key frame.
void AmfH265EncoderWrapper::setPictureProperties(amf::Surface* surface, bool keyFrame) {
    if (keyFrame) {
        surface->setProperty(L"HevcForcePictureType", amf::Variant::ofInt(2));
        surface->setProperty(L"HevcInsertHeader", amf::Variant::ofBool(true));
    } else {
        surface->setProperty(L"HevcForcePictureType", amf::Variant::ofInt(4));
    }
}

int AmfH265EncoderWrapper::setMaxQp(int interP, int, int intra) {
    if (!ready()) {
        return -1;
    }
    maxQpI_ = intra;
    maxQpP_ = interP;
    bool ok = true;
    setInt("MaxQP_I", maxQpI_, &ok);
    setInt("MaxQP_P", maxQpP_, &ok);
    return ok ? 0 : -1;
}

int AmfH265EncoderWrapper::setMinQp(int interP, int, int intra) {
    if (!ready()) {
        return -1;
    }
    minQpI_ = intra;
    minQpP_ = interP;
    bool ok = true;
    setInt("MinQP_I", minQpI_, &ok);
    setInt("MinQP_P", minQpP_, &ok);
    return ok ? 0 : -1;
}

}  // namespace orvane
