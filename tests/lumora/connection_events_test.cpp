// The streaming engine's and the presenter's events as the core handles them: the stale-event
// rule, the candidate race, the address, codec and presenter tasks, the connect timeout, and the
// stalled-stream watch, with a scripted streaming engine on the manual clock.
#include <gtest/gtest.h>

#include <cstdio>

#include "lumora_test_support.h"
#include "wirefly/proto/wifi.pb.h"

namespace lumora::test {
namespace {

using namespace std::chrono_literals;
using corvell::CorvellImpl;
using Event = CoreTestSupport::RecordingEventHandler::Event;

std::string hex(int64_t id) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(id));
    return text;
}

class ConnectionEventsTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        makeCore(withDeviceQueries(factories()));
    }

    corvell::CoreFactories withDeviceQueries(corvell::CoreFactories made) {
        made.queryNetworkType = [](const std::string& ipv4) {
            return ipv4 == "192.168.1.20" ? std::string("wifi") : std::string();
        };
        made.queryWifiInfo = [](msg::SdkWifiInfo* report, const std::string& ipv4) {
            if (ipv4 != "192.168.1.20") {
                return false;
            }
            report->mutable_wifi_info()->set_ssid(std::string("home\0net", 8));
            return true;
        };
        made.defaultPlaybackDeviceName = [] { return std::string("Test Speakers"); };
        return made;
    }

    // The records of the log with exactly this message, and their types.
    std::vector<int> typesOf(const std::string& message) const {
        std::vector<int> types;
        for (const LogCapture::Line& line : log_->lines()) {
            const size_t at = line.text.find("] ");
            if (line.text.size() >= message.size() &&
                line.text.compare(line.text.size() - message.size(), message.size(), message) == 0 &&
                at != std::string::npos) {
                types.push_back(line.type);
            }
        }
        return types;
    }

    void address(int64_t connId, const std::string& localInterface, const std::string& local,
                 uint16_t localPort, const std::string& server, uint16_t serverPort) {
        core_->onRtcConnectionAddressChanged(connId, localInterface, local, localPort, "203.0.113.9", server,
                                             serverPort);
        drain();
    }

    // Moves the clock; what fell due, and what it posted, has run when this returns.
    void advance(std::chrono::nanoseconds by) {
        clock_->advance(by);
        drain();
        drain();
    }

    template <class T>
    std::vector<T> sent(ScriptedConnection* connection, uint16_t cmd) {
        std::vector<T> messages;
        for (const wirefly::PacketPtr& packet : connection->packetsOf(cmd)) {
            T message;
            EXPECT_TRUE(packet->getProto(message));
            messages.push_back(message);
        }
        return messages;
    }
};

