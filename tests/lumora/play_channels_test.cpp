// A running play's data channels, input, session commands, settings and statistics, with the real
// data channel between the core and a peer that stands for the game server.
#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <iterator>
#include <limits>

#include "common/debounce_manager.h"
#include "display/keyboard.h"
#include "gamepad/win/xinput_gamepad_collection.h"
#include "gamepad_fakes.h"
#include "service/feedback_values.h"
#include "wirefly/proto/report_body.pb.h"
#include "wirefly/rtc_data_channel.h"

namespace lumora::test {
namespace {

using namespace std::chrono_literals;
using corvell::CorvellImpl;

// What no log line may hold: the key code the tests type, the texts they send, the ids of the
// device record.
constexpr uint8_t kSecretKey = 0x5A;
constexpr const char* kSecretIme = "ime-secret-text";
constexpr const char* kSecretClipboard = "clipboard-secret-text";
constexpr const char* kSecretIds[] = {"dev-secret-id", "user-secret-id", "account-secret-id"};

// Both ends of the data channel live in one process. What the core sends passes through the send
// wrapper of recordingFactories() to peer_, whose recv callback stores it in received_; what peer_
// sends goes through forwardToCore() to the core's onRtcData(). mutex_ guards what was received,
// gateMutex_ the way back into the core. Tests that need a running play call play(); the others
// call makeCore() and take the steps one by one.
class PlayChannelsTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        // Fixes caps lock as on and the layout as 0x0409, so that what a key message carries does
        // not depend on the machine the tests run on.
        display::setKeyboardForTest(display::KeyboardState{true, 0x0409});
        wirefly::RtcDataChannel::Configs configs;
        configs.recv = [this](const msg::RtcDataChannel& message) {
            // Message and time are stored under one lock, so that receivedAtNs_[i] belongs to
            // received_[i]. The timing tests rely on the two having the same length and order.
            std::lock_guard<std::mutex> lock(mutex_);
            received_.push_back(message);
            receivedAtNs_.push_back(common::timeSource()->nowNs());
            return 0;
        };
        // The peer is told that its frame went out even when the gate is shut and forwardToCore()
        // drops it. Until a test opens the gate, nothing from the peer reaches a core.
        configs.send = [this](const uint8_t* data, int length) {
            forwardToCore(data, size_t(length));
            return true;
        };
        peer_ = std::make_unique<wirefly::RtcDataChannel>(std::move(configs));
        peer_->enableRmq(true);
        peer_->onConnected();
    }

    // The order matters. The gate is shut first, so that no frame of the peer enters a core that
    // is going. The core goes next, so that the lines it logs while shutting down are scanned too.
    // The scan is done before CoreTest::TearDown() runs.
    void TearDown() override {
        closeGate();
        core_.reset();
        for (const LogCapture::Line& line : log_->lines()) {
            EXPECT_EQ(line.text.find(kSecretIme), std::string::npos) << line.text;
            EXPECT_EQ(line.text.find(kSecretClipboard), std::string::npos) << line.text;
            // This is kSecretKey, 0x5A, written with four lower-case hex digits. A change of the
            // constant needs the same change here, or the check looks for a code that no test
            // types.
            EXPECT_EQ(line.text.find("0x005a"), std::string::npos) << line.text;
            for (const char* id : kSecretIds) {
                EXPECT_EQ(line.text.find(id), std::string::npos) << line.text;
            }
        }
        // Takes the fixed keyboard of SetUp() back, so that it does not carry over into later
        // tests.
        display::setKeyboardForTest(std::nullopt);
        CoreTest::TearDown();
    }

    // Starts from the factories of the base class and replaces the one for the data channel, so
    // that the core gets a real channel whose outgoing frames are also handed to peer_.
    corvell::CoreFactories recordingFactories() {
        corvell::CoreFactories made = factories();
        made.createDataChannel = [this](wirefly::RtcDataChannel::Configs configs) {
            // The core's own send is copied out first, because configs.send is overwritten next by
            // the wrapper that has to call it.
            auto send = configs.send;
            // The wrapper reaches peer_ through the fixture, so the core and its channel must be
            // gone before the fixture's members are. TearDown() sees to that by resetting core_.
            configs.send = [this, send](const uint8_t* data, int length) {
                const bool sent = send(data, length);
                // The peer gets a frame only when the core's own send took it. A send that fails
                // therefore leaves received_ as it was, which is what the outage tests count on.
                if (sent) {
                    peer_->onRtcData(data, size_t(length));
                }
                return sent;
            };
            return std::make_unique<wirefly::RtcDataChannel>(std::move(configs));
        };
        return made;
    }

    // Takes a core all the way to a running play: the core, an accepted connection, its stream,
    // then the way back from the peer, opened for that connection's id. It returns null when no
    // connection came about, so callers check the result before using it.
    ScriptedConnection* play(corvell::CoreFactories made) {
        makeCore(std::move(made));
        ScriptedConnection* connection = startAccepted();
        if (connection) {
            streamCreated(connection->id());
            openGate(connection->id());
        }
        return connection;
    }
    ScriptedConnection* play() { return play(recordingFactories()); }

    // A message from the game server through the data channel, handled on the engine thread.
    void fromServer(const msg::RtcDataChannel& message) {
        // A failed ASSERT in a helper ends the helper, not the test that called it; the test goes
        // on to its own checks.
        ASSERT_TRUE(peer_->sendRtcData(message));
        drain();
        drain();
    }

