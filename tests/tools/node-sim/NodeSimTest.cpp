// The in-process node as the core meets it: through the streaming engine, the UDP ping, the
// "/rivulet" control, on the manual clock.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <json/json.h>
#include <netinet/in.h>
#include <openssl/sha.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "NodeTestSupport.h"
#include "TestDecoder.h"
#include "media.h"
#include "wirefly/game_data_channel.h"
#include "wirefly/net_engine.h"
#include "wirefly/ping_test_client.h"
#include "wirefly/proto/control.pb.h"
#include "wirefly/proto/datachannel.pb.h"
#include "wirefly/proto/ping.pb.h"
#include "wirefly/proto/report.pb.h"
#include "wirefly/proto/report_body.pb.h"
#include "wirefly/udp_socket.h"
#include "wirefly/websocket_client.h"
#include "wirefly/websocket_frame.h"

namespace nodesim::test {
namespace {

using rivulet::IConnection;

// EXPECT rather than ASSERT, because a function that returns a value cannot use ASSERT. Bad text
// therefore marks the test failed but still yields a value. Lookups in a null value give null
// again, so the caller's own comparisons fail afterwards instead of crashing.
Json::Value parse(const std::string& text) {
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string error;
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &error)) << text;
    return value;
}

// A packet that is missing or does not parse as Message fails the test without stopping it, and
// the caller goes on with whatever the message holds, its defaults when there was no packet at
// all. Further failures on the fields of the same answer are then usually consequences of the
// first one.
template <class Message>
Message bodyOf(const Event& event) {
    Message message;
    wirefly::PacketPtr packet = packetOf(event);
    EXPECT_TRUE(packet);
    if (packet) {
        EXPECT_TRUE(packet->getProto(message));
    }
    return message;
}

// The node's answers of one command to the connection, in order.
std::vector<Event> answersIn(const std::vector<Event>& events, int64_t conn, uint16_t cmd) {
    std::vector<Event> found;
    for (const Event& event : events) {
        if (event.conn != conn || event.kind != Event::TcpData) {
            continue;
        }
        // Data that does not form a packet is skipped here rather than reported, so a garbled
        // answer shows up in a test as one answer too few.
        if (auto packet = packetOf(event); packet && packet->cmd() == cmd) {
            found.push_back(event);
        }
    }
    return found;
}

// Takes its own look at the log on each call. waitForAnswers goes through answersIn instead, since
// its predicate is already handed the events to judge.
std::vector<Event> answers(const EventLog& log, int64_t conn, uint16_t cmd) {
    return answersIn(log.events(), conn, cmd);
}

// Sending returns before the node has acted, and the node's timers follow the manual clock. The
// tests therefore wait for a record or an answer as proof that a step has arrived before they move
// the clock or send something that depends on it.
class NodeSimTest : public NodeFixture {
protected:
    // The count covers all records of the kind since the node started, not those added since the
    // last call. A test that waits for a second control message asks for 2, then 3 for the next.
    // More records than asked for also satisfy it, so exact numbers need a separate check.
    bool waitForRecords(const std::string& kind, size_t count) {
        return node_->waitFor(
            [&](const std::vector<Record>& records) {
                size_t n = 0;
                for (const Record& record : records) {
                    n += record.kind == kind;
                }
                return n >= count;
            },
            kBound);
    }
    // Counts from the start of the log as well: after one answered request, the answer to the next
    // is awaited with count 2 and read at index 1. Once this returns true, indexing answers()
    // below count is within bounds.
    bool waitForAnswers(IConnection* connection, uint16_t cmd, size_t count) {
        return log_.waitFor([&](const std::vector<Event>& events) {
            return answersIn(events, connection->id(), cmd).size() >= count;
        });
    }
    // The token set here is the one the connect test looks for again in the node's record, so
    // changing it means changing that expectation too.
    msg::RtcConnectReq connectRequest(const std::string& resolution, int fps) {
        msg::RtcConnectReq request;
        request.mutable_game_session_info()->set_resolution(resolution);
        request.mutable_game_session_info()->set_target_fps(fps);
        request.mutable_game_session_info()->set_game_token("token-1");
        request.set_version(1);
        request.set_client_type(1);
        return request;
    }
};

TEST_F(NodeSimTest, ConnectRequestIsAnsweredWithTheRetcodeAndBothGamepadSwitches) {
    startNode();
    IConnection* connection = connect();
    ASSERT_TRUE(send(connection, 20001, connectRequest("320x180", 30)));
    ASSERT_TRUE(waitForAnswers(connection, 20002, 1));
    msg::RtcConnectRsp reply = bodyOf<msg::RtcConnectRsp>(answers(log_, connection->id(), 20002)[0]);
    EXPECT_EQ(reply.retcode(), 1);
    EXPECT_EQ(reply.config().xinput_gamepad_enabled(), 1u);
    EXPECT_EQ(reply.config().hid_gamepad_enabled(), 1u);
    ASSERT_TRUE(waitForRecords("control", 1));
    const Json::Value recorded = parse(records("control").at(0).message);
    EXPECT_EQ(recorded["game_session_info"]["game_token"].asString(), "token-1");
    EXPECT_EQ(recorded["game_session_info"]["resolution"].asString(), "320x180");

    // The code is changed on the running node and the same connection asks again, which shows that
    // the retcode is looked up for each request and not fixed at start. Both earlier and later
    // answers stay in the log, hence index 1 below.
    node_->setAcceptRetcode(3);
    ASSERT_TRUE(send(connection, 20001, connectRequest("320x180", 30)));
    ASSERT_TRUE(waitForAnswers(connection, 20002, 2));
    EXPECT_EQ(bodyOf<msg::RtcConnectRsp>(answers(log_, connection->id(), 20002)[1]).retcode(), 3);
}

