#pragma once

#include <memory>

#include "audio/capture/audio_capturer.h"

namespace orvane {

class CAudioWrapper;

// Whatever the default playback device plays, by loopback capture; blocks of 1920 bytes reach the
// handler on the capture's reader thread.
class Win32AudioCapturer final : public IAudioCapturer {
public:
    explicit Win32AudioCapturer(IAudioCaptureEventHandler* handler);
    ~Win32AudioCapturer() override;

    int startCapture() override;
    int stopCapture() override;

private:
    std::shared_ptr<CAudioWrapper> audio_;
    IAudioCaptureEventHandler* handler_;
};

}  // namespace orvane
