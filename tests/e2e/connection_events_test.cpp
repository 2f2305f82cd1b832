// Connection events of a play through corvell's static functions, against the in-process node and
// a peer that never answers, on the manual clock.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common/cloud_logger.h"
#include "e2e_fixture.h"
#include "silent_listener.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using Event = CoreTestSupport::RecordingEventHandler::Event;

// Counts the action records of type 3 whose text matches exactly. The records come from a static
// logger and not from the fixture's core, so the tests take a count before the step they check and
// compare the growth: with 2 records before, one loss must give 3.
size_t actions(const std::string& text) {
    size_t count = 0;
    for (const common::SlsRecord& record : common::SlsLogger::recordsForTest()) {
        count += record.kind == "action" && record.type == 3 && record.text == text;
    }
    return count;
}

// Returns copies in the order the handler lists them, so index 0 is the earliest match. The result
// does not grow with later events: call it again after each further wait.
std::vector<Event> eventsNamed(const CoreTestSupport::RecordingEventHandler& handler,
                               const std::string& name) {
    std::vector<Event> found;
    for (const Event& event : handler.events()) {
        if (event.name == name) {
            found.push_back(event);
        }
    }
    return found;
}

using ConnectionEventsTest = SessionRoadTest;

TEST_F(ConnectionEventsTest, TheStreamReportsConnectedThenReconnectedWithTheNodesAddress) {
    ASSERT_TRUE(createCore());
    startAccepted();
    ASSERT_TRUE(handler_.waitFor("onConnectSucc", 1));
    // The wait above is asserted first because indexing an empty vector is undefined behaviour.
    std::vector<Event> succeeded = eventsNamed(handler_, "onConnectSucc");
    EXPECT_EQ(succeeded[0].code, -1007);
    EXPECT_EQ(succeeded[0].text, "Connect CA successful!");

    ASSERT_TRUE(handler_.waitFor("onConnectionInfo", 1));
    const corvell::ConnectionInfo info = handler_.connectionInfos()[0];
    EXPECT_STREQ(info.serverAddress, "127.0.0.1");
    EXPECT_EQ(info.serverPort, node_->port());
    EXPECT_STREQ(info.localAddress, "127.0.0.1");
    EXPECT_NE(info.localPort, 0);

    // The reconnect reports through the same event name and text as the first connect; only the
    // code tells them apart, -1007 against -1023. The waits below ask for 2 because the handler's
    // earlier events still count.
    EXPECT_EQ(core_->reconnectGameServer(20000), 1);
    ASSERT_TRUE(handler_.waitFor("onConnectSucc", 2));
    succeeded = eventsNamed(handler_, "onConnectSucc");
    EXPECT_EQ(succeeded[1].code, -1023);
    EXPECT_EQ(succeeded[1].text, "Connect CA successful!");
    ASSERT_TRUE(handler_.waitFor("onConnectionInfo", 2));
    EXPECT_EQ(handler_.connectionInfos()[1].serverPort, node_->port());
    EXPECT_EQ(handler_.count("onDisconnected"), 0u);
}

TEST_F(ConnectionEventsTest, APeerThatNeverAnswersEndsInOneLossWhenTheTimeoutPasses) {
    SilentListener silent;
    msg::DispatchItemRsp item = dispatchItem();
    // Only the server address changes, to the listener's port on loopback; the rest of the item
    // stays as the fixture builds it.
    item.mutable_cur_session()->set_game_svr_addr("127.0.0.1:" + std::to_string(silent.port()));
    ASSERT_TRUE(createCore());
    // Both baselines must be read before the start, or records of this attempt could slip into
    // them.
    const size_t lostBefore = actions("disconnect with CA");
    const size_t timeoutsBefore = actions("connect failed timeout.");
    ASSERT_EQ(startGame(item), 1);
    // The manual clock jumps the whole 20 seconds at once, so the test does not sleep through the
    // timeout.
    clock_->advance(20000ms);
    ASSERT_TRUE(handler_.waitFor("onDisconnected", 1));
    // The engine's own report of the closed attempt follows; it adds no second loss.
    ASSERT_TRUE(waitUntil([&] { return actions("disconnect with CA") == lostBefore + 1; }));
    EXPECT_EQ(actions("connect failed timeout."), timeoutsBefore + 1);
    std::vector<Event> lost = eventsNamed(handler_, "onDisconnected");
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(lost[0].code, -1019);
    EXPECT_EQ(lost[0].text, "Connect fail timeout!");

    // While reconnecting the same end is -1020.
    EXPECT_EQ(core_->reconnectGameServer(5000), 1);
    // Matches the 5000 passed to the reconnect above.
    clock_->advance(5000ms);
    ASSERT_TRUE(handler_.waitFor("onDisconnected", 2));
    // The baseline dates from before the first attempt, so two losses make the growth 2.
    ASSERT_TRUE(waitUntil([&] { return actions("disconnect with CA") == lostBefore + 2; }));
    lost = eventsNamed(handler_, "onDisconnected");
    ASSERT_EQ(lost.size(), 2u);
    EXPECT_EQ(lost[1].code, -1020);
    EXPECT_EQ(lost[1].text, "Connect fail timeout!");
    EXPECT_EQ(handler_.count("onConnectSucc"), 0u);
    EXPECT_EQ(handler_.count("onConnectedFailed"), 0u);
}

TEST_F(ConnectionEventsTest, ADroppedNodeConnectionGivesOneLossAndAnActionRecord) {
    ASSERT_TRUE(createCore());
    startAccepted();
    ASSERT_TRUE(handler_.waitFor("onConnectSucc", 1));
    const size_t lostBefore = actions("disconnect with CA");
    ASSERT_TRUE(node_->drop());
    ASSERT_TRUE(handler_.waitFor("onDisconnected", 1));
    // Polled, since the event's arrival does not show that the record is already written.
    ASSERT_TRUE(waitUntil([&] { return actions("disconnect with CA") == lostBefore + 1; }));
    const std::vector<Event> lost = eventsNamed(handler_, "onDisconnected");
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(lost[0].code, -1019);
    EXPECT_EQ(lost[0].text, "Connect fail timeout!");
    EXPECT_EQ(logger_.count("call onDisconnected, code:  network disconnected"), 1u);
    // The connect timer went with the stream's start: the timeout passing adds nothing.
    clock_->advance(30000ms);
    EXPECT_EQ(core_->stopGame(), 1);
    // Checked after both the clock's jump and the stop, so neither may add a loss to the one from
    // the drop.
    EXPECT_EQ(handler_.count("onDisconnected"), 1u);
}

}  // namespace
}  // namespace e2e
