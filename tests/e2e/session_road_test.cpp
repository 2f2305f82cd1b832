// The road of a play through corvell's static functions, against the in-process node.
#include <gtest/gtest.h>

#include "display/monitors.h"
#include "e2e_fixture.h"
#include "threads.h"
#include "wirefly/proto/control.pb.h"
#include "wirefly/proto/report.pb.h"

namespace e2e {
namespace {

using Event = CoreTestSupport::RecordingEventHandler::Event;

TEST_F(SessionRoadTest, ACoreComesAndGoesWithItsThreadsAndItsLinesReachTheClient) {
    // With a start position of 0, rfind can match only at the very beginning, which makes this a
    // prefix check.
    EXPECT_EQ(std::string(corvell::ICorvell::getSdkVersion()).rfind("corvell:\t", 0), 0u);
    EXPECT_EQ(corvell::ICorvell::createCorvell(nullptr, corvell::ICorvell::Configuration{}), nullptr);
    EXPECT_EQ(logger_.count("handler is nullptr!"), 1u);

    // The baseline is taken before the core exists; the same number must come back after the
    // release, which shows that no thread of the core is left running.
    const size_t before = CoreTestSupport::threadCount();
    ASSERT_TRUE(createCore());
    EXPECT_GT(CoreTestSupport::threadCount(), before);
    EXPECT_EQ(logger_.count("[corvell::CorvellImpl::CorvellImpl] corvell new!"), 1u);
    EXPECT_EQ(logger_.count("[corvell::CorvellImpl::init] quit corvell::CorvellImpl::init"), 1u);
    releaseCore();
    EXPECT_EQ(logger_.count("[corvell::CorvellMetaImpl::releaseCorvell] release CorvellImpl."), 1u);
    EXPECT_TRUE(CoreTestSupport::waitForThreadCount(before));

    // Without this the release line of the first core would still be counted, and the check for
    // exactly one below would see two.
    logger_.clear();
    corvell::ICorvell::releaseCorvell(nullptr);
    EXPECT_EQ(logger_.count("release CorvellImpl."), 1u);
    // Releasing null still logs the release line, but no core is torn down, so the unInit line
    // must stay absent.
    EXPECT_EQ(logger_.count("quit corvell::CorvellImpl::unInit"), 0u);
}

TEST_F(SessionRoadTest, TheNodeAcceptsThePlayWithTheDispatchedSession) {
    display::MonitorInfo monitor;
    monitor.adapterName = monitor.monitorName = "E2E";
    monitor.rect = {0, 0, 1920, 1080};
    // The two values differ so that a mix-up shows: 144 is expected as the session's dpi and as
    // device_dpi, 92 as device_ppi.
    monitor.effectiveDpi = 144;
    monitor.rawDpi = 92;
    monitor.primary = true;
    // Set before the play starts, because the connect request carries the monitor's dpi. The
    // override outlives the test object, so it is taken back below once the core is connected.
    display::setMonitorsForTest(std::vector<display::MonitorInfo>{monitor});
    ASSERT_TRUE(createCore());
    EXPECT_EQ(startGame(), 1);
    ASSERT_TRUE(waitUntil([&] { return core_->isConnected(); }));
    display::setMonitorsForTest(std::nullopt);

    // The node files a message after it answered it.
    ASSERT_TRUE(waitForControl(20001, 1));
    const auto requests = controlMessages<msg::RtcConnectReq>(20001);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].version(), 1u);
    EXPECT_EQ(requests[0].client_type(), 1u);
    // The expected session is the dispatched one plus just these two fields. Comparing the
    // serialized bytes also catches a field that was lost or added on the way, which single
    // getters would miss.
    common::GameSessionInfo expected = dispatchItem().cur_session();
    expected.set_device_type(1);
    expected.set_dpi(144);
    EXPECT_EQ(requests[0].game_session_info().SerializeAsString(), expected.SerializeAsString())
        << requests[0].game_session_info().DebugString();

    // After the accept the core sends its device record and starts the media.
    ASSERT_TRUE(waitForControl(20017, 1));
    const auto devices = controlMessages<msg::SdkDeviceInfo>(20017);
    EXPECT_EQ(devices[0].token(), kToken);
    EXPECT_EQ(devices[0].device_dpi(), 144u);
    EXPECT_EQ(devices[0].device_ppi(), 92u);
    ASSERT_TRUE(handler_.waitFor("onConnectSucc", 1));
    EXPECT_EQ(handler_.events()[0].code, -1007);
    // Counted again after the device record and the success callback, so a connect request
    // repeated in the meantime would be noticed.
    EXPECT_EQ(controlMessages<msg::RtcConnectReq>(20001).size(), 1u);
}