TEST_F(NodeSimTest, TheSessionsResolutionAndFrameRateSetTheStream) {
    startNode([](Options& options) {
        // With width, height and rate at zero the options name no stream of their own, and the
        // values of the connect request apply: 256x144 at 50 frames a second. Values left in the
        // options could hide a request that was ignored.
        options.width = 0;
        options.height = 0;
        options.fps = 0;
    });
    IConnection* connection = connect();
    ASSERT_TRUE(send(connection, 20001, connectRequest("256x144", 50)));
    // The answer shows that the node has handled the request. Media starts after that, so the
    // stream is set up with the requested size.
    ASSERT_TRUE(waitForAnswers(connection, 20002, 1));
    startMedia(connection);
    const Event init = log_.of(connection->id(), Event::InitDecoder).at(0);
    EXPECT_EQ(init.width, 256u);
    EXPECT_EQ(init.height, 144u);
    // 50 frames a second: one every 20 ms, timestamps 20 ms apart.
    for (int i = 0; i < 3; ++i) {
        // The count is taken before the clock moves. Read afterwards, it might already include the
        // new frame, and the wait would then ask for one that is not due.
        const size_t seen = log_.count(connection->id(), Event::Frame);
        clock_->advance(std::chrono::milliseconds(20));
        ASSERT_TRUE(log_.waitForCount(connection->id(), Event::Frame, seen + 1));
    }
    const std::vector<Event> frames = log_.of(connection->id(), Event::Frame);
    // One frame comes with startMedia and three with the loop. Timestamps are in microseconds, 20
    // ms being 20000, and the fourth frame carries 80000, so the numbering of time starts one
    // period in and not at zero.
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[1].timestamp - frames[0].timestamp, 20000);
    EXPECT_EQ(frames[3].timestamp, 4 * 20000);
}

TEST_F(NodeSimTest, PauseAndResumeStopAndRestartTheVideoAndTheFrameRateRequestPacesIt) {
    startNode();
    IConnection* connection = connect();
    startMedia(connection);
    advanceFrames(connection, 1);
    msg::RtcPauseReq pause;
    pause.set_token("t");
    ASSERT_TRUE(send(connection, 20006, pause));
    // The clock may move only after the node has taken the pause. Otherwise the first of the four
    // slots below could still send a frame and the count of two would not hold.
    ASSERT_TRUE(waitForRecords("control", 1));
    for (int i = 0; i < 4; ++i) {
        clock_->advance(kFramePeriod);
        // Returns after the slot's timer has run on the node's thread: a slow node would otherwise
        // meet the skipped slots after the resume and send them at once.
        ASSERT_TRUE(node_->pauseVideo());
    }
    // The node has by now been paused once by the message and four more times by the calls in the
    // loop, and a single resume has to undo all of it: pausing is a state, not a counter.
    msg::RtcResumeReq resume;
    resume.set_token("t");
    ASSERT_TRUE(send(connection, 20008, resume));
    ASSERT_TRUE(waitForRecords("control", 2));
    // Frame 1 came with startMedia and frame 2 from the one advance before the pause. The clock
    // has not moved since the resume, so no new frame can be due yet and the number is still
    // exact.
    EXPECT_EQ(node_->sentFrames().size(), 2u) << "no frame while paused";
    advanceFrames(connection, 1);
    EXPECT_EQ(log_.of(connection->id(), Event::Frame).back().number, 3u) << "numbers go on after a pause";
    // The first frame after the pause is named in the record, and only that one.
    std::vector<std::string> resumed;
    // Searching for the resumed flag in all sent frames, and comparing the whole list, catches a
    // flag that is missing as well as one that sticks to later frames.
    for (const Record& record : node_->records()) {
        if (record.kind == "sent_frame" && record.message.find("\"resumed\":true") != std::string::npos) {
            resumed.push_back(record.message);
        }
    }
    EXPECT_EQ(resumed, std::vector<std::string>{R"({"frame":3,"key":false,"corrupt":false,"resumed":true})"});

    msg::RtcSetFps fps;
    fps.set_fps(50);
    ASSERT_TRUE(send(connection, 20022, fps));
    // This is the third control message, after the pause and the resume. The new rate has to be
    // known to the node before the next slot runs, because that slot schedules the one after it.
    ASSERT_TRUE(waitForRecords("control", 3));
    advanceFrames(connection, 1);  // the frame already scheduled at the old rate
    for (int i = 0; i < 3; ++i) {
        const size_t seen = log_.count(connection->id(), Event::Frame);
        clock_->advance(std::chrono::milliseconds(20));
        ASSERT_TRUE(log_.waitForCount(connection->id(), Event::Frame, seen + 1));
    }
    const std::vector<Event> frames = log_.of(connection->id(), Event::Frame);
    // The last two frames both lie after the change, so their distance shows the new period of 20
    // ms. The frame still sent on the old schedule is left out of the comparison.
    EXPECT_EQ(frames.back().timestamp - frames[frames.size() - 2].timestamp, 20000);
}

TEST_F(NodeSimTest, ABitrateRequestReachesTheEncoder) {
    // libx265 takes a new bitrate with a new encoder, so its next frame is a key frame.
    startNode([](Options& options) { options.codec = CodecOption::H265; });
    IConnection* connection = connect(true);
    startMedia(connection);
    advanceFrames(connection, 2);
    msg::RtcSetBitrate bitrate;
    // The shifts multiply by 1024: the request asks for 512000 to 2048000. The record is expected
    // to hold the maximum in this same unit, whatever the encoder is given.
    bitrate.set_min_bitrate(500u << 10);
    bitrate.set_max_bitrate(2000u << 10);
    ASSERT_TRUE(send(connection, 20019, bitrate));
    ASSERT_TRUE(waitForRecords("control", 1));
    advanceFrames(connection, 1);
    // startMedia brings frame 1 and the two advances frames 2 and 3, so index 2 is the last frame
    // before the request and index 3 the first after it. The key frame must come exactly at that
    // border to be the effect of the new bitrate.
    const std::vector<Event> frames = log_.of(connection->id(), Event::Frame);
    EXPECT_FALSE(frames[2].keyFrame);
    EXPECT_TRUE(frames[3].keyFrame);
    EXPECT_EQ(parse(records("control")[0].message)["max_bitrate"].asUInt(), 2000u << 10);
}

TEST_F(NodeSimTest, GameStatisticsGoOutOnceASecondWhileStreaming) {
    startNode();
    IConnection* connection = connect();
    startMedia(connection);
    advanceFrames(connection, kFps);  // one second
    ASSERT_TRUE(waitForAnswers(connection, 20018, 1));
    advanceFrames(connection, 2);
    const std::vector<Event> reports = answers(log_, connection->id(), 20018);
    // The two extra frames stay well short of another second. A second report here would mean that
    // reports follow the frames or are sent twice.
    ASSERT_EQ(reports.size(), 1u);
    const auto report = bodyOf<msg::RtcGameStasReport>(reports[0]);
    // The report and the frame of the same moment go in either order.
    EXPECT_GE(report.frame_count(), uint32_t(kFps));
    // The first frame from startMedia plus kFps advanced ones make kFps + 1 at the moment the
    // report is due. A report that leaves before the frame of that moment counts one less, which
    // gives the lower bound.
    EXPECT_LE(report.frame_count(), uint32_t(kFps + 1));
    EXPECT_GE(report.fps(), uint32_t(kFps - 1));
    EXPECT_GT(report.bitrate(), 0u);
}

