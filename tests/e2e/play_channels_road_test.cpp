// A play's data channels against the in-process node: the client's input as the node records it,
// the node's feedback and game data as the client hears it, and the statistics ticks with the
// report the node decodes.
#include <gtest/gtest.h>

#include <google/protobuf/util/json_util.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/debounce_manager.h"
#include "e2e_fixture.h"
#include "wirefly/proto/datachannel.pb.h"
#include "wirefly/proto/report.pb.h"
#include "wirefly/proto/report_body.pb.h"

namespace e2e {
namespace {

class PlayChannelsRoadTest : public SessionRoadTest {
protected:
    void play(const std::function<void(nodesim::Options&)>& change = nullptr) {
        startNode(change);
        ASSERT_TRUE(createCore());
        startAccepted();
        // The data path is up once the node got the first frame's follow-ups.
        ASSERT_TRUE(stepClockUntil([&] { return handler_.count("onFirstFrame") == 1; }));
    }

    void continuousMotion(bool manual);

    // Returns once the debouncer has run what is due on the manual clock: due tasks run in
    // deadline order, so a marker due now runs after them.
    static void settleDebouncer() {
        std::mutex mutex;
        std::condition_variable ran;
        bool done = false;
        ASSERT_TRUE(common::DebounceManager::getInstance().enqueue("settle", 0, [&] {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
            ran.notify_all();
        }));
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(ran.wait_for(lock, kBound, [&] { return done; }));
    }

    std::vector<msg::RtcDataChannel> dataRecords() const {
        std::vector<msg::RtcDataChannel> found;
        for (const nodesim::Record& record : node_->records()) {
            // The gamepad manager's device lists come whenever it polls.
            if (record.kind == "data" && record.type != 18) {
                msg::RtcDataChannel message;
                EXPECT_TRUE(parseRecord(record, message)) << record.message;
                found.push_back(message);
            }
        }
        return found;
    }
};

TEST_F(PlayChannelsRoadTest, InputReachesTheNodeInOrder) {
    ASSERT_NO_FATAL_FAILURE(play());
    EXPECT_EQ(core_->mouseLeftDown(10, 20), 1);
    EXPECT_EQ(core_->mouseLeftUp(10, 20), 1);
    EXPECT_EQ(core_->mouseWheel(120), 1);
    EXPECT_EQ(core_->keyboardDown(0x41), 1);
    EXPECT_EQ(core_->keyboardUp(0x41), 1);
    EXPECT_EQ(core_->sendImeString("\xe4\xbd\xa0", 3), 1);
    EXPECT_EQ(core_->sendClipboardString("copied", 6), 1);
    core_->onGamepadPressed(0x045E, 0x028E, 0x1000, 1, 2, 3, 4, 5, 6);
    EXPECT_EQ(core_->mouseMove(100, 50, 1, 1), 1);
    EXPECT_EQ(core_->mouseMove(101, 52, 2, 3), 1);
    ASSERT_TRUE(stepClockUntil([&] { return dataRecords().size() >= 10; }));

    const auto records = dataRecords();
    std::vector<uint32_t> types;
    for (const auto& record : records) {
        types.push_back(record.type());
    }
    // The first move goes at once, the second within the interval after it.
    EXPECT_EQ(types, (std::vector<uint32_t>{4, 5, 10, 1, 2, 12, 14, 17, 3, 3}));
    EXPECT_EQ(records[8].mouse().x(), 100);
    EXPECT_EQ(records[8].mouse().dx(), 1);
    EXPECT_EQ(records[2].mouse().wheel(), 120);
    EXPECT_EQ(records[3].keyboard().key(), 0x41u);
    EXPECT_NE(records[3].keyboard().trace_time(), 0);
    EXPECT_EQ(records[5].ime_input().text(), "\xe4\xbd\xa0");
    EXPECT_EQ(records[6].clipboard().text(), "copied");
    EXPECT_EQ(records[7].gamepad().buttons(), 0x1000u);
    EXPECT_EQ(records[9].mouse().x(), 101);
    EXPECT_EQ(records[9].mouse().dx(), 2);
    EXPECT_EQ(records[9].mouse().dy(), 3);
    // The client's log sees no key code and neither text.
    for (const auto& line : logger_.lines()) {
        EXPECT_EQ(line.text.find("0x0041"), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find("copied"), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find("\xe4\xbd\xa0"), std::string::npos) << line.text;
    }
}

// Moves every millisecond for 300 ms. Each move's x is its millisecond, so a message's x tells
// when it was made: the first at once, then one at least every 5 ms, the sums exact. Then a
// single move after a pause, which goes out at once.
void PlayChannelsRoadTest::continuousMotion(bool manual) {
    if (!manual) {
        common::setTimeSource(nullptr);  // before the node and the core take their clocks
    }
    ASSERT_NO_FATAL_FAILURE(play());
    const size_t before = dataRecords().size();
    double madeDx = 0, madeDy = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 300; ++i) {
        // Quarters add up exactly in binary, so the sums compare exactly.
        const double dx = 0.25 * (i % 7) - 0.5;
        const double dy = 0.75 - 0.25 * (i % 5);
        madeDx += dx;
        madeDy += dy;
        ASSERT_EQ(core_->mouseMove(i, 1, dx, dy), 1);
        if (manual) {
            clock_->advance(std::chrono::milliseconds(1));
            ASSERT_NO_FATAL_FAILURE(settleDebouncer());
        } else {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(i + 1));
        }
    }
    const auto sentDx = [&] {
        const auto records = dataRecords();
        double dx = 0;
        for (size_t i = before; i < records.size(); ++i) {
            dx += records[i].mouse().dx();
        }
        return dx;
    };
    // The last sum follows the burst.
    ASSERT_TRUE(manual ? stepClockUntil([&] { return sentDx() == madeDx; })
                       : waitUntil([&] { return sentDx() == madeDx; }));
    const auto records = dataRecords();
    double dx = 0, dy = 0;
    int largestGap = 0;
    int previous = -1;
    size_t count = 0;
    for (size_t i = before; i < records.size(); ++i) {
        ASSERT_EQ(records[i].type(), 3u);
        dx += records[i].mouse().dx();
        dy += records[i].mouse().dy();
        const int at = int(records[i].mouse().x());
        if (previous < 0) {
            EXPECT_EQ(at, 0) << "the first move went at once";
        }
        largestGap = std::max(largestGap, at - previous);
        previous = at;
        ++count;
    }
    EXPECT_EQ(dx, madeDx);
    EXPECT_EQ(dy, madeDy);
    EXPECT_EQ(previous, 299) << "the last move's position came last";
    RecordProperty("messages", int(count));
    RecordProperty("largest_gap_ms", largestGap);
    if (manual) {
        EXPECT_LE(largestGap, 5);
        EXPECT_GE(count, 60u);
        EXPECT_LE(count, 300u / 4 + 2) << "at most one message per 4 ms";
    } else {
        // Real time on a shared machine: the rate is shown, not timed. A debounce that every
        // move pushes out delivers two or three.
        EXPECT_GE(count, 30u);
    }

