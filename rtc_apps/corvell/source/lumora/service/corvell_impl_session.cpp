// The play: ping servers, start, reconnect, stop, disconnect, and the ranking of ping results.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <tuple>

#include "common/time.h"
#include "display/windows.h"
#include "log.h"
#include "rivulet/rtc_engine.h"
#include "service/corvell_impl.h"
#include "util/base64.h"
#include "util/device_util_win.h"
#include "wirefly/proto/dispatch.pb.h"
#include "wirefly/version.h"

namespace corvell {

// Every check on the list returns -1013 before the engine is looked at, so -5 means the list was
// good but there is no engine to run it. Otherwise the caller gets the result of startTest, where
// 1 is success. Calling again while a test exists stops that test and starts it anew with the new
// servers.
int CorvellImpl::startPing(const char* pingServers, unsigned durationMs) {
    constexpr const char* fn = "corvell::CorvellImpl::startPing";
    LUMORA_INFO(fn, "call startPing!");
    if (!pingServers) {
        LUMORA_INFO(fn, "Invalid parameters!");
        return -1013;
    }
    const std::string bytes = base64Decode(pingServers);
    if (bytes.empty()) {
        LUMORA_INFO(fn, "base64_decode fail!");
        return -1013;
    }
    msg::ListPingSvrRsp list;
    if (!list.ParseFromArray(bytes.data(), int(bytes.size()))) {
        LUMORA_INFO(fn, "ParseFromArray fail!");
        return -1013;
    }
    if (list.ping_svrs_size() == 0) {
        LUMORA_INFO(fn, "Must at least one svr info!");
        return -1013;
    }
    // An entry whose address does not split into host and port is logged and left out. One bad
    // entry therefore does not spoil the list; the call fails only when no entry remains.
    std::vector<common::PingSvrInfo> servers;
    for (const common::PingSvrInfo& server : list.ping_svrs()) {
        CandidateAddress address;
        if (splitHostPort(server.addr(), address)) {
            servers.push_back(server);
        } else {
            LUMORA_ERROR(fn, "Invalid game svr!");
        }
    }
    if (servers.empty()) {
        LUMORA_ERROR(fn, "Invalid game svr!");
        return -1013;
    }
    if (!netEngine_) {
        LUMORA_INFO(fn, "It's not inited!");
        return -5;
    }
    // Starts as the "not inited" code, so the caller gets -5 if the task is never run. The task
    // writes this local by reference and it is read right after, so the code relies on runOnEngine
    // finishing the task before it returns.
    int result = -5;
    runOnEngine([&] {
        if (networkTest_) {
            networkTest_->stopTest();
        } else {
            networkTest_ = std::make_unique<NetworkTest>(netEngine_, this, settings_.bandwidthTestHost);
        }
        result = networkTest_->startTest(servers, int(durationMs));
    });
    if (result != 1) {
        LUMORA_ERROR(fn, "startTest ret fail,%d", result);
    }
    return result;
}

// Packs plain parameters into the same base64 dispatch reply that the other overload takes, so
// both entries share one start path. Parameters rejected here return -1013 before that overload is
// reached, and so before its stopGame: a running play goes on.
int CorvellImpl::startGame(const char* session, const char* server, unsigned width, unsigned height,
                           unsigned sessionNumber, const char* launchArguments, WindowHandle window,
                           bool fullScreen, unsigned timeoutMs) {
    constexpr const char* fn = "corvell::CorvellImpl::startGame";
    if (!session || !server || width == 0 || height == 0) {
        return -1013;
    }
    // host:port or host:port:udpPort.
    const std::string address(server);
    // The host ends at the first colon. With "host:8000:9000" the rest is "8000:9000", second is
    // 4, port becomes 8000 and udpPort 9000.
    const size_t colon = address.find(':');
    if (colon == std::string::npos) {
        return -1013;
    }
    const std::string host = address.substr(0, colon);
    const std::string rest = address.substr(colon + 1);
    const size_t second = rest.find(':');
    uint16_t port = 0;
    uint16_t udpPort = 0;
    // Without a second colon, second is npos and substr takes the whole rest, so this one call
    // covers both address forms.
    if (!parsePort(rest.substr(0, second), port)) {
        return -1013;
    }
    if (second != std::string::npos) {
        const std::string udpText = rest.substr(second + 1);
        // A UDP part of "0" is accepted without parsePort and leaves udpPort at 0, the same as
        // leaving the part out.
        if (udpText != "0" && !parsePort(udpText, udpPort)) {
            return -1013;
        }
    }
    LUMORA_INFO(fn, "start game with params: [%s:%d:%d]", host.c_str(), int(port), int(udpPort));

    msg::DispatchItemRsp item;
    common::GameSessionInfo* built = item.mutable_cur_session();
    built->set_game_svr_addr(host + ":" + std::to_string(port));
    // Gives text such as "1920x1080", which the other overload reads back with parseResolution.
    built->set_resolution(std::to_string(width) + "x" + std::to_string(height));
    built->set_rtc_udp_port(udpPort);
    built->set_session_text(session);
    built->set_launch_arguments(launchArguments ? launchArguments : "");
    built->set_session_number(sessionNumber);
    std::string bytes;
    if (!item.SerializeToString(&bytes)) {
        return -1013;
    }
    // The encoded string is a temporary that lives until this whole expression ends, so the
    // pointer stays valid throughout the nested call.
    return startGame(window, fullScreen, base64Encode(bytes).c_str(), timeoutMs);
}

// Ends the former play first, even when the new parameters are then rejected. Returns -1013 for
// unusable input and -5 when the engine task could not run. Otherwise the result is that of
// connectCandidate, or 1 when a ping test comes first and the connection is still to be made.
int CorvellImpl::startGame(WindowHandle window, bool fullScreen, const char* dispatchReply,
                           unsigned timeoutMs) {
    constexpr const char* fn = "corvell::CorvellImpl::startGame";
    stopGame();
    LUMORA_INFO(fn, "call startGame!");
    if (!display::isWindow(window) || !dispatchReply) {
        LUMORA_INFO(fn, "Invalid parameters!");
        return -1013;
    }
    const std::string bytes = base64Decode(dispatchReply);
    if (bytes.empty()) {
        LUMORA_INFO(fn, "base64_decode fail!");
        return -1013;
    }
    msg::DispatchItemRsp item;
    if (!item.ParseFromArray(bytes.data(), int(bytes.size()))) {
        LUMORA_INFO(fn, "ParseFromArray fail!");
        return -1013;
    }

    // The stop above removed every connection, so no task of the engine reads these now.
    if (deviceInfo_.device_type() == 0) {
        // Only a type of zero is replaced; one that is already set is kept for this play.
        deviceInfo_.set_device_type(1);
    }
    // These overwrite the screenDpi and screenPpi that setDeviceStatsInfo may have stored, so the
    // values of the play's window win.
    deviceInfo_.set_device_dpi(getDpiForWindow(window, 0));
    deviceInfo_.set_device_ppi(getDpiForWindow(window, 2));
    LUMORA_ACTION(kActionMilestone, "display monitor info:{%s}",
                  DeviceMonitor::getAllDisplayMonitorInfo().c_str());

    // The two records complete each other: the token goes from the session to the device record,
    // while type, dpi and screen size go the other way. The device values must therefore be
    // settled above, before this copy.
    session_ = item.cur_session();
    deviceInfo_.set_token(session_.game_token());
    session_.set_device_type(deviceInfo_.device_type());
    session_.set_dpi(deviceInfo_.device_dpi());
    session_.set_screen_width(deviceInfo_.screen_width());
    session_.set_screen_height(deviceInfo_.screen_height());

    // An empty or zero id adds no tag, so the log is not labelled with blank values.
    if (!session_.user_id().empty()) {
        common::SlsLogger::addSlsLogTag("user_id", session_.user_id());
    }
    if (!session_.sid().empty()) {
        common::SlsLogger::addSlsLogTag("session_id", session_.sid());
    }
    if (!session_.account_uid().empty()) {
        common::SlsLogger::addSlsLogTag("account_id", session_.account_uid());
    }
    if (session_.application_id() > 0) {
        common::SlsLogger::addSlsLogTag("application_id", std::to_string(session_.application_id()));
    }
    if (session_.platform() != 0) {
        common::SlsLogger::addSlsLogTag("platform", std::to_string(session_.platform()));
    }

    CandidateAddress agent;
    if (!splitHostPort(session_.game_svr_addr(), agent)) {
        LUMORA_ERROR(fn, "Invalid game svr!");
        LUMORA_ACTION(kActionFailure, "Invalid game svr");
        return -1013;
    }
    uint32_t pictureWidth = 0;
    uint32_t pictureHeight = 0;
    if (!parseResolution(session_.resolution(), pictureWidth, pictureHeight)) {
        LUMORA_ERROR(fn, "Invalid resolution!");
        LUMORA_ACTION(kActionFailure, "Invalid resolution");
        return -1013;
    }
    // The window, size and full-screen state change only after both the address and the resolution
    // have parsed.
    window_ = window;
    width_ = pictureWidth;
    height_ = pictureHeight;
    fullScreen_ = fullScreen;
    deviceInfo_.set_is_fullscreen(fullScreen ? 1 : 0);

    char versions[256];
    std::snprintf(versions, sizeof versions, "sdk:%s rtc:%s wirefly:%s", "3.6.0.6", rtcEngineBriefVersion(),
                  wireflyBriefVersion());
    LUMORA_INFO(fn, "startGame: CA ip:%s:%d, udp port:%d, version:%s", agent.host.c_str(), int(agent.port),
                int(session_.rtc_udp_port()), versions);
    const std::string game =
        " game:(" + session_.resolution() + ") is_fullscreen:(" + (fullScreen ? "yes) " : "no) ");
    LUMORA_ACTION(kActionMilestone, "startGame:%sscreen:(%dx%d) fps:%d", game.c_str(),
                  int(deviceInfo_.screen_width()), int(deviceInfo_.screen_height()),
                  int(session_.target_fps()));

    // The session decides by default: big_isp 0 asks for a test. The handler can overrule it, with
    // mode 1 forcing the test and mode 0 skipping it; any other mode leaves the default. So
    // big_isp 2 with mode 1 tests first, and big_isp 0 with mode 0 connects at once.
    bool pingTest = session_.big_isp() == 0;
    if (handler_) {
        if (handler_->serverPingTestMode() == 1) {
            pingTest = true;
        } else if (handler_->serverPingTestMode() == 0) {
            pingTest = false;
        }
    }

    // The client's choices start afresh with each play. Set before the task, as the engine thread
    // reads them once the connection shows its first frame.
    bitrateMin_ = 0;
    bitrateMax_ = 0;
    fps_ = session_.target_fps();
    qosPolicy_ = 0;

    // Stays 1 on the ping test path, where it says nothing yet about the connection.
    int result = 1;
    const bool ran = runOnEngine([&] {
        // The session's main address always takes index 0 and the further ones follow in their
        // given order, skipping those that do not parse. reconnectGameServer counts on this, as it
        // treats index 0 as the main connection.
        candidates_.clear();
        candidates_.push_back(agent);
        for (int i = 0; i < session_.additional_game_svr_addrs_size(); ++i) {
            CandidateAddress further;
            if (splitHostPort(session_.additional_game_svr_addrs(i), further)) {
                LUMORA_INFO(fn, "candidate address[no %zu][%s:%d]", size_t(i), further.host.c_str(),
                            int(further.port));
                candidates_.push_back(further);
            }
        }
        // Stored before the branch, so it is in place whichever path connects.
        connectTimeout_ = timeoutMs;
        if (!pingTest) {
            result = connectCandidate();
            return;
        }
        LUMORA_INFO(fn, "server ping test needs to be performed before connection");
        if (!serverPingTest_) {
            serverPingTest_ = std::make_unique<GameServerPingTest>(netEngine_, session_.game_token());
        }
        // The test reports through onPingTestResult, which connects; its start result is not used.
        serverPingTest_->startTest(candidates_, session_.rtc_udp_port(), this);
    });
    if (!ran) {
        LUMORA_INFO(fn, "It's not inited!");
        return -5;
    }

    // Also reached while a ping test is still running, so the monitor can exist before any
    // connection does.
    connectivityMonitor_ = std::make_shared<ConnectivityMonitorWin>(this);
    return result;
}

// Returns 1 when there was a connection to stop and -1024 when there was none; the clean-up task
// is posted in both cases. startGame calls this at its start and ignores the result.
int CorvellImpl::stopGame() {
    constexpr const char* fn = "corvell::CorvellImpl::stopGame";
    msg::RtcStopReq request;
    request.set_token(session_.game_token());
    const bool hadConnection = connectionGuard_.has();
    if (hadConnection) {
        LUMORA_INFO(fn, "call stopGame!");
        LUMORA_ACTION(kActionMilestone, "stop game by user.");
        // The stop request must go out before stopTask releases the connection it travels on. Its
        // outcome is not read, so a failed send does not hold up the stop.
        connectionGuard_.with(
            [&](rivulet::IConnection* connection) { return sendTcpMsg(connection, kStopReq, request); },
            false);
        connectivityMonitor_.reset();
        if (dataChannel_) {
            dataChannel_->reset();
        }
    }
    // Also without a connection: a ping test, further connections and timers may still be there.
    runOnEngine([this, hadConnection] { stopTask(hadConnection); });
    return hadConnection ? 1 : -1024;
}

// Brings the play's state back to its starting point on the engine thread. endPlay is true only if
// stopGame found a connection. The ping test is stopped first, because its result would otherwise
// open a new connection during the clean-up.
void CorvellImpl::stopTask(bool endPlay) {
    if (serverPingTest_) {
        serverPingTest_->forceStop();
    }
    releaseCurrentConnection();
    releaseExtraConnections();
    // The gamepad manager belongs to a play that ran; a start's own stop keeps it for its play.
    // It goes after the connections, on this thread, so no feedback of the play reaches it any
    // more.
    if (endPlay && gamepadManager_) {
        gamepadManager_->stop();
        gamepadManager_.reset();
    }
    cancelTimer(connectTimer_);
    cancelTimer(selectTimer_);
    if (gameDataChannel_) {
        gameDataChannel_->reset();
    }
    connectionSwitch_.armed = false;
    connectionSwitch_.watched = 0;
    firstFrameSeen_ = false;
    paused_ = false;
    // One lock covers both key sets, so another holder of the mutex never sees one cleared and the
    // other not.
    std::lock_guard<std::mutex> lock(heldKeysMutex_);
    heldKeys_.reset();  // a new play starts with no key down
    releasedOnLinkUp_.reset();
}

bool CorvellImpl::isConnected() {
    return connected_.load();
}

// Connects again to the candidates_ left by the last startGame, without a new dispatch reply or
// ping test. Returns -1013 for a zero timeout or no candidates, -5 if the task could not run,
// -1010 if the first candidate gave no connection, and 1 otherwise.
int CorvellImpl::reconnectGameServer(unsigned timeoutMs) {
    constexpr const char* fn = "corvell::CorvellImpl::reconnectGameServer";
    LUMORA_INFO(fn, "call reconnectGameServer, timeous:%d!", int(timeoutMs));
    if (timeoutMs == 0) {
        return -1013;
    }
    int result = 1;
    const bool ran = runOnEngine([&] {
        if (gameDataChannel_) {
            gameDataChannel_->onChannelDisconnected();
        }
        // From here doDisconnect reports -1020 instead of -1019. Clearing disconnectReported_ lets
        // this attempt make one report of its own.
        reconnecting_ = true;
        disconnectReported_ = false;
        presenterFailureReported_ = false;
        cancelTimer(selectTimer_);
        releaseCurrentConnection();
        // The node sees nothing older than the reconnect: what the old link did not deliver is
        // dropped, not replayed on the new one.
        if (dataChannel_) {
            dataChannel_->onDisconnected();
            dataChannel_->reset();
        }
        // This return leaves only the task: ran is still true, so -1013 reaches the caller. The
        // old connection is already released by then.
        if (candidates_.empty()) {
            result = -1013;
            return;
        }
        const uint16_t udpPort = uint16_t(session_.rtc_udp_port());
        if (rivulet::IConnection* first =
                rtcEngine_ ? rtcEngine_->connect(candidates_[0].host, candidates_[0].port) : nullptr) {
            setConnection(first);
            applyConnectionConfigs(first, candidates_[0].host, udpPort);
        }
        // Clears out the former round first, so the map holds only connections opened by this one.
        releaseExtraConnections();
        for (size_t i = 1; i < candidates_.size(); ++i) {
            rivulet::IConnection* further =
                rtcEngine_ ? rtcEngine_->connect(candidates_[i].host, candidates_[i].port) : nullptr;
            if (!further) {
                continue;
            }
            if (!connection_) {
                // Without the first candidate there is no play to race for; the further connection
                // would stay unowned, so it goes at once.
                result = -1010;
                rtcEngine_->releaseConnection(further);
                continue;
            }
            applyConnectionConfigs(further, candidates_[i].host, udpPort);
            // The map is keyed by connection id; an id already entered keeps its first entry.
            if (extraConnections_.count(further->id())) {
                continue;
            }
            extraConnections_[further->id()] = ExtraConnection{-1, further};
        }
        // Needed for a single candidate, where the loop above has no turn in which to set the
        // error.
        if (!connection_) {
            result = -1010;
        }
        // The old timer is cancelled before its id is overwritten; otherwise it could no longer be
        // cancelled and would run beside the new one.
        cancelTimer(connectTimer_);
        connectTimer_ = netEngine_ ? netEngine_->addTimer(timeoutMs, 0, true) : 0;
    });
    if (!ran) {
        return -5;
    }
    LUMORA_INFO(fn, "%s", fn);
    return result;
}

// Shuts the link down on both channels, then cancels the timers and disconnects. The connection is
// not released here; stopTask and reconnectGameServer do that. The handler hears of it once, until
// disconnectReported_ is cleared again.
void CorvellImpl::doDisconnect() {
    constexpr const char* fn = "corvell::CorvellImpl::doDisconnect";
    if (!connection_) {
        LUMORA_WARN(fn, "empty connection_, ignore");
        return;
    }
    inputLinkUp_.store(false);
    if (dataChannel_) {
        dataChannel_->onDisconnected();
    }
    if (gameDataChannel_) {
        gameDataChannel_->onChannelDisconnected();
    }
    cancelTimer(selectTimer_);
    cancelTimer(connectTimer_);
    connection_->disconnect();
    connectionSwitch_ = {};
    if (!disconnectReported_) {
        // Set before the handler is called, so a disconnect triggered from within the callback is
        // not reported twice.
        disconnectReported_ = true;
        LUMORA_INFO(fn, "call onDisconnected, code: %s",
                    reconnecting_ ? "reconnected err" : " network disconnected");
        if (handler_) {
            handler_->onDisconnected(reconnecting_ ? -1020 : -1019, "Connect fail timeout!");
        }
    }
}

namespace {

// A measure in whole thousandths, so that values closer than 0.001 compare equal.
int64_t thousandths(float value) {
    // The rounded value is what counts: 0.0196 and 0.0204 both become 20, while 0.0204 and 0.0206
    // become 20 and 21.
    const double scaled = std::round(double(value) * 1000.0);
    // Converting a double beyond the range of int64_t is undefined, so huge and infinite values
    // are capped first. NaN would pass both checks, but absent() keeps such reports from getting
    // here.
    if (scaled > 1e15) {
        return int64_t(1e15);
    }
    if (scaled < -1e15) {
        return int64_t(-1e15);
    }
    return int64_t(scaled);
}

// NaN compares false with everything, which would break the ranking, so one NaN measure makes the
// whole report count as absent.
bool absent(const wirefly::PingTestReport& report) {
    return report.ip.empty() || std::isnan(report.rtt) || std::isnan(report.jitter) ||
           std::isnan(report.loss_rate) || std::isnan(report.out_of_order_rate);
}

}  // namespace

bool CorvellImpl::isBetterPingResult(const wirefly::PingTestReport& a, const wirefly::PingTestReport& b) {
    // Reports without a usable rtt rank last and equal; the others by loss, out-of-order rate and
    // jitter in thousandths, then by rtt.
    const bool aRanked = !absent(a) && a.rtt > 0;
    const bool bRanked = !absent(b) && b.rtt > 0;
    // Two unranked reports give false in both directions and so count as equal, as a sort's strict
    // ordering requires.
    if (!aRanked) {
        return false;
    }
    if (!bRanked) {
        return true;
    }
    // Comparing whole numbers keeps equality transitive. With a plain tolerance, a could equal b
    // and b equal c while a and c differ, and a sort could not rely on the order.
    const auto key = [](const wirefly::PingTestReport& r) {
        return std::make_tuple(thousandths(r.loss_rate), thousandths(r.out_of_order_rate),
                               thousandths(r.jitter));
    };
    const auto ka = key(a);
    const auto kb = key(b);
    if (ka != kb) {
        // The tuple compares from left to right: a loss of 10 beats a loss of 11 whatever the
        // jitter or rtt. Equal losses pass the choice on to the out-of-order rate, then to jitter.
        return ka < kb;
    }
    return a.rtt < b.rtt;
}

}  // namespace corvell
