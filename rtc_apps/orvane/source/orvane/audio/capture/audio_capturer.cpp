/*
 * Chooses the capture source from the configuration: the in-game hook when both an address and a
 * port are given, otherwise loopback of the playback device. The caller owns the returned capturer
 * and gives it back through releaseAudioCapture.
 */
#include "audio/capture/audio_capturer.h"

#include <memory>

#include "audio/capture/game_hook_audio_capturer.h"
#include "audio/capture/hook/audio_hook_proxy.h"
#include "audio/capture/win32_audio_captuer.h"
#include "log.h"

namespace orvane {

IAudioCapturer::IAudioCapturer() = default;
IAudioCapturer::IAudioCapturer(const IAudioCapturer&) = default;
IAudioCapturer& IAudioCapturer::operator=(const IAudioCapturer&) = default;
IAudioCapturer::~IAudioCapturer() = default;

IAudioCapturer* IAudioCapturer::createAudioCapture(const Configuration* configuration,
                                                   IAudioCaptureEventHandler* handler) {
    if (!configuration) {
        return nullptr;
    }
    if (!configuration->hookAddress.empty() && configuration->hookPort != 0) {
        // Held by a unique_ptr so that a failed init destroys the capturer and its proxy; release
        // passes ownership to the caller on success.
        auto capturer = std::make_unique<GameHookAudioCapturer>(std::make_shared<AudioHookProxy>(handler));
        if (!capturer->init(configuration->hookAddress, configuration->hookPort)) {
            // There is no fallback to loopback when the hook was asked for.
            ORVANE_LOG(kLogError, "init audioHookCapturer failed.");
            return nullptr;
        }
        return capturer.release();
    }
    return new Win32AudioCapturer(handler);
}

int IAudioCapturer::releaseAudioCapture(IAudioCapturer* capturer) {
    delete capturer;
    return 0;
}

}  // namespace orvane
