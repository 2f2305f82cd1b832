// The connect request and the agent's replies, stop, disconnect and reconnect, with a scripted
// streaming engine.
#include <gtest/gtest.h>

#include "lumora_test_support.h"
#include "wirefly/proto/datachannel_payload.pb.h"

namespace lumora::test {
namespace {

using corvell::CorvellImpl;
using Event = CoreTestSupport::RecordingEventHandler::Event;

class ControlMessagesTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        makeCore();
    }

    msg::RtcConnectReq connectRequest(ScriptedConnection* connection, size_t index = 0) {
        msg::RtcConnectReq request;
        const auto packets = connection->packetsOf(CorvellImpl::kConnectReq);
        EXPECT_GT(packets.size(), index);
        if (packets.size() > index) {
            EXPECT_TRUE(packets[index]->getProto(request));
        }
        return request;
    }

    static std::string rawPacket(uint16_t cmd, const std::string& body) {
        return wirefly::Packet(cmd, msg::PacketHead(), body).serialize();
    }
};

TEST_F(ControlMessagesTest, TheConnectRequestCarriesTheSessionAndOnlyTheAcceptConnects) {
    ASSERT_EQ(start(), 1);
    ScriptedConnection* connection = rtc_->last();
    EXPECT_TRUE(connection->packets().empty()) << "nothing goes out before the link is up";

    connected(connection->id());
    EXPECT_EQ(log_->count("send rtc connect req."), 1u);
    ASSERT_EQ(connection->packetsOf(CorvellImpl::kConnectReq).size(), 1u);
    const msg::RtcConnectReq request = connectRequest(connection);
    EXPECT_EQ(request.version(), 1u);
    EXPECT_EQ(request.client_type(), 1u);
    common::GameSessionInfo expected = defaultItem().cur_session();
    expected.set_device_type(1);
    expected.set_dpi(kEffectiveDpi);
    EXPECT_EQ(request.game_session_info().SerializeAsString(), expected.SerializeAsString())
        << request.game_session_info().DebugString();
    EXPECT_FALSE(core_->isConnected()) << "connected only once the agent accepts";

    msg::RtcConnectRsp accept;
    accept.set_retcode(1);
    accept.mutable_config()->set_xinput_gamepad_enabled(1);
    accept.mutable_config()->set_hid_gamepad_enabled(0);
    control(connection->id(), CorvellImpl::kConnectRsp, accept);
    EXPECT_TRUE(core_->isConnected());
    EXPECT_TRUE(connection->hasPresenter());
    EXPECT_EQ(connection->starts(), 1);
    EXPECT_EQ(log_->count("Received connect response(retcode 1)"), 1u);
    EXPECT_EQ(log_->count("using WindowsPresenter2"), 1u) << "the proxy made the presenter for the window";
    EXPECT_EQ(log_->count("fail to create presenter"), 0u);
    EXPECT_EQ(core_->sessionConfigurationForTest().SerializeAsString(), accept.config().SerializeAsString());
    const auto devices = connection->packetsOf(CorvellImpl::kDeviceInfo);
    ASSERT_EQ(devices.size(), 1u);
    msg::SdkDeviceInfo device;
    ASSERT_TRUE(devices[0]->getProto(device));
    EXPECT_EQ(device.token(), "token-1");
    EXPECT_EQ(device.device_type(), 1u);
    EXPECT_EQ(device.device_dpi(), kEffectiveDpi);
    EXPECT_TRUE(handler_.events().empty());
}

TEST_F(ControlMessagesTest, EventsOfOtherConnectionsAreDropped) {
    ScriptedConnection* connection = startAccepted();
    const size_t sent = connection->packets().size();
    const int64_t old = connection->id() + 77;
    connected(old);
    EXPECT_EQ(log_->count("old connection task[connected], ignore it"), 1u);
    msg::RtcStopRsp stop;
    stop.set_event(-1008);
    control(old, CorvellImpl::kStopRsp, stop);
    EXPECT_EQ(log_->count("event[recv-tcp-data], ignore"), 1u);
    disconnected(old);
    EXPECT_EQ(log_->count("event[websocket disconnected], ignore"), 1u);
    streamCreated(old);
    EXPECT_EQ(log_->count("event[rtc stream created], ignore"), 1u);
    EXPECT_EQ(connection->packets().size(), sent);
    EXPECT_TRUE(handler_.events().empty());
    EXPECT_TRUE(core_->isConnected());
}