TEST_F(ConnectionEventsTest, EveryEventOfAConnectionThatIsNotCurrentIsDroppedWithItsText) {
    ScriptedConnection* connection = startAccepted();
    streamCreated(connection->id());
    const std::vector<Event> before = handler_.events();
    const size_t sentBefore = connection->packets().size();
    const int64_t old = connection->id() + 77;
    const std::string id = hex(old);
    const std::string packet = packetBytes(CorvellImpl::kNotPlayingTips, msg::RtcNotPlayingTips());
    const uint8_t bytes[3] = {1, 2, 3};
    struct Case {
        const char* name;
        std::function<void()> event;
        std::string text;
        int type;
    } cases[] = {
        {"first frame", [&] { core_->onFirstVideoFrameRendered(old); },
         "expired FirstVideoFrame event,conn_id:" + id + ", ignore", corvell::kLogWarning},
        {"presenter init failed", [&] { core_->onPresenterInitFailed(old, -1026, "no driver"); },
         "expired onPresenterInitFailed event,conn_id:" + id + ", ignore", corvell::kLogWarning},
        {"rendering queue delay", [&] { core_->onVideoRenderingQueueDelay(old, 1, 2, 3); },
         "expired onVideoRenderingQueueDelay event,conn_id:" + id + ", ignore", corvell::kLogWarning},
        {"render queue skipped", [&] { core_->onRenderQueueSkipped(old); },
         "expired onRenderQueueSkipped event,conn_id:" + id + ", ignore", corvell::kLogWarning},
        {"rtc data", [&] { core_->onRtcData(old, bytes, sizeof bytes); },
         "old connection[" + id + "] event[recv-rtc-data], ignore", corvell::kLogInfo},
        {"control data",
         [&] { core_->onTcpData(old, reinterpret_cast<const uint8_t*>(packet.data()), packet.size()); },
         "old connection[" + id + "] event[recv-tcp-data], ignore", corvell::kLogInfo},
        {"address changed",
         [&] {
             core_->onRtcConnectionAddressChanged(old, "192.168.1.20", "192.168.1.20", 5000, "x", "10.0.0.1",
                                                  1);
         },
         "old connection[" + id + "] event[rtc connection-address-changed], ignore", corvell::kLogInfo},
        {"decoder codec", [&] { core_->onVideoDecoderCodecUpdate(old, rivulet::VideoCodec::H264); },
         "old connection[" + id + "] event[rtc onVideoDecoderCodecUpdate], ignore", corvell::kLogInfo},
        {"stream created", [&] { core_->onRtcStreamCreated(old); },
         "old connection[" + id + "] event[rtc stream created], ignore", corvell::kLogInfo},
        {"disconnected", [&] { core_->onDisconnected(old); },
         "old connection[" + id + "] event[websocket disconnected], ignore", corvell::kLogInfo},
        {"connected", [&] { core_->onConnected(old); }, "old connection task[connected], ignore it",
         corvell::kLogInfo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log_->clear();
        c.event();
        drain();
        EXPECT_EQ(typesOf(c.text), std::vector<int>{c.type});
    }
    EXPECT_EQ(handler_.events().size(), before.size()) << "no handler call";
    EXPECT_EQ(connection->packets().size(), sentBefore) << "nothing sent";
    EXPECT_EQ(core_->videoCodecForTest(), 2) << "the codec stays";
    EXPECT_EQ(connection->disconnects(), 0);
    EXPECT_TRUE(core_->isConnected());
}

TEST_F(ConnectionEventsTest, TheCurrentConnectionsPresenterEventsReachTheClient) {
    ScriptedConnection* connection = startAccepted();
    streamCreated(connection->id());
    const int64_t id = connection->id();

    core_->onFirstVideoFrameRendered(id);
    drain();
    EXPECT_EQ(handler_.count("onFirstFrame"), 1u);
    EXPECT_EQ(actionCount(corvell::kActionMilestone, "first video frame rendered."), 1u);
    EXPECT_EQ(log_->count("onFirstVideoFrameRendered. has_received_first_frame_:0"), 1u);
    // The gamepads start with the accepted play's switches.
    EXPECT_EQ(log_->count("GamepadManagerWin start, enable_xbox[1] enable_ps[0]"), 1u);
    EXPECT_TRUE(connection->packetsOf(CorvellImpl::kSetBitrate).empty()) << "no bitrate chosen";
    ASSERT_EQ(sent<msg::RtcSetFps>(connection, CorvellImpl::kSetFps).size(), 1u);
    EXPECT_EQ(sent<msg::RtcSetFps>(connection, CorvellImpl::kSetFps)[0].fps(), 60u);
    ASSERT_EQ(sent<msg::RtcSetQosPolicy>(connection, CorvellImpl::kSetQosPolicy).size(), 1u);
    const auto devices = sent<msg::SdkDeviceInfo>(connection, CorvellImpl::kDeviceInfo);
    ASSERT_EQ(devices.size(), 2u) << "after the accept, and after the first frame";
    // The proxy's presenter has no renderer on this machine's scripted play.
    EXPECT_EQ(devices[1].device_presenter(), "no device");
    EXPECT_EQ(devices[1].device_soundcard(), "Test Speakers");

    // A second first frame sends the choices again but is not a new first frame for the client.
    core_->onFirstVideoFrameRendered(id);
    drain();
    EXPECT_EQ(handler_.count("onFirstFrame"), 1u);
    EXPECT_EQ(connection->packetsOf(CorvellImpl::kSetFps).size(), 2u);
    EXPECT_EQ(log_->count("onFirstVideoFrameRendered. has_received_first_frame_:1"), 1u);
    EXPECT_EQ(log_->count("GamepadManagerWin start,"), 1u);

    core_->onPresenterInitFailed(id, -1026, "no driver");
    core_->onPresenterInitFailed(id, -1027, "not supported");
    drain();
    // The started gamepad manager reports on its own thread, so events are read by name.
    std::vector<Event> infos;
    for (const Event& event : handler_.events()) {
        if (event.name == "onGameInfo") {
            infos.push_back(event);
        }
    }
    ASSERT_EQ(infos.size(), 1u) << "once per connection attempt";
    EXPECT_EQ(infos[0].code, -1026);
    EXPECT_EQ(infos[0].text, "no driver");
    EXPECT_EQ(log_->count("onVideoPresenterInitFailed. err: -1027, reason:not supported"), 1u);

    core_->onRenderQueueSkipped(id);
    drain();
    EXPECT_EQ(handler_.count("onRenderQueueSkipped"), 1u);
    EXPECT_EQ(log_->count("onRenderQueueSkipped triggered"), 1u);

    core_->onVideoRenderingQueueDelay(id, 1, 2, 3);
    drain();
    EXPECT_EQ(log_->count("failed to feedback rendering queue delay"), 0u);

    // The dumped frame comes at once, on the caller's thread.
    core_->onVideoFrameDumped(42, {1, 2, 3});
    ASSERT_EQ(handler_.frameDumps().size(), 1u);
    EXPECT_EQ(handler_.frameDumps()[0].id, 42);
    EXPECT_EQ(handler_.frameDumps()[0].image, (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(ConnectionEventsTest, TheAddressTaskReportsTheLinkAndSendsWhatChanged) {
    ScriptedConnection* connection = startAccepted();
    const size_t devicesBefore = connection->packetsOf(CorvellImpl::kDeviceInfo).size();
    address(connection->id(), "192.168.1.20", "192.168.1.20", 50123, "127.0.0.1", 9000);
    ASSERT_EQ(handler_.connectionInfos().size(), 1u);
    const corvell::ConnectionInfo info = handler_.connectionInfos()[0];
    EXPECT_EQ(info.reserved, 0);
    EXPECT_STREQ(info.localAddress, "192.168.1.20");
    EXPECT_EQ(info.localPort, 50123);
    EXPECT_STREQ(info.serverAddress, "127.0.0.1");
    EXPECT_EQ(info.serverPort, 9000);
    EXPECT_EQ(
        log_->count("connection active [192.168.1.20:192.168.1.20:50123] <-> [203.0.113.9:127.0.0.1:9000]"),
        1u);
    EXPECT_EQ(log_->count("network type: wifi"), 1u);
    const auto wifi = sent<msg::SdkWifiInfo>(connection, CorvellImpl::kWifiInfo);
    ASSERT_EQ(wifi.size(), 1u);
    EXPECT_EQ(wifi[0].token(), "token-1");
    EXPECT_EQ(wifi[0].wifi_info().ssid(), std::string("home\0net", 8));
    auto devices = sent<msg::SdkDeviceInfo>(connection, CorvellImpl::kDeviceInfo);
    ASSERT_EQ(devices.size(), devicesBefore + 1);
    EXPECT_EQ(devices.back().network_type(), "wifi");
    EXPECT_EQ(devices.back().server_ip(), "127.0.0.1");

    // The same link again: the Wi-Fi report goes again, the device record only on a change.
    address(connection->id(), "192.168.1.20", "192.168.1.20", 50123, "127.0.0.1", 9000);
    EXPECT_EQ(connection->packetsOf(CorvellImpl::kWifiInfo).size(), 2u);
    EXPECT_EQ(connection->packetsOf(CorvellImpl::kDeviceInfo).size(), devicesBefore + 1);
    address(connection->id(), "10.1.1.1", "10.1.1.1", 50124, "127.0.0.1", 9000);
    EXPECT_EQ(log_->count("network type: Unknown Network Type"), 1u);
    EXPECT_EQ(connection->packetsOf(CorvellImpl::kWifiInfo).size(), 2u) << "not a Wi-Fi link";
    devices = sent<msg::SdkDeviceInfo>(connection, CorvellImpl::kDeviceInfo);
    ASSERT_EQ(devices.size(), devicesBefore + 2);
    EXPECT_EQ(devices.back().network_type(), "");

    // Addresses longer than the record's texts are cut to 255 characters.
    address(connection->id(), "x", std::string(300, 'l'), 1, std::string(300, 's'), 2);
    const corvell::ConnectionInfo cut = handler_.connectionInfos().back();
    EXPECT_EQ(std::string(cut.localAddress), std::string(255, 'l'));
    EXPECT_EQ(std::string(cut.serverAddress), std::string(255, 's'));
}

TEST_F(ConnectionEventsTest, TheCodecTaskKeepsTheEnginesCodec) {
    ScriptedConnection* connection = startAccepted();
    core_->onVideoDecoderCodecUpdate(connection->id(), rivulet::VideoCodec::H264);
    drain();
    EXPECT_EQ(core_->videoCodecForTest(), 1);
    core_->onVideoDecoderCodecUpdate(connection->id(), rivulet::VideoCodec::H265);
    drain();
    EXPECT_EQ(core_->videoCodecForTest(), 2);
    core_->onVideoDecoderCodecUpdate(connection->id(), rivulet::VideoCodec::Unknown);
    drain();
    EXPECT_EQ(core_->videoCodecForTest(), 1);
}

TEST_F(ConnectionEventsTest, TheConnectTimeoutEndsAnAttemptOnceAndOnlyWhenItPasses) {
    ASSERT_EQ(start(), 1);
    ScriptedConnection* connection = rtc_->last();
    advance(19999ms);
    EXPECT_EQ(handler_.count("onDisconnected"), 0u);
    advance(1ms);
    ASSERT_EQ(handler_.count("onDisconnected"), 1u);
    EXPECT_EQ(handler_.events().back().code, -1019);
    EXPECT_EQ(handler_.events().back().text, "Connect fail timeout!");
    EXPECT_EQ(actionCount(corvell::kActionFailure, "connect failed timeout."), 1u);
    EXPECT_EQ(connection->disconnects(), 1);
    // The engine's own report of that disconnect adds nothing.
    disconnected(connection->id());
    EXPECT_EQ(handler_.count("onDisconnected"), 1u);
    EXPECT_EQ(actionCount(corvell::kActionFailure, "disconnect with CA"), 1u);
    advance(60s);
    EXPECT_EQ(handler_.count("onDisconnected"), 1u);
}

class CandidateRaceTest : public ConnectionEventsTest {
protected:
    // A play on the agent, then a reconnect that races the agent and a further candidate.
    void reconnect() {
        msg::DispatchItemRsp item = defaultItem();
        item.mutable_cur_session()->add_additional_game_svr_addrs("127.0.0.2:9001");
        startAccepted(item);
        ASSERT_EQ(core_->reconnectGameServer(5000), 1);
        const auto all = rtc_->connections();
        ASSERT_EQ(all.size(), 3u);
        first_ = all[1];
        further_ = all[2];
        ASSERT_EQ(first_->host(), "127.0.0.1");
        ASSERT_EQ(further_->host(), "127.0.0.2");
        log_->clear();
    }

    ScriptedConnection* first_ = nullptr;
    ScriptedConnection* further_ = nullptr;
};

TEST_F(CandidateRaceTest, TheFirstCandidateUpWithinTheWindowKeepsThePlay) {
    reconnect();
    connected(further_->id());
    EXPECT_TRUE(further_->packets().empty()) << "a further candidate waits for the window";
    advance(10ms);
    connected(first_->id());
    EXPECT_EQ(first_->packetsOf(CorvellImpl::kConnectReq).size(), 1u);
    EXPECT_TRUE(further_->packetsOf(CorvellImpl::kConnectReq).empty());
    EXPECT_TRUE(rtc_->isReleased(further_->id()));
    EXPECT_FALSE(rtc_->isReleased(first_->id()));
    EXPECT_EQ(log_->count("release pending connnection, id: [" + hex(further_->id()) + "]"), 1u);
    EXPECT_TRUE(core_->extraConnectionIdsForTest().empty());
    advance(100ms);
    EXPECT_EQ(log_->count("try to select best connection"), 0u) << "the selection timer was cancelled";
}

TEST_F(CandidateRaceTest, AFirstCandidateNotUpWithinTheWindowLosesToTheFurtherOne) {
    reconnect();
    connected(further_->id());
    advance(29ms);
    EXPECT_EQ(log_->count("try to select best connection"), 0u);
    advance(1ms);
    EXPECT_EQ(log_->count("try to select best connection"), 1u);
    EXPECT_EQ(log_->count("choose [" + hex(further_->id()) + "] as main connection"), 1u);
    EXPECT_EQ(further_->packetsOf(CorvellImpl::kConnectReq).size(), 1u);
    EXPECT_TRUE(rtc_->isReleased(first_->id()));
    EXPECT_FALSE(rtc_->isReleased(further_->id()));
    EXPECT_TRUE(core_->extraConnectionIdsForTest().empty());

    // The first candidate coming up late is no one's connection any more.
    connected(first_->id());
    EXPECT_EQ(log_->count("old connection task[connected], ignore it"), 1u);
    EXPECT_TRUE(first_->packetsOf(CorvellImpl::kConnectReq).empty());

    // The winner's accept and stream make the play reconnected.
    msg::RtcConnectRsp accept;
    accept.set_retcode(1);
    control(further_->id(), CorvellImpl::kConnectRsp, accept);
    streamCreated(further_->id());
    EXPECT_EQ(handler_.events().back().name, "onConnectSucc");
    EXPECT_EQ(handler_.events().back().code, -1023);
}

// At time 0 a connect time is not a time: the selection finds no connected candidate.
class CandidateRaceAtZeroTest : public CandidateRaceTest {
protected:
    CandidateRaceAtZeroTest() { clock_ = std::make_shared<common::ManualClock>(std::chrono::nanoseconds(0)); }
};

TEST_F(CandidateRaceAtZeroTest, TheSelectionTimerWithNoConnectedCandidateOnlyLogs) {
    reconnect();
    connected(further_->id());
    const auto released = rtc_->released();
    advance(30ms);
    EXPECT_EQ(log_->count("try to select best connection"), 1u);
    EXPECT_EQ(typesOf("bug(reconnect game server)"), std::vector<int>{corvell::kLogWarning});
    EXPECT_EQ(rtc_->released(), released) << "nothing released";
    EXPECT_TRUE(first_->packets().empty());
    EXPECT_TRUE(further_->packets().empty());
    EXPECT_EQ(core_->extraConnectionIdsForTest(), std::vector<int64_t>{further_->id()});
    EXPECT_EQ(log_->count("choose ["), 0u);
    // The first candidate still takes the play when it comes up.
    connected(first_->id());
    EXPECT_EQ(first_->packetsOf(CorvellImpl::kConnectReq).size(), 1u);
}

class StalledStreamWatchTest : public ConnectionEventsTest {
protected:
    // A play with its stream up, the watch armed by a lost interface, the values of the statistics
    // answers scripted; the first one answers the request made at arming.
    ScriptedConnection* arm(std::vector<uint64_t> videoBytes) {
        ScriptedConnection* connection = startAccepted();
        streamCreated(connection->id());
        rtc_->scriptStatistics(std::move(videoBytes));
        core_->onNetworkInterfaceStatusChanged(true, true);
        drain();
        drain();
        EXPECT_EQ(log_->count("Is access to internet:yes, some interface disconnected:yes"), 1u);
        EXPECT_NE(core_->statsTimerForTest(), 0u);
        EXPECT_EQ(connection->statisticsRequests(), 1);
        return connection;
    }
    // One tick of the statistics timer and its answer.
    void tick() { advance(1000ms); }
};

TEST_F(StalledStreamWatchTest, TicksCountUpWhileTheStreamStandsAndDownWhileItMoves) {
    struct Step {
        uint64_t videoBytes;
        bool armed;
        int32_t score;
        bool ended;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;  // the first answers the arming request
    } cases[] = {
        {"two unchanged ticks end the play",
         {{100, true, 0, false}, {100, true, 1, false}, {100, false, 0, true}}},
        {"three changed ticks disarm the watch",
         {{100, true, 0, false},
          {200, true, -1, false},
          {300, true, -2, false},
          {400, false, -3, false},
          {400, false, -3, false},
          {400, false, -3, false}}},
        {"a mixed sequence counts up and down",
         {{100, true, 0, false},
          {100, true, 1, false},
          {200, true, 0, false},
          {300, true, -1, false},
          {100, true, 0, false},
          {100, true, 1, false},
          {100, false, 0, true}}},
        {"no video yet: the watch waits for a first value",
         {{0, true, 0, false}, {0, true, 0, false}, {50, true, 0, false}, {50, true, 1, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core_.reset();
        rtc_ = std::make_unique<ScriptedRtcEngine>();
        log_.reset();
        common::SlsLogger::resetForTest();
        log_ = std::make_unique<LogCapture>();
        makeCore(withDeviceQueries(factories()));
        const size_t lostBefore = handler_.count("onDisconnected");
        std::vector<uint64_t> values;
        for (const Step& step : c.steps) {
            values.push_back(step.videoBytes);
        }
        ScriptedConnection* connection = arm(values);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            if (i > 0) {
                tick();
            }
            const Step& step = c.steps[i];
            const CorvellImpl::ConnectionSwitchState state = core_->connectionSwitchForTest();
            EXPECT_EQ(state.armed, step.armed);
            if (state.armed) {
                EXPECT_EQ(state.score, step.score);
            }
            EXPECT_EQ(handler_.count("onDisconnected") - lostBefore, step.ended ? 1u : 0u);
        }
        const bool ended = c.steps.back().ended;
        EXPECT_EQ(connection->disconnects(), ended ? 1 : 0);
        EXPECT_EQ(log_->count("onInternetDisconnected!"), ended ? 1u : 0u);
        EXPECT_EQ(actionCount(corvell::kActionFailure, "network disconnected!"), ended ? 1u : 0u);
        EXPECT_EQ(actionCount(corvell::kActionFailure, "disconnect with CA.(Internet)"), ended ? 1u : 0u);
        if (ended) {
            EXPECT_EQ(handler_.events().back().code, -1019);
            EXPECT_EQ(handler_.events().back().text, "Connect fail timeout!");
        }
    }
}

TEST_F(StalledStreamWatchTest, StatisticsWithoutAnArmedWatchChangeNothing) {
    ScriptedConnection* connection = startAccepted();
    rivulet::ConnectionStatistics statistics;
    statistics.videoBytes = 100;
    for (int i = 0; i < 5; ++i) {
        core_->onConnectionStats(connection->id(), statistics);
    }
    drain();
    EXPECT_FALSE(core_->connectionSwitchForTest().armed);
    EXPECT_EQ(handler_.count("onDisconnected"), 0u);
    EXPECT_EQ(core_->statsTimerForTest(), 0u);
}

TEST_F(StalledStreamWatchTest, LosingTheInternetEndsThePlayAtOnce) {
    struct Case {
        bool someInterfaceDisconnected;
        bool internetReachable;
        bool ends;
        bool arms;
    } cases[] = {{false, false, true, false},
                 {true, false, true, false},
                 {true, true, false, true},
                 {false, true, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.someInterfaceDisconnected) + std::to_string(c.internetReachable));
        core_.reset();
        rtc_ = std::make_unique<ScriptedRtcEngine>();
        log_.reset();
        common::SlsLogger::resetForTest();
        log_ = std::make_unique<LogCapture>();
        makeCore(withDeviceQueries(factories()));
        const size_t lostBefore = handler_.count("onDisconnected");
        ScriptedConnection* connection = startAccepted();
        streamCreated(connection->id());
        core_->onNetworkInterfaceStatusChanged(c.someInterfaceDisconnected, c.internetReachable);
        drain();
        EXPECT_EQ(
            log_->count(std::string("Is access to internet:") + (c.internetReachable ? "yes" : "no") +
                        ", some interface disconnected:" + (c.someInterfaceDisconnected ? "yes" : "no")),
            1u);
        EXPECT_EQ(handler_.count("onDisconnected") - lostBefore, c.ends ? 1u : 0u);
        EXPECT_EQ(connection->disconnects(), c.ends ? 1 : 0);
        EXPECT_EQ(actionCount(corvell::kActionFailure, "disconnect with CA.(Internet)"), c.ends ? 1u : 0u);
        EXPECT_EQ(core_->connectionSwitchForTest().armed, c.arms);
        EXPECT_EQ(connection->statisticsRequests(), c.arms ? 1 : 0);
    }
}

}  // namespace
}  // namespace lumora::test
