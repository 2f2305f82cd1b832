#include "video/capture/video_hook_proxy.h"

#include "log.h"
#include "wirefly/packet.h"
#include "wirefly/proto/game_hook.pb.h"

namespace orvane {

namespace {
constexpr uint16_t kDeviceSync = 63201;
constexpr uint16_t kStateSync = 63202;
constexpr uint16_t kFeedbackSync = 63203;
constexpr uint16_t kKeepAlive = 10010;
constexpr uint32_t kVideo = 10;
constexpr uint32_t kKeepAliveMs = 1000;

int sendMessage(wirefly::ITcpClient* client, uint16_t cmd, const google::protobuf::MessageLite& message) {
    if (!client) {
        return -1;
    }
    const wirefly::PacketPtr packet = wirefly::PacketUtils::createPacket(cmd, message);
    return packet ? client->send(packet) : -1;
}
}  // namespace

VideoHookProxy::VideoHookProxy() {
    engine_ = wirefly::INetEngine::createNetEngine(this);
    ORVANE_LOG(kLogDebug, "calloc VideoHookProxy");
}

VideoHookProxy::~VideoHookProxy() {
    ORVANE_LOG(kLogDebug, "enter %s ", "orvane::VideoHookProxy::~VideoHookProxy");
    stop();
    unregisterVideo();
    engine_->runTask([this] {
        if (keepAliveTimer_ != 0) {
            engine_->cancelTimer(keepAliveTimer_);
            keepAliveTimer_ = 0;
        }
    });
    engine_->releaseTcpClient(client_);
    client_ = nullptr;
    wirefly::INetEngine::releaseNetEngine(engine_);
    ORVANE_LOG(kLogDebug, "quit %s ", "orvane::VideoHookProxy::~VideoHookProxy");
}

bool VideoHookProxy::init(const std::string& host, uint16_t port, FrameCallback frameCallback,
                          JankCallback jankCallback) {
    ORVANE_LOG(kLogInfo, "initializing VideoHookProxy[%s:%d]", host.c_str(), int(port));
    client_ = engine_ ? engine_->createTcpClient(this) : nullptr;
    if (!client_) {
        return false;
    }
    host_ = host;
    port_ = port;
    frameCallback_ = std::move(frameCallback);
    jankCallback_ = std::move(jankCallback);
    if (client_->connect(host_.c_str(), port_, 1) < 0) {
        ORVANE_LOG(kLogError, "connect to VideoHook[%s:%u] failed.", host_.c_str(), unsigned(port_));
        return false;
    }
    return true;
}

void VideoHookProxy::start() {
    ORVANE_LOG(kLogDebug, "%s", "orvane::VideoHookProxy::start");
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = false;
}

void VideoHookProxy::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
    }
    ORVANE_LOG(kLogDebug, "%s", "orvane::VideoHookProxy::stop");
}

void VideoHookProxy::setTargetFps(int fps) {
    if (fps <= 0) {
        ORVANE_LOG(kLogError, "invalid fps [%d],ignored", fps);
        return;
    }
    targetFps_ = fps;
    setVideoFps();
}

void VideoHookProxy::onTcpClientConnected() {
    ORVANE_LOG(kLogInfo, "connected with VideoHook[%s:%u]", host_.c_str(), unsigned(port_));
    registerVideo();
    setVideoFps();
    if (keepAliveTimer_ != 0) {
        engine_->cancelTimer(keepAliveTimer_);
    }
    keepAliveTimer_ = engine_->addTimer(kKeepAliveMs, 0, false);
}

void VideoHookProxy::onTcpClientDisconnected() {
    ORVANE_LOG(kLogInfo, "disconnected with VideoHook[%s:%u], reconnecting (video).", host_.c_str(),
               unsigned(port_));
}

int VideoHookProxy::onPacketReceived(const char* data, size_t length) {
    const wirefly::PacketPtr packet = wirefly::PacketUtils::createPacket(data, length);
    if (!packet) {
        ORVANE_LOG(kLogWarning, "parse packet failed.");
        return -1;
    }
    if (packet->cmd() == kFeedbackSync) {
        msg::ControllerFeedbackSync notice;
        if (!packet->getProto(notice)) {
            ORVANE_LOG(kLogWarning, "fail to parse ControllerFeedbackSync");
            return -1;
        }
        if (notice.description().type() == kVideo) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (notice.jank()) {
                if (jankCallback_) {
                    jankCallback_(int64_t(notice.jank_value1()), int64_t(notice.jank_value2()),
                                  int64_t(notice.jank_value3()), int64_t(notice.jank_value4()));
                }
            } else if (!stopped_ && frameCallback_) {
                frameCallback_(VideoFrame{notice.frame_value1(), notice.frame_value2(), notice.frame_value3(),
                                          notice.frame_value4()});
            }
        }
        return 0;
    }
    if (packet->cmd() == kKeepAlive) {
        msg::InternalKeepAlive alive;
        if (!packet->getProto(alive)) {
            ORVANE_LOG(kLogWarning, "fail to parse InternalKeepAlive");
            return -1;
        }
        ORVANE_LOG(kLogDebug, "received keep-alive[%s:%llu]", alive.from().c_str(),
                   static_cast<unsigned long long>(alive.counter()));
    }
    return 0;
}

void VideoHookProxy::onTimer(uint64_t /*timerId*/) {
    msg::InternalKeepAlive alive;
    alive.set_from("orvane::VideoHookProxy");
    alive.set_counter(keepAliveCounter_++);
    if (sendMessage(client_, kKeepAlive, alive) < 0) {
        ORVANE_LOG(kLogWarning, "fail to send VideoHookProxy keep-alive");
    }
}

void VideoHookProxy::registerVideo() {
    msg::ControllerDeviceSync sync;
    sync.mutable_description()->set_type(kVideo);
    sync.set_connect(true);
    if (sendMessage(client_, kDeviceSync, sync) < 0) {
        ORVANE_LOG(kLogWarning, "send ControllerDeviceSync(video connect) failed.");
    } else {
        ORVANE_LOG(kLogInfo, "send ControllerDeviceSync(video connect)");
    }
}

void VideoHookProxy::unregisterVideo() {
    msg::ControllerDeviceSync sync;
    sync.mutable_description()->set_type(kVideo);
    sync.set_connect(false);
    if (sendMessage(client_, kDeviceSync, sync) < 0) {
        ORVANE_LOG(kLogWarning, "send ControllerDeviceSync(video disconnect) failed.");
    } else {
        ORVANE_LOG(kLogInfo, "send ControllerDeviceSync(video disconnect)");
    }
}

void VideoHookProxy::setVideoFps() {
    const int fps = targetFps_;
    if (fps == 0) {
        ORVANE_LOG(kLogWarning, "invalid target fps, ignore");
        return;
    }
    msg::ControllerStateSync state;
    state.mutable_description()->set_type(kVideo);
    state.mutable_video_state()->set_fps(uint32_t(fps));
    state.mutable_video_state()->set_reserved(0);
    if (sendMessage(client_, kStateSync, state) < 0) {
        ORVANE_LOG(kLogWarning, "fail to send VideoHookProxy set-fps[%d]", fps);
    } else {
        ORVANE_LOG(kLogInfo, "send VideoHookProxy set-fps[%d]", fps);
    }
}

}  // namespace orvane