TEST_F(ControlMessagesTest, ARefusedConnectIsReportedOnceAndAsMinus1020WhileReconnecting) {
    ASSERT_EQ(start(), 1);
    ScriptedConnection* first = rtc_->last();
    connected(first->id());
    msg::RtcConnectRsp refuse;
    refuse.set_retcode(2);
    control(first->id(), CorvellImpl::kConnectRsp, refuse);
    ASSERT_EQ(handler_.events().size(), 1u);
    EXPECT_EQ(handler_.events()[0].name, "onConnectedFailed");
    EXPECT_EQ(handler_.events()[0].code, 2);
    EXPECT_EQ(handler_.events()[0].text, "Process rtc connect message error!");
    EXPECT_EQ(first->disconnects(), 1);
    EXPECT_FALSE(core_->isConnected());
    EXPECT_EQ(log_->count("Connect CA fail! retcode:2"), 1u);
    EXPECT_EQ(actionCount(corvell::kActionFailure, "disconnect with CA.(2)"), 1u);

    // Its disconnect, or a second refusal, reports nothing more.
    control(first->id(), CorvellImpl::kConnectRsp, refuse);
    disconnected(first->id());
    EXPECT_EQ(handler_.events().size(), 1u);

    ASSERT_EQ(core_->reconnectGameServer(5000), 1);
    EXPECT_TRUE(rtc_->isReleased(first->id()));
    ScriptedConnection* second = rtc_->last();
    ASSERT_NE(second, first);
    EXPECT_TRUE(second->configured());
    EXPECT_TRUE(core_->reconnectingForTest());
    connected(second->id());
    EXPECT_EQ(second->packetsOf(CorvellImpl::kConnectReq).size(), 1u);
    control(second->id(), CorvellImpl::kConnectRsp, refuse);
    ASSERT_EQ(handler_.events().size(), 2u);
    EXPECT_EQ(handler_.events()[1].name, "onConnectedFailed");
    EXPECT_EQ(handler_.events()[1].code, -1020);
    EXPECT_EQ(handler_.events()[1].text, "Process rtc connect message error!");
}

TEST_F(ControlMessagesTest, TheStreamReportsConnectedAndReconnected) {
    ScriptedConnection* first = startAccepted();
    streamCreated(first->id());
    ASSERT_EQ(core_->reconnectGameServer(5000), 1);
    ScriptedConnection* second = rtc_->last();
    connected(second->id());
    streamCreated(second->id());
    const std::vector<Event> events = handler_.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "onConnectSucc");
    EXPECT_EQ(events[0].code, -1007);
    EXPECT_EQ(events[0].text, "Connect CA successful!");
    EXPECT_EQ(events[1].code, -1023);
    EXPECT_FALSE(core_->reconnectingForTest());
}

TEST_F(ControlMessagesTest, StopSendsTheTokenAndASecondStopFindsNoConnection) {
    ScriptedConnection* connection = startAccepted();
    EXPECT_EQ(core_->stopGame(), 1);
    const auto stops = connection->packetsOf(CorvellImpl::kStopReq);
    ASSERT_EQ(stops.size(), 1u);
    msg::RtcStopReq request;
    ASSERT_TRUE(stops[0]->getProto(request));
    EXPECT_EQ(request.token(), "token-1");
    EXPECT_TRUE(rtc_->isReleased(connection->id()));
    EXPECT_FALSE(core_->isConnected());
    EXPECT_EQ(log_->count("call stopGame!"), 1u);
    EXPECT_EQ(actionCount(corvell::kActionMilestone, "stop game by user."), 1u);

    EXPECT_EQ(core_->stopGame(), -1024);
    EXPECT_EQ(connection->packetsOf(CorvellImpl::kStopReq).size(), 1u);
    EXPECT_EQ(log_->count("call stopGame!"), 1u);
}

TEST_F(ControlMessagesTest, AStopWithoutAConnectionStillEndsThePingTestAndTheTimers) {
    handler_.pingTestMode = 1;
    ASSERT_EQ(start(), 1);
    ASSERT_EQ(core_->serverPingTestStartsForTest().size(), 1u);
    EXPECT_EQ(core_->stopGame(), -1024);
    EXPECT_EQ(core_->serverPingTestForcedStopsForTest(), 1);

    // A reconnect whose connection could not be made leaves a connect timer; the stop cancels it.
    rtc_->refuse("127.0.0.1");
    EXPECT_EQ(core_->reconnectGameServer(5000), -1010);
    EXPECT_EQ(core_->stopGame(), -1024);
    clock_->advance(std::chrono::seconds(10));
    drain();
    EXPECT_EQ(log_->count("error status, bug"), 0u) << "the connect timer fired after the stop";
}

