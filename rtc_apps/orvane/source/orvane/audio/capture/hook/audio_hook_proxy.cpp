/*
 * Receives a game's audio over a TCP link to the in-game hook and passes it to the capture
 * handler. init creates the client and connects; once the link is up, the proxy registers itself
 * as an audio device, and the hook's feedback packets then arrive in onPacketReceived. start and
 * stop do not touch the link: they flip stopped_, which is checked under the mutex before each
 * delivery. The destructor deregisters and then releases the client and the engine.
 */
#include "audio/capture/hook/audio_hook_proxy.h"

#include "log.h"
#include "wirefly/packet.h"
#include "wirefly/proto/game_hook.pb.h"

namespace orvane {

IAudioCaptureEventHandler::~IAudioCaptureEventHandler() = default;

namespace {
constexpr uint16_t kDeviceSync = 63201;
constexpr uint16_t kFeedbackSync = 63203;
constexpr uint32_t kAudio = 11;
}  // namespace

AudioHookProxy::AudioHookProxy(IAudioCaptureEventHandler* handler) : handler_(handler) {
    engine_ = wirefly::INetEngine::createNetEngine(nullptr);
    ORVANE_LOG(kLogDebug, "calloc AudioHookProxy");
}

AudioHookProxy::~AudioHookProxy() {
    ORVANE_LOG(kLogDebug, "enter %s", "orvane::AudioHookProxy::~AudioHookProxy");
    // Closes the gate first, so the handler gets no more blocks while the link is being taken
    // down.
    stop();
    msg::ControllerDeviceSync sync;
    sync.mutable_description()->set_type(kAudio);
    sync.set_connect(false);
    const wirefly::PacketPtr packet = wirefly::PacketUtils::createPacket(kDeviceSync, sync);
    if (!client_ || !packet || client_->send(packet) < 0) {
        ORVANE_LOG(kLogWarning, "send ControllerDeviceSync(audio disconnect) failed.");
    } else {
        ORVANE_LOG(kLogInfo, "send ControllerDeviceSync(audio disconnect)");
    }
    // The client was created by the engine, so it is released before it.
    engine_->releaseTcpClient(client_);
    client_ = nullptr;
    wirefly::INetEngine::releaseNetEngine(engine_);
    ORVANE_LOG(kLogDebug, "quit %s", "orvane::AudioHookProxy::~AudioHookProxy");
}

bool AudioHookProxy::init(const std::string& host, uint16_t port) {
    ORVANE_LOG(kLogInfo, "initializing AudioHookProxy[%s:%d]", host.c_str(), int(port));
    client_ = engine_ ? engine_->createTcpClient(this) : nullptr;
    if (!client_) {
        return false;
    }
    // Stored before connecting because the connection callbacks log them.
    host_ = host;
    port_ = port;
    if (client_->connect(host_.c_str(), port_, 1) < 0) {
        ORVANE_LOG(kLogError, "connect to AudioHook[%s:%u] failed.", host_.c_str(), unsigned(port_));
        return false;
    }
    return true;
}

void AudioHookProxy::start() {
    ORVANE_LOG(kLogDebug, "%s", "orvane::AudioHookProxy::start");
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = false;
}

void AudioHookProxy::stop() {
    {
        // Blocks are delivered with this mutex held, so taking it waits for a delivery in
        // progress. For the same reason the handler must not call start or stop from its callback:
        // the mutex is not recursive and the thread would block on itself.
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
    }
    ORVANE_LOG(kLogDebug, "%s", "orvane::AudioHookProxy::stop");
}

// Registers here and not in init, so that each reported connection, including one after a
// reconnect, announces the audio device again.
void AudioHookProxy::onTcpClientConnected() {
    ORVANE_LOG(kLogInfo, "connected with AudioHook[%s:%u]", host_.c_str(), unsigned(port_));
    msg::ControllerDeviceSync sync;
    sync.mutable_description()->set_type(kAudio);
    sync.set_connect(true);
    const wirefly::PacketPtr packet = wirefly::PacketUtils::createPacket(kDeviceSync, sync);
    if (!packet || client_->send(packet) < 0) {
        ORVANE_LOG(kLogError, "send ControllerDeviceSync(audio connect) failed.");
    } else {
        ORVANE_LOG(kLogInfo, "send ControllerDeviceSync(audio connect)");
    }
}

void AudioHookProxy::onTcpClientDisconnected() {
    ORVANE_LOG(kLogInfo, "disconnected with AudioHook[%s:%u], reconnecting (audio).", host_.c_str(),
               unsigned(port_));
}

// Returns -1 only for data that cannot be parsed. An unknown command, a notice for another device
// type and a block dropped while stopped all return 0.
int AudioHookProxy::onPacketReceived(const char* data, size_t length) {
    const wirefly::PacketPtr packet = wirefly::PacketUtils::createPacket(data, length);
    if (!packet) {
        ORVANE_LOG(kLogWarning, "parse packet failed.");
        return -1;
    }
    if (packet->cmd() != kFeedbackSync) {
        ORVANE_LOG(kLogWarning, "unkown packet, type:%u", unsigned(packet->cmd()));
        return 0;
    }
    msg::ControllerFeedbackSync notice;
    if (!packet->getProto(notice)) {
        ORVANE_LOG(kLogWarning, "fail to parse ControllerFeedbackSync");
        return -1;
    }
    if (notice.description().type() == kAudio) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!stopped_ && handler_) {
            // The format fields keep their defaults of 32 bits, 2 channels and 48000 Hz, so 3840
            // bytes are 480 sample frames, or 10 ms. data points into notice, which dies when this
            // function returns, so a handler that needs the samples later must copy them.
            CapturedAudioFrame frame;
            frame.data = reinterpret_cast<const uint8_t*>(notice.pcm_data().data());
            frame.size = int64_t(notice.pcm_data().size());
            handler_->onCapturedAudioFrame(frame);
        }
    }
    return 0;
}

}  // namespace orvane