    if (manual) {
        clock_->advance(std::chrono::milliseconds(100));
        ASSERT_NO_FATAL_FAILURE(settleDebouncer());
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const size_t sent = dataRecords().size();
    const int64_t calledUs = common::Timestamp::now(common::Timestamp::kMicroseconds);
    ASSERT_EQ(core_->mouseMove(500, 1, 1, 0), 1);
    // On the manual clock nothing moves the clock on: the move did not wait for one.
    ASSERT_TRUE(waitUntil([&] { return dataRecords().size() == sent + 1; }));
    EXPECT_EQ(dataRecords().back().mouse().x(), 500);
    int64_t receivedUs = 0;
    for (const nodesim::Record& record : node_->records()) {
        if (record.kind == "data" && record.type == 3) {
            receivedUs = record.tUs;
        }
    }
    RecordProperty("single_move_to_node_us", int(receivedUs - calledUs));
}

TEST_F(PlayChannelsRoadTest, ContinuousMotionOnTheManualClockIsThrottledWithExactSums) {
    continuousMotion(true);
}

TEST_F(PlayChannelsRoadTest, ContinuousMotionInRealTimeIsThrottledWithExactSums) {
    continuousMotion(false);
}

// Drop the link, type 40 keys, reconnect: the calls are refused and none of them reaches the
// node; the key that was down when the link went is let go there after the reconnect.
TEST_F(PlayChannelsRoadTest, KeysDuringAnOutageNeverReachTheNode) {
    ASSERT_NO_FATAL_FAILURE(play());
    constexpr uint8_t kHeld = 0x20;
    ASSERT_EQ(core_->keyboardDown(kHeld), 1);
    ASSERT_TRUE(stepClockUntil([&] { return !dataRecords().empty(); }));
    ASSERT_TRUE(node_->drop());
    ASSERT_TRUE(handler_.waitFor("onDisconnected", 1));

    for (uint8_t key = 0x30; key < 0x30 + 40; ++key) {
        EXPECT_EQ(core_->keyboardDown(key), -1024);
    }
    EXPECT_EQ(core_->keyboardUp(kHeld), -1024) << "the focus loss's release during the outage";
    ASSERT_EQ(core_->reconnectGameServer(20000), 1);
    ASSERT_TRUE(stepClockUntil([&] { return handler_.count("onConnectSucc") == 2; }));
    ASSERT_EQ(core_->keyboardDown(0x5A), 1);
    ASSERT_TRUE(stepClockUntil([&] {
        const auto records = dataRecords();
        return !records.empty() && records.back().keyboard().key() == 0x5Au;
    }));

    std::vector<std::pair<uint32_t, uint32_t>> keys;  // type, key
    for (const auto& record : dataRecords()) {
        keys.emplace_back(record.type(), record.keyboard().key());
    }
    EXPECT_EQ(keys, (std::vector<std::pair<uint32_t, uint32_t>>{{1, kHeld}, {2, kHeld}, {1, 0x5A}}));
}

TEST_F(PlayChannelsRoadTest, TheNodesFeedbackAndGameDataReachTheClient) {
    ASSERT_NO_FATAL_FAILURE(play([](nodesim::Options& options) { options.echoGameData = true; }));
    msg::RtcDataChannel cursor;
    cursor.set_type(11);
    cursor.mutable_mouse_feedback()->set_image_present(true);
    cursor.mutable_mouse_feedback()->set_cursor_image("\x10\x20\x30");
    ASSERT_TRUE(node_->sendData(cursor));
    msg::RtcDataChannel clipboard;
    clipboard.set_type(15);
    clipboard.mutable_clipboard_feedback()->set_clipboard_string("from the node");
    ASSERT_TRUE(node_->sendData(clipboard));
    msg::RtcDataChannel unknown;
    unknown.set_type(20);
    ASSERT_TRUE(node_->sendData(unknown));
    msg::RtcDataChannel imu;
    imu.set_type(23);
    imu.mutable_imu_feedback()->set_enabled(true);
    ASSERT_TRUE(node_->sendData(imu));
    ASSERT_TRUE(stepClockUntil([&] { return handler_.count("onImuFeedback") == 1; }));
    ASSERT_EQ(handler_.cursors().size(), 1u);
    EXPECT_EQ(handler_.cursors()[0].image, (std::vector<uint8_t>{0x10, 0x20, 0x30}));
    EXPECT_EQ(handler_.clipboardTexts(), std::vector<std::string>{"from the node"});
    EXPECT_EQ(logger_.count("Receive unknown msg type(20) from data channel!"), 1u);

    // In pieces (20013) from the node, and whole (1900) as the node's echo of what the core sent.
    common::SdkGameDataMessage message;
    message.set_name("");
    message.set_data(std::string(100000, 'g'));
    ASSERT_TRUE(node_->sendGameData(message));
    const unsigned char sent[] = {1, 2, 3};
    EXPECT_EQ(core_->sendGameData("echo", sent, 3), 1);
    ASSERT_TRUE(stepClockUntil([&] { return handler_.gameData().size() == 2; }));
    const auto data = handler_.gameData();
    const auto pieces = std::find_if(data.begin(), data.end(), [](const auto& d) { return d.name.empty(); });
    ASSERT_NE(pieces, data.end());
    EXPECT_EQ(pieces->data, std::string(100000, 'g'));
    const auto echo = std::find_if(data.begin(), data.end(), [](const auto& d) { return d.name == "echo"; });
    ASSERT_NE(echo, data.end());
    EXPECT_EQ(echo->data, std::string("\x01\x02\x03", 3));
}

TEST_F(PlayChannelsRoadTest, TicksReportEachGapOnceAndTheNodeDecodesTheReport) {
    ASSERT_NO_FATAL_FAILURE(play());
    EXPECT_EQ(core_->setBitrate(4096, 8192), 1);
    EXPECT_EQ(core_->setStatsInterval(1), 1);
    ASSERT_TRUE(stepClockUntil([&] { return handler_.statistics().size() >= 2; }));
    // The stream stands still, then every frame that came has been taken by a tick.
    ASSERT_TRUE(node_->pauseVideo());
    const size_t before = handler_.statistics().size();
    ASSERT_TRUE(stepClockUntil([&] { return handler_.statistics().size() >= before + 3; }));

    const auto ticks = handler_.statistics();
    size_t gaps = 0;
    for (const auto& tick : ticks) {
        gaps += tick.frameGaps.size();
    }
    EXPECT_TRUE(ticks.back().frameGaps.empty()) << "a standing stream leaves nothing for a later tick";
    size_t frames = 0;
    for (const auto& frame : node_->sentFrames()) {
        frames += frame.conn != 0 ? 1 : 0;
    }
    ASSERT_GT(frames, 1u);
    EXPECT_GT(gaps, 0u);
    EXPECT_LE(gaps, frames - 1) << "no gap is reported twice";
    EXPECT_TRUE(std::any_of(ticks.begin(), ticks.end(), [](const auto& t) { return t.info.receiveRate > 0; }));

    // The node records the report as {"token": ..., "body": {the decoded body}}.
    std::string report;
    for (const nodesim::Record& record : node_->records()) {
        if (record.kind == "control" && record.cmd == 20016) {
            report = record.message;
        }
    }
    ASSERT_FALSE(report.empty());
    EXPECT_NE(report.find(std::string("\"token\":\"") + kToken + "\""), std::string::npos) << report;
    const size_t at = report.find("\"body\":");
    ASSERT_NE(at, std::string::npos);
    const std::string bodyJson = report.substr(at + 7, report.size() - at - 8);
    log_proto::PlayerLogBodySdkStatsInfo body;
    ASSERT_TRUE(google::protobuf::util::JsonStringToMessage(bodyJson, &body).ok()) << bodyJson;
    EXPECT_EQ(body.sdk_version(), "3.6.0.6");
    EXPECT_EQ(body.codec(), "H264");
    EXPECT_EQ(body.min_bitrate_kbps(), 4u);
    EXPECT_EQ(body.max_bitrate_kbps(), 8u);
    EXPECT_EQ(body.target_fps(), 25u);
}

}  // namespace
}  // namespace e2e