TEST_F(NodeSimTest, EveryCommandIsRecordedWithItsMessage) {
    startNode();
    IConnection* connection = connect();
    log_proto::PlayerLogBodySdkStatsInfo body;
    body.set_codec("H264");
    body.set_receive_rate(1234);
    msg::SdkStatsInfo stats;
    stats.set_token("t");
    // The body travels as serialized bytes inside the outer message. The node has to decode it a
    // second time for the record to show codec and receive_rate as fields, which is what the
    // nested lookups below test.
    stats.set_body(body.SerializeAsString());
    msg::SdkDeviceInfo device;
    device.set_device_presenter("software");
    msg::RtcKeepaliveCfg keepalive;
    keepalive.set_param1(5);
    keepalive.set_param2(6);
    msg::RtcSetQosPolicy policy;
    policy.set_policy(2);
    msg::RtcKeepPlaying keepPlaying;
    keepPlaying.set_token("keep");
    ASSERT_TRUE(send(connection, 20015, keepPlaying));
    ASSERT_TRUE(send(connection, 20016, stats));
    ASSERT_TRUE(send(connection, 20017, device));
    ASSERT_TRUE(send(connection, 20021, keepalive));
    ASSERT_TRUE(send(connection, 20023, policy));
    ASSERT_TRUE(send(connection, 20003, keepPlaying));  // no such command: recorded all the same
    const std::string garbage = "not a packet";
    // These 12 bytes go out without a packet around them. The node is expected to keep the
    // connection's record complete by noting them with command -1 and their length.
    ASSERT_TRUE(connection->sendTcpData(reinterpret_cast<const uint8_t*>(garbage.data()), garbage.size()));
    ASSERT_TRUE(waitForRecords("control", 7));
    const std::vector<Record> control = records("control");
    // Same order as the sends above, since one connection delivers its messages in order. Whoever
    // adds a send must add its command here at the same position and raise the count of 7 in the
    // wait and in the loop.
    const int expected[] = {20015, 20016, 20017, 20021, 20023, 20003, -1};
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(control[i].cmd, expected[i]);
        EXPECT_EQ(control[i].conn, uint64_t(connection->id()));
    }
    EXPECT_EQ(parse(control[0].message)["token"].asString(), "keep");
    const Json::Value report = parse(control[1].message);
    EXPECT_EQ(report["body"]["codec"].asString(), "H264");
    EXPECT_EQ(report["body"]["receive_rate"].asUInt(), 1234u);
    EXPECT_EQ(parse(control[2].message)["device_presenter"].asString(), "software");
    EXPECT_EQ(parse(control[3].message)["param2"].asUInt(), 6u);
    EXPECT_EQ(parse(control[4].message)["policy"].asInt(), 2);
    EXPECT_EQ(parse(control[6].message)["unreadable_bytes"].asUInt(), garbage.size());
}

std::string sha256Hex(const std::string& bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    char text[2 * SHA256_DIGEST_LENGTH + 1];
    for (int i = 0; i < SHA256_DIGEST_LENGTH; ++i) {
        // Each call writes two hex digits and a terminating zero, and the next call overwrites
        // that zero. The last one lands at index 64 of the 65 characters, so the array ends up as
        // one terminated string.
        std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
    }
    return text;
}

TEST_F(NodeSimTest, GameDataIsRecordedEchoedAs1900AndSentInPieces) {
    // Echoing is switched on, so the message that goes up also comes back. The test can then
    // compare the content after both directions.
    startNode([](Options& options) { options.echoGameData = true; });
    IConnection* connection = connect();
    wirefly::INetEngine* engine = wirefly::INetEngine::createNetEngine(nullptr);
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<common::SdkGameDataMessage> received;
    wirefly::GameDataChannel::Configs configs;
    configs.engine = engine;
    configs.send = [connection](const uint8_t* data, int length) {
        return connection->sendTcpData(data, size_t(length));
    };
    // Called with a complete message for the test to keep. It may run on another thread than the
    // test, so the list is changed under the mutex and the waiting test is woken.
    configs.recv = [&](const uint8_t* data, int length) {
        common::SdkGameDataMessage message;
        message.ParseFromArray(data, length);
        std::lock_guard<std::mutex> lock(mutex);
        received.push_back(message);
        changed.notify_all();
    };
    wirefly::GameDataChannel channel(configs);
    channel.onChannelConnected();
    // All TCP data is handed on whatever its command, and the channel sorts out what belongs to
    // it. The hook refers to the channel and, through it, to locals of this test, which is why it
    // is cleared at the end.
    observer_.after = [&](const Event& event) {
        if (event.kind == Event::TcpData) {
            channel.onGameDataReceived(packetOf(event));
        }
    };

    common::SdkGameDataMessage big;
    big.set_name("inventory");
    std::string data(200 * 1024, '\0');
    for (size_t i = 0; i < data.size(); ++i) {
        // Multiples of 7 repeat after 256 bytes, so the number of the KiB is added to tell the
        // blocks apart: byte 1024 gives 7168 + 1, which is 1 as a byte, while byte 0 gives 0. With
        // 200 blocks no two are equal, and a lost, doubled or swapped piece changes the hash.
        data[i] = char(i * 7 + (i >> 10));
    }
    big.set_data(data);
    ASSERT_TRUE(channel.sendGameData(big));
    ASSERT_TRUE(waitForRecords("game_data", 1));
    const Json::Value recorded = parse(records("game_data")[0].message);
    EXPECT_EQ(recorded["name"].asString(), "inventory");
    EXPECT_EQ(recorded["size"].asUInt64(), data.size());
    EXPECT_EQ(recorded["sha256"].asString(), sha256Hex(data));

    common::SdkGameDataMessage scripted;
    scripted.set_name("from the server");
    scripted.set_data(std::string(100 * 1024, 'x'));
    ASSERT_TRUE(node_->sendGameData(scripted));
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Two messages are due: the echo of the upload, then the scripted one. The lock from the
        // wait is kept while they are compared, as the callback writes to the same list.
        ASSERT_TRUE(changed.wait_for(lock, kBound, [&] { return received.size() >= 2; }));
        EXPECT_EQ(received[0].name(), "inventory");
        EXPECT_EQ(received[0].data(), data);
        EXPECT_EQ(received[1].name(), "from the server");
        EXPECT_EQ(received[1].data().size(), scripted.data().size());
    }
    // The two messages arrive in different forms: one packet with command 1900, and at least two
    // with 20013. The second count has only a lower bound, so the test does not fix the size of a
    // piece.
    EXPECT_EQ(answers(log_, connection->id(), 1900).size(), 1u);
    EXPECT_GE(answers(log_, connection->id(), 20013).size(), 2u);
    // The connection goes first so that its events stop, then the hook that points into this
    // function, and last the engine that the channel was configured with.
    engine_->releaseConnection(connection);
    observer_.after = nullptr;
    wirefly::INetEngine::releaseNetEngine(engine);
}