    // Returns a copy taken under the lock. A test can keep references into its snapshot while more
    // messages arrive on other threads.
    std::vector<msg::RtcDataChannel> received() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }
    // Both vectors are emptied together to keep message and time paired by index.
    void clearReceived() {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.clear();
        receivedAtNs_.clear();
    }
    std::vector<int64_t> receivedAtNs() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return receivedAtNs_;
    }
    // Returns once the debouncer has run every task due on the manual clock: it runs due tasks in
    // deadline order, so a marker due now runs after them.
    static void settleDebouncer() {
        std::mutex mutex;
        std::condition_variable ran;
        bool done = false;
        ASSERT_TRUE(common::DebounceManager::getInstance().enqueue("settle", 0, [&] {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
            // The notification is sent with the lock held because the mutex and the condition
            // variable live on the waiter's stack. The waiter cannot wake, return and destroy the
            // condition variable before this call is over.
            ran.notify_all();
        }));
        std::unique_lock<std::mutex> lock(mutex);
        // The ten seconds are real time, not the manual clock: they only bound how long a stuck
        // debouncer can hold up the test.
        ASSERT_TRUE(ran.wait_for(lock, 10s, [&] { return done; }));
    }
    // Waits (bounded) for `count` messages at the peer.
    bool waitForReceived(size_t count) {
        // 2000 rounds with a sleep of 1 ms make at least two seconds of real time. The manual
        // clock is not moved here, so work that is due only later does not arrive by waiting. The
        // result is returned rather than asserted, so that the caller can say what was missing.
        for (int i = 0; i < 2000; ++i) {
            if (received().size() >= count) {
                return true;
            }
            drain();
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

    // Decodes the packets of one command that the connection has recorded. A body that does not
    // parse fails the test but still adds an entry, so the size stays the number of packets sent.
    template <class T>
    static std::vector<T> sent(ScriptedConnection* connection, uint16_t cmd) {
        std::vector<T> messages;
        for (const wirefly::PacketPtr& packet : connection->packetsOf(cmd)) {
            T message;
            EXPECT_TRUE(packet->getProto(message));
            messages.push_back(message);
        }
        return messages;
    }

    // The peer's frames reach the core on whichever thread the core's channel sent on (its own
    // resends run on the engine thread). Closing the gate waits for the forwards under way, so the
    // core can go while the engine thread still runs.
    void openGate(int64_t connection) {
        // A reconnect makes a new connection with its own id, so the gate has to be opened again
        // with it: forwardToCore() passes the stored id along with each frame.
        std::lock_guard<std::mutex> lock(gateMutex_);
        gateCore_ = core_.get();
        gateConnection_ = connection;
    }
    // Clearing gateCore_ first stops new forwards; the wait then covers those that had already
    // copied the pointer. After it returns, no forward holds the core any more and it can be
    // destroyed. It must not be called from inside a forward, which would wait for itself.
    void closeGate() {
        std::unique_lock<std::mutex> lock(gateMutex_);
        gateCore_ = nullptr;
        gateIdle_.wait(lock, [this] { return forwarding_ == 0; });
    }
    void forwardToCore(const uint8_t* data, size_t length) {
        CorvellImpl* core = nullptr;
        int64_t connection = 0;
        {
            std::lock_guard<std::mutex> lock(gateMutex_);
            if (!gateCore_) {
                return;
            }
            core = gateCore_;
            connection = gateConnection_;
            // The count goes up in the same locked step that copies the pointer. Were it raised
            // later, closeGate() could find 0 and let the core go while this thread is about to
            // call it.
            ++forwarding_;
        }
        // The core is called without gateMutex_ held, so a call that leads back here on the same
        // thread does not lock the mutex twice. forwarding_ protects the core in the meantime.
        core->onRtcData(connection, data, length);
        std::lock_guard<std::mutex> lock(gateMutex_);
        // Several threads can be in a forward at once; the last one out wakes closeGate().
        if (--forwarding_ == 0) {
            gateIdle_.notify_all();
        }
    }

    std::unique_ptr<wirefly::RtcDataChannel> peer_;
    std::mutex gateMutex_;
    std::condition_variable gateIdle_;
    // Not owned: core_ of the base class owns the core. Null means that the gate is shut.
    CorvellImpl* gateCore_ = nullptr;
    int64_t gateConnection_ = 0;
    int forwarding_ = 0;
    mutable std::mutex mutex_;
    std::vector<msg::RtcDataChannel> received_;
    std::vector<int64_t> receivedAtNs_;  // the manual clock at each receipt
};

// --- Messages of the game server ---

TEST_F(PlayChannelsTest, TheDispatcherTable) {
    // The type of a message picks its handler: 11 for the cursor, 13 for the input method, 15 for
    // the clipboard and 23 for the motion switch. The messages go through the real channel of the
    // peer, so framing and parsing are covered as well.
    ASSERT_NE(play(), nullptr);

    msg::RtcDataChannel none;
    none.set_type(11);
    none.mutable_mouse_feedback()->set_image_value1(5);
    fromServer(none);
    EXPECT_EQ(handler_.count("onCursorInfo"), 0u) << "no flag, no event";

    msg::RtcDataChannel emptyImage;
    emptyImage.set_type(11);
    emptyImage.mutable_mouse_feedback()->set_image_present(true);
    fromServer(emptyImage);
    EXPECT_EQ(handler_.count("onCursorInfo"), 0u) << "an empty image counts as none";

    // An empty image must not take the rest of the message with it. The position still reaches the
    // client, with imageChanged false.
    msg::RtcDataChannel positionAndEmptyImage;
    positionAndEmptyImage.set_type(11);
    auto* feedback = positionAndEmptyImage.mutable_mouse_feedback();
    feedback->set_image_present(true);
    feedback->set_position_present(true);
    feedback->set_position_x(640);
    feedback->set_position_y(-3);
    fromServer(positionAndEmptyImage);

    msg::RtcDataChannel full;
    full.set_type(11);
    feedback = full.mutable_mouse_feedback();
    feedback->set_visibility_present(true);
    feedback->set_visible(true);
    feedback->set_image_present(true);
    feedback->set_image_value1(7);
    feedback->set_image_value2(9);
    feedback->set_image_extent_x(32);
    feedback->set_image_extent_y(48);
    // The length is given because the bytes contain a zero: built from the literal alone, the
    // string would end after two bytes and imageSize would not be 4.
    feedback->set_cursor_image(std::string("\x01\x02\x00\x04", 4));
    fromServer(full);

    const auto cursors = handler_.cursors();
    // Four cursor messages have been sent and two events came: the two with nothing usable in them
    // made none.
    ASSERT_EQ(cursors.size(), 2u);
    EXPECT_FALSE(cursors[0].info.imageChanged);
    EXPECT_FALSE(cursors[0].info.visibilityChanged);
    EXPECT_TRUE(cursors[0].info.positionChanged);
    EXPECT_EQ(cursors[0].info.position[0], 640);
    EXPECT_EQ(cursors[0].info.position[1], -3);
    EXPECT_EQ(cursors[0].info.imageSize, 0u);
    EXPECT_TRUE(cursors[0].image.empty());
    EXPECT_TRUE(cursors[1].info.visibilityChanged);
    EXPECT_TRUE(cursors[1].info.visible);
    EXPECT_TRUE(cursors[1].info.imageChanged);
    EXPECT_FALSE(cursors[1].info.positionChanged);
    EXPECT_EQ(cursors[1].info.imageValue1, 7u);
    EXPECT_EQ(cursors[1].info.imageValue2, 9u);
    EXPECT_EQ(cursors[1].info.imageExtent[0], 32);
    EXPECT_EQ(cursors[1].info.imageExtent[1], 48);
    EXPECT_EQ(cursors[1].info.imageSize, 4u);
    EXPECT_EQ(cursors[1].image, (std::vector<uint8_t>{1, 2, 0, 4})) << "the bytes, read during the call";

    msg::RtcDataChannel ime;
    ime.set_type(13);
    ime.mutable_ime_feedback()->set_activated(true);
    ime.mutable_ime_feedback()->set_x(10.5);
    ime.mutable_ime_feedback()->set_y(20.25);
    ime.mutable_ime_feedback()->set_ime_string("\xe4\xbd\xa0");
    fromServer(ime);
    const auto imes = handler_.imeStatuses();
    ASSERT_EQ(imes.size(), 1u);
    EXPECT_TRUE(imes[0].activated);
    EXPECT_EQ(imes[0].x, 10.5);
    EXPECT_EQ(imes[0].y, 20.25);
    EXPECT_EQ(imes[0].text, "\xe4\xbd\xa0");

    msg::RtcDataChannel clipboard;
    clipboard.set_type(15);
    clipboard.mutable_clipboard_feedback()->set_clipboard_string("from the game");
    fromServer(clipboard);
    ASSERT_EQ(handler_.clipboardTexts(), std::vector<std::string>{"from the game"});
    // The 13 is the byte count of "from the game", 4 + 1 + 3 + 1 + 4. It has nothing to do with
    // the message type 13 used just above.
    EXPECT_EQ(handler_.events().back().code, 13) << "the length";

    msg::RtcDataChannel imu;
    imu.set_type(23);
    imu.mutable_imu_feedback()->set_enabled(true);
    fromServer(imu);
    ASSERT_EQ(handler_.count("onImuFeedback"), 1u);
    EXPECT_EQ(handler_.events().back().code, 1);

    // The log is not emptied between rounds. The type number inside the line keeps the counts
    // apart, so each line is expected just once.
    for (uint32_t type : {16u, 20u, 99u}) {
        SCOPED_TRACE(type);
        msg::RtcDataChannel unknown;
        unknown.set_type(type);
        const size_t events = handler_.events().size();
        fromServer(unknown);
        EXPECT_EQ(log_->count("Receive unknown msg type(" + std::to_string(type) + ") from data channel!"), 1u);
        EXPECT_EQ(handler_.events().size(), events);
    }
}

// The conversions alone, without a core. Haptic bytes are paired with the low byte first, so 0x01
// and 0x02 give 0x0201, and an odd byte at the end is dropped. A motor strength is cut to a whole
// number, not rounded: 1.7 gives 1.
TEST(FeedbackValuesTest, SamplesAndMotorStrengths) {
    EXPECT_EQ(corvell::hapticSamples(std::string("\x01\x02\x03\x04\x05", 5)),
              (std::vector<uint16_t>{0x0201, 0x0403}))
        << "5 bytes pass 2 samples";
    EXPECT_TRUE(corvell::hapticSamples(std::string("\x01", 1)).empty());
    // In C++, converting a NaN or a float outside the target's range to an integer is undefined,
    // so the limits have to be applied before the cast. NaN and negative values end at 0, large
    // ones at 65535.
    struct Case {
        float value;
        uint16_t strength;
    } cases[] = {
        {0.9f, 0},
        {1.7f, 1},
        {65534.9f, 65534},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {-1.0f, 0},
        {-std::numeric_limits<float>::infinity(), 0},
        {1e9f, 65535},
        {std::numeric_limits<float>::infinity(), 65535},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(corvell::motorStrength(c.value), c.strength);
    }
}

// Follows a feedback message from the data channel to the vibration call of a fake pad. The fake's
// function table goes in before the core is made, so that the core's gamepad manager works with it
// from the start.
TEST_F(PlayChannelsTest, GamepadFeedbackReachesThePadsClamped) {
    FakeXInput xinput;
    corvell::XinputGamepadCollection::unloadForTest();
    gamepad::setXInputTable(xinput.table());
    xinput.setPad(0, FakeXInput::connected());
    ASSERT_NE(play(), nullptr);
    corvell::GamepadManagerWin* manager = core_->gamepadManagerForTest();
    ASSERT_NE(manager, nullptr);
    manager->start(1, 0);
    ASSERT_TRUE(manager->waitForPassesForTest(1));
    // Counting starts here, so vibration calls made while the manager was starting do not disturb
    // the comparison.
    const size_t before = xinput.vibrations().size();
    struct Case {
        float left, right;
        uint16_t leftOut, rightOut;
    } cases[] = {
        {0.9f, 1.7f, 0, 1},
        {std::numeric_limits<float>::quiet_NaN(), -5.0f, 0, 0},
        {1e9f, 300.0f, 65535, 300},
    };
    for (const Case& c : cases) {
        msg::RtcDataChannel message;
        message.set_type(19);
        message.mutable_gamepad_feedback()->set_left(c.left);
        message.mutable_gamepad_feedback()->set_right(c.right);
        fromServer(message);
    }
    const auto vibrations = xinput.vibrations();
    // One vibration call for each message. The second case, clamped to 0 and 0, is passed on as
    // well rather than swallowed.
    ASSERT_EQ(vibrations.size(), before + 3);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(vibrations[before + i].left, cases[i].leftOut);
        EXPECT_EQ(vibrations[before + i].right, cases[i].rightOut);
    }
    // The fake is a local of this test. The core is shut down and the table taken back before it
    // goes out of scope, so that nothing is left pointing at it.
    core_->unInit();
    gamepad::setXInputTable(nullptr);
    corvell::XinputGamepadCollection::unloadForTest();
}

