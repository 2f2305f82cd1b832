#pragma once

#include <memory>
#include <string>

#include "audio/capture/audio_capturer.h"

namespace orvane {

class AudioHookProxy;

// The game's PCM from the in-game hook; blocks reach the handler on the link's engine thread.
class GameHookAudioCapturer final : public IAudioCapturer {
public:
    explicit GameHookAudioCapturer(std::shared_ptr<AudioHookProxy> proxy);
    ~GameHookAudioCapturer() override;

    bool init(const std::string& address, uint16_t port);
    int startCapture() override;
    int stopCapture() override;

private:
    std::shared_ptr<AudioHookProxy> proxy_;
};

}  // namespace orvane
