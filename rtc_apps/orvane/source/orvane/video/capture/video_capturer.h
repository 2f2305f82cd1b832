#pragma once

#include <cstdint>
#include <string>

#include "orvane_export.h"

namespace gpu {
class Context11;
class Device11;
}  // namespace gpu

namespace orvane {

// One picture from the in-game hook; lives only during the callback.
struct CapturedVideoFrame {
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t hookData1 = 0;
    uint64_t hookData2 = 0;
    uint64_t sharedHandle = 0;
};

class ORVANE_API IVideoCapturerEventHandler {
public:
    virtual ~IVideoCapturerEventHandler();
    // On the link's thread with its lock held: the handler opens the handle on the capturer's
    // device, takes key 1 and gives key 0 back, and must not call start or stop from here.
    virtual void onCapturedVideoFrame(const CapturedVideoFrame& frame) = 0;
    virtual void onCapturedVideoRenderJank(int64_t, int64_t, int64_t, int64_t) {}
};

class ORVANE_API IVideoCapturer {
public:
    struct Configuration {
        uint8_t reserved[24] = {};  // the host's own, not read here
        std::string hookAddress;
        uint16_t hookPort = 0;
    };

    // Null for no configuration, an empty address, port 0, or a link that cannot be set up.
    static IVideoCapturer* create(const Configuration* configuration, IVideoCapturerEventHandler* handler);
    // Always 0; no handler call follows its return.
    static int release(IVideoCapturer* capturer);

    IVideoCapturer();
    IVideoCapturer(const IVideoCapturer&);
    IVideoCapturer& operator=(const IVideoCapturer&);
    virtual ~IVideoCapturer();
    virtual int start() = 0;
    virtual int stop() = 0;
    virtual bool pause() { return false; }
    virtual bool resume() { return false; }
    virtual void setTargetFps(int fps) = 0;
    // Null until the first frame made them.
    virtual gpu::Device11* device() = 0;
    virtual gpu::Context11* deviceContext() = 0;
};

}  // namespace orvane