// Game data comes from the server either whole in one control packet or cut into pieces that have
// to be put together again. Both ways must end in the same client event with the same name and
// bytes.
TEST_F(PlayChannelsTest, GameDataWholeAndInPiecesReachesTheClient) {
    ScriptedConnection* connection = play();
    ASSERT_NE(connection, nullptr);
    // The agent's own game-data channel cuts what it sends into control packets.
    std::vector<std::string> packets;
    wirefly::GameDataChannel::Configs configs;
    configs.version = 1;
    // 8388608 is 8 * 1024 * 1024.
    configs.maxMessageSize = 8388608;
    configs.maxInFlight = 20;
    configs.send = [&](const uint8_t* data, int length) {
        packets.emplace_back(reinterpret_cast<const char*>(data), size_t(length));
        return true;
    };
    // The agent only sends in this test, so whatever it might receive is dropped.
    configs.recv = [](const uint8_t*, int) {};
    wirefly::GameDataChannel agent(configs);
    agent.onChannelConnected();

    struct Case {
        const char* what;
        bool whole;  // one 1900 packet, else the agent channel's 20013 pieces
        std::string name;
        std::string data;
    } cases[] = {
        {"as 1900", true, "score", "42"},
        {"as 1900 with an empty name", true, "", std::string("\x00\x01\x02", 3)},
        {"as 20013 pieces", false, "level", std::string(200000, 'x')},
        {"as 20013 with an empty name", false, "", "7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The agent's send callback appends to this same vector, so it is emptied before each
        // case; otherwise the packets of the case before would be delivered again.
        packets.clear();
        common::SdkGameDataMessage message;
        message.set_name(c.name);
        message.set_data(c.data);
        if (c.whole) {
            packets.push_back(packetBytes(CorvellImpl::kGameDataWhole, message));
        } else {
            ASSERT_TRUE(agent.sendGameData(message));
        }
        ASSERT_FALSE(packets.empty());
        // The packets are handed over in the order in which the agent cut them.
        for (const std::string& packet : packets) {
            controlBytes(connection->id(), packet);
        }
        const auto data = handler_.gameData();
        ASSERT_FALSE(data.empty());
        EXPECT_EQ(data.back().name, c.name);
        EXPECT_EQ(data.back().data, c.data);
    }
    // Four messages make four events, however many packets the 200000 bytes took: a single piece
    // does not raise an event of its own.
    EXPECT_EQ(handler_.gameData().size(), 4u);

    // A whole packet whose body is no game-data message: its text runs past the end.
    common::RtcImeInput carrier;
    carrier.set_text("xy");
    std::string bytes = packetBytes(CorvellImpl::kGameDataWhole, carrier);
    // In protobuf's wire format, 0x0a is the tag of field 1 with a length in front of its bytes,
    // and 0x02 is the length of "xy". Setting that length to 0x7f claims 127 bytes where two
    // follow, so the parser runs out of input and fails.
    const size_t body = bytes.find(std::string("\x0a\x02xy", 4));
    ASSERT_NE(body, std::string::npos);
    bytes[body + 1] = '\x7f';
    const size_t events = handler_.events().size();
    controlBytes(connection->id(), bytes);
    EXPECT_EQ(log_->count("fail to parse game data mesage"), 1u);
    EXPECT_EQ(handler_.events().size(), events) << "the client hears nothing";
}

// --- Input ---

// Continuous motion at 1 kHz: the first move at once, then a message at most every 4 ms with
// the sums, the last sum after the burst; nothing is lost or counted twice.
TEST_F(PlayChannelsTest, ContinuousMotionIsThrottledWithExactSums) {
    ASSERT_NE(play(), nullptr);
    const int64_t startNs = clock_->nowNs();
    double dxTotal = 0, dyTotal = 0;
    for (int i = 0; i < 300; ++i) {
        // Quarters add up exactly in binary, so the sums compare exactly.
        const double dx = 0.25 * (i % 7) - 0.5;
        const double dy = 0.75 - 0.25 * (i % 5);
        dxTotal += dx;
        dyTotal += dy;
        ASSERT_EQ(core_->mouseMove(i, 2 * i, dx, dy), 1);
        if (i == 0) {
            ASSERT_EQ(received().size(), 1u) << "the first move goes out at once";
        }
        clock_->advance(1ms);
        // The debouncer works on its own thread. Waiting for it after each step makes the sums due
        // at this moment leave before the next move is added, so the receipt times depend on the
        // manual clock and not on thread scheduling.
        settleDebouncer();
    }
    // The last moves may still be waiting as a sum. A whole interval more makes them due.
    clock_->advance(4ms);
    settleDebouncer();

    const auto messages = received();
    const auto at = receivedAtNs();
    // The burst lasts 300 ms. The lower bound of 60 is a message every 5 ms; the upper one is 300
    // / 4 + 2 = 77, which leaves room for the move at the start and the sum after the end.
    ASSERT_GE(messages.size(), 60u);
    EXPECT_LE(messages.size(), 300u / 4 + 2) << "at most one message per 4 ms";
    double dxSent = 0, dySent = 0;
    int64_t previous = startNs;
    for (size_t i = 0; i < messages.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(messages[i].type(), 3u);
        dxSent += messages[i].mouse().dx();
        dySent += messages[i].mouse().dy();
        // The clock moves in steps of 1 ms, so a message due after 4 ms may be seen up to one step
        // late. The first gap is measured from the start of the burst.
        EXPECT_LE(at[i] - previous, 5000000) << "a gap longer than 5 ms";
        if (i > 0) {
            EXPECT_GE(at[i] - previous, 4000000) << "two messages closer than 4 ms";
        }
        previous = at[i];
    }
    EXPECT_EQ(dxSent, dxTotal);
    EXPECT_EQ(dySent, dyTotal);
    // The position is that of the last move, i = 299 with y = 2 * 299, and is not added up like dx
    // and dy.
    EXPECT_EQ(messages.back().mouse().x(), 299);
    EXPECT_EQ(messages.back().mouse().y(), 598);
    // Both start at 1, so the zeros below must have been written by the call and show that no
    // motion is left over.
    double dx = 1, dy = 1;
    core_->mouseStateForTest(dx, dy);
    EXPECT_EQ(dx, 0);
    EXPECT_EQ(dy, 0);
}

// The sums go out when the 4 ms since the last message are over, to the microsecond: a wait
// rounded up to whole milliseconds stretched every interval of continuous motion towards 5 ms.
TEST_F(PlayChannelsTest, TheWaitForTheNextMouseMessageEndsWhenTheIntervalDoes) {
    ASSERT_NE(play(), nullptr);
    ASSERT_EQ(core_->mouseMove(1, 1, 1, 0), 1);
    ASSERT_EQ(received().size(), 1u);
    // With a move 1500 us after a message, 2500 us of the interval are left. Rounded up to 3 ms,
    // the message would leave at 4500 us instead of 4000. The other two offsets would end at 4700
    // and 4900 us.
    for (const int64_t afterUs : {1500, 700, 2900}) {
        SCOPED_TRACE(afterUs);
        const int64_t sentNs = receivedAtNs().back();
        clock_->advance(std::chrono::microseconds(afterUs));
        const size_t before = received().size();
        ASSERT_EQ(core_->mouseMove(2, 2, 2, 0), 1);
        // Brings the clock to 1 us before the end of the interval. For the first offset that is a
        // step of 4000 - 1 - 1500 = 2499 us.
        clock_->advance(std::chrono::nanoseconds(sentNs + 4000000 - 1000 - clock_->nowNs()));
        settleDebouncer();
        EXPECT_EQ(received().size(), before) << "1 us before the interval is over";
        clock_->advance(1us);
        settleDebouncer();
        ASSERT_EQ(received().size(), before + 1);
        EXPECT_EQ(receivedAtNs().back() - sentNs, 4000000);
        // Only this round's 2 is in the message, because the sums of the round before have already
        // gone.
        EXPECT_EQ(received().back().mouse().dx(), 2);
    }
}

TEST_F(PlayChannelsTest, AMoveAfterAPauseGoesOutAtOnceAndMovesWithinTheIntervalWait) {
    ASSERT_NE(play(), nullptr);
    struct Step {
        int64_t afterMs;  // since the step before
        size_t messages;  // at the peer right after the move, without the clock moving on
    } steps[] = {
        {0, 1},    // the first move of the play
        {100, 2},  // after a pause
        {1, 2},    // 1 ms after a message: waits
        {2, 2},    // still within the 4 ms
        {4, 3},    // the interval passed: the pending sums went, this one waits for the next
        {50, 4},   // after a pause again (the wait before it ended with a message)
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        // The clock jumps in one go, so a waiting message leaves at the new time and the next
        // interval counts from there. Steps 2 and 3 wait at 101 and 103 ms; their sum leaves at
        // 107 ms, and the move of step 4 waits in turn. Its message leaves at 157 ms, so the move
        // of step 5 has to wait as well.
        clock_->advance(std::chrono::milliseconds(steps[i].afterMs));
        settleDebouncer();
        EXPECT_EQ(core_->mouseMove(1, 1, 1, 0), 1);
        EXPECT_EQ(received().size(), steps[i].messages);
    }
    clock_->advance(4ms);
    settleDebouncer();
    double total = 0;
    for (const auto& message : received()) {
        total += message.mouse().dx();
    }
    // Six moves of 1 arrive in five messages, 1 + 1 + 2 + 1 + 1, because steps 2 and 3 share one.
    EXPECT_EQ(total, double(std::size(steps)));
}

// The debouncer is the process's: one core's release leaves another's moves running, and a
// move the debouncer refuses is not counted as sent.
TEST_F(PlayChannelsTest, MotionSurvivesAnotherCoresReleaseAndARefusedMoveIsNotSent) {
    ASSERT_NE(play(), nullptr);
    {
        TestHandler otherHandler;
        corvell::CorvellImpl other(&otherHandler, factories());
        ASSERT_EQ(other.init({}), 0);
        other.unInit();
    }
    rtc_->observer = core_.get();  // the scripted engine is shared; the other core took it
    EXPECT_EQ(core_->mouseMove(1, 1, 1, 0), 1);
    clock_->advance(1ms);
    EXPECT_EQ(core_->mouseMove(2, 2, 2, 0), 1);
    clock_->advance(4ms);
    settleDebouncer();
    ASSERT_EQ(received().size(), 2u) << "the pending move went out";
    EXPECT_EQ(received()[1].mouse().dx(), 2);

    clock_->advance(1ms);
    // The move below comes 1 ms after the last message. It may not go out at once, and the stopped
    // debouncer takes no task that could send it later, so the call answers 0. Its 4 stays in the
    // sums.
    common::DebounceManager::getInstance().stop();
    EXPECT_EQ(core_->mouseMove(3, 3, 4, 0), 0) << "nowhere to wait: not sent";
    // The debouncer serves the whole process, so it has to run again for this test and for those
    // after it.
    common::DebounceManager::getInstance().run();
    clock_->advance(10ms);
    // More than an interval has passed, so this move leaves at once and takes the 4 left behind
    // along: 4 + 8 = 12.
    EXPECT_EQ(core_->mouseMove(4, 4, 8, 0), 1);
    ASSERT_EQ(received().size(), 3u);
    EXPECT_EQ(received()[2].mouse().dx(), 12) << "the refused move's delta went with the next";
}

// Input during an outage is refused and never replayed; the keys down at the node when the link
// went are let go there once a new link is up, before anything else.
TEST_F(PlayChannelsTest, InputDuringAnOutageIsRefusedAndKeysHeldAtTheNodeAreReleased) {
    ScriptedConnection* connection = play();
    ASSERT_NE(connection, nullptr);
    // 0x42 is pressed and let go, 0x41 only pressed. Only 0x41 is therefore held at the node when
    // the link goes, and only it needs an up later.
    ASSERT_EQ(core_->keyboardDown(0x41), 1);
    ASSERT_EQ(core_->keyboardDown(0x42), 1);
    ASSERT_EQ(core_->keyboardUp(0x42), 1);
    ASSERT_EQ(core_->mouseMove(5, 5, 1, 1), 1);
    clock_->advance(1ms);
    ASSERT_EQ(core_->mouseMove(6, 6, 1, 1), 1) << "pending when the link goes";
    // Three key messages and the first move. The second move is still waiting for its interval to
    // end.
    ASSERT_EQ(received().size(), 4u);

    disconnected(connection->id());
    ASSERT_EQ(handler_.count("onDisconnected"), 1u);
    const float values[13] = {};
    const int32_t ints[1] = {1};
    const float floats[1] = {1};
    const uint8_t bytes[1] = {1};
    // While the link is down, the input calls answer -1024 and the input-method text answers
    // -1011. The refused up of 0x41 does not make the core forget the key: the node still has it
    // down.
    struct Case {
        const char* what;
        std::function<int()> call;
        int result;
    } cases[] = {
        {"keyboardUp of a held key", [&] { return core_->keyboardUp(0x41); }, -1024},
        {"keyboardDown", [&] { return core_->keyboardDown(0x43); }, -1024},
        {"mouseMove", [&] { return core_->mouseMove(7, 7, 1, 1); }, -1024},
        {"mouseLeftDown", [&] { return core_->mouseLeftDown(1, 2); }, -1024},
        {"mouseWheel", [&] { return core_->mouseWheel(120); }, -1024},
        {"touch", [&] { return core_->sendTouchEventList(1, ints, ints, floats, floats, floats, floats, bytes); },
         -1024},
        {"imu", [&] { return core_->sendImuEvent(1, 13, values); }, -1024},
        {"ime", [&] { return core_->sendImeString("x", 1); }, -1011},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(), c.result);
    }
    // This call's answer is not looked at; that nothing went out shows in the message count below.
    core_->onGamepadPressed(0x045E, 0x028E, 1, 0, 0, 0, 0, 0, 0);
    // Takes the clock past the time at which the waiting move was due. It belongs to the lost link
    // and must not leave either.
    clock_->advance(10ms);
    settleDebouncer();
    drain();
    EXPECT_EQ(received().size(), 4u) << "nothing left during the outage";

    ASSERT_EQ(core_->reconnectGameServer(5000), 1);
    ScriptedConnection* again = rtc_->last();
    ASSERT_NE(again, connection);
    // Asking for a reconnect is not enough; input is taken again once the link is up. The refused
    // 0x44 must not turn up among the messages below.
    EXPECT_EQ(core_->keyboardDown(0x44), -1024) << "not before the new link is up";
    connected(again->id());
    openGate(again->id());
    streamCreated(again->id());
    ASSERT_EQ(handler_.count("onConnectSucc"), 2u);
    ASSERT_EQ(core_->keyboardDown(0x45), 1);
    ASSERT_TRUE(waitForReceived(6));
    // The two expected messages are there already. Another 10 ms gives the old move or a refused
    // key the chance to appear, so that the exact count of six means that nothing was replayed.
    clock_->advance(10ms);
    settleDebouncer();
    drain();
    const auto messages = received();
    ASSERT_EQ(messages.size(), 6u);
    EXPECT_EQ(messages[4].type(), 2u);
    EXPECT_EQ(messages[4].keyboard().key(), 0x41u) << "the key still down at the node";
    EXPECT_EQ(messages[5].type(), 1u);
    EXPECT_EQ(messages[5].keyboard().key(), 0x45u);
}

