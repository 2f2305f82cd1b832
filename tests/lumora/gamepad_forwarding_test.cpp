// The core object's side of the gamepads: pad states and device lists through the client's
// handler to the data channel, and the manager's end with the play.
#include <gtest/gtest.h>

#include "gamepad/win/xinput_gamepad_collection.h"
#include "gamepad_fakes.h"
#include "threads.h"
#include "wirefly/rtc_data_channel.h"

namespace lumora::test {
namespace {

// Feeds gamepad reports into the core object, by direct calls and from a running poll thread, and
// checks what the client's handler and the far end of the data channel get. A play builds a real
// data channel whose sent frames are also handed to peer_, which decodes them and appends the
// messages to received_. A test must make the core, through play() or makeCore(), before it uses
// core_. The mutex guards received_, since frames can come from the poll thread while the test
// reads.
class GamepadForwardingTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        // XInput is loaded once per process, so what an earlier test loaded is dropped first;
        // otherwise a collection made here could go on using that table.
        corvell::XinputGamepadCollection::unloadForTest();
        gamepad::setXInputTable(xinput_.table());
        wirefly::RtcDataChannel::Configs configs;
        configs.recv = [this](const msg::RtcDataChannel& message) {
            std::lock_guard<std::mutex> lock(mutex_);
            received_.push_back(message);
            return 0;
        };
        configs.send = [](const uint8_t*, int) { return true; };  // acknowledgements go nowhere
        peer_ = std::make_unique<wirefly::RtcDataChannel>(std::move(configs));
        peer_->enableRmq(true);
    }

    void TearDown() override {
        // The base goes down first, the reverse of SetUp, so the table is swapped after CoreTest
        // has done its own cleanup.
        CoreTest::TearDown();
        gamepad::setXInputTable(nullptr);
        corvell::XinputGamepadCollection::unloadForTest();
    }

    // The real data channel, whose frames also reach the test's peer channel.
    corvell::CoreFactories recordingFactories() {
        corvell::CoreFactories made = factories();
        made.createDataChannel = [this](wirefly::RtcDataChannel::Configs configs) {
            // The channel's own send is copied before it is replaced, so the wrapper calls it and
            // not itself. The peer gets a frame just when that send succeeded, so received_ shows
            // what really went out.
            auto send = configs.send;
            configs.send = [this, send](const uint8_t* data, int length) {
                const bool sent = send(data, length);
                if (sent) {
                    peer_->onRtcData(data, size_t(length));
                }
                return sent;
            };
            return std::make_unique<wirefly::RtcDataChannel>(std::move(configs));
        };
        return made;
    }

    // A play whose data path is up.
    ScriptedConnection* play() {
        makeCore(recordingFactories());
        ScriptedConnection* connection = startAccepted();
        // A null connection is handed back, since ASSERT macros need a function returning void;
        // callers check it with ASSERT_NE.
        if (connection) {
            streamCreated(connection->id());
        }
        return connection;
    }

    std::vector<msg::RtcDataChannel> received() const {
        // Returns a copy taken under the lock, so a test can look through it while more messages
        // arrive.
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }

    void press(uint16_t buttons) {
        // The triggers and sticks are fixed and include both ends of the int16_t range, so a lost
        // sign or a narrowed field shows in the forwarded message.
        core_->onGamepadPressed(0x054C, 0x0CE6, buttons, 40, 255, -32768, 32767, 9000, -9000);
    }

    FakeXInput xinput_;
    std::unique_ptr<wirefly::RtcDataChannel> peer_;
    mutable std::mutex mutex_;
    std::vector<msg::RtcDataChannel> received_;
};

// Three presses at 0, 500 and 1000 ms: each state is sent, but the middle one carries a trace time
// of 0. A gap of exactly 1000 ms is enough for the next trace.
TEST_F(GamepadForwardingTest, AcceptedStatesGoOutWithATraceTimeAtMostOncePerSecond) {
    ASSERT_NE(play(), nullptr);
    press(0x1000);
    clock_->advance(std::chrono::milliseconds(500));
    press(0x2000);
    clock_->advance(std::chrono::milliseconds(500));
    press(0x4000);

    const auto states = handler_.gamepadStates();
    ASSERT_EQ(states.size(), 3u);
    EXPECT_EQ(states[0].buttons, 0x1000);
    EXPECT_EQ(states[0].leftThumbX, -32768);
    const auto messages = received();
    ASSERT_EQ(messages.size(), 3u);
    const common::RtcGamepadKey& first = messages[0].gamepad();
    EXPECT_EQ(messages[0].type(), 17u);
    EXPECT_EQ(first.vendor_id(), 0x054Cu);
    EXPECT_EQ(first.product_id(), 0x0CE6u);
    EXPECT_EQ(first.buttons(), 0x1000u);
    EXPECT_EQ(first.left_trigger(), 40u);
    EXPECT_EQ(first.right_trigger(), 255u);
    EXPECT_EQ(first.left_thumb_x(), -32768);
    EXPECT_EQ(first.left_thumb_y(), 32767);
    EXPECT_EQ(first.right_thumb_x(), 9000);
    EXPECT_EQ(first.right_thumb_y(), -9000);
    // The clock has moved 500 + 500 ms since the first press, so taking off 1000 gives the moment
    // of that press.
    const int64_t startMs = common::Timestamp::now(common::Timestamp::kMilliseconds) - 1000;
    EXPECT_EQ(first.trace_time(), startMs);
    EXPECT_EQ(messages[1].gamepad().trace_time(), 0) << "half a second later";
    EXPECT_EQ(messages[2].gamepad().trace_time(), startMs + 1000) << "a second later";
}

