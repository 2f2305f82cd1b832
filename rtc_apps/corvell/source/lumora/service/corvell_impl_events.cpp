// The streaming engine's and the net engine's callbacks: each is copied into a task on the net
// engine's thread, where events of a connection that is no longer current are dropped.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <random>

#include "common/time.h"
#include "log.h"
#include "service/corvell_impl.h"
#include "wirefly/proto/datachannel.pb.h"

namespace corvell {

// Carries engine callbacks over to posted tasks and there runs a connection from the first attempt
// to its loss. An attempt starts in connectCandidate, sends its request once connected, and counts
// as successful when the stream is created, which also ends the connect timeout. Connection ids
// are compared when the task runs, not when the event arrives, so events queued before a switch
// are dropped. Extra connections compete by connect time, and timers drive the selection, the
// timeout and the statistics requests.
void CorvellImpl::onConnected(int64_t connId) {
    LUMORA_INFO("corvell::CorvellImpl::onConnected", "on websocket conneted, conn_id:0x%llx",
                static_cast<unsigned long long>(connId));
    post([this, connId] { onConnectedInner(connId); });
}

void CorvellImpl::onRtcStreamCreated(int64_t connId) {
    LUMORA_INFO("corvell::CorvellImpl::onRtcStreamCreated", "on rtc stream created, conn_id:0x0%llx",
                static_cast<unsigned long long>(connId));
    post([this, connId] { onRtcStreamCreatedInner(connId); });
}

void CorvellImpl::onDisconnected(int64_t connId) {
    LUMORA_INFO("corvell::CorvellImpl::onDisconnected", "on websocket disconneted, conn_id:0x%llx",
                static_cast<unsigned long long>(connId));
    post([this, connId] { onDisconnectedInner(connId); });
}

void CorvellImpl::onRtcData(int64_t connId, const uint8_t* data, size_t size) {
    // The bytes are copied because the task runs after this callback may have returned, when the
    // caller's buffer need not exist any more. The shared pointer lets the task be copied without
    // copying the bytes again.
    auto bytes = std::make_shared<std::string>(reinterpret_cast<const char*>(data), size);
    post([this, connId, bytes] { onRtcDataInner(connId, bytes); });
}

void CorvellImpl::onTcpData(int64_t connId, const uint8_t* data, size_t size) {
    auto bytes = std::make_shared<std::string>(reinterpret_cast<const char*>(data), size);
    post([this, connId, bytes] { onTcpDataInner(connId, bytes); });
}

void CorvellImpl::onRtcConnectionAddressChanged(int64_t connId, const std::string& localInterfaceAddress,
                                                const std::string& localAddress, uint16_t localPort,
                                                const std::string& serverSideAddress,
                                                const std::string& serverAddress, uint16_t serverPort) {
    AddressChange change{localInterfaceAddress, localAddress,  localPort,
                         serverSideAddress,     serverAddress, serverPort};
    post([this, connId, change = std::move(change)] { onAddressChangedInner(connId, change); });
}

void CorvellImpl::onConnectionStats(int64_t, const rivulet::ConnectionStatistics& statistics) {
    post([this, statistics] { onStatsInner(statistics); });
}

void CorvellImpl::onVideoDecoderCodecUpdate(int64_t connId, rivulet::VideoCodec codec) {
    post([this, connId, codec] { onVideoDecoderCodecUpdateInner(connId, codec); });
}

void CorvellImpl::onPresenterInitFailed(int64_t connId, int code, const std::string& reason) {
    post([this, connId, code, reason] {
        if (!isCurrent(connId)) {
            LUMORA_WARN("corvell::CorvellImpl::onPresenterInitFailed",
                        "expired onPresenterInitFailed event,conn_id:0x%llx, ignore",
                        static_cast<unsigned long long>(connId));
            return;
        }
        onVideoPresenterInitFailedInner(code, reason);
    });
}

void CorvellImpl::onFirstVideoFrameRendered(int64_t connId) {
    post([this, connId] {
        if (!isCurrent(connId)) {
            LUMORA_WARN("corvell::CorvellImpl::onFirstVideoFrameRendered",
                        "expired FirstVideoFrame event,conn_id:0x%llx, ignore",
                        static_cast<unsigned long long>(connId));
            return;
        }
        onFirstVideoFrameRenderedInner();
    });
}

void CorvellImpl::onVideoRenderingQueueDelay(int64_t connId, int a, int b, int64_t c) {
    post([this, connId, a, b, c] {
        constexpr const char* fn = "corvell::CorvellImpl::onVideoRenderingQueueDelay";
        if (!isCurrent(connId)) {
            LUMORA_WARN(fn, "expired onVideoRenderingQueueDelay event,conn_id:0x%llx, ignore",
                        static_cast<unsigned long long>(connId));
            return;
        }
        msg::RtcDataChannel message;
        message.set_type(24);
        common::RtcRenderingQueueEvent* event = message.mutable_render_queue_event();
        event->set_value1(a);
        event->set_value2(b);
        event->set_value3(c);
        // A missing channel and a refused send end in the same log line, and the report is not
        // sent again.
        if (!dataChannel_ || !dataChannel_->sendRtcData(message)) {
            LUMORA_ERROR(fn, "failed to feedback rendering queue delay");
        }
    });
}

void CorvellImpl::onRenderQueueSkipped(int64_t connId) {
    constexpr const char* fn = "corvell::CorvellImpl::onRenderQueueSkipped";
    LUMORA_WARN(fn, "onRenderQueueSkipped triggered");
    post([this, connId] {
        if (!isCurrent(connId)) {
            LUMORA_WARN(fn, "expired onRenderQueueSkipped event,conn_id:0x%llx, ignore",
                        static_cast<unsigned long long>(connId));
            return;
        }
        if (handler_) {
            handler_->onRenderQueueSkipped();
        }
    });
}

// Called directly on the caller's thread, with no task and no check of the connection, so the
// handler must cope with a call from there. The image is passed by reference and is not kept here.
void CorvellImpl::onVideoFrameDumped(int64_t id, const std::vector<uint8_t>& image) {
    if (handler_) {
        handler_->onVideoFrameDumped(id, image);
    }
}

void CorvellImpl::onNetworkInterfaceStatusChanged(bool someInterfaceDisconnected, bool internetReachable) {
    LUMORA_INFO("corvell::CorvellImpl::onNetworkInterfaceStatusChanged",
                "Is access to internet:%s, some interface disconnected:%s", internetReachable ? "yes" : "no",
                someInterfaceDisconnected ? "yes" : "no");
    // Loss of internet access takes precedence and ends the connection. If only some interface
    // dropped, the connection may still work over another one, so its statistics are watched
    // before anything is decided. With neither condition nothing is posted.
    if (!internetReachable) {
        post([this] { onInternetDisconnected(); });
    } else if (someInterfaceDisconnected) {
        post([this] { startStatsWatch(); });
    }
}

// Serves both the current connection and the extras. An id that is neither belongs to an earlier
// connection and is ignored.
void CorvellImpl::onConnectedInner(int64_t connId) {
    constexpr const char* fn = "corvell::CorvellImpl::onConnectedInner";
    const bool current = isCurrent(connId);
    if (!current && !extraConnections_.count(connId)) {
        LUMORA_INFO(fn, "old connection task[connected], ignore it");
        return;
    }
    LUMORA_INFO(fn, "%s [0x%llx]", fn, static_cast<unsigned long long>(connId));
    // The current connection is up, so the extras are no longer needed: each is handed back to the
    // engine before the map forgets its pointer, and the pending selection is called off.
    if (current) {
        sendRtcConnectReq();
        for (auto& [id, extra] : extraConnections_) {
            LUMORA_INFO(fn, "release pending connnection, id: [0x%llx]", static_cast<unsigned long long>(id));
            if (rtcEngine_ && extra.connection) {
                rtcEngine_->releaseConnection(extra.connection);
            }
        }
        extraConnections_.clear();
        cancelTimer(selectTimer_);
        return;
    }
    // A positive time marks this extra as connected, which is what selectBestConnections looks
    // for.
    extraConnections_[connId].connectTime = common::Timestamp::now(common::Timestamp::kMicroseconds);
    // Only the first extra to connect starts the timer. Others that connect before it fires join
    // the same selection.
    if (selectTimer_ == 0 && netEngine_) {
        selectTimer_ = netEngine_->addTimer(30, 0, true);
    }
}

void CorvellImpl::sendRtcConnectReq() {
    constexpr const char* fn = "corvell::CorvellImpl::sendRtcConnectReq";
    LUMORA_INFO(fn, "send rtc connect req.");
    msg::RtcConnectReq request;
    *request.mutable_game_session_info() = session_;
    request.set_version(1);
    request.set_client_type(1);
    if (!sendTcpMsg(connection_, kConnectReq, request)) {
        LUMORA_INFO(fn, "fail to send rtcConnectReq");
    }
}

// Makes the extra connection that connected first the main one. Entries with a time of zero or
// less have not connected and are passed over: with times 500, 0 and 300 the entry with 300 wins.
// On equal times the one met first stays.
void CorvellImpl::selectBestConnections() {
    constexpr const char* fn = "corvell::CorvellImpl::selectBestConnections";
    LUMORA_INFO(fn, "try to select best connection");
    auto best = extraConnections_.end();
    for (auto it = extraConnections_.begin(); it != extraConnections_.end(); ++it) {
        if (it->second.connectTime > 0 &&
            (best == extraConnections_.end() || it->second.connectTime < best->second.connectTime)) {
            best = it;
        }
    }
    if (best == extraConnections_.end()) {
        LUMORA_WARN(fn, "bug(reconnect game server)");
        return;
    }
    // Id and pointer are copied out first, because erasing the entry invalidates the iterator.
    const int64_t id = best->first;
    rivulet::IConnection* chosen = best->second.connection;
    extraConnections_.erase(best);
    // The former main connection becomes an extra, so that the onConnectedInner call below
    // releases it with the rest. Its time of -1 keeps it from counting as connected.
    if (connection_) {
        extraConnections_[connection_->id()] = ExtraConnection{-1, connection_};
    }
    setConnection(chosen);
    LUMORA_INFO(fn, "choose [0x%llx] as main connection", static_cast<unsigned long long>(id));
    // The chosen connection reported its connect while it was still an extra, so no request went
    // out for it then. Running the handling again, now that it is the main one, sends the request
    // and clears the extras.
    onConnectedInner(id);
}

void CorvellImpl::onRtcStreamCreatedInner(int64_t connId) {
    constexpr const char* fn = "corvell::CorvellImpl::onRtcStreamCreatedInner";
    if (!isCurrent(connId)) {
        LUMORA_INFO(fn, "old connection[0x%llx] event[rtc stream created], ignore",
                    static_cast<unsigned long long>(connId));
        return;
    }
    // The attempt has succeeded, so the timeout must not fire and disconnect it.
    cancelTimer(connectTimer_);
    // Input goes through before the client hears of the connection, which may send at once.
    if (dataChannel_) {
        dataChannel_->onConnected();
    }
    onInputLinkUp();
    LUMORA_INFO(fn, "call onConnectSucc, status: %s", reconnecting_ ? "reconnected" : " connected");
    if (handler_) {
        handler_->onConnectSucc(reconnecting_ ? -1023 : -1007, "Connect CA successful!");
    }
    // Cleared only after the callback above, which reads it to tell a reconnect (-1023) from a
    // first connect (-1007).
    reconnecting_ = false;
}

void CorvellImpl::onDisconnectedInner(int64_t connId) {
    if (!isCurrent(connId)) {
        LUMORA_INFO("corvell::CorvellImpl::onDisconnectedInner",
                    "old connection[0x%llx] event[websocket disconnected], ignore",
                    static_cast<unsigned long long>(connId));
        return;
    }
    LUMORA_ACTION(kActionFailure, "disconnect with CA");
    doDisconnect();
}

void CorvellImpl::onRtcDataInner(int64_t connId, const std::shared_ptr<std::string>& bytes) {
    if (!isCurrent(connId)) {
        LUMORA_INFO("corvell::CorvellImpl::onRtcDataInner", "old connection[0x%llx] event[%s], ignore",
                    static_cast<unsigned long long>(connId), "recv-rtc-data");
        return;
    }
    if (dataChannel_) {
        dataChannel_->onRtcData(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size());
    }
}

void CorvellImpl::onTcpDataInner(int64_t connId, const std::shared_ptr<std::string>& bytes) {
    constexpr const char* fn = "corvell::CorvellImpl::onTcpDataInner";
    if (!isCurrent(connId)) {
        LUMORA_INFO(fn, "old connection[0x%llx] event[%s], ignore", static_cast<unsigned long long>(connId),
                    "recv-tcp-data");
        return;
    }
    // Data that does not parse is reported to the handler and dropped; the connection stays up.
    wirefly::PacketPtr packet = wirefly::PacketUtils::createPacket(bytes->data(), bytes->size());
    if (!packet) {
        LUMORA_ERROR(fn, "Receive data(len=%zu) from client, but parse packet fail!", bytes->size());
        if (handler_) {
            handler_->onGameInfo(-1012, "Receive error message from CA!");
        }
        return;
    }
    dispCmd(packet);
}

namespace {

// Copies text into a fixed array whose size is deduced from the argument. Longer text is cut to
// leave room for the terminator: "abcdef" into a char[4] becomes "abc". The result is terminated
// for empty text too.
template <size_t N>
void copyText(char (&target)[N], const std::string& text) {
    const size_t length = std::min(text.size(), N - 1);
    std::memcpy(target, text.data(), length);
    target[length] = '\0';
}

}  // namespace

void CorvellImpl::onAddressChangedInner(int64_t connId, const AddressChange& change) {
    constexpr const char* fn = "corvell::CorvellImpl::onAddressChangedInner";
    if (!isCurrent(connId)) {
        LUMORA_INFO(fn, "old connection[0x%llx] event[%s], ignore", static_cast<unsigned long long>(connId),
                    "rtc connection-address-changed");
        return;
    }
    ConnectionInfo info{};
    info.reserved = 0;
    copyText(info.localAddress, change.localAddress);
    info.localPort = change.localPort;
    copyText(info.serverAddress, change.serverAddress);
    info.serverPort = change.serverPort;
    if (handler_) {
        handler_->onConnectionInfo(info);
    }
    LUMORA_INFO(fn, "connection active [%s:%s:%u] <-> [%s:%s:%u]", change.localInterfaceAddress.c_str(),
                change.localAddress.c_str(), unsigned(change.localPort), change.serverSideAddress.c_str(),
                change.serverAddress.c_str(), unsigned(change.serverPort));

    // The query is optional. Only when it succeeds are the details completed with the session
    // token and sent, so a connection without Wi-Fi data sends nothing here.
    if (factories_.queryWifiInfo && factories_.queryWifiInfo(&wifiInfo_, change.localInterfaceAddress)) {
        wifiInfo_.set_token(session_.game_token());
        sendTcpMsg(connection_, kWifiInfo, wifiInfo_);
    }
    const std::string networkType = factories_.queryNetworkType
                                        ? factories_.queryNetworkType(change.localInterfaceAddress)
                                        : std::string();
    LUMORA_DETAIL(fn, "network type: %s", networkType.empty() ? "Unknown Network Type" : networkType.c_str());
    // Sent only when the network type or the server address differs from what was stored last.
    // Both are stored before sending, so a later event with the same values sends nothing.
    if (deviceInfo_.network_type() != networkType || deviceInfo_.server_ip() != change.serverAddress) {
        deviceInfo_.set_network_type(networkType);
        deviceInfo_.set_server_ip(change.serverAddress);
        sendTcpMsg(connection_, kDeviceInfo, deviceInfo_);
    }
}

void CorvellImpl::onVideoDecoderCodecUpdateInner(int64_t connId, rivulet::VideoCodec codec) {
    if (!isCurrent(connId)) {
        LUMORA_INFO("corvell::CorvellImpl::onVideoDecoderCodecUpdateInner",
                    "old connection[0x%llx] event[%s], ignore", static_cast<unsigned long long>(connId),
                    "rtc onVideoDecoderCodecUpdate");
        return;
    }
    // Any codec other than H.265 is recorded as 1. The value 2 matches the bit tested for H.265 in
    // applyConnectionConfigs.
    videoCodec_ = codec == rivulet::VideoCodec::H265 ? 2 : 1;
}

void CorvellImpl::onStatsInner(const rivulet::ConnectionStatistics& statistics) {
    // True means the watch has just given the connection up, so the regular handling of this
    // sample is skipped.
    if (watchConnectionSwitch(statistics)) {
        return;
    }
    onStatsTick(statistics);
}

// Decides whether the stream survived the loss of an interface. The first nonzero byte count
// becomes the baseline, and each later sample is compared with that baseline, not with the sample
// before it. An equal value adds 1 to the score, a different one takes 1 away. From a baseline of
// 5000, two more samples of 5000 reach 2 and disconnect; 6000, 7000 and 8000 reach -3 and end the
// watch.
bool CorvellImpl::watchConnectionSwitch(const rivulet::ConnectionStatistics& statistics) {
    if (!connectionSwitch_.armed) {
        return false;
    }
    // The video bytes received: a stream that stopped moving leaves them unchanged.
    const int64_t value = int64_t(statistics.videoBytes);
    // Zero means that no baseline has been taken. While no video bytes have arrived, each sample
    // stores zero again, so scoring starts only after the first nonzero count.
    if (connectionSwitch_.watched == 0) {
        connectionSwitch_.watched = value;
        connectionSwitch_.score = 0;
        return false;
    }
    connectionSwitch_.score += value == connectionSwitch_.watched ? 1 : -1;
    if (connectionSwitch_.score >= 2) {
        onInternetDisconnected();
        return true;
    }
    // The stream is moving. Clearing the baseline makes the next watch take a fresh one, which
    // also resets the score.
    if (connectionSwitch_.score <= -3) {
        connectionSwitch_.armed = false;
        connectionSwitch_.watched = 0;
    }
    return false;
}

void CorvellImpl::onInternetDisconnected() {
    LUMORA_WARN("corvell::CorvellImpl::onInternetDisconnected", "onInternetDisconnected!");
    LUMORA_ACTION(kActionFailure, "network disconnected!");
    LUMORA_ACTION(kActionFailure, "disconnect with CA.(Internet)");
    // Reached from a posted task or from the statistics watch, so the connection may be gone
    // already; then only the log lines are written.
    if (connection_) {
        doDisconnect();
    }
}

// Can be called again while a watch is running: the timer is added only if there is none, and the
// baseline and score are kept.
void CorvellImpl::startStatsWatch() {
    if (statsTimer_ == 0 && netEngine_) {
        statsTimer_ = netEngine_->addTimer(1000, 0, false);
    }
    if (connection_) {
        // Asks for a sample right away instead of waiting for the timer's first tick.
        connection_->requestStatistics();
        connectionSwitch_.armed = true;
    }
}

void CorvellImpl::onFirstVideoFrameRenderedInner() {
    constexpr const char* fn = "corvell::CorvellImpl::onFirstVideoFrameRenderedInner";
    if (!connection_) {
        return;
    }
    LUMORA_INFO(fn, "onFirstVideoFrameRendered. has_received_first_frame_:%d", firstFrameSeen_ ? 1 : 0);
    // The client's choices go again after every (re)connection.
    if (bitrateMin_ != 0 && bitrateMax_ != 0) {
        LUMORA_INFO(fn, "set bitrate [%u %u] kbps", bitrateMin_ >> 10, bitrateMax_ >> 10);
        msg::RtcSetBitrate bitrate;
        bitrate.set_min_bitrate(bitrateMin_);
        bitrate.set_max_bitrate(bitrateMax_);
        if (!sendTcpMsg(connection_, kSetBitrate, bitrate)) {
            LUMORA_WARN(fn, "fail to set bitrate");
        }
    }
    // Zero stands for no choice by the client, so nothing is sent.
    if (fps_ != 0) {
        msg::RtcSetFps fps;
        fps.set_fps(uint32_t(fps_));
        if (!sendTcpMsg(connection_, kSetFps, fps)) {
            LUMORA_WARN(fn, "set fps failed.");
        }
    }
    // Zero is a valid policy here, unlike for the frame rate; a negative value means none was
    // chosen.
    if (qosPolicy_ >= 0) {
        msg::RtcSetQosPolicy policy;
        policy.set_policy(qosPolicy_);
        if (!sendTcpMsg(connection_, kSetQosPolicy, policy)) {
            LUMORA_WARN(fn, "set qosPolicy failed.");
        }
    }
    // Runs only while no first frame has been recorded, so a reconnect that leaves the flag set
    // neither repeats the callback nor starts the gamepads again.
    if (handler_ && !firstFrameSeen_) {
        LUMORA_ACTION(kActionMilestone, "first video frame rendered.");
        handler_->onFirstFrame();
        if (gamepadManager_) {
            gamepadManager_->start(int(sessionConfiguration_.xinput_gamepad_enabled()),
                                   int(sessionConfiguration_.hid_gamepad_enabled()));
        }
    }
    // Set even when there is no handler, and only after the check above has read it.
    firstFrameSeen_ = true;
    // Outside the block above on purpose of order: the device list is requested for each
    // rendered-first-frame event, also after a reconnect.
    if (gamepadManager_) {
        gamepadManager_->requestDeviceList();
    }
    deviceInfo_.set_device_soundcard(
        factories_.defaultPlaybackDeviceName ? factories_.defaultPlaybackDeviceName() : std::string());
    // The sound card name above is stored in any case, but this event sends the device details
    // only if there is a presenter proxy. The proxy may hold no presenter yet, in which case a
    // placeholder text is sent.
    if (presenterProxy_) {
        orvane::IVideoPresenter* presenter = presenterProxy_->presenter();
        deviceInfo_.set_device_presenter(presenter ? presenter->deviceInfo() : std::string("no deivce"));
        sendTcpMsg(connection_, kDeviceInfo, deviceInfo_);
    }
}

void CorvellImpl::onVideoPresenterInitFailedInner(int code, const std::string& reason) {
    if (!connection_) {
        return;
    }
    LUMORA_ERROR("corvell::CorvellImpl::onVideoPresenterInitFailedInner",
                 "onVideoPresenterInitFailed. err: %d, reason:%s", code, reason.c_str());
    // Once per connection attempt; later failures only log.
    if (handler_ && !presenterFailureReported_) {
        presenterFailureReported_ = true;
        handler_->onGameInfo(code, reason.c_str());
    }
}

void CorvellImpl::onTimer(uint64_t timerId) {
    constexpr const char* fn = "corvell::CorvellImpl::onTimer";
    // Timer fields hold 0 when no timer is set, so an id of 0 would otherwise match an unset field
    // and be taken for a connect timeout.
    if (timerId == 0) {
        return;
    }
    if (timerId == connectTimer_) {
        cancelTimer(connectTimer_);
        if (connection_) {
            LUMORA_ACTION(kActionFailure, "connect failed timeout.");
            doDisconnect();
        } else {
            LUMORA_ERROR(fn, "error status, bug");
        }
    } else if (timerId == statsTimer_) {
        // The answer comes back through onConnectionStats, which feeds the watch and the regular
        // statistics handling.
        if (connection_) {
            connection_->requestStatistics();
        }
    } else if (timerId == selectTimer_) {
        cancelTimer(selectTimer_);
        selectBestConnections();
    }
}

// Starts an attempt with the first candidate only, so the order of the list decides the server.
// Returns 1 once the attempt is under way, which does not mean connected, and -1010 if it could
// not start. The flags are reset first so that this attempt reports its own failures.
int CorvellImpl::connectCandidate() {
    reconnecting_ = false;
    disconnectReported_ = false;
    presenterFailureReported_ = false;
    if (candidates_.empty() || !rtcEngine_) {
        return -1010;
    }
    rivulet::IConnection* connection = rtcEngine_->connect(candidates_[0].host, candidates_[0].port);
    if (!connection) {
        return -1010;
    }
    setConnection(connection);
    applyConnectionConfigs(connection, candidates_[0].host, uint16_t(session_.rtc_udp_port()));
    // The previous attempt's timer goes before its id is overwritten; afterwards nothing here
    // could cancel it. Without a net engine the field becomes 0 and the attempt has no timeout.
    cancelTimer(connectTimer_);
    connectTimer_ = netEngine_ ? netEngine_->addTimer(connectTimeout_, 0, true) : 0;
    return 1;
}

namespace {

// Draws from 10000 to 60000, both included, which fits the 16-bit result and leaves at least 5500
// ports below the fixed upper end of 65500. The generator is shared by all callers and is not
// thread-safe itself, hence the lock.
uint16_t drawStartPort() {
    static std::mutex mutex;
    static std::mt19937 generator{std::random_device{}()};
    std::lock_guard<std::mutex> lock(mutex);
    return uint16_t(std::uniform_int_distribution<uint32_t>(10000, 60000)(generator));
}

}  // namespace

void CorvellImpl::applyConnectionConfigs(rivulet::IConnection* connection, const std::string& host,
                                         uint16_t port) {
    const uint16_t start = drawStartPort();
    connection->setPortRange(start, 65500);
    LUMORA_INFO("corvell::CorvellImpl::applyConnectionConfigs", "connection[0x%llx] port range: %u -> %u",
                static_cast<unsigned long long>(connection->id()), unsigned(start), 65500u);
    rivulet::ConnectionSettings settings;
    settings.value1 = 3;
    settings.value4 = 20000;
    settings.value6 = 3000;
    settings.value7 = 11000;
    settings.value8 = 250;
    settings.value9 = 1300;
    settings.value10 = 0.74f;
    settings.value11 = 17;
    settings.value14 = 20;
    settings.value15 = 50;
    settings.value16 = 1800;
    // Only a codec the video engine presents now, after its probe and the block list: a node that
    // streams one no adapter presents ends the start in a presenter failure.
    uint8_t presentable = 1;
    getSupportedVideoCodecs(&presentable);
    // H.265 needs its bit in both masks. With codecMask_ 3 and presentable 3, 3 & 3 & 2 is 2 and
    // it is offered; with presentable 1 the result is 0 and only H.264 remains.
    settings.h265Allowed = (codecMask_ & presentable & 2) != 0;
    LUMORA_INFO("corvell::CorvellImpl::applyConnectionConfigs", "connection[0x%llx] offers %s",
                static_cast<unsigned long long>(connection->id()),
                settings.h265Allowed ? "h264,h265" : "h264");
    settings.host = host;
    settings.udpPort = port;
    settings.superResolution = superResolution_;
    connection->applyConfig(settings);
}

void CorvellImpl::onPingTestResult(const std::vector<CandidateAddress>& ranked) {
    // Only the number of entries is compared. A list of another length is not used, and the
    // attempt goes on with the original order.
    if (ranked.size() == candidates_.size()) {
        candidates_ = ranked;
    } else {
        LUMORA_WARN("corvell::CorvellImpl::onPingTestResult",
                    "Ping test result is inconsistent with the original server list, use the original one");
    }
    const int result = connectCandidate();
    // Only a failure to start is reported here. Success is reported later, when the stream has
    // been created.
    if (result != 1 && handler_) {
        handler_->onConnectedFailed(result, "rtc connect server failed.");
    }
}

void CorvellImpl::onNetworkTestResult(unsigned bandwidth, const PingTestResult* records, unsigned count) {
    // The records are passed on without a copy, so the handler gets the caller's own array.
    if (handler_) {
        handler_->onPingResult(bandwidth, records, count);
    }
}

// This and the two callbacks below reach the handler on the calling thread, without a posted task.
void CorvellImpl::onGamepadExtra1(int value) {
    if (handler_) {
        handler_->onGamepadExtra1(value);
    }
}

void CorvellImpl::onGamepadExtra2(int value) {
    if (handler_) {
        handler_->onGamepadExtra2(value);
    }
}

void CorvellImpl::onGamepadExtra3(int value) {
    if (handler_) {
        handler_->onGamepadExtra3(value);
    }
}

}  // namespace corvell