TEST_F(ControlMessagesTest, TheStopReplyPassesTheTextOfItsEventsOnly) {
    struct Case {
        int event;
        bool withText;
    } cases[] = {{-1008, true},  {-1022, true}, {-1017, true}, {-63002, true},
                 {-63005, true}, {-1, false},   {0, false},    {-1007, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        ScriptedConnection* connection = startAccepted();
        const size_t before = handler_.events().size();
        msg::RtcStopRsp stop;
        stop.set_event(c.event);
        stop.set_msg("the agent's words");
        control(connection->id(), CorvellImpl::kStopRsp, stop);
        const std::vector<Event> events = handler_.events();
        ASSERT_EQ(events.size(), before + 1);
        EXPECT_EQ(events.back().name, "onGameStop");
        EXPECT_EQ(events.back().code, c.event);
        EXPECT_EQ(events.back().text, c.withText ? "the agent's words" : "");
        EXPECT_EQ(connection->disconnects(), 1);
        EXPECT_EQ(actionCount(corvell::kActionMilestone, "stop game by CA. code:" + std::to_string(c.event)),
                  1u);
        EXPECT_EQ(log_->count("Receive rtc stop rsp from CA. event:" + std::to_string(c.event) +
                              "  msg:the agent's words"),
                  1u);
        // The link's end that follows reports nothing more.
        disconnected(connection->id());
        EXPECT_EQ(handler_.events().size(), before + 1);
    }
}

TEST_F(ControlMessagesTest, AStopReplyAfterAReportedLossGivesNoSecondEvent) {
    ScriptedConnection* connection = startAccepted();
    disconnected(connection->id());
    ASSERT_EQ(handler_.events().size(), 1u);
    EXPECT_EQ(handler_.events()[0].name, "onDisconnected");
    EXPECT_EQ(handler_.events()[0].code, -1019);
    EXPECT_EQ(handler_.events()[0].text, "Connect fail timeout!");
    EXPECT_EQ(actionCount(corvell::kActionFailure, "disconnect with CA"), 1u);
    EXPECT_EQ(log_->count("call onDisconnected, code:  network disconnected"), 1u);

    msg::RtcStopRsp stop;
    stop.set_event(-1008);
    control(connection->id(), CorvellImpl::kStopRsp, stop);
    EXPECT_EQ(log_->count("disconnected called, ignore rtc stop rsp"), 1u);
    EXPECT_EQ(handler_.events().size(), 1u);
}

TEST_F(ControlMessagesTest, ALossWhileReconnectingIsMinus1020AndAConnectTimeoutEndsTheAttempt) {
    ScriptedConnection* first = startAccepted();
    ASSERT_EQ(core_->reconnectGameServer(3000), 1);
    ScriptedConnection* second = rtc_->last();
    ASSERT_NE(second, first);
    clock_->advance(std::chrono::milliseconds(3000));
    ASSERT_TRUE(handler_.waitFor("onDisconnected", 1));
    const Event event = handler_.events().back();
    EXPECT_EQ(event.code, -1020);
    EXPECT_EQ(event.text, "Connect fail timeout!");
    EXPECT_EQ(second->disconnects(), 1);
    EXPECT_EQ(actionCount(corvell::kActionFailure, "connect failed timeout."), 1u);
    EXPECT_EQ(log_->count("call onDisconnected, code: reconnected err"), 1u);
}

TEST_F(ControlMessagesTest, TheAgentsNoticesAndStatistics) {
    ScriptedConnection* connection = startAccepted();
    const size_t sent = connection->packets().size();

    msg::RtcNotPlayingTips tips;
    tips.set_data("still there?");
    control(connection->id(), CorvellImpl::kNotPlayingTips, tips);
    controlBytes(connection->id(), rawPacket(CorvellImpl::kNotPlayingTips, std::string("\xff\xff", 2)));
    std::vector<Event> events = handler_.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "onGameInfo");
    EXPECT_EQ(events[0].code, -1021);
    EXPECT_EQ(events[0].text, "still there?");
    EXPECT_EQ(events[1].code, -1021);
    EXPECT_EQ(events[1].text, "") << "an unreadable notice comes with the empty text";
    EXPECT_EQ(log_->count("ParseFromString failed with CMD_ID=20014"), 1u);

    msg::RtcGameStasReport report;
    report.set_bitrate(8000);
    report.set_fps(60);
    report.set_frame_count(1234);
    control(connection->id(), CorvellImpl::kGameStatsReport, report);
    EXPECT_EQ(core_->gameStatisticsForTest(), (std::vector<uint32_t>{8000, 60, 1234}));
    controlBytes(connection->id(), rawPacket(CorvellImpl::kGameStatsReport, std::string("\xff\xff", 2)));
    EXPECT_EQ(log_->count("fail to parse game stat report"), 1u);
    EXPECT_EQ(core_->gameStatisticsForTest(), (std::vector<uint32_t>{8000, 60, 1234}))
        << "the old values stay";

    msg::RtcStopReq unknown;
    unknown.set_token("x");
    control(connection->id(), 20003, unknown);
    EXPECT_EQ(log_->count("Receive unknown cmd id(20003) from client!"), 1u);
    EXPECT_EQ(handler_.events().size(), 2u);
    EXPECT_TRUE(core_->isConnected());
    EXPECT_EQ(core_->gameStatisticsForTest(), (std::vector<uint32_t>{8000, 60, 1234}));
    EXPECT_EQ(connection->packets().size(), sent);

    controlBytes(connection->id(), "not a packet");
    EXPECT_EQ(log_->count("Receive data(len=12) from client, but parse packet fail!"), 1u);
    events = handler_.events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2].name, "onGameInfo");
    EXPECT_EQ(events[2].code, -1012);
    EXPECT_EQ(events[2].text, "Receive error message from CA!");
    EXPECT_TRUE(core_->isConnected());
}

