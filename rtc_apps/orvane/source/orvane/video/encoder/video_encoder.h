#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gpu/texture.h"
#include "orvane_export.h"

// The hardware video encoder API the engine side of the streaming family calls: the encoder, its
// configuration, the frames in and out, and the handler the factory hands to every encoder. The
// records cross the exported API, so their field order and widths are binding.
namespace orvane {

enum class VideoCodecFramework : uint8_t { Unknown = 0, Nvidia = 1, Amd = 2, Intel = 3 };
enum class VideoCodingFormat : uint8_t { H264 = 1, H265 = 2, AV1 = 3 };
enum class RateControlMode : uint8_t { Vbr = 1, Cbr = 2, ConstQp = 3 };
enum class ChromaFormat : uint8_t { Yuv420 = 1, Yuv444 = 2 };
enum class VideoFrameType : uint8_t {
    Unknown = 0,
    P = 1,
    B = 2,
    I = 3,
    Idr = 4,
    Bi = 5,
    Skipped = 6,
    IntraRefresh = 7,
    NonRefP = 8,
};

// The input of encodeFrame and dropFrameBySharedHandle. Exactly one source is used: texture when
// set, else sharedHandle when not 0, else sharedName when not empty.
struct RawVideoFrame {
    uint32_t width = 0;
    uint32_t height = 0;
    gpu::Texture2D* texture = nullptr;  // on the encoder's device
    uint64_t sharedHandle = 0;          // a texture with a keyed mutex
    std::string sharedName;
    uint64_t tag = 0;  // copied unchanged into the output
};

struct EncodedVideoFrame {
    uint64_t index = 0;  // 0 for an encoder's first picture, then one more each
    uint64_t tag = 0;
    uint8_t callerArea[24] = {};  // the caller's; no encoder writes it
    std::vector<uint8_t> data;    // the coded picture
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t averageQp = 0;  // written by the NVENC encoders only, as are satd and frameType
    uint32_t satd = 0;
    VideoFrameType frameType = VideoFrameType::Unknown;
};

// Kept by every encoder for its life and never called: coded pictures return through encodeFrame.
class ORVANE_API IVideoEncodedFrameHandler {
public:
    virtual ~IVideoEncodedFrameHandler();
    virtual void onEncodedVideoFrame(const EncodedVideoFrame& frame);
};

class ORVANE_API IVideoEncoder {
public:
    struct Configuration {
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t frameRate = 0;
        uint32_t bitrate = 0;  // bits per second
        uint32_t callerValues[3] = {};  // the caller's; no encoder reads them
        VideoCodingFormat codec = VideoCodingFormat::H264;
        RateControlMode rateControlMode = RateControlMode::Vbr;  // NVENC encoders only
        ChromaFormat chromaFormat = ChromaFormat::Yuv420;        // the NVENC H.265 encoder only
        uint32_t bitrateProfile = 0;  // 0 the standard rate tiers, else the alternate ones
    };

    IVideoEncoder();
    IVideoEncoder(const IVideoEncoder&);
    IVideoEncoder& operator=(const IVideoEncoder&);
    virtual ~IVideoEncoder();

    virtual bool init(const Configuration* configuration) = 0;
    // 0, or -1 when the encoder could not be built again.
    virtual int restartEncoder(const Configuration* configuration) = 0;
    // The next picture becomes a key frame. The one operation another thread may call.
    virtual void forceKeyFrame() = 0;
    virtual int setBitrate(uint32_t bitrate) = 0;
    virtual int setFrameRate(int frameRate) = 0;
    virtual int setMaxQp(int interP, int interB, int intra) = 0;
    virtual int setMinQp(int interP, int interB, int intra) = 0;
    // 0 with the coded picture in out, or -1.
    virtual int encodeFrame(const RawVideoFrame& in, EncodedVideoFrame& out) = 0;
    // Gives a shared texture back to its producer unencoded: acquire key 1, release key 0.
    virtual int dropFrameBySharedHandle(const RawVideoFrame& in) = 0;
};

// Builds the hardware encoder of the device's GPU vendor for the configuration's codec, ready to
// encode, or null.
class ORVANE_API VideoEncoderFactory {
public:
    // device: the gpu::Device11 the encoder runs on.
    static IVideoEncoder* createVideoEncoder(const IVideoEncoder::Configuration* configuration, void* device,
                                             IVideoEncodedFrameHandler* handler);
    // Destroys the encoder; null is accepted. Always 0.
    static int releaseVideoEncoder(IVideoEncoder* encoder);

private:
    static VideoCodecFramework selectVideoCodecFramework(void* device);
};

static_assert(sizeof(IVideoEncoder::Configuration) == 36, "engine-side callers fill this record");
static_assert(offsetof(IVideoEncoder::Configuration, codec) == 28, "three bytes after the seven words");
static_assert(offsetof(IVideoEncoder::Configuration, bitrateProfile) == 32, "at the next 4-byte boundary");

}  // namespace orvane