TEST_F(NodeSimTest, ScenarioStepsRunOnTheClockFromTheFirstFrame) {
    // The frames fall on multiples of 40 ms. Pause at 130 and resume at 250 lie between two of
    // them, so it is never in doubt whether the frame of that moment still goes out: 120 is sent,
    // 160, 200 and 240 are skipped, 280 is sent. The two steps at 80 share one moment on purpose
    // of covering both kinds of message.
    const std::string scenario = R"({"steps": [
        {"at_ms": 80, "action": "send_control", "cmd": 20014, "message": {"data": "are you there?"}},
        {"at_ms": 80, "action": "send_data", "message": {"type": 11, "mouse_feedback": {}}},
        {"at_ms": 130, "action": "pause_video"},
        {"at_ms": 250, "action": "resume_video"},
        {"at_ms": 400, "action": "send_control", "cmd": 20005, "message": {"event": -1008, "msg": "bye"}},
        {"at_ms": 440, "action": "drop"}
    ]})";
    std::vector<ScenarioStep> steps;
    std::string error;
    ASSERT_TRUE(parseScenario(scenario, steps, error)) << error;
    ASSERT_EQ(steps.size(), 6u);
    startNode([&](Options& options) { options.scenario = steps; });
    IConnection* connection = connect();
    startMedia(connection);
    advanceFrames(connection, 2);  // 80 ms
    ASSERT_TRUE(waitForAnswers(connection, 20014, 1));
    EXPECT_EQ(bodyOf<msg::RtcNotPlayingTips>(answers(log_, connection->id(), 20014)[0]).data(),
              "are you there?");
    ASSERT_TRUE(log_.waitForCount(connection->id(), Event::RtcData, 1));
    advanceFrames(connection, 1);  // 120 ms
    for (int i = 0; i < 3; ++i) {
        clock_->advance(kFramePeriod);  // paused from 130 ms
        // A call on the node's thread returns after the timers that fell due: without it a slow
        // node would meet all three skipped slots at 280 ms and send them at once.
        ASSERT_TRUE(node_->pauseVideo());
    }
    advanceFrames(connection, 1);  // 280 ms: going again since 250 ms
    // One frame from startMedia, two up to 80 ms, one at 120 and one at 280. A frame sent during
    // the pause, or slots made up for after it, would raise the number.
    EXPECT_EQ(log_.count(connection->id(), Event::Frame), 5u);
    // Moves the clock through 320, 360, 400 and 440 ms, which makes both the stop message and the
    // drop due. The message must still reach the client although the connection ends one period
    // later.
    for (int i = 0; i < 4; ++i) {
        clock_->advance(kFramePeriod);
    }
    ASSERT_TRUE(waitForAnswers(connection, 20005, 1));
    const auto stop = bodyOf<msg::RtcStopRsp>(answers(log_, connection->id(), 20005)[0]);
    EXPECT_EQ(stop.event(), -1008);
    EXPECT_EQ(stop.msg(), "bye");
    clock_->advance(kFramePeriod);
    ASSERT_TRUE(log_.waitForCount(connection->id(), Event::Disconnected, 1));
}

TEST(NodeSimScenario, UnusableScenariosAreRefusedWithAReason) {
    // The reasons are fragments to be found in the error, so the wording around them can change.
    // In the send_sdk rows, the first has no "f", the second has an object where "p" takes text,
    // and the third has text where "i" takes a number. The on_sdk rows combine it with at_ms, or
    // give it a number instead of a name.
    const struct {
        const char* json;
        const char* reason;
    } cases[] = {
        {"not json", "not JSON"},
        {"[]", "array \"steps\""},
        {R"({"steps": [{"at_ms": 1}]})", "\"action\""},
        {R"({"steps": [{"action": "explode"}]})", "unknown action"},
        {R"({"steps": [{"action": "pause_video", "at_ms": -5}]})", "at_ms"},
        {R"({"steps": [{"action": "send_control", "cmd": 20002}]})", "20014, 20018 or 20005"},
        {R"({"steps": [{"action": "send_control", "cmd": 20014, "message": {"nope": 1}}]})", "does not fit"},
        {R"({"steps": [{"action": "send_data", "message": {"type": "eleven"}}]})", "does not fit"},
        {R"({"steps": [{"action": "set_accept_retcode"}]})", "retcode"},
        {R"({"steps": [{"action": "send_sdk", "message": {"i": 1, "p": "{}"}}]})", "send_sdk takes"},
        {R"({"steps": [{"action": "send_sdk", "message": {"f": "x", "p": {}}}]})", "send_sdk takes"},
        {R"({"steps": [{"action": "send_sdk", "message": {"f": "x", "i": "1"}}]})", "send_sdk takes"},
        {R"({"steps": [{"action": "drop", "on_sdk": "x", "at_ms": 5}]})", "on_sdk"},
        {R"({"steps": [{"action": "drop", "on_sdk": 5}]})", "on_sdk"},
    };
    for (const auto& c : cases) {
        std::vector<ScenarioStep> steps;
        std::string error;
        EXPECT_FALSE(parseScenario(c.json, steps, error)) << c.json;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.json << ": " << error;
    }
}

TEST(NodeSimScenario, AnSdkStepKeepsItsMessageCompactWithSortedKeysAndItsTrigger) {
    std::vector<ScenarioStep> steps;
    std::string error;
    ASSERT_TRUE(parseScenario(R"({"steps": [{"on_sdk": "on_init_response", "action": "send_sdk",
                                              "message": {"p": "{}", "i": 2, "f": "invoke"}}]})",
                              steps, error))
        << error;
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].action, ScenarioStep::Action::SendSdk);
    EXPECT_EQ(steps[0].onSdk, "on_init_response");
    // The input has the keys in the order p, i, f and with spaces. The stored text is sorted and
    // without spaces, so equal messages compare equal as strings however the scenario was written.
    EXPECT_EQ(steps[0].message, R"({"f":"invoke","i":2,"p":"{}"})");
}