TEST_F(GamepadForwardingTest, AVetoSendsNothingAndIsLoggedOnceInAHundred) {
    ASSERT_NE(play(), nullptr);
    handler_.setGamepadStateAnswer(false);
    // The count is process-wide: find the next logged veto, then the one a hundred later.
    int calls = 0;
    // The limit of 100 presses ends the loop if nothing is logged; a full period has to contain
    // one logged veto wherever the counter stood.
    while (log_->count("app disabled gamepad.") == 0 && calls < 100) {
        press(0x1000);
        ++calls;
    }
    ASSERT_EQ(log_->count("app disabled gamepad."), 1u);
    for (int i = 0; i < 99; ++i) {
        press(0x1000);
    }
    EXPECT_EQ(log_->count("app disabled gamepad."), 1u);
    press(0x1000);
    EXPECT_EQ(log_->count("app disabled gamepad."), 2u);
    // The play is connected, so an empty list shows that the handler's answer held the states
    // back, not a missing channel.
    EXPECT_TRUE(received().empty());
}

TEST_F(GamepadForwardingTest, DeviceListsReachTheHandlerWithOrWithoutAConnection) {
    // The core is made without a play, so the first half runs with no connection.
    makeCore(recordingFactories());
    core_->onGamepadDevices({{0x045E, 0x028E}, {0x054C, 0x0CE6}});
    ASSERT_EQ(handler_.gamepadDeviceLists().size(), 1u);
    EXPECT_EQ(handler_.gamepadDeviceLists()[0].size(), 2u);
    EXPECT_EQ(log_->count("onGamepadDevices:2"), 1u);
    EXPECT_EQ(log_->count("drop expired message(GamepadDevices)"), 1u);
    // Without a connection a state still asks the handler, and nothing is sent.
    press(0x1000);
    EXPECT_EQ(handler_.gamepadStates().size(), 1u);

    ScriptedConnection* connection = startAccepted();
    ASSERT_NE(connection, nullptr);
    streamCreated(connection->id());
    core_->onGamepadDevices({{0x054C, 0x05C4}});
    // One message only: the list and the state reported before the connection are not delivered
    // late.
    const auto messages = received();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].type(), 18u);
    const auto& list = messages[0].gamepad_list();
    EXPECT_EQ(std::vector<uint32_t>(list.vendor_ids().begin(), list.vendor_ids().end()),
              std::vector<uint32_t>{0x054C});
    EXPECT_EQ(std::vector<uint32_t>(list.product_ids().begin(), list.product_ids().end()),
              std::vector<uint32_t>{0x05C4});
}

TEST_F(GamepadForwardingTest, ThePollThreadsReportsReachTheHandlerAndTheGame) {
    xinput_.setPad(0, FakeXInput::connected(padState(0x1000)));
    ASSERT_NE(play(), nullptr);
    corvell::GamepadManagerWin* manager = core_->gamepadManagerForTest();
    ASSERT_NE(manager, nullptr);
    manager->start(1, 0);
    // The reports come from the poll thread; waiting for a finished pass makes the checks below
    // repeatable.
    ASSERT_TRUE(manager->waitForPassesForTest(1));
    ASSERT_EQ(handler_.gamepadDeviceLists().size(), 1u);
    EXPECT_EQ(handler_.gamepadDeviceLists()[0][0].vendorId, 0x045E);
    ASSERT_EQ(handler_.gamepadStates().size(), 1u);
    const auto messages = received();
    ASSERT_EQ(messages.size(), 2u);
    // Within a pass the device list (type 18) goes out before the pad's state (type 17).
    EXPECT_EQ(messages[0].type(), 18u);
    EXPECT_EQ(messages[1].type(), 17u);
    EXPECT_EQ(messages[1].gamepad().buttons(), 0x1000u);
}

TEST_F(GamepadForwardingTest, StopGameAndUnInitDropTheManagerAfterTheConnection) {
    struct Case {
        const char* what;
        bool viaStopGame;
    } cases[] = {{"stopGame", true}, {"unInit", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A connected pad is needed, because the motors-off rumble goes to connected pads; without
        // one the hook would not run.
        xinput_.setPad(0, FakeXInput::connected());
        ScriptedConnection* connection = play();
        ASSERT_NE(connection, nullptr);
        const int64_t id = connection->id();
        core_->gamepadManagerForTest()->start(1, 0);
        ASSERT_TRUE(core_->gamepadManagerForTest()->waitForPassesForTest(1));
        // The motors-off rumble of the manager's stop tells when it went.
        std::vector<bool> releasedAtStop;
        xinput_.onVibrate(
            [&](const FakeXInput::Vibration&) { releasedAtStop.push_back(rtc_->isReleased(id)); });
        // Counted while the poll thread runs, so its end shows as one thread fewer.
        const size_t threads = CoreTestSupport::threadCount();
        if (c.viaStopGame) {
            EXPECT_EQ(core_->stopGame(), 1);
        } else {
            core_->unInit();
        }
        // The hook refers to locals of this loop round, so it is removed before they go.
        xinput_.onVibrate(nullptr);
        // One pad gives one motors-off call, and the connection must already be released by then.
        // The other order would record false.
        EXPECT_EQ(releasedAtStop, std::vector<bool>{true});
        EXPECT_EQ(core_->gamepadManagerForTest(), nullptr);
        if (c.viaStopGame) {
            EXPECT_TRUE(CoreTestSupport::waitForThreadCount(threads - 1)) << "the poll thread is gone";
        }
        // The core goes before the engine is replaced, so the next case starts with a fresh pair.
        core_.reset();
        rtc_ = std::make_unique<ScriptedRtcEngine>();
    }
}

}  // namespace
}  // namespace lumora::test