// The core keeps track of what the node believes, not of the player's fingers. Once it has let the
// key go at the node after the reconnect, the player's own up has nothing left to do there, and a
// second one would be an up without a down.
TEST_F(PlayChannelsTest, AKeyHeldAcrossAReconnectGetsOneUpAtTheNode) {
    ScriptedConnection* connection = play();
    ASSERT_NE(connection, nullptr);
    ASSERT_EQ(core_->keyboardDown(0x10), 1);
    // The press has to be at the peer before the link goes, or there would be no held key to
    // release.
    ASSERT_TRUE(waitForReceived(1));
    disconnected(connection->id());
    ASSERT_EQ(core_->reconnectGameServer(5000), 1);
    ScriptedConnection* again = rtc_->last();
    ASSERT_NE(again, connection);
    connected(again->id());
    openGate(again->id());
    streamCreated(again->id());
    ASSERT_TRUE(waitForReceived(2)) << "the held key is let go when the link is back";
    // The player lets the key go only now: the node has had that up already.
    EXPECT_EQ(core_->keyboardUp(0x10), 1);
    // A new press of the same key goes out whole.
    ASSERT_EQ(core_->keyboardDown(0x10), 1);
    ASSERT_EQ(core_->keyboardUp(0x10), 1);
    ASSERT_TRUE(waitForReceived(4));
    // Gives a surplus fifth message the time to arrive before the exact count.
    drain();
    const auto messages = received();
    ASSERT_EQ(messages.size(), 4u);
    // Between the two presses there is a single up, the one sent at the reconnect. The player's
    // late keyboardUp() answered 1 but sent nothing.
    const std::pair<uint32_t, uint32_t> expected[] = {{1, 0x10}, {2, 0x10}, {1, 0x10}, {2, 0x10}};
    for (size_t i = 0; i < messages.size(); ++i) {
        EXPECT_EQ(messages[i].type(), expected[i].first) << i;
        EXPECT_EQ(messages[i].keyboard().key(), expected[i].second) << i;
    }
}