TEST_F(NodeSimTest, ACorruptFrameDoesNotDecodeAndTheNextKeyFrameDoes) {
    startNode();
    IConnection* connection = connect();
    auto presenter = startMedia(connection);
    advanceFrames(connection, 1);
    // Marks the next frame to leave. Frames 1 and 2 are already out, so it applies to frame 3, the
    // number that the sink refuses below.
    ASSERT_TRUE(node_->corruptNextFrame());
    // The sink refuses the cut frame, as a decoder that cannot read it does, and asks for a key frame.
    presenter->refuse = [](uint64_t number) { return number == 3; };
    advanceFrames(connection, 1);  // frame 3, cut
    // The clock waits until the request has reached the node. If it moved earlier, the two
    // remaining frames could both leave as ordinary ones and no key frame would be found.
    ASSERT_TRUE(waitForRecords("keyframe_request", 1));
    advanceFrames(connection, 2);
    TestDecoder decoder(media::Codec::H264);
    const std::vector<Event> frames = log_.of(connection->id(), Event::Frame);
    ASSERT_EQ(frames.size(), 5u);
    ASSERT_EQ(decoder.decode(std::vector<uint8_t>(frames[0].bytes.begin(), frames[0].bytes.end())),
              TestDecoder::Result::Picture);
    // Decoded just for its effect on the decoder: the frames after the first build on earlier
    // ones. Without frame 2, a failure on frame 3 could come from the missing reference instead of
    // the cut.
    decoder.decode(std::vector<uint8_t>(frames[1].bytes.begin(), frames[1].bytes.end()));
    const auto cut = decoder.decode(std::vector<uint8_t>(frames[2].bytes.begin(), frames[2].bytes.end()));
    EXPECT_NE(cut, TestDecoder::Result::Picture);
    EXPECT_LT(frames[2].bytes.size(), frames[1].bytes.size());
    // The first key frame after the cut one decodes to its own number.
    size_t key = 3;
    // Starts at index 3, the frame after the cut one. Ordinary frames passed over here are not
    // given to the decoder, which does no harm since a key frame decodes without any earlier
    // picture.
    while (key < frames.size() && !frames[key].keyFrame) {
        ++key;
    }
    ASSERT_LT(key, frames.size()) << "no key frame followed the request";
    ASSERT_EQ(decoder.decode(std::vector<uint8_t>(frames[key].bytes.begin(), frames[key].bytes.end())),
              TestDecoder::Result::Picture);
    // The pattern carries its frame number in the picture itself. Reading it back shows that the
    // decoded image belongs to this very frame and is not one left over from before the cut.
    const std::optional<uint32_t> number = media::readFrameNumber(decoder.picture(), 320, 180);
    ASSERT_TRUE(number);
    EXPECT_EQ(*number, frames[key].number);
    // The record names the cut frame and the key frames as they left.
    std::vector<std::string> sent;
    for (const Record& record : node_->records()) {
        if (record.kind == "sent_frame") {
            sent.push_back(record.message);
        }
    }
    const auto cutAt = std::find(sent.begin(), sent.end(), R"({"frame":3,"key":false,"corrupt":true,"resumed":false})");
    ASSERT_NE(cutAt, sent.end());
    ASSERT_NE(cutAt + 1, sent.end());
    // Stricter than the search above: the entry directly after the cut frame has to be the key
    // frame, so no ordinary frame may leave in between. As frame 3 was cut, this is frame 4.
    EXPECT_EQ(*(cutAt + 1),
              "{\"frame\":" + std::to_string(frames[key].number) + ",\"key\":true,\"corrupt\":false,\"resumed\":false}");
}

TEST_F(NodeSimTest, AControlLineRunsAtOnceAndIsRecorded) {
    startNode();
    ScenarioStep drop;
    std::string error;
    ASSERT_TRUE(parseControlLine(R"({"action": "drop"})", drop, error)) << error;
    // A step that cannot be carried out returns false and is still recorded, with "done" false.
    // The same step succeeds later, after a connection exists, and both attempts appear in the
    // list in that order.
    EXPECT_FALSE(node_->runStep(drop)) << "no connection yet";
    IConnection* connection = connect();
    startMedia(connection);
    advanceFrames(connection, 1);
    EXPECT_TRUE(node_->runStep(drop));
    ASSERT_TRUE(log_.waitForCount(connection->id(), Event::Disconnected, 1));
    std::vector<std::string> scripted;
    for (const Record& record : node_->records()) {
        if (record.kind == "scripted") {
            scripted.push_back(record.message);
        }
    }
    EXPECT_EQ(scripted, (std::vector<std::string>{R"({"action":"drop","done":false})",
                                                  R"({"action":"drop","done":true})"}));
    // An empty line, two objects on one line and an unknown action. A control line is one JSON
    // object, and anything after it makes the whole line unusable rather than being ignored.
    const char* refused[] = {"", R"({"action": "drop"}, {"action": "drop"})", R"({"action": "explode"})"};
    for (const char* line : refused) {
        ScenarioStep step;
        EXPECT_FALSE(parseControlLine(line, step, error)) << line;
    }
}

TEST_F(NodeSimTest, APreparedStreamPlaysOneAccessUnitPerFrame) {
    media::EncoderSettings settings;
    settings.width = 320;
    settings.height = 180;
    settings.fps = 25;
    settings.bitrateKbps = 300;
    media::Error error;
    auto source = media::PatternSource::create(settings, error);
    ASSERT_TRUE(source) << error.text;
    std::vector<std::vector<uint8_t>> units;
    for (int i = 0; i < 4; ++i) {
        media::EncodedFrame frame;
        ASSERT_TRUE(source->next(frame, error));
        units.push_back(frame.data);
    }
    // mkstemp replaces the six X characters in place, hence an array and not a pointer to a
    // literal. It also creates and opens the file. The descriptor is closed at once, because the
    // stream is written by name.
    char path[] = "/tmp/node-sim-streamXXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_TRUE(media::writeAnnexBFile(path, units, error)) << error.text;
    startNode([&](Options& options) { options.streamFile = path; });
    IConnection* connection = connect();
    startMedia(connection);
    advanceFrames(connection, 5);
    const std::vector<Event> frames = log_.of(connection->id(), Event::Frame);
    ASSERT_EQ(frames.size(), 6u);
    for (size_t i = 0; i < frames.size(); ++i) {
        // Six frames play a file of four units, so the units run 0, 1, 2, 3, 0, 1 while the frame
        // numbers go on from 1 to 6. The number belongs to the stream sent, not to the position in
        // the file.
        const std::vector<uint8_t>& unit = units[i % units.size()];
        EXPECT_EQ(frames[i].bytes, std::string(unit.begin(), unit.end())) << i;
        EXPECT_EQ(frames[i].number, i + 1);
    }
    EXPECT_TRUE(frames[4].keyFrame) << "the file starts again with its key frame";
    unlink(path);
}

