#pragma once

#include <cstdarg>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "video/presenter/decoder/video_decoder.h"

// What the four hardware decoders share: FFmpeg's log routing, the walk over the hardware
// configurations, the ring of picture slots with its serials, and the copy of a picture into
// memory. DXVA2 and D3D11VA fill in the device side; the public classes forward to a core and give
// it their names for the log records.
namespace orvane::decoder {

using LogCallback = void (*)(void* avcl, int level, const char* format, va_list args);

// One FFmpeg log record into the engine's log, as the function named (a callback's qualified name).
void routeAvLog(const char* function, int level, const char* format, va_list args);

// FFmpeg's decoder stands in for the GPU's, which decodes without CPU threads: where the machine has
// more than one core it decodes with slice threads (never frame threads, which hold frames back),
// one a core up to 4.
int decodeThreads();

// One entry of the ring. Its pictures always go into the same surface or array slice, `index`.
struct PictureSlot {
    int64_t serial = 0;  // 0 while the slot holds no picture
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    uint32_t index = 0;
};

class DecoderCore {
public:
    // className: "orvane::HardDecoderDxva" and so on; the log records carry its functions.
    DecoderCore(std::string className, LogCallback logCallback, uint64_t slotCount);
    virtual ~DecoderCore();
    DecoderCore(const DecoderCore&) = delete;
    DecoderCore& operator=(const DecoderCore&) = delete;

    bool init(const VideoDecoderConfiguration& configuration);
    const VideoDecoderConfiguration* configuration() const { return &configuration_; }
    int64_t decode(const std::vector<uint8_t>& bytes);
    DecodedPicture* frontFrame(int64_t serial);
    void popFrame(int64_t serial);
    uint64_t frameCapacity() const { return slotCount_; }
    bool mapToMemory(int64_t serial, std::vector<uint8_t>& out);

    // The context's get_format: the software format that stands for the chosen configuration.
    static AVPixelFormat getFormat(AVCodecContext* context, const AVPixelFormat* formats);

protected:
    virtual bool hasDevice() const = 0;
    // The device-specific preparation before the walk; false ends init.
    virtual bool prepare() = 0;
    virtual bool qualifies(const AVCodecHWConfig& config) const = 0;
    // The device objects for the configuration just chosen; dropped again when it does not open.
    virtual bool buildDeviceObjects() = 0;
    virtual void dropDeviceObjects() = 0;
    virtual void noConfigurationLeft() {}
    virtual void formatChosen() {}
    virtual const char* openedText() const = 0;         // with width, height, codec
    virtual const char* receiveFailedText() const = 0;  // with the FFmpeg result
    // Copies the slot's decoded frame into its surface and names it in the picture.
    virtual bool place(const PictureSlot& slot, const AVFrame& frame, DecodedPicture& picture) = 0;
    // The whole surface of the picture: rows of W bytes, H × 3 / 2 of them (W × H the surface size).
    virtual bool readSurface(const DecodedPicture& picture, std::vector<uint8_t>& rows, uint32_t& width,
                             uint32_t& height) = 0;

    // The qualified name of one of the class's functions ("orvane::HardDecoderDxva::decode").
    std::string function(const char* name) const { return className_ + "::" + name; }
    uint32_t alignedWidth() const;
    uint32_t alignedHeight() const;

    VideoDecoderConfiguration configuration_;
    std::optional<AVCodecHWConfig> hwConfig_;

private:
    void releaseSlot(PictureSlot& slot);

    std::string className_;
    std::string initName_;
    std::string decodeName_;
    std::string mapName_;
    LogCallback logCallback_;
    uint64_t slotCount_;
    AVCodecContext* context_ = nullptr;
    std::deque<PictureSlot> ring_;
    int64_t serial_ = 0;
    std::map<int64_t, DecodedPicture> pictures_;
    bool initialized_ = false;
};

}  // namespace orvane::decoder