// No play is started, so there is no connection at all. The move's 3 and 4 must not enter the
// sums, or they would jump out with the first move of a later play. A move that the debouncer
// refuses during a play is different: its delta is kept.
TEST_F(PlayChannelsTest, WithoutAConnectionInputIsMinus1024AndTheSumsStay) {
    makeCore(recordingFactories());
    const float values[13] = {};
    const int32_t ints[1] = {1};
    const float floats[1] = {1};
    const uint8_t bytes[1] = {1};
    struct Case {
        const char* what;
        std::function<int()> call;
    } cases[] = {
        {"mouseMove", [&] { return core_->mouseMove(1, 2, 3, 4); }},
        {"mouseLeftDown", [&] { return core_->mouseLeftDown(1, 2); }},
        {"mouseMiddleUp", [&] { return core_->mouseMiddleUp(1, 2); }},
        {"mouseWheel", [&] { return core_->mouseWheel(120); }},
        {"keyboardDown", [&] { return core_->keyboardDown(kSecretKey); }},
        {"keyboardUp", [&] { return core_->keyboardUp(kSecretKey); }},
        {"touch", [&] { return core_->sendTouchEventList(1, ints, ints, floats, floats, floats, floats, bytes); }},
        {"imu", [&] { return core_->sendImuEvent(1, 13, values); }},
        {"setFps", [&] { return core_->setFps(30); }},
        {"setQosPolicy", [&] { return core_->setQosPolicy(2); }},
        {"setKeepaliveConfig", [&] { return core_->setKeepaliveConfig(1, 2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(), -1024);
    }
    double dx = 1, dy = 1;
    core_->mouseStateForTest(dx, dy);
    EXPECT_EQ(dx, 0);
    EXPECT_EQ(dy, 0);
    // Without a connection the new rate is dropped and the 60 stays. When a connection exists but
    // the send fails, the rate is kept instead.
    EXPECT_EQ(core_->fpsForTest(), 60) << "30 is not stored";
    clock_->advance(10ms);
    drain();
    EXPECT_TRUE(received().empty());
}

// Buttons carry the position and no motion, the wheel its amount and no position.
TEST_F(PlayChannelsTest, ButtonsAndTheWheelGoOutAsTypes4To10) {
    ASSERT_NE(play(), nullptr);
    struct Case {
        uint32_t type;
        std::function<int()> call;
    } cases[] = {
        {4, [&] { return core_->mouseLeftDown(1.5, 2.5); }},
        {5, [&] { return core_->mouseLeftUp(1.5, 2.5); }},
        {6, [&] { return core_->mouseRightDown(1.5, 2.5); }},
        {7, [&] { return core_->mouseRightUp(1.5, 2.5); }},
        {8, [&] { return core_->mouseMiddleDown(1.5, 2.5); }},
        {9, [&] { return core_->mouseMiddleUp(1.5, 2.5); }},
        {10, [&] { return core_->mouseWheel(-120); }},
    };
    // The clock stands still through all seven calls and each message is at the peer right away:
    // the 4 ms interval holds back moves, not buttons or the wheel.
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), 1);
    }
    const auto messages = received();
    ASSERT_EQ(messages.size(), 7u);
    for (size_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(cases[i].type);
        EXPECT_EQ(messages[i].type(), cases[i].type);
        const common::RtcMouse& mouse = messages[i].mouse();
        EXPECT_EQ(mouse.dx(), 0);
        EXPECT_EQ(mouse.dy(), 0);
        if (cases[i].type == 10) {
            EXPECT_EQ(mouse.wheel(), -120.0);
            EXPECT_EQ(mouse.x(), 0);
        } else {
            EXPECT_EQ(mouse.x(), 1.5);
            EXPECT_EQ(mouse.y(), 2.5);
            EXPECT_EQ(mouse.wheel(), 0);
        }
    }
}

// Keys and gamepad reports share the time of the last trace, and the next one needs a full 1000 ms
// since then. The calls come at 0, 500, 500, 1100, 2099 and 2100 ms, and those at 0, 1100 and 2100
// carry a time.
TEST_F(PlayChannelsTest, KeysCarryATraceTimeAtMostOnceASecondAndOnlyDownCarriesCapsLock) {
    ASSERT_NE(play(), nullptr);
    // Read before the first key. The clock moves only when the test moves it, so the trace times
    // can be compared exactly.
    const int64_t startMs = common::Timestamp::now(common::Timestamp::kMilliseconds);
    EXPECT_EQ(core_->keyboardDown(kSecretKey), 1);
    clock_->advance(500ms);
    EXPECT_EQ(core_->keyboardDown(kSecretKey), 1);
    EXPECT_EQ(core_->keyboardUp(kSecretKey), 1);
    // A gamepad report takes the trace time; a key a second after it carries one again.
    clock_->advance(600ms);
    core_->onGamepadPressed(0x045E, 0x028E, 1, 0, 0, 0, 0, 0, 0);
    clock_->advance(999ms);
    EXPECT_EQ(core_->keyboardDown(kSecretKey), 1);
    clock_->advance(1ms);
    // Caps lock and layout change just before the last press, which must carry the new state: they
    // are read for each press and not remembered from the start.
    display::setKeyboardForTest(display::KeyboardState{false, 0x0411});
    EXPECT_EQ(core_->keyboardDown(kSecretKey), 1);

    const auto messages = received();
    ASSERT_EQ(messages.size(), 6u);
    EXPECT_EQ(messages[0].type(), 1u);
    EXPECT_EQ(messages[0].keyboard().key(), kSecretKey);
    EXPECT_EQ(messages[0].keyboard().trace_time(), startMs);
    // 1 stands for caps lock on and 2 for off. That leaves 0, protobuf's default, for messages
    // that do not tell the state, such as the up checked below.
    EXPECT_EQ(messages[0].keyboard().caps(), 1u);
    EXPECT_EQ(messages[0].keyboard().keyboard_layout(), 0x0409u);
    EXPECT_EQ(messages[1].keyboard().trace_time(), 0) << "half a second later";
    EXPECT_EQ(messages[2].type(), 2u);
    EXPECT_EQ(messages[2].keyboard().key(), kSecretKey);
    EXPECT_EQ(messages[2].keyboard().trace_time(), 0);
    EXPECT_EQ(messages[2].keyboard().caps(), 0u);
    EXPECT_EQ(messages[2].keyboard().keyboard_layout(), 0u);
    EXPECT_EQ(messages[3].type(), 17u);
    EXPECT_EQ(messages[3].gamepad().trace_time(), startMs + 1100);
    EXPECT_EQ(messages[4].keyboard().trace_time(), 0) << "999 ms after the gamepad's";
    EXPECT_EQ(messages[5].keyboard().trace_time(), startMs + 2100);
    EXPECT_EQ(messages[5].keyboard().caps(), 2u);
    EXPECT_EQ(messages[5].keyboard().keyboard_layout(), 0x0411u);
}

TEST_F(PlayChannelsTest, TouchListsAndMotionSamples) {
    ASSERT_NE(play(), nullptr);
    const int32_t a[] = {1, 2, 3};
    const int32_t b[] = {-1, -2, -3};
    const float c[] = {0.5f, 1.5f, 2.5f};
    const float d[] = {3, 4, 5};
    const float e[] = {6, 7, 8};
    const float f[] = {9, 10, 11};
    const uint8_t g[] = {0, 1, 255};
    EXPECT_EQ(core_->sendTouchEventList(3, a, b, c, d, e, f, g), 1);
    EXPECT_EQ(core_->sendTouchEventList(0, a, b, c, d, e, f, g), 1);
    // With a negative count the arrays are all null. The count has to be taken as an empty list
    // before an array is touched; the empty list is still sent.
    EXPECT_EQ(core_->sendTouchEventList(-1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);

    float values[13];
    for (int i = 0; i < 13; ++i) {
        // Quarters are exact in binary, so the floats can be compared for equality. The last one
        // is 12 / 4 = 3.
        values[i] = float(i) / 4;
    }
    // Thirteen values whatever the count says; only missing values are refused.
    EXPECT_EQ(core_->sendImuEvent(77, 13, values), 1);
    // The count does not limit what is read: with 12, and with 0 below, thirteen floats are still
    // taken and sent. Callers must pass an array of 13 whatever count they give.
    EXPECT_EQ(core_->sendImuEvent(78, 12, values), 1);
    EXPECT_EQ(core_->sendImuEvent(79, 0, values), 1);
    EXPECT_EQ(core_->sendImuEvent(80, 13, nullptr), -1013);

    const auto messages = received();
    // Three touch lists and three motion samples. The call with null values was refused and left
    // no message.
    ASSERT_EQ(messages.size(), 6u);
    EXPECT_EQ(messages[0].type(), 21u);
    const auto& events = messages[0].touch_list().events();
    ASSERT_EQ(events.size(), 3);
    // The first event of a list carries the trace time; those after it carry 0.
    EXPECT_NE(events[0].trace_time(), 0);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i].int_value1(), a[i]);
        EXPECT_EQ(events[i].int_value2(), b[i]);
        EXPECT_EQ(events[i].float_value1(), c[i]);
        EXPECT_EQ(events[i].float_value2(), d[i]);
        EXPECT_EQ(events[i].float_value3(), e[i]);
        EXPECT_EQ(events[i].float_value4(), f[i]);
        // The third byte is 255 and must arrive as that, not as -1 from a signed byte.
        EXPECT_EQ(events[i].byte_value(), g[i]);
        if (i > 0) {
            EXPECT_EQ(events[i].trace_time(), 0);
        }
    }
    EXPECT_EQ(messages[1].type(), 21u);
    EXPECT_EQ(messages[1].touch_list().events_size(), 0);
    EXPECT_EQ(messages[2].touch_list().events_size(), 0);
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto& message = messages[3 + i];
        EXPECT_EQ(message.type(), 22u);
        ASSERT_EQ(message.imu_event().values_size(), 13);
        EXPECT_EQ(message.imu_event().values(12), 3.0f);
        // The first argument of sendImuEvent() is passed through unchanged, 77 to 79 here, and
        // shows that the samples kept their order.
        EXPECT_EQ(message.imu_event().value(), 77u + i);
    }
}