TEST(NodeSimStart, UnusableOptionsAndMissingEncodersAreRefusedWithExitCode2) {
    const struct {
        const char* name;
        std::function<void(Options&)> change;
        const char* reason;
    } cases[] = {
        {"host", [](Options& o) { o.host = "0.0.0.0"; }, "loopback"},
        {"size",
         [](Options& o) {
             o.width = 100;
             o.height = 100;
         },
         "picture size"},
        {"fps", [](Options& o) { o.fps = 1000; }, "frame rate"},
        {"loss", [](Options& o) { o.pingLoss = 2; }, "ping loss"},
        {"stream", [](Options& o) { o.streamFile = "/nonexistent/stream.h264"; }, "/nonexistent/stream.h264"},
        {"h265", [](Options& o) { o.h265Encoder = "libx265-not-here"; }, "libx265-not-here"},
        {"h264", [](Options& o) { o.h264Encoder = "libx264-not-here"; }, "libx264-not-here"},
    };
    for (const auto& c : cases) {
        // Fresh options for each case, so that the one change made is the only possible cause of
        // the refusal.
        Options options;
        c.change(options);
        std::string error;
        // Starts at a value other than the expected 2, so that an exit code left untouched is
        // noticed. The successful start at the end does the same with -1 against 0.
        int exitCode = 0;
        EXPECT_FALSE(NodeSim::start(options, error, exitCode)) << c.name;
        EXPECT_EQ(exitCode, 2) << c.name;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    }
    // H.264 only: the H.265 encoder is not needed.
    Options options;
    options.codec = CodecOption::H264;
    options.h265Encoder = "libx265-not-here";
    std::string error;
    int exitCode = -1;
    EXPECT_TRUE(NodeSim::start(options, error, exitCode)) << error;
    EXPECT_EQ(exitCode, 0);
}

// UDP ping: a test socket on its own engine.
class PingPeer : public wirefly::IUdpSocketCallback {
public:
    PingPeer() {
        engine = wirefly::INetEngine::createNetEngine(nullptr);
        // The socket is created on the engine's own thread. Later code uses the member directly,
        // so it relies on runTask returning after the task has run. Port 0 lets the system choose
        // a free one, which keeps parallel test runs apart.
        engine->runTask([this] {
            socket = engine->createUdpSocket(this);
            socket->init("127.0.0.1", 0);
        });
    }
    // A receive buffer for hundreds of datagrams at once (beyond the system's limit where allowed).
    void enlargeReceiveBuffer(int fd) {
        const int size = 8 << 20;
        // The forced option may exceed the system's limit but needs a privilege that ordinary
        // users lack. When it is refused, the plain option is tried, which the kernel silently
        // caps, so the buffer may end up smaller than these 8 MiB.
        if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof(size)) != 0) {
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
        }
    }
    ~PingPeer() override {
        // The socket is given back on the thread that made it and before its engine goes, since it
        // belongs to that engine.
        engine->runTask([this] { engine->releaseUdpSocket(socket); });
        wirefly::INetEngine::releaseNetEngine(engine);
    }
    // Packet ids start at 20 instead of zero, so that an answer which counts from zero stands out.
    // The timestamp goes into the head of the packet, outside the message, and is expected back
    // unchanged.
    void request(uint16_t port, uint64_t count, uint64_t sendTimestamp) {
        msg::StartPingTestReq request;
        request.mutable_test_case()->set_test_id("abcdefghijklmnop");
        request.mutable_test_case()->set_case_param(1500);
        request.mutable_test_case()->set_first_packet_id(20);
        request.mutable_test_case()->set_packet_count(count);
        request.mutable_device_info();
        wirefly::PacketPtr packet = wirefly::PacketUtils::createPacket(1100, request);
        packet->mutable_head()->set_send_timestamp(sendTimestamp);
        const std::string bytes = packet->serialize();
        socket->sendTo("127.0.0.1", port, bytes.data(), int(bytes.size()));
    }
    void onUdpSocketReceivedData(const char*, uint16_t, const char* data, int length) override {
        std::lock_guard<std::mutex> lock(mutex);
        // Stored as parsed, without a check: a datagram that is no packet is counted too and is
        // left for the test to notice.
        responses.push_back(wirefly::PacketUtils::createPacket(data, size_t(length)));
        changed.notify_all();
    }
    void onUdpSocketClosed() override {}
    bool waitFor(size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, kBound, [&] { return responses.size() >= count; });
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return responses.size();
    }

    wirefly::INetEngine* engine = nullptr;
    wirefly::IUdpSocket* socket = nullptr;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<wirefly::PacketPtr> responses;
};

