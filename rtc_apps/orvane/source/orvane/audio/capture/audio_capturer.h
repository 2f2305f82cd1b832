#pragma once

#include <cstdint>
#include <string>

#include "orvane_export.h"

namespace orvane {

// One block of captured audio: the hook's blocks are 32-bit float, stereo, 48 kHz; the loopback's
// are 16-bit integer with the playback device's channels and rate.
struct CapturedAudioFrame {
    uint32_t bitsPerSample = 32;
    uint32_t channels = 2;
    uint32_t sampleRate = 48000;
    const uint8_t* data = nullptr;  // valid only during the callback
    int64_t size = 0;
};

class ORVANE_API IAudioCaptureEventHandler {
public:
    virtual ~IAudioCaptureEventHandler();
    virtual void onCapturedAudioFrame(const CapturedAudioFrame& frame) = 0;
};

class ORVANE_API IAudioCapturer {
public:
    struct Configuration {
        uint32_t reserved1 = 0;  // the host's own, not read here
        uint32_t reserved2 = 0;
        uint32_t reserved3 = 0;
        std::string hookAddress;  // empty or port 0: loopback capture of the default playback device
        uint16_t hookPort = 0;
    };

    // Null for no configuration or a hook link that cannot be set up.
    static IAudioCapturer* createAudioCapture(const Configuration* configuration, IAudioCaptureEventHandler* handler);
    // Null accepted; always 0.
    static int releaseAudioCapture(IAudioCapturer* capturer);

    IAudioCapturer();
    IAudioCapturer(const IAudioCapturer&);
    IAudioCapturer& operator=(const IAudioCapturer&);
    virtual ~IAudioCapturer();
    // 0, or -1 when the capture could not start (or stop).
    virtual int startCapture() = 0;
    virtual int stopCapture() = 0;
};

}  // namespace orvane