TEST_F(PlayChannelsTest, NoLineHoldsAKeyCode) {
    ASSERT_NE(play(), nullptr);
    core_->keyboardDown(kSecretKey);
    core_->keyboardUp(kSecretKey);
    // The presses are still logged, only without their code. Without these two counts, the scan in
    // TearDown() would also pass if nothing had been written.
    EXPECT_EQ(log_->count("key down"), 1u);
    EXPECT_EQ(log_->count("key up"), 1u);
    // TearDown checks every line for the code.
}

// --- Session commands ---

TEST_F(PlayChannelsTest, PauseAndResume) {
    // The paused flag decides whether resumeGame() sends at all. pauseGame() sets it even when its
    // send fails, resumeGame() does not clear it, and a new play does. Before the first pause, a
    // resume therefore answers 1 without sending; after a pause each resume sends again.
    makeCore(recordingFactories());
    EXPECT_EQ(core_->resumeGame(), 1);
    EXPECT_EQ(log_->count("resumeGame: game not paused, do nothing"), 1u);
    EXPECT_EQ(core_->pauseGame(), -1011) << "no connection";
    EXPECT_TRUE(core_->pausedForTest());
    EXPECT_EQ(log_->count("pauseGame: send msg failed"), 1u);
    EXPECT_EQ(core_->resumeGame(), -1011) << "paused, so it tries to send";
    EXPECT_EQ(log_->count("resumeGame: send msg failed"), 1u);

    ScriptedConnection* connection = startAccepted();
    ASSERT_NE(connection, nullptr);
    EXPECT_FALSE(core_->pausedForTest()) << "a new play starts unpaused";
    EXPECT_EQ(core_->resumeGame(), 1);
    // The answer 1 just above meant nothing to do: no packet went out.
    EXPECT_TRUE(connection->packetsOf(CorvellImpl::kResumeReq).empty());
    EXPECT_EQ(core_->pauseGame(), 1);
    EXPECT_EQ(core_->resumeGame(), 1);
    EXPECT_EQ(core_->resumeGame(), 1);
    EXPECT_EQ(core_->keepPlaying(), 1);
    const auto pauses = sent<msg::RtcPauseReq>(connection, CorvellImpl::kPauseReq);
    ASSERT_EQ(pauses.size(), 1u);
    EXPECT_EQ(pauses[0].token(), "token-1");
    const auto resumes = sent<msg::RtcResumeReq>(connection, CorvellImpl::kResumeReq);
    ASSERT_EQ(resumes.size(), 2u) << "the flag stays set";
    EXPECT_EQ(resumes[1].token(), "token-1");
    const auto keeps = sent<msg::RtcKeepPlaying>(connection, CorvellImpl::kKeepPlaying);
    ASSERT_EQ(keeps.size(), 1u);
    EXPECT_EQ(keeps[0].token(), "token-1");
}

TEST_F(PlayChannelsTest, TheBitrateWindow) {
    // A window is accepted when the maximum is above 0 and the minimum is not above the maximum.
    // Equal values and a minimum of 0 are fine. A refused window answers -1013 and sends nothing.
    makeCore(recordingFactories());
    EXPECT_EQ(core_->setBitrate(4000, 4000), -1011) << "no connection; the values are kept";
    EXPECT_EQ(core_->bitrateForTest(), std::make_pair(4000u, 4000u));
    ScriptedConnection* connection = startAccepted();
    ASSERT_NE(connection, nullptr);
    struct Case {
        unsigned minimum, maximum;
        int result;
    } cases[] = {{5000, 4000, -1013}, {0, 0, -1013}, {4000, 0, -1013}, {4000, 4000, 1}, {0, 8192, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.minimum) + "-" + std::to_string(c.maximum));
        EXPECT_EQ(core_->setBitrate(c.minimum, c.maximum), c.result);
    }
    EXPECT_EQ(log_->count("invalid bitrate params, ignore"), 3u);
    const auto bitrates = sent<msg::RtcSetBitrate>(connection, CorvellImpl::kSetBitrate);
    // Two packets for the two accepted cases. The window kept from before the connection was not
    // sent as a packet of this kind when the connection came.
    ASSERT_EQ(bitrates.size(), 2u);
    EXPECT_EQ(bitrates[0].min_bitrate(), 4000u);
    EXPECT_EQ(bitrates[0].max_bitrate(), 4000u);
    EXPECT_EQ(bitrates[1].min_bitrate(), 0u);
    EXPECT_EQ(bitrates[1].max_bitrate(), 8192u);
    // 4000 - 4000 was set twice, once without a connection and once in the cases. Both calls are
    // recorded, though only the second became a packet.
    EXPECT_EQ(actionCount(corvell::kActionMilestone, "setBitrate [4000 - 4000]"), 2u);
    EXPECT_EQ(actionCount(corvell::kActionMilestone, "setBitrate [0 - 8192]"), 1u);
}

TEST_F(PlayChannelsTest, ImeAndClipboardTexts) {
    ASSERT_NE(play(), nullptr);
    EXPECT_EQ(core_->sendImeString(kSecretIme, unsigned(strlen(kSecretIme))), 1);
    EXPECT_EQ(core_->sendImeString(nullptr, 5), 1) << "null is the empty text";
    // 20000 bytes of three-byte characters after one ASCII byte: byte 10240 is inside a character.
    std::string longText = "a";
    while (longText.size() < 20000) {
        longText += "\xe4\xbd\xa0";
    }
    // The loop ends at 1 + 6667 * 3 = 20002 bytes, and cutting to 20000 splits the last character.
    // That is far behind the limit of 10240, so it does not reach the peer.
    longText.resize(20000);
    EXPECT_EQ(core_->sendImeString(longText.data(), 20000), 1);
    EXPECT_EQ(log_->count("sendImeString too long [20000]."), 1u);

    // Unlike the input-method text, where null stands for the empty text, the clipboard refuses
    // both a null pointer and a length of 0 with -1012.
    EXPECT_EQ(core_->sendClipboardString(kSecretClipboard, 0), -1012);
    EXPECT_EQ(core_->sendClipboardString(nullptr, 4), -1012);
    EXPECT_EQ(core_->sendClipboardString(kSecretClipboard, unsigned(strlen(kSecretClipboard))), 1);
    EXPECT_EQ(core_->sendClipboardString(longText.data(), 20000), 1);
    EXPECT_EQ(log_->count("sendClipboardString too long [20000]."), 1u);

    const auto messages = received();
    ASSERT_EQ(messages.size(), 5u);
    EXPECT_EQ(messages[0].type(), 12u);
    EXPECT_EQ(messages[0].ime_input().text(), kSecretIme);
    EXPECT_EQ(messages[1].ime_input().text(), "");
    const std::string& cut = messages[2].ime_input().text();
    // 1 + 3413 * 3 is just 10240, so the limit falls between two characters and can be used to the
    // last byte.
    EXPECT_EQ(cut.size(), 10240u) << "1 + 3413 whole characters";
    EXPECT_TRUE(cut == longText.substr(0, 10240));
    EXPECT_EQ(messages[3].type(), 14u);
    EXPECT_EQ(messages[3].clipboard().text(), kSecretClipboard);
    EXPECT_EQ(messages[4].clipboard().text().size(), 10240u);

    // Starting two bytes into the characters, the cut falls inside one and backs off to its start.
    std::string shifted = "ab";
    while (shifted.size() < 20000) {
        shifted += "\xe4\xbd\xa0";
    }
    shifted.resize(20000);
    clearReceived();
    EXPECT_EQ(core_->sendImeString(shifted.data(), 20000), 1);
    const auto again = received();
    ASSERT_EQ(again.size(), 1u);
    // 2 + 3412 * 3 = 10238. One more character would need 10241 bytes; it is left out whole, so
    // that the text does not end in half a UTF-8 sequence.
    EXPECT_EQ(again[0].ime_input().text().size(), 10238u) << "the last character would end at 10240";
    EXPECT_TRUE(again[0].ime_input().text() == shifted.substr(0, 10238));
}

