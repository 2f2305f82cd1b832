#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "audio/capture/audio_capturer.h"
#include "wirefly/net_engine.h"
#include "wirefly/tcp_client.h"

namespace orvane {

// The audio side of the in-game hook's link: registers and hands PCM notices to the handler at
// once, on the engine's thread with the proxy's lock held.
class AudioHookProxy : public wirefly::ITcpClientCallback {
public:
    explicit AudioHookProxy(IAudioCaptureEventHandler* handler);
    ~AudioHookProxy() override;
    AudioHookProxy(const AudioHookProxy&) = delete;
    AudioHookProxy& operator=(const AudioHookProxy&) = delete;

    bool init(const std::string& host, uint16_t port);
    void start();
    // After it returns the handler is not called.
    void stop();

    void onTcpClientConnected() override;
    void onTcpClientDisconnected() override;
    int onPacketReceived(const char* data, size_t length) override;

private:
    IAudioCaptureEventHandler* handler_;
    wirefly::INetEngine* engine_ = nullptr;
    wirefly::ITcpClient* client_ = nullptr;
    std::string host_;
    uint16_t port_ = 0;
    std::mutex mutex_;
    bool stopped_ = false;
};

}  // namespace orvane