TEST_F(ControlMessagesTest, GameDataFromTheAgentReachesTheClient) {
    ScriptedConnection* connection = startAccepted();
    common::SdkGameDataMessage message;
    message.set_name("SDK");
    message.set_data(std::string("payload\0bytes", 13));
    control(connection->id(), CorvellImpl::kGameDataWhole, message);
    const auto data = handler_.gameData();
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data[0].name, "SDK");
    EXPECT_EQ(data[0].data, std::string("payload\0bytes", 13));
}

TEST_F(ControlMessagesTest, ReconnectTriesEveryCandidateAndKeepsTheFurtherOnesAside) {
    EXPECT_EQ(core_->reconnectGameServer(0), -1013);
    EXPECT_EQ(core_->reconnectGameServer(5000), -1013) << "no candidates before a start";
    EXPECT_TRUE(rtc_->connections().empty());

    msg::DispatchItemRsp item = defaultItem();
    item.mutable_cur_session()->add_additional_game_svr_addrs("127.0.0.2:9001");
    item.mutable_cur_session()->add_additional_game_svr_addrs("127.0.0.3:9002");
    ScriptedConnection* played = startAccepted(item);
    ASSERT_EQ(core_->reconnectGameServer(5000), 1);
    EXPECT_TRUE(rtc_->isReleased(played->id()));
    EXPECT_FALSE(core_->isConnected());
    const auto all = rtc_->connections();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[1]->host(), "127.0.0.1");
    EXPECT_EQ(all[2]->host(), "127.0.0.2");
    EXPECT_EQ(all[3]->host(), "127.0.0.3");
    for (size_t i = 1; i < 4; ++i) {
        EXPECT_TRUE(all[i]->configured());
        EXPECT_EQ(all[i]->settings().udpPort, 4000);
    }
    EXPECT_EQ(core_->extraConnectionIdsForTest(), (std::vector<int64_t>{all[2]->id(), all[3]->id()}));

    // The first candidate coming up takes the play and releases the others.
    connected(all[1]->id());
    EXPECT_EQ(all[1]->packetsOf(CorvellImpl::kConnectReq).size(), 1u);
    EXPECT_TRUE(rtc_->isReleased(all[2]->id()));
    EXPECT_TRUE(rtc_->isReleased(all[3]->id()));
    EXPECT_TRUE(core_->extraConnectionIdsForTest().empty());
}

TEST_F(ControlMessagesTest, FurtherConnectionsAreReleasedAtOnceWhenTheFirstCandidateFails) {
    msg::DispatchItemRsp item = defaultItem();
    item.mutable_cur_session()->add_additional_game_svr_addrs("127.0.0.2:9001");
    item.mutable_cur_session()->add_additional_game_svr_addrs("127.0.0.3:9002");
    ASSERT_EQ(start(item), 1);
    rtc_->refuse("127.0.0.1");
    EXPECT_EQ(core_->reconnectGameServer(5000), -1010);
    const auto all = rtc_->connections();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_TRUE(rtc_->isReleased(all[1]->id()));
    EXPECT_TRUE(rtc_->isReleased(all[2]->id()));
    EXPECT_TRUE(core_->extraConnectionIdsForTest().empty());
    EXPECT_FALSE(all[1]->configured()) << "released without being set up";
}

}  // namespace
}  // namespace lumora::test