TEST_F(PlayChannelsTest, SendsWithoutAConnectionOrChannel) {
    corvell::CoreFactories made = recordingFactories();
    makeCore(made);
    EXPECT_EQ(core_->sendImeString("x", 1), -1011);
    EXPECT_EQ(core_->sendClipboardString("x", 1), -1011);
    EXPECT_EQ(core_->keepPlaying(), -1011);
    const unsigned char data[] = {1, 2};
    // The arguments are judged before the connection. There is none here, yet a null name, null
    // data and a length of 0 answer -1013 and not -1011.
    EXPECT_EQ(core_->sendGameData(nullptr, data, 2), -1013);
    EXPECT_EQ(core_->sendGameData("n", nullptr, 2), -1013);
    EXPECT_EQ(core_->sendGameData("n", data, 0), -1013);

    // A core whose init could not make the game-data channel.
    core_.reset();
    made = recordingFactories();
    // The factory answers with null, which makes init() report -1. The core object still exists
    // and can be called: sendGameData() has to notice the absent channel and answer -1015 instead
    // of using it.
    made.createGameDataChannel = [](wirefly::GameDataChannel::Configs) {
        return std::unique_ptr<wirefly::GameDataChannel>();
    };
    int initResult = 0;
    makeCore(made, &initResult);
    EXPECT_EQ(initResult, -1);
    EXPECT_EQ(core_->sendGameData("n", data, 2), -1015);
}

TEST_F(PlayChannelsTest, GameDataGoesOutOnTheControlPath) {
    ScriptedConnection* connection = play();
    ASSERT_NE(connection, nullptr);
    const unsigned char data[] = {9, 8, 7};
    EXPECT_EQ(core_->sendGameData("save", data, 3), 1);
    drain();
    const auto packets = connection->packetsOf(CorvellImpl::kGameDataWhole);
    const auto pieces = connection->packetsOf(CorvellImpl::kGameDataPiece);
    // Whether the channel sends three bytes whole or as a single piece is left open; it must be
    // one packet either way.
    ASSERT_EQ(packets.size() + pieces.size(), 1u);
    EXPECT_EQ(log_->count("send game data,name: save, size:3:"), 1u);
}

TEST_F(PlayChannelsTest, TheStatisticsPeriod) {
    ScriptedConnection* connection = play();
    ASSERT_NE(connection, nullptr);
    // 0 means that no timer runs. A running play does not ask for statistics by itself until
    // setStatsInterval() is called.
    EXPECT_EQ(core_->statsTimerForTest(), 0u);
    EXPECT_EQ(core_->setStatsInterval(2), 1);
    const uint64_t first = core_->statsTimerForTest();
    EXPECT_NE(first, 0u);
    const int before = connection->statisticsRequests();
    for (int second = 1; second <= 6; ++second) {
        clock_->advance(1s);
        drain();
        drain();
        // Whole-number division gives the expected count for a period of 2 s: 0, 1, 1, 2, 2, 3
        // after seconds 1 to 6.
        EXPECT_EQ(connection->statisticsRequests() - before, second / 2) << second;
    }
    EXPECT_EQ(core_->setStatsInterval(1), 1);
    EXPECT_NE(core_->statsTimerForTest(), first) << "the running timer was replaced";
    clock_->advance(1s);
    drain();
    drain();
    // Three requests from the first six seconds and one from the new period of 1 s. The old timer
    // no longer counts.
    EXPECT_EQ(connection->statisticsRequests() - before, 4);
}

// Seconds become milliseconds by a factor of 1000, which can overflow 32 bits. A wrapped period
// would be far too short: 704 ms would give 14 requests in the ten seconds, where the clamped one
// gives none. 0 is treated as one second and gives ten.
TEST_F(PlayChannelsTest, AStatisticsPeriodOfNothingOrPast32BitsOfMillisecondsIsClamped) {
    struct Case {
        unsigned seconds;
        int inTenSeconds;  // statistics requests in the ten seconds after the call
    } cases[] = {
        {0, 10},          // a second at the least
        {536870912, 0},   // x 1000 wraps to 0 ms
        {4294968, 0},     // x 1000 wraps to 704 ms
        {UINT32_MAX, 0},  // x 1000 wraps to a little under 50 days
    };
    ScriptedConnection* connection = play();
    ASSERT_NE(connection, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(core_->setStatsInterval(c.seconds), 1);
        const int before = connection->statisticsRequests();
        // Ten seconds in steps of 100 ms, so that a period that is too short can fire again and
        // again. After the first case, the count of 0 also shows that its timer of one second was
        // replaced.
        for (int tick = 0; tick < 100; ++tick) {
            clock_->advance(100ms);
            drain();
        }
        drain();
        EXPECT_EQ(connection->statisticsRequests() - before, c.inTenSeconds);
    }
}

// --- Settings ---

TEST_F(PlayChannelsTest, CodecsAndTheSelfTestHandle) {
    for (bool h265 : {false, true}) {
        SCOPED_TRACE(h265);
        corvell::CoreFactories made = recordingFactories();
        made.h265DecoderSupported = [h265] { return h265; };
        makeCore(made);
        uint8_t mask = 0;
        EXPECT_TRUE(core_->getSupportedVideoCodecs(&mask));
        // Bit 0 is set in both rounds and bit 1 only with an H265 decoder, so the mask is 1 or 1 +
        // 2 = 3.
        EXPECT_EQ(mask, h265 ? 3 : 1);
        core_.reset();
    }
    makeCore(recordingFactories());
    // Before a client chooses, the core stands on 2, the H265 bit. setVideoCodec() replaces the
    // mask and does not add to it: 1 leaves 1, not 3.
    EXPECT_EQ(core_->codecMaskForTest(), 2);
    EXPECT_TRUE(core_->setVideoCodec(1));
    EXPECT_EQ(core_->codecMaskForTest(), 1);
    EXPECT_EQ(log_->count("call setVideoCodec 1"), 1u);

    CoreTestSupport::RecordingPrismetObserver observer;
    corvell::Win32Prismet* first = core_->createWin32Prismet(&observer);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first->initEnv(), -1) << "the library's own self-test";
    corvell::Win32Prismet* second = core_->createWin32Prismet(&observer);
    ASSERT_NE(second, nullptr);
    // The core holds one handle, and the second call takes the place of the first. From here on,
    // the test no longer touches the first pointer.
    EXPECT_EQ(static_cast<corvell::Win32Prismet*>(core_->prismetForTest()), second);
}

TEST_F(PlayChannelsTest, FrameRateQualityAndKeepAlive) {
    ScriptedConnection* connection = play();
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(core_->setFps(30), 1);
    EXPECT_EQ(core_->setQosPolicy(2), 1);
    EXPECT_EQ(core_->setKeepaliveConfig(600, 60), 1);
    // The last packet is looked at rather than the number of packets, so a frame rate sent earlier
    // in the play would not matter. The keep-alive below must be the only one of its kind.
    EXPECT_EQ(sent<msg::RtcSetFps>(connection, CorvellImpl::kSetFps).back().fps(), 30u);
    EXPECT_EQ(sent<msg::RtcSetQosPolicy>(connection, CorvellImpl::kSetQosPolicy).back().policy(), 2);
    const auto keepalive = sent<msg::RtcKeepaliveCfg>(connection, CorvellImpl::kKeepaliveConfig);
    ASSERT_EQ(keepalive.size(), 1u);
    EXPECT_EQ(keepalive[0].param1(), 600u);
    EXPECT_EQ(keepalive[0].param2(), 60u);
    EXPECT_EQ(log_->count("set keepalive configuration: 600 60"), 1u);
    EXPECT_EQ(actionCount(corvell::kActionMilestone, "set fps: 30"), 1u);
    EXPECT_EQ(actionCount(corvell::kActionMilestone, "set qos policy: 2"), 1u);
}

TEST_F(PlayChannelsTest, AFrameRateWhoseSendFailedIsStoredAndSentAtTheNextFirstFrame) {
    ScriptedConnection* connection = play();
    ASSERT_NE(connection, nullptr);
    // The connection stays up and only its sends fail, so setFps() answers -1011 and not -1024,
    // and the rate is kept for another try.
    connection->failSends(true);
    EXPECT_EQ(core_->setFps(30), -1011);
    EXPECT_EQ(log_->count("set fps failed."), 1u);
    EXPECT_EQ(core_->fpsForTest(), 30);
    connection->failSends(false);
    // Counted after the failure, so that the one new packet can only come from the first frame.
    const size_t before = connection->packetsOf(CorvellImpl::kSetFps).size();
    core_->onFirstVideoFrameRendered(connection->id());
    drain();
    const auto fps = sent<msg::RtcSetFps>(connection, CorvellImpl::kSetFps);
    ASSERT_EQ(fps.size(), before + 1);
    EXPECT_EQ(fps.back().fps(), 30u);
}

// --- Statistics and the device record ---