TEST_F(NodeSimTest, PingRequestsAreAnsweredPerPacketBoundedAndDelayedOnTheClock) {
    startNode([](Options& options) { options.pingDelayMs = 30; });
    PingPeer peer;
    peer.request(node_->udpPort(), 10, 123456789);
    ASSERT_TRUE(waitForRecords("udp_ping", 1));
    // The record is written when the request arrives, the answers wait for the clock. The count
    // can be checked without a race because the clock stands still until the next line.
    EXPECT_EQ(peer.count(), 0u) << "answers wait for the delay";
    clock_->advance(std::chrono::milliseconds(30));
    ASSERT_TRUE(peer.waitFor(10));
    for (size_t i = 0; i < 10; ++i) {
        // Read without the mutex, which rests on ten answers being all that the request brings.
        // Answer i carries id 20 + i, so the ids run from 20 to 29 and the order of arrival
        // matters.
        wirefly::PacketPtr packet = peer.responses[i];
        ASSERT_TRUE(packet);
        EXPECT_EQ(packet->cmd(), 1100);
        EXPECT_EQ(packet->head().send_timestamp(), 123456789u);
        msg::StartPingTestRsp response;
        ASSERT_TRUE(packet->getProto(response));
        EXPECT_EQ(response.packet_id(), int64_t(20 + i));
        EXPECT_EQ(response.test_case().test_id(), "abcdefghijklmnop");
    }
    // A request for more than a pass is answered with at most 400; loopback UDP keeps the order, so
    // once the answer to the next request is in, every answer to this one is.
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    peer.enlargeReceiveBuffer(fd);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(node_->udpPort());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Connecting a datagram socket sends nothing. It fixes the other end, so that send and recv
    // work without an address and datagrams from elsewhere are not delivered.
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    const auto request = [&](uint64_t count, uint64_t stamp) {
        msg::StartPingTestReq message;
        message.mutable_test_case()->set_test_id("abcdefghijklmnop");
        message.mutable_test_case()->set_packet_count(count);
        wirefly::PacketPtr packet = wirefly::PacketUtils::createPacket(1100, message);
        packet->mutable_head()->set_send_timestamp(stamp);
        const std::string bytes = packet->serialize();
        ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
    };
    // The timestamps 5 and 6 serve as labels that tell the answers to the two requests apart. A
    // count of 2 to the power of 62 could never be served in full, so the test can end only if the
    // node limits it.
    request(uint64_t(1) << 62, 5);
    ASSERT_TRUE(waitForRecords("udp_ping", 2));
    // The node has recorded the big request, so its delay of 30 ms runs from the present moment
    // and ends here. The second request is sent afterwards and needs another 30 ms, which puts its
    // answer behind all the others.
    clock_->advance(std::chrono::milliseconds(30));
    request(1, 6);
    ASSERT_TRUE(waitForRecords("udp_ping", 3));
    clock_->advance(std::chrono::milliseconds(30));
    size_t big = 0;
    int64_t highest = -1;
    for (;;) {
        pollfd readable{fd, POLLIN, 0};
        ASSERT_GT(poll(&readable, 1, int(kBound.count())), 0);
        char buffer[2048];
        const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
        // A failed recv returns -1, which as a size would become a huge number. It is passed on as
        // length 0 instead, and the check of the packet decides.
        wirefly::PacketPtr packet = wirefly::PacketUtils::createPacket(buffer, size_t(n > 0 ? n : 0));
        ASSERT_TRUE(packet);
        if (packet->head().send_timestamp() == 6) {
            break;
        }
        msg::StartPingTestRsp response;
        ASSERT_TRUE(packet->getProto(response));
        ++big;
        highest = std::max<int64_t>(highest, response.packet_id());
    }
    close(fd);
    EXPECT_EQ(big, 400u);
    // The request names no first id, so ids count from 0 and 400 answers end at 399. Together the
    // two checks rule out repeated ids at the end as well as a shorter pass.
    EXPECT_EQ(highest, 399);
    EXPECT_EQ(parse(records("udp_ping")[0].message)["test_case"]["packet_count"].asString(), "10");
}

class PingReportCatcher : public wirefly::IPingTestClientCallback {
public:
    void onPingTestResult(const wirefly::PingTestReport& report) override {
        std::lock_guard<std::mutex> lock(mutex);
        reports.push_back(report);
        changed.notify_all();
    }
    bool wait() {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, kBound, [&] { return !reports.empty(); });
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<wirefly::PingTestReport> reports;
};

TEST_F(NodeSimTest, ThePingTestClientMeasuresTheNodesUdpPortAndItsLoss) {
    for (double loss : {0.0, 1.0}) {
        startNode([&](Options& options) { options.pingLoss = loss; });
        PingReportCatcher catcher;
        // The catcher is handed over as a plain pointer and is a local of this round, so the
        // client is released before the round ends.
        wirefly::IPingTestClient* client = wirefly::IPingTestClient::createPingTestClient(&catcher);
        ASSERT_EQ(client->start("127.0.0.1", node_->udpPort(), 300), 0);
        ASSERT_TRUE(waitForRecords("udp_ping", 1));
        // A request every 10 ms; each step waits until the node has the request of that moment.
        for (int i = 0; i < 40; ++i) {
            if (loss == 0.0 && i >= 10) {
                break;  // ten requests out: the report comes once their answers are in
            }
            {
                // The lock covers just this look at the list. onPingTestResult takes the same
                // mutex, so it must be free again before the clock moves and the report can come.
                std::lock_guard<std::mutex> lock(catcher.mutex);
                if (!catcher.reports.empty()) {
                    break;
                }
            }
            clock_->advance(std::chrono::milliseconds(10));
            // The first request was awaited before the loop, so step 0 waits for the second and
            // step 8 for the tenth, after which the number stays at 10. Requests are recorded even
            // when the loss is 1 and none is answered. In that case the loop goes on, for at most
            // 400 ms of clock time, until the client gives up and reports.
            ASSERT_TRUE(waitForRecords("udp_ping", size_t(std::min(i + 2, 10))));
        }
        ASSERT_TRUE(catcher.wait());
        EXPECT_FLOAT_EQ(catcher.reports[0].loss_rate, float(loss)) << loss;
        wirefly::IPingTestClient::releasePingTestClient(client);
        // Both losses run in one test, so the fixture is taken down and set up by hand to give the
        // next round a new node. After the last round this leaves a fresh fixture, which the
        // framework's own TearDown then clears.
        TearDown();
        SetUp();
    }
}

// The "/rivulet" control: the 8-byte header, then the packet.
class RivuletClient : public wirefly::IWebsocketClientCallback {
public:
    void onWebsocketClientConnected(wirefly::IWebsocketClient*) override { event("connected"); }
    void onWebsocketClientDisconnected(wirefly::IWebsocketClient*) override { event("disconnected"); }
    void onWebsocketClientReceived(const char* data, unsigned length) override {
        std::lock_guard<std::mutex> lock(mutex);
        messages.emplace_back(data, length);
        changed.notify_all();
    }
    // Connects and disconnects go into one list in the order they happen. The tests rely on this:
    // the first entry ends the wait for the connection, the second the wait for its end.
    void event(const std::string& name) {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(name);
        changed.notify_all();
    }
    // The predicate runs with the mutex held, so it can read events and messages directly. It must
    // not call waitFor or event itself, because the mutex cannot be locked twice by one thread.
    bool waitFor(const std::function<bool()>& predicate) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, kBound, predicate);
    }
    static std::string frame(uint16_t cmd, const google::protobuf::MessageLite& message) {
        const std::string packet = packetBytes(cmd, message);
        const uint32_t total = uint32_t(8 + packet.size());
        // The length counts the header too and goes out with the highest byte first: a packet of
        // 300 bytes gives 308, sent as 0, 0, 1, 52. The braces build the string from single
        // characters. A quoted literal would end at its first zero.
        std::string out = {0, 0, 0, 2, char(total >> 24), char(total >> 16), char(total >> 8), char(total)};
        return out + packet;
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;
    std::vector<std::string> messages;
};

