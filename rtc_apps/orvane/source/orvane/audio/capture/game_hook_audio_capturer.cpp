/*
 * Adapts the capturer interface to an AudioHookProxy, which does the network work and the
 * delivery.
 */
#include "audio/capture/game_hook_audio_capturer.h"

#include "audio/capture/hook/audio_hook_proxy.h"
#include "log.h"

namespace orvane {

GameHookAudioCapturer::GameHookAudioCapturer(std::shared_ptr<AudioHookProxy> proxy) : proxy_(std::move(proxy)) {}

GameHookAudioCapturer::~GameHookAudioCapturer() = default;

bool GameHookAudioCapturer::init(const std::string& address, uint16_t port) {
    return proxy_->init(address, port);
}

int GameHookAudioCapturer::startCapture() {
    ORVANE_LOG(kLogInfo, "start audio recording");
    // Only opens the gate for blocks; the connection was already requested in init, so 0 says
    // nothing about the link.
    proxy_->start();
    return 0;
}

int GameHookAudioCapturer::stopCapture() {
    ORVANE_LOG(kLogInfo, "stop audio recording");
    proxy_->stop();
    return 0;
}

}  // namespace orvane