TEST_F(PlayChannelsTest, ATickBeforeTheAcceptAndBeforeAnyGameStatistics) {
    corvell::CoreFactories made = recordingFactories();
    made.deviceStats = [] {
        corvell::DeviceStats stats;
        stats.cpuUsage = 37.9f;
        stats.availableMemoryMB = 2048;
        stats.receiveKbps = 300;
        stats.sendKbps = 40;
        return stats;
    };
    makeCore(made);
    // start() and connected() are called one by one instead of startAccepted(), so the play is
    // connected but not yet accepted when the statistics arrive.
    ASSERT_EQ(start(), 1);
    ScriptedConnection* connection = rtc_->last();
    connected(connection->id());
    rivulet::ConnectionStatistics statistics;
    statistics.rtt = 12;
    statistics.receiveRate = 5000000;
    statistics.sendRate = 1;
    statistics.lossRate = 0.0256f;
    statistics.rate2 = 0.5f;
    // A count just above 32 bits. The client's structure holds all of it, while the report to the
    // server keeps the low 32 bits, which are 5.
    statistics.messages = (uint64_t(1) << 32) + 5;
    statistics.videoBytes = 2;
    statistics.frames = 3;
    statistics.keyFrameRequests = 4;
    statistics.receiveFps = 25;
    statistics.width = 320;
    statistics.height = 180;
    statistics.codec = 1;
    statistics.droppedFrames = 6;
    statistics.audioJanks = {5, 7};
    statistics.reserved = {1, 2, 3, 4, 5, 6, 7, 8};
    core_->onConnectionStats(connection->id(), statistics);
    drain();

    const auto ticks = handler_.statistics();
    ASSERT_EQ(ticks.size(), 1u);
    const corvell::StatisticInfo& info = ticks[0].info;
    // The server's own figures stay 0 until it has sent some; the engine's figures are delivered
    // all the same.
    EXPECT_EQ(info.serverBitrate, 0u);
    EXPECT_EQ(info.serverFps, 0u);
    EXPECT_EQ(info.serverValue3, 0u);
    EXPECT_EQ(info.receiveRate, 5000000u);
    EXPECT_FLOAT_EQ(info.lossRate, 0.0256f);
    EXPECT_EQ(info.engineCounter1, (uint64_t(1) << 32) + 5);
    EXPECT_EQ(info.engineCounter4, 4u);
    EXPECT_EQ(info.engineValue1, 320u);
    EXPECT_EQ(info.engineValue2, 180u);
    EXPECT_EQ(info.engineValue3, 1u);
    EXPECT_EQ(info.engineValue4, 6u);
    EXPECT_EQ(info.rtt, 12u);
    EXPECT_EQ(ticks[0].audioJanks, (std::vector<uint32_t>{5, 7}));
    EXPECT_TRUE(ticks[0].videoJanks.empty()) << "no presenter proxy";
    EXPECT_TRUE(ticks[0].frameGaps.empty());
    EXPECT_EQ(info.renderFps, 0u);
    EXPECT_EQ(info.traceDelay, 0);
    EXPECT_EQ(info.reserved64, 0u);

    const auto reports = sent<msg::SdkStatsInfo>(connection, CorvellImpl::kStatsReport);
    ASSERT_EQ(reports.size(), 1u);
    log_proto::PlayerLogBodySdkStatsInfo body;
    // The report wraps a second message: its body holds the bytes of a serialized log record,
    // which has to be parsed separately.
    ASSERT_TRUE(body.ParseFromString(reports[0].body()));
    EXPECT_EQ(reports[0].token(), "token-1");
    EXPECT_EQ(body.sdk_version(), "3.6.0.6");
    EXPECT_EQ(body.codec(), "H265") << "the core's codec before the engine reported one";
    // Rates are turned into thousandths and cut, not rounded: 0.0256 gives 25.6 and so 25. In the
    // same way the processor load of 37.9 below becomes 37.
    EXPECT_EQ(body.loss_rate_permille(), 25u);
    EXPECT_EQ(body.engine_rate_permille(), 500u);
    EXPECT_EQ(body.engine_counter1(), 5u) << "cut to 32 bits";
    EXPECT_EQ(body.engine_value1(), 320u);
    EXPECT_EQ(body.sum_audio_jank(), 12u);
    // engine_extra1 to engine_extra8 hold the eight reserved values in the order of their numbers.
    // The list reads 7 and 8 before 5 and 6, and the expected values follow the same order.
    EXPECT_EQ(std::vector<uint32_t>({body.engine_extra1(), body.engine_extra2(), body.engine_extra3(),
                                     body.engine_extra4(), body.engine_extra7(), body.engine_extra8(),
                                     body.engine_extra5(), body.engine_extra6()}),
              (std::vector<uint32_t>{1, 2, 3, 4, 7, 8, 5, 6}));
    EXPECT_EQ(body.cpu_load(), 37u);
    EXPECT_EQ(body.available_memory(), 2048u);
    EXPECT_EQ(body.net_received_rate(), 300u);
    EXPECT_EQ(body.net_sent_rate(), 40u);
    EXPECT_EQ(body.device_type(), 1u);
}

TEST_F(PlayChannelsTest, TheDeviceRecordFromTheClient) {
    makeCore(recordingFactories());
    auto set = [&](const std::string& json) { return core_->setDeviceStatsInfo(json.data(), unsigned(json.size())); };
    EXPECT_EQ(core_->setDeviceStatsInfo(nullptr, 5), -1012);
    EXPECT_EQ(core_->setDeviceStatsInfo("{}", 0), -1012);
    EXPECT_EQ(log_->count("setDeviceStatsInfo null string"), 2u);
    // The closing brace is left out, so the text is no valid JSON and answers -1013. A null
    // pointer or a length of 0 above answers -1012.
    EXPECT_EQ(set("{\"deviceId\": \"dev-secret-id\""), -1013);
    EXPECT_EQ(log_->count("set device info params error"), 1u);

    // The JSON keys differ from the fields of the record: screenDpi becomes device_dpi and
    // deviceVender becomes device_vendor.
    const std::string full = std::string("{\"deviceId\":\"") + kSecretIds[0] +
                             "\",\"deviceVender\":\"Vendor\",\"deviceName\":\"Desk\","
                             "\"networkType\":\"wifi\",\"deviceCpu\":\"CPU\",\"deviceGpu\":\"GPU\","
                             "\"deviceSystem\":\"Linux\",\"screenWidth\":2560,\"screenHeight\":1440,"
                             "\"screenDpi\":144,\"screenPpi\":109,\"userId\":\"" +
                             kSecretIds[1] + "\",\"accountId\":\"" + kSecretIds[2] +
                             "\",\"environment\":\"test\"}";
    EXPECT_EQ(set(full), 1);
    msg::SdkDeviceInfo info = core_->deviceInfoForTest();
    EXPECT_EQ(info.sdk_version(), "3.6.0.6");
    EXPECT_EQ(info.device_id(), kSecretIds[0]);
    EXPECT_EQ(info.device_vendor(), "Vendor");
    EXPECT_EQ(info.device_name(), "Desk");
    EXPECT_EQ(info.network_type(), "wifi");
    EXPECT_EQ(info.device_cpu(), "CPU");
    EXPECT_EQ(info.device_gpu(), "GPU");
    EXPECT_EQ(info.device_system(), "Linux");
    EXPECT_EQ(info.screen_width(), 2560u);
    EXPECT_EQ(info.screen_height(), 1440u);
    EXPECT_EQ(info.device_dpi(), 144u);
    EXPECT_EQ(info.device_ppi(), 109u);
    const auto tags = common::SlsLogger::tagsForTest();
    // The user id, account id and environment end up as tags of the logger. The scan in TearDown()
    // checks that the ids do not appear in the text of a log line.
    EXPECT_EQ(tags.at("user_id"), kSecretIds[1]);
    EXPECT_EQ(tags.at("account_id"), kSecretIds[2]);
    EXPECT_EQ(tags.at("environment"), "test");

    // A second record replaces the first instead of being merged into it: strings that are absent
    // become empty and an absent height becomes 0. DPI and PPI are the exception and keep the old
    // value, both for the 0 given here and for the PPI that is absent.
    EXPECT_EQ(set("{\"screenWidth\":0,\"screenDpi\":0}"), 1);
    info = core_->deviceInfoForTest();
    EXPECT_EQ(info.device_name(), "") << "a missing name clears it";
    EXPECT_EQ(info.device_id(), "");
    EXPECT_EQ(info.screen_width(), 0u);
    EXPECT_EQ(info.screen_height(), 0u);
    EXPECT_EQ(info.device_dpi(), 144u) << "DPI 0 keeps the old value";
    EXPECT_EQ(info.device_ppi(), 109u);

    ScriptedConnection* connection = startAccepted();
    ASSERT_NE(connection, nullptr);
    // Starting a play puts the display's own values into the record, over the client's 144 and
    // 109.
    info = core_->deviceInfoForTest();
    EXPECT_EQ(info.device_dpi(), kEffectiveDpi);
    EXPECT_EQ(info.device_ppi(), kRawDpi);
}

}  // namespace
}  // namespace lumora::test