TEST_F(NodeSimTest, TheRivuletPingTestControlStartsStopsAndCloses) {
    startNode();
    wirefly::INetEngine* engine = wirefly::INetEngine::createNetEngine(nullptr);
    RivuletClient peer;
    wirefly::IWebsocketClient* client = nullptr;
    // The client is created on the engine's thread but used right after this line, and the task
    // writes to a local by reference. Both depend on runTask not returning before the task is
    // done.
    engine->runTask([&] { client = engine->createWebsocketClient(&peer); });
    ASSERT_EQ(client->connect("127.0.0.1", node_->port(), "", "/rivulet", "", false, true), 0);
    ASSERT_TRUE(peer.waitFor([&] { return !peer.events.empty(); }));
    msg::RtcPingTestReq start;
    start.set_token("token");
    start.set_test_id(2);
    std::string bytes = RivuletClient::frame(20024, start);
    ASSERT_EQ(client->send(bytes.data(), unsigned(bytes.size()), true), 0);
    ASSERT_TRUE(peer.waitFor([&] { return peer.messages.size() >= 1; }));
    const std::string answer = peer.messages[0];
    ASSERT_GT(answer.size(), 8u);
    EXPECT_EQ(answer.substr(0, 4), std::string("\0\0\0\2", 4));
    // Compares just the lowest byte of the length with the full size, which is enough as long as
    // the answer stays below 256 bytes. A longer answer would need all four bytes put together.
    EXPECT_EQ(uint8_t(answer[7]), answer.size());
    wirefly::PacketPtr started = wirefly::PacketUtils::createPacket(answer.data() + 8, answer.size() - 8);
    ASSERT_TRUE(started);
    EXPECT_EQ(started->cmd(), 20025);
    msg::RtcPingTestRsp response;
    ASSERT_TRUE(started->getProto(response));
    EXPECT_EQ(response.test_id(), 2u);
    EXPECT_EQ(response.status(), 1u);

    msg::StopPingTestReq stop;
    stop.set_test_id(2);
    bytes = RivuletClient::frame(20026, stop);
    ASSERT_EQ(client->send(bytes.data(), unsigned(bytes.size()), true), 0);
    // Waits for the end of the connection, not for the message. The answer to the stop has to
    // arrive before the node closes, so both messages are in the list by then and their number can
    // be checked exactly.
    ASSERT_TRUE(peer.waitFor([&] { return peer.events.size() >= 2; }));
    EXPECT_EQ(peer.events[1], "disconnected");
    ASSERT_EQ(peer.messages.size(), 2u);
    wirefly::PacketPtr stopped =
        wirefly::PacketUtils::createPacket(peer.messages[1].data() + 8, peer.messages[1].size() - 8);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->cmd(), 20027);
    const std::vector<Record> recorded = records("ping_test");
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0].cmd, 20024);
    EXPECT_EQ(recorded[1].cmd, 20026);
    EXPECT_EQ(parse(recorded[0].message)["token"].asString(), "token");
    engine->runTask([&] { engine->releaseWebsocketClient(client); });
    wirefly::INetEngine::releaseNetEngine(engine);
}

TEST_F(NodeSimTest, AMalformedHelloAndAnOversizedMessageEndTheConnection) {
    startNode();
    wirefly::INetEngine* engine = wirefly::INetEngine::createNetEngine(nullptr);
    RivuletClient peer;
    wirefly::IWebsocketClient* client = nullptr;
    engine->runTask([&] { client = engine->createWebsocketClient(&peer); });
    ASSERT_EQ(client->connect("127.0.0.1", node_->port(), "", "/rtc", "", false, true), 0);
    ASSERT_TRUE(peer.waitFor([&] { return !peer.events.empty(); }));
    // Two bytes are too few for a hello. The node must end the connection without sending a
    // message first and note the reason in its connection record.
    const std::string shortHello = "\x01\x01";
    ASSERT_EQ(client->send(shortHello.data(), unsigned(shortHello.size()), true), 0);
    ASSERT_TRUE(peer.waitFor([&] { return peer.events.size() >= 2; }));
    EXPECT_TRUE(peer.messages.empty()) << "no welcome";
    EXPECT_NE(records("connection").at(0).message.find("bad_hello"), std::string::npos);
    engine->runTask([&] { engine->releaseWebsocketClient(client); });
    wirefly::INetEngine::releaseNetEngine(engine);

    // A frame that announces more than 8 MiB is answered at its header with close 1009, and the
    // node hangs up. The client of the family refuses to send one, so it goes over a plain socket.
    namespace ws = wirefly::websocket;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(node_->port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    std::string upgrade;
    ASSERT_TRUE(ws::upgradeRequest(upgrade, "127.0.0.1", node_->port(), "/rtc", ws::makeClientKey()));
    // 0x82 is a final binary frame and 0xff means masked with a 64-bit length to follow. That
    // length is 0x800001, or 8388609, one byte more than 8 MiB. The last four bytes are the mask.
    // No payload is sent, so an answer shows that the header alone was enough. The explicit 14 is
    // needed because of the zero bytes.
    const std::string announce("\x82\xff\x00\x00\x00\x00\x00\x80\x00\x01\x11\x22\x33\x44", 14);
    // The node may hang up at any moment from here on. MSG_NOSIGNAL turns a write to a closed
    // connection into an error that the check reports, where the default signal would end the
    // whole test program.
    ASSERT_EQ(::send(fd, upgrade.data(), upgrade.size(), MSG_NOSIGNAL), ssize_t(upgrade.size()));
    ASSERT_EQ(::send(fd, announce.data(), announce.size(), MSG_NOSIGNAL), ssize_t(announce.size()));
    std::string answer;
    for (;;) {
        pollfd readable{fd, POLLIN, 0};
        ASSERT_GT(poll(&readable, 1, int(kBound.count())), 0) << "the node kept the connection";
        char buffer[4096];
        const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
        // Zero is the orderly end and a negative value a reset, and both count as the node hanging
        // up. What matters is what was received until then. A node that keeps the connection open
        // fails the poll above.
        if (n <= 0) {
            break;
        }
        answer.append(buffer, size_t(n));
    }
    close(fd);
    const size_t head = answer.find("\r\n\r\n");
    ASSERT_NE(head, std::string::npos) << answer;
    EXPECT_EQ(answer.rfind("HTTP/1.1 101", 0), 0u) << answer;
    ws::FrameReader reader(false);
    std::vector<ws::Message> frames;
    // The upgrade response and the close frame may arrive in one piece, so the frames are read
    // from the same buffer, starting 4 bytes after the blank line was found. Exactly one frame is
    // allowed: the close, with nothing before it.
    EXPECT_EQ(reader.feed(answer.data() + head + 4, answer.size() - head - 4, frames), 0);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].opcode, ws::kClose);
    EXPECT_EQ(frames[0].closeCode, 1009);
}

}  // namespace
}  // namespace nodesim::test
