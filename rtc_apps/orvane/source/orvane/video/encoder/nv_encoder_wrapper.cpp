/*
 * Drives an NVENC session on a D3D11 device for H.264 or H.265, as names_.h265 says. init builds
 * the session and must succeed before frames or rate changes; later changes go through
 * reconfigure, which edits the session's current parameters and hands them back without a restart.
 * encodeFrame picks the input path, shared textures stay locked during the encode, and the paths
 * meet in encodeTexture, which fills the result through output_. A key frame request waits in an
 * atomic flag until a picture takes it.
 */
#include "video/encoder/nv_encoder_wrapper.h"

#include <vector>

#include "common/time.h"
#include "log.h"
#include "video/encoder/roi_model.h"

namespace orvane {

using namespace nvenc;

namespace {

// One rate step: the factor sizes the buffer, the rest are QP limits. Rows must run from high to
// low bitrate, since the first match wins.
struct Tier {
    uint32_t above;  // strictly above; 0 for the last row
    float factor;
    uint32_t minP, minIntra, maxP, maxIntra;
};

const Tier kStandardTiers[] = {
    {15728640, 2.7f, 13, 23, 38, 39}, {12582912, 2.7f, 14, 24, 39, 39}, {8388608, 2.6f, 15, 24, 40, 41},
    {6291456, 2.4f, 17, 25, 42, 42},  {4194304, 2.3f, 18, 26, 43, 42},  {3145728, 2.1f, 19, 27, 44, 43},
    {0, 2.0f, 21, 28, 47, 46},
};

const Tier kAlternateTiers[] = {
    {25165824, 2.3f, 11, 17, 27, 27}, {18874368, 2.7f, 13, 20, 29, 29}, {12582912, 2.2f, 14, 23, 32, 32},
    {8388608, 2.1f, 16, 25, 34, 34},  {5242880, 2.1f, 17, 26, 36, 36},  {3145728, 2.1f, 18, 27, 38, 39},
    {0, 2.0f, 20, 28, 40, 40},
};

// Returns a copy, which setBitrate may then adjust without touching the table. A bitrate equal to
// a row's bound belongs to the row below: 8,388,608 in the standard table gives factor 2.4, one
// bit more gives 2.6. A bitrate of 0 matches no row and gets the last.
template <size_t N>
Tier tierOf(const Tier (&tiers)[N], uint32_t bitrate) {
    for (const Tier& tier : tiers) {
        if (bitrate > tier.above) {
            return tier;
        }
    }
    return tiers[N - 1];
}

int64_t nowUs() {
    return common::Timestamp::now(common::Timestamp::kMicroseconds);
}

// Shared by both codecs, so their streams describe range and colour alike. The present flags
// matter: without them the fields they cover are not written to the stream.
void setVui(NV_ENC_VUI_PARAMETERS& vui) {
    vui.videoSignalTypePresentFlag = 1;
    vui.videoFormat = 5;
    vui.videoFullRangeFlag = 0;
    vui.colourDescriptionPresentFlag = 1;
    vui.colourPrimaries = 1;
    vui.transferCharacteristics = 1;
    vui.colourMatrix = 1;
    vui.chromaSampleLocationFlag = 1;
    vui.chromaSampleLocationTop = 1;
    vui.chromaSampleLocationBot = 1;
}

// VideoFrameType runs one above NVENC's picture types, hence the + 1. Values past the last one it
// knows become Unknown instead of being cast to something undefined.
VideoFrameType frameTypeOf(uint32_t pictureType) {
    return pictureType <= NV_ENC_PIC_TYPE_NONREF_P ? VideoFrameType(pictureType + 1) : VideoFrameType::Unknown;
}

}  // namespace

NvEncoderWrapperBase::NvEncoderWrapperBase(gpu::Device11* device, IVideoEncodedFrameHandler* handler,
                                           const Names& names)
    : device_(device), handler_(handler), names_(names) {
    // The device reference is taken here and getImmediateContext adds one on the context; the
    // destructor gives both back. A null device is accepted, and init then returns false.
    if (device_) {
        device_->addRef();
        device_->getImmediateContext(&immediateContext_);
    }
}

NvEncoderWrapperBase::~NvEncoderWrapperBase() {
    gpu::safeRelease(immediateContext_);
    gpu::safeRelease(device_);
    encoder_.reset();
}

std::string NvEncoderWrapperBase::functionName(const char* operation) const {
    return std::string(names_.className) + "::" + operation;
}

// Starts from NVENC's defaults for the codec and preset, overrides what this encoder needs and
// then creates the session. NVENC exceptions end here as a log line and false, so callers see no
// throw from these calls.
bool NvEncoderWrapperBase::init(const Configuration* configuration) {
    const std::string fn = functionName("init");
    if (!configuration || !device_) {
        return false;
    }
    bitrateProfile_ = configuration->bitrateProfile;
    rateControlMode_ = uint8_t(configuration->rateControlMode);
    chromaFormat_ = uint8_t(configuration->chromaFormat);
    try {
        encoder_ = std::make_shared<NvEncoderD3D11>(device_, immediateContext_, configuration->width,
                                                    configuration->height, NV_ENC_BUFFER_FORMAT_ARGB, 0);
    } catch (const NVENCException& e) {
        ORVANE_LOG_AS(fn.c_str(), kLogError, "create encoder failed, err:%s", e.what());
        return false;
    }
    NV_ENC_INITIALIZE_PARAMS params{};
    NV_ENC_CONFIG config{};
    // Must be linked before the defaults are asked for, because they are written through this
    // pointer into config. The overrides have to come after that call or it would replace them.
    params.encodeConfig = &config;
    try {
        encoder_->CreateDefaultEncoderParams(&params, names_.h265 ? NV_ENC_CODEC_HEVC_GUID : NV_ENC_CODEC_H264_GUID,
                                             NV_ENC_PRESET_P4_GUID);
    } catch (const NVENCException& e) {
        ORVANE_LOG_AS(fn.c_str(), kLogError, "create encoder failed, err:%s", e.what());
        return false;
    }
    config.profileGUID = names_.h265 ? NV_ENC_HEVC_PROFILE_MAIN_GUID : NV_ENC_H264_PROFILE_BASELINE_GUID;
    // With an endless GOP and no B pictures, key frames after the first come from forceKeyFrame,
    // and pictures leave in the order they came in.
    config.gopLength = NVENC_INFINITE_GOPLENGTH;
    config.frameIntervalP = 1;
    if (names_.h265) {
        NV_ENC_CONFIG_HEVC& hevc = config.encodeCodecConfig.hevcConfig;
        hevc.maxNumRefFramesInDPB = 1;
        hevc.sliceMode = 3;
        hevc.sliceModeData = 1;
        setVui(hevc.hevcVUIParameters);
        config.rcParams.enableAQ = 1;
        config.rcParams.enableTemporalAQ = 1;
    } else {
        NV_ENC_CONFIG_H264& h264 = config.encodeCodecConfig.h264Config;
        h264.maxNumRefFrames = 1;
        h264.sliceMode = 3;
        h264.sliceModeData = 1;
        setVui(h264.h264VUIParameters);
        h264.chromaFormatIDC = 1;
    }
    // The order is P, B, intra, as in setMinQp and setMaxQp. These are starting limits; a
    // setBitrate with a bitrate other than 0 replaces them.
    config.rcParams.minQP = {13, 13, 20};
    config.rcParams.maxQP = {40, 40, 48};
    config.rcParams.multiPass = NV_ENC_TWO_PASS_QUARTER_RESOLUTION;
    // Makes the session read the map from encodeSharedHandle as offsets to the QP it chose itself.
    config.rcParams.qpMapMode = NV_ENC_QP_MAP_DELTA;
    params.frameRateNum = configuration->frameRate;
    // The start buffer is two sixtieths of a second at this rate: 6,000,000 gives 200,000 bits.
    // setBitrate later sizes it from the tier and the session's frame rate.
    config.rcParams.averageBitRate = configuration->bitrate;
    // In 64 bits: twice a rate above 2^31 does not wrap.
    config.rcParams.vbvBufferSize = uint32_t(uint64_t(configuration->bitrate) * 2 / 60);
    // The configured chroma format applies to H.265 alone; H.264 keeps the value set above.
    if (names_.h265) {
        if (configuration->chromaFormat == ChromaFormat::Yuv420) {
            config.encodeCodecConfig.hevcConfig.chromaFormatIDC = 1;
        } else if (configuration->chromaFormat == ChromaFormat::Yuv444) {
            config.encodeCodecConfig.hevcConfig.chromaFormatIDC = 3;
        } else {
            ORVANE_LOG_AS(fn.c_str(), kLogError, "unsupported color mode");
            return false;
        }
    }
    switch (configuration->rateControlMode) {
    case RateControlMode::Vbr:
        config.rcParams.rateControlMode = NV_ENC_PARAMS_RC_VBR;
        break;
    case RateControlMode::Cbr:
        config.rcParams.rateControlMode = NV_ENC_PARAMS_RC_CBR;
        break;
    case RateControlMode::ConstQp:
        config.rcParams.rateControlMode = NV_ENC_PARAMS_RC_CONSTQP;
        break;
    default:
        ORVANE_LOG_AS(fn.c_str(), kLogError, "unsupported rate control mode");
        return false;
    }
    try {
        encoder_->CreateEncoder(&params);
    } catch (const NVENCException& e) {
        ORVANE_LOG_AS(fn.c_str(), kLogError, "create encoder failed, err:%s", e.what());
        return false;
    }
    return true;
}

// Runs the whole of init again, so limits and rates set since the last one give way to those of
// the configuration.
int NvEncoderWrapperBase::restartEncoder(const Configuration* configuration) {
    ORVANE_LOG_AS(functionName("restartEncoder").c_str(), kLogInfo, "restart encoder");
    return init(configuration) ? 0 : -1;
}

// Just raises a flag, so it may come from another thread than the encoding one. Several requests
// before the next picture yield one key frame.
void NvEncoderWrapperBase::forceKeyFrame() {
    ORVANE_LOG_AS(functionName("forceKeyFrame").c_str(), kLogInfo, "request key frame");
    keyFrameRequested_.store(true);
}

// Read, change, write back: change gets the session's present parameters and touches just what it
// wants different, so the other settings survive. Callers check encoder_ first, as it is used here
// without a test. False means that NVENC refused the change or threw.
template <typename Change>
bool NvEncoderWrapperBase::reconfigure(Change&& change) {
    try {
        NV_ENC_INITIALIZE_PARAMS params{};
        NV_ENC_CONFIG config{};
        // Has to be set before GetInitializeParams, which fills config through it.
        params.encodeConfig = &config;
        encoder_->GetInitializeParams(&params);
        change(params, config);
        NV_ENC_RECONFIGURE_PARAMS reconfigureParams{};
        reconfigureParams.version = NV_ENC_RECONFIGURE_PARAMS_VER;
        reconfigureParams.reInitEncodeParams = params;
        reconfigureParams.reInitEncodeParams.encodeConfig = &config;
        // With both at 0 the stream runs on: the rate control keeps its history and no key frame
        // is forced.
        reconfigureParams.resetEncoder = 0;
        reconfigureParams.forceIDR = 0;
        return encoder_->Reconfigure(&reconfigureParams);
    } catch (const NVENCException&) {
        return false;  // logged by the session
    }
}

// Picks a tier by profile and bitrate, then sets average, peak, buffer and QP limits in one
// reconfigure, so the session never runs with a mix of old and new rates. It also overwrites
// limits set earlier by setMinQp or setMaxQp.
int NvEncoderWrapperBase::setBitrate(uint32_t bitrate) {
    if (!encoder_) {
        return -1;
    }
    // A bitrate of 0 counts as nothing to change and succeeds, leaving the session as it is.
    if (bitrate == 0) {
        return 0;
    }
    Tier tier;
    uint64_t peak;
    if (bitrateProfile_ == 0) {
        tier = tierOf(kStandardTiers, bitrate);
        // In 64 bits, because bitrate × 103 passes 32 bits from about 41.7 million on.
        peak = uint64_t(bitrate) * 103 / 100;
    } else if (bitrateProfile_ == 1) {
        tier = tierOf(kAlternateTiers, bitrate);
        // H.265 differs from the table in the lowest row alone: its intra minimum is 27 instead of
        // 28.
        if (names_.h265 && tier.above == 0) {
            tier.minIntra = 27;
        }
        peak = uint64_t(bitrate) * 120 / 100;
    } else {
        // Other profiles get fixed limits at any bitrate, the same as those init starts with, and
        // a peak equal to the average.
        tier = Tier{0, 2.0f, 13, 20, 40, 48};
        peak = bitrate;
    }
    const bool ok = reconfigure([&](NV_ENC_INITIALIZE_PARAMS& params, NV_ENC_CONFIG& config) {
        // For 10,000,000 in the standard profile the factor is 2.6, so b is 26,000,000; at 60
        // frames per second the buffer is 26,000,000.5 / 60.5, cut to 429,752 bits, and the peak
        // is 10,300,000. The added halves also keep the divisor above 0 when the frame rate is 0.
        const float b = float(bitrate) * tier.factor;
        const auto buffer = uint32_t((double(b) + 0.5) / (double(params.frameRateNum) + 0.5));
        config.rcParams.averageBitRate = bitrate;
        config.rcParams.maxBitRate = uint32_t(peak);
        config.rcParams.vbvBufferSize = buffer;
        config.rcParams.vbvInitialDelay = buffer;
        config.rcParams.minQP = {tier.minP, tier.minP, tier.minIntra};
        config.rcParams.maxQP = {tier.maxP, tier.maxP, tier.maxIntra};
    });
    if (!ok) {
        ORVANE_LOG_AS(functionName("setBitrate").c_str(), kLogError, "set bitrate to %d failed", int(bitrate));
        return -1;
    }
    return 0;
}

// Changes the frame rate alone; the buffer keeps its size until the next setBitrate works it out
// from the new rate.
int NvEncoderWrapperBase::setFrameRate(int frameRate) {
    if (!encoder_) {
        return -1;
    }
    const bool ok = reconfigure(
        [&](NV_ENC_INITIALIZE_PARAMS& params, NV_ENC_CONFIG&) { params.frameRateNum = uint32_t(frameRate); });
    if (!ok) {
        ORVANE_LOG_AS(functionName("setFrameRate").c_str(), kLogError, "set frame_rate to %d failed", frameRate);
        return -1;
    }
    return 0;
}

// Sets the three limits as given, without checking them against the minimum. They last until the
// next setBitrate or init.
int NvEncoderWrapperBase::setMaxQp(int interP, int interB, int intra) {
    if (!encoder_) {
        return -1;
    }
    const bool ok = reconfigure([&](NV_ENC_INITIALIZE_PARAMS&, NV_ENC_CONFIG& config) {
        config.rcParams.maxQP = {uint32_t(interP), uint32_t(interB), uint32_t(intra)};
    });
    if (!ok) {
        ORVANE_LOG_AS(functionName("setMaxQp").c_str(), kLogError, "set max qp to %d %d %d failed", interP, interB,
                      intra);
        return -1;
    }
    return 0;
}

int NvEncoderWrapperBase::setMinQp(int interP, int interB, int intra) {
    if (!encoder_) {
        return -1;
    }
    const bool ok = reconfigure([&](NV_ENC_INITIALIZE_PARAMS&, NV_ENC_CONFIG& config) {
        config.rcParams.minQP = {uint32_t(interP), uint32_t(interB), uint32_t(intra)};
    });
    if (!ok) {
        ORVANE_LOG_AS(functionName("setMinQp").c_str(), kLogError, "set min qp to %d %d %d failed", interP, interB,
                      intra);
        return -1;
    }
    return 0;
}

// The first input present wins: a texture, then a handle, then a name. A plain texture is encoded
// without a keyed mutex, so the caller must keep others from writing to it meanwhile.
int NvEncoderWrapperBase::encodeFrame(const RawVideoFrame& in, EncodedVideoFrame& out) {
    NV_ENC_PIC_PARAMS picParams{};
    picParams.version = NV_ENC_PIC_PARAMS_VER;
    if (in.texture) {
        return encodeTexture(in.texture, in, out, &picParams);
    }
    if (in.sharedHandle != 0) {
        return encodeSharedHandle(in, out);
    }
    if (!in.sharedName.empty()) {
        return encodeSharedHandleByName(in, out);
    }
    ORVANE_LOG_AS(functionName("encodeFrame").c_str(), kLogError, "invalid input frame,ignore");
    return -1;
}

// The common end of the input paths; texture must stay open, and locked if shared, until it
// returns. Gives -1 on failure and 0 otherwise, even when no packet came out.
int NvEncoderWrapperBase::encodeTexture(gpu::Texture2D* texture, const RawVideoFrame& in, EncodedVideoFrame& out,
                                        NV_ENC_PIC_PARAMS* picParams) {
    const std::string fn = functionName("encodeFrame");
    if (!encoder_) {
        return -1;
    }
    // Taken only here, once the input is open: a call that fails before it keeps the request.
    const bool keyFrame = keyFrameRequested_.exchange(false);
    if (keyFrame) {
        ORVANE_LOG_AS(fn.c_str(), kLogInfo, "generate key frame");
        picParams->encodePicFlags = NV_ENC_PIC_FLAG_FORCEIDR | NV_ENC_PIC_FLAG_OUTPUT_SPSPPS;
    }
    // Taken before the encode, so the meter and the rate line count a picture at the time it was
    // handed in.
    const int64_t now = nowUs();
    std::vector<NvEncPacket> packets;
    try {
        encoder_->EncodeFrameExt(texture, packets, picParams);
    } catch (const NVENCException& e) {
        // The picture was not coded, so the request goes back for the next one to serve.
        if (keyFrame) {
            keyFrameRequested_.store(true);
        }
        ORVANE_LOG_AS(fn.c_str(), kLogError, "failed to call encode api, error code: %d, error string: %s",
                      int(e.errorCode()), e.what());
        return -1;
    }
    // No output yet is not an error: out stays as the caller passed it and the index does not
    // advance.
    if (packets.empty()) {
        return 0;
    }
    NvEncPacket& packet = packets.front();
    // Set here because deliver does not fill these three; it adds the index, tag, size and data.
    out.averageQp = packet.averageQp;
    out.satd = packet.satd;
    out.frameType = frameTypeOf(packet.pictureType);
    output_.deliver(in, std::move(packet.data), now, fn.c_str(), out);
    return 0;
}

// Waits 0 ms for key 1, so a texture still in use costs the picture rather than stalling the
// thread. This path alone adds a QP map built from the region model.
int NvEncoderWrapperBase::encodeSharedHandle(const RawVideoFrame& in, EncodedVideoFrame& out) {
    SharedTextureLock shared(device_, in, 0, nullptr);
    if (!shared.acquiredOrWarn(functionName("encodeFrame").c_str(), names_.tag)) {
        return -1;
    }
    const uint32_t cols = mapCols(in.width);
    const uint32_t rows = mapRows(in.height);
    // picParams keeps a bare pointer into this vector, so it has to live until encodeTexture
    // returns.
    std::vector<int8_t> map(size_t(cols) * rows);
    buildQpDeltaMap(kRoiModel, map.data(), cols, rows);
    NV_ENC_PIC_PARAMS picParams{};
    picParams.version = NV_ENC_PIC_PARAMS_VER;
    picParams.qpDeltaMap = map.data();
    picParams.qpDeltaMapSize = uint32_t(map.size());
    return encodeTexture(shared.texture(), in, out, &picParams);
}

// Unlike the handle path this one may block, for up to kNamedTextureWaitMs, and it encodes without
// a QP map. The lock's destructor returns the key once the encode call is over.
int NvEncoderWrapperBase::encodeSharedHandleByName(const RawVideoFrame& in, EncodedVideoFrame& out) {
    const std::string fn = functionName("encodeFrame");
    SharedTextureLock shared(device_, in, kNamedTextureWaitMs, fn.c_str());
    if (!shared.opened()) {
        return -1;
    }
    if (!shared.acquired()) {
        ORVANE_LOG_AS(fn.c_str(), kLogError, "AcquireSync fail 0x%08lx", hrValue(shared.hr()));
        return -1;
    }
    NV_ENC_PIC_PARAMS picParams{};
    picParams.version = NV_ENC_PIC_PARAMS_VER;
    return encodeTexture(shared.texture(), in, out, &picParams);
}

// A frame with neither handle nor name holds nothing to give back, so dropping it succeeds.
int NvEncoderWrapperBase::dropFrameBySharedHandle(const RawVideoFrame& in) {
    if (in.sharedHandle == 0) {
        return in.sharedName.empty() ? 0 : dropFrameBySharedName(in);
    }
    return dropFrame(in, functionName("dropFrameBySharedHandle"));
}

int NvEncoderWrapperBase::dropFrameBySharedName(const RawVideoFrame& in) {
    return dropFrame(in, functionName("dropFrameBySharedName"));
}

// Takes key 1 and lets the destructor give back key 0 with no encode between, so the producer can
// reuse the texture. With a wait of 0 it fails at once if key 1 is not free.
int NvEncoderWrapperBase::dropFrame(const RawVideoFrame& in, const std::string& fn) {
    SharedTextureLock shared(device_, in, 0, fn.c_str());
    return shared.acquiredOrWarn(fn.c_str(), names_.tag) ? 0 : -1;
}

}  // namespace orvane