TEST_F(SessionRoadTest, ARefusedPlayIsReportedOnceAndAsMinus1020WhileReconnecting) {
    // The refusal stays set for both attempts: the first reports the node's own 2, the reconnect
    // reports -1020 for the same answer.
    node_->setAcceptRetcode(2);
    ASSERT_TRUE(createCore());
    EXPECT_EQ(startGame(), 1);
    ASSERT_TRUE(handler_.waitFor("onConnectedFailed", 1));
    EXPECT_EQ(handler_.events()[0].code, 2);
    EXPECT_EQ(handler_.events()[0].text, "Process rtc connect message error!");
    EXPECT_FALSE(core_->isConnected());

    // The 1 says only that the attempt was started; its refusal arrives later through the handler.
    EXPECT_EQ(core_->reconnectGameServer(5000), 1);
    ASSERT_TRUE(handler_.waitFor("onConnectedFailed", 2));
    const std::vector<Event> events = handler_.events();
    // All events are counted, not just the failures, so an additional report of any other kind
    // would fail here.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].code, -1020);
    EXPECT_EQ(events[1].text, "Process rtc connect message error!");
    EXPECT_FALSE(core_->isConnected());
    ASSERT_TRUE(waitForControl(20001, 2));
    EXPECT_EQ(controlMessages<msg::RtcConnectReq>(20001).size(), 2u);
}

TEST_F(SessionRoadTest, StopSendsTheTokenAndASecondStopFindsNoConnection) {
    ASSERT_TRUE(createCore());
    startAccepted();
    EXPECT_EQ(core_->stopGame(), 1);
    EXPECT_FALSE(core_->isConnected());
    ASSERT_TRUE(waitForControl(20004, 1));
    const auto stops = controlMessages<msg::RtcStopReq>(20004);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].token(), kToken);
    // The first stop has already dropped the connection, so this one returns -1024 instead of
    // sending a second message.
    EXPECT_EQ(core_->stopGame(), -1024);
}

TEST_F(SessionRoadTest, TheAgentsNoticeAndStopReplyReachTheHandler) {
    ASSERT_TRUE(createCore());
    startAccepted();
    msg::RtcNotPlayingTips tips;
    tips.set_data("are you still playing?");
    ASSERT_TRUE(node_->sendControl(20014, tips));
    // Each message is waited for before the next is sent, which fixes the order the indexes below
    // rely on.
    ASSERT_TRUE(handler_.waitFor("onGameInfo", 1));

    msg::RtcStopRsp stop;
    stop.set_event(-1008);
    stop.set_msg("server maintenance");
    ASSERT_TRUE(node_->sendControl(20005, stop));
    ASSERT_TRUE(handler_.waitFor("onGameStop", 1));

    // A second play, ended with an event whose text is not passed on.
    startAccepted();
    // Only the event changes; the message still carries "server maintenance". The empty text
    // expected for this stop therefore shows that the core left it out, not that the node sent
    // none.
    stop.set_event(-1);
    ASSERT_TRUE(node_->sendControl(20005, stop));
    ASSERT_TRUE(handler_.waitFor("onGameStop", 2));

    // The two starts add connection events of their own to the list, so the notices and stops are
    // picked out before being checked by position.
    std::vector<Event> relevant;
    for (const Event& event : handler_.events()) {
        if (event.name == "onGameInfo" || event.name == "onGameStop") {
            relevant.push_back(event);
        }
    }
    ASSERT_EQ(relevant.size(), 3u);
    EXPECT_EQ(relevant[0].code, -1021);
    EXPECT_EQ(relevant[0].text, "are you still playing?");
    EXPECT_EQ(relevant[1].code, -1008);
    EXPECT_EQ(relevant[1].text, "server maintenance");
    EXPECT_EQ(relevant[2].code, -1);
    EXPECT_EQ(relevant[2].text, "");
    EXPECT_EQ(handler_.count("onDisconnected"), 0u) << "the stop reply was the one report of each end";
}

}  // namespace
}  // namespace e2e
