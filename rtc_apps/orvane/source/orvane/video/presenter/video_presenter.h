#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "display/window_handle.h"
#include "orvane_export.h"

namespace orvane {

// The record a presenter's decoders are set up with.
struct VideoDecoderConfiguration {
    uint8_t codec = 0;  // 1 H.264, 2 H.265
    uint32_t width = 0;
    uint32_t height = 0;
};

// The result of a presenter's device initialisation, with the text onVideoPresenterInitFailed gets.
enum class ErrorCode : uint32_t {
    ok = 0,
    unknownError = 1,
    noGpuDriver = 2,
    hardwareNotSupported = 3,
    presenterInitFailed = 4,
    decoderInitFailed = 5,
};

// The text of a code; "unknown" for values outside the table.
ORVANE_API const char* errorCodeText(uint32_t code);

// The presenter's event handler. Every operation has an empty default body.
class ORVANE_API IVideoPresenterHandler {
public:
    IVideoPresenterHandler() = default;
    IVideoPresenterHandler(const IVideoPresenterHandler&) = default;
    IVideoPresenterHandler& operator=(const IVideoPresenterHandler&) = default;
    virtual ~IVideoPresenterHandler();

    virtual void onVideoFrameDecoded(uint64_t frameNumber, unsigned int decodeMs);
    virtual void onVideoFrameRendered(uint64_t frameNumber);
    virtual void onVideoFrameDecodeFailed(uint64_t frameNumber);
    virtual void onVideoPresenterInitFailed(unsigned int code, const std::string& text);
    virtual void onVideoRenderingQueueDelay(int, int, int64_t);
    virtual void onRenderQueueSkipped();
    virtual void onVideoFrameDumped(int64_t id, const std::vector<unsigned char>& png);
};

// The presentation interface for one game window: takes encoded frames, decodes and presents them.
class ORVANE_API IVideoPresenter {
public:
    struct WindowConfiguration {
        WindowHandle window = nullptr;
        bool fullScreen = false;
        uint32_t width = 0;
        uint32_t height = 0;
        const void* coreConfiguration = nullptr;  // not read by this library
    };

    struct EncodedFrame {
        uint64_t frameNumber = 0;
        int64_t timestamp = 0;  // media time, microseconds
        int64_t sendTime = 0;   // sender's clock, milliseconds; 0 when unknown
        const uint8_t* data = nullptr;
        size_t size = 0;
        std::vector<uint8_t> extraData;   // not read by the presenters
        uint32_t reserved32[2] = {0, 0};  // copied from the streaming engine's frame, not read
        uint64_t reserved64[2] = {0, 0};  // zero, not read
    };

    struct Statistics {
        uint32_t decodeFps = 0;
        uint32_t renderFps = 0;
        uint32_t receiveFps = 0;
        uint32_t decodeMs = 0;
        uint32_t queuedFrames = 0;
        std::vector<uint32_t> janks;
        std::vector<uint32_t> rtcJanks;
        int64_t traceDelay = 0;
    };

    IVideoPresenter() = default;
    IVideoPresenter(const IVideoPresenter&) = default;
    IVideoPresenter& operator=(const IVideoPresenter&) = default;
    virtual ~IVideoPresenter();

    virtual bool init(const VideoDecoderConfiguration& configuration) = 0;
    virtual void uninit() = 0;
    virtual void setSuperResolution(bool enabled);
    virtual bool pushFrame(const EncodedFrame& frame) = 0;
    virtual bool statistics(Statistics& statistics) = 0;
    virtual uint8_t videoCodec() = 0;
    virtual std::string deviceInfo();
    virtual void setWatermark(unsigned int width, unsigned int height, const unsigned char* pixels);
    virtual void dumpNextFrame(int64_t id);

    // The presenter the super-resolution switch chooses, for the window; the handler may be null.
    static IVideoPresenter* create(const WindowConfiguration& configuration, IVideoPresenterHandler* handler);
    // Destroys a presenter (which stops it); 0, also for null.
    static int release(IVideoPresenter* presenter);
};

}  // namespace orvane
