// The streaming engine against the in-process node on 127.0.0.1, on the manual clock.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <set>

#include "NodeTestSupport.h"
#include "TestDecoder.h"
#include "media.h"
#include "wirefly/net_engine.h"
#include "wirefly/proto/control.pb.h"
#include "wirefly/proto/datachannel.pb.h"
#include "wirefly/proto/report.pb.h"
#include "wirefly/rtc_data_channel.h"

namespace nodesim::test {
namespace {

using rivulet::IConnection;

// Adds nothing to the shared fixture except a suite name of its own, and gives StreamedPictureTest
// a base to combine with gtest's parameter interface.
class RtcEngineTest : public NodeFixture {};

// Fills in just the token. The tests choose tokens that are easy to find again in the node's
// records, so the token doubles as a marker for which message arrived and in what order.
msg::RtcKeepPlaying keepPlaying(const std::string& token) {
    msg::RtcKeepPlaying message;
    message.set_token(token);
    return message;
}

TEST_F(RtcEngineTest, ConnectionsHaveUniqueIdsAndEveryCallbackCarriesItsOwn) {
    startNode();
    IConnection* first = connect();
    IConnection* second = connect();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->id(), second->id());
    EXPECT_NE(first->id(), 0);

    // Each connection's keep-alive comes back as its own answer: the node answers a stop request
    // on the connection it came from, with that connection's id in the record.
    msg::RtcStopReq stop;
    stop.set_token("one");
    ASSERT_TRUE(send(first, 20004, stop));
    // Waiting for the close rather than the answer makes the counts below final for this
    // connection: the answer comes before the close, so both are logged once this returns.
    ASSERT_TRUE(log_.waitForCount(first->id(), Event::Disconnected, 1));
    EXPECT_EQ(log_.count(first->id(), Event::TcpData), 1u);
    EXPECT_EQ(log_.count(second->id(), Event::TcpData), 0u);
    EXPECT_EQ(log_.count(second->id(), Event::Disconnected), 0u);

    // Both ids are collected before the log is walked, so an event stamped with a wrong or unset
    // id fails here even though the per-connection counts above would miss it.
    const std::set<int64_t> ids = {first->id(), second->id()};
    for (const Event& event : log_.events()) {
        EXPECT_TRUE(ids.count(event.conn)) << "an event of another id: " << event.conn;
    }
    // A set, so what is compared is which connections said hello and not how often. The node's
    // records hold unsigned ids while the engine's are signed, hence the casts in the comparison.
    std::set<uint64_t> hellos;
    for (const Record& record : records("connection")) {
        if (record.message.find("hello") != std::string::npos) {
            hellos.insert(record.conn);
        }
    }
    EXPECT_EQ(hellos, (std::set<uint64_t>{uint64_t(first->id()), uint64_t(second->id())}));
    for (const Record& record : records("control")) {
        EXPECT_EQ(record.conn, uint64_t(first->id()));
    }
}

TEST_F(RtcEngineTest, OnlyLoopbackNodesAreConnected) {
    startNode();
    // This address range and the .invalid domain are both reserved and belong to no real host, so
    // the refusals don't depend on the network the test runs in. A refusal is a null return from
    // connect itself, with no connection to release.
    EXPECT_EQ(engine_->connect("192.0.2.1", node_->port()), nullptr);
    EXPECT_EQ(engine_->connect("example.invalid", node_->port()), nullptr);
    // The host is acceptable here, so this null can only come from the port.
    EXPECT_EQ(engine_->connect("127.0.0.1", 0), nullptr);
    IConnection* byName = engine_->connect("localhost", node_->port());
    ASSERT_TRUE(byName);
    EXPECT_TRUE(log_.waitForCount(byName->id(), Event::Connected, 1));
}

TEST_F(RtcEngineTest, ConnectedComesBeforeAnyControlDataAndSettingsReachTheNode) {
    startNode();
    // Calls the engine directly instead of the fixture's connect(), because the settings have to
    // be applied by the test itself between the connect call and the node's record of the hello.
    IConnection* connection = engine_->connect("127.0.0.1", node_->port());
    ASSERT_TRUE(connection);
    rivulet::ConnectionSettings settings;
    settings.h265Allowed = true;
    settings.udpPort = 4321;
    connection->applyConfig(settings);
    connection->setPortRange(12345, 65500);
    // The node sends a control packet the moment it has welcomed the connection.
    ASSERT_TRUE(node_->waitFor(
        [](const std::vector<Record>& records) {
            for (const Record& record : records) {
                if (record.kind == "connection" && record.message.find("\"udp_port\":4321") != std::string::npos) {
                    return true;
                }
            }
            return false;
        },
        kBound));
    msg::RtcNotPlayingTips tips;
    tips.set_data("still there?");
    ASSERT_TRUE(node_->sendControl(20014, tips));
    ASSERT_TRUE(log_.waitForCount(connection->id(), Event::TcpData, 1));
    // This test has a single connection, so positions in the whole log are also positions in that
    // connection's own sequence: index 0 must be Connected and index 1 the tip.
    const std::vector<Event> events = log_.events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0].kind, Event::Connected);
    EXPECT_EQ(events[1].kind, Event::TcpData);

    const std::vector<Record> hellos = records("connection");
    ASSERT_FALSE(hellos.empty());
    EXPECT_NE(hellos.back().message.find("\"h265_allowed\":true"), std::string::npos) << hellos.back().message;
    EXPECT_TRUE(connection->settings().h265Allowed);
    // Both start at zero so that a portRange() that left its output arguments untouched would fail
    // the two checks.
    uint16_t low = 0, high = 0;
    connection->portRange(low, high);
    EXPECT_EQ(low, 12345);
    EXPECT_EQ(high, 65500);
}

TEST_F(RtcEngineTest, StartGivesInitDecoderFirstThenTheNodesFramesAsSent) {
    startNode();
    IConnection* connection = connect();
    EXPECT_FALSE(connection->start()) << "no start without a video sink";
    auto presenter = startMedia(connection);
    // Five periods give six frames, since the first frame goes out with the start and needs no
    // clock step. The sizes checked further down rest on this.
    advanceFrames(connection, 5);

    const std::vector<Event> events = log_.events();
    // Frames are left out of the sequence because their place relative to StreamCreated and
    // Address is not fixed. What is fixed is the order of the other callbacks, and separately that
    // no frame comes before InitDecoder.
    std::vector<Event::Kind> kinds;
    for (const Event& event : events) {
        if (event.kind != Event::Frame) {
            kinds.push_back(event.kind);
        }
    }
    const std::vector<Event::Kind> expected = {Event::Connected, Event::InitDecoder, Event::DecoderCodec,
                                               Event::StreamCreated, Event::Address};
    EXPECT_EQ(kinds, expected);
    // The loop has no bound of its own and relies on advanceFrames having brought at least one
    // frame into the log. Connected sits at index 0 and InitDecoder at index 1, so the first frame
    // can be at index 2 at the earliest.
    size_t firstFrame = 0;
    while (events[firstFrame].kind != Event::Frame) {
        ++firstFrame;
    }
    EXPECT_GT(firstFrame, 1u);
    const Event init = log_.of(connection->id(), Event::InitDecoder).at(0);
    EXPECT_EQ(init.width, 320u);
    EXPECT_EQ(init.height, 180u);
    EXPECT_EQ(init.codec, 1);
    EXPECT_EQ(log_.of(connection->id(), Event::DecoderCodec).at(0).codec, 1);
    const Event address = log_.of(connection->id(), Event::Address).at(0);
    EXPECT_EQ(address.localIp, "127.0.0.1");
    EXPECT_EQ(address.serverIp, "127.0.0.1");
    EXPECT_EQ(address.serverPort, node_->port());
    // The system picks the local port, so the test can require only that a real one was reported.
    EXPECT_NE(address.localPort, 0);

    const std::vector<Event> frames = log_.of(connection->id(), Event::Frame);
    const std::vector<SentFrame> sent = node_->sentFrames();
    ASSERT_EQ(frames.size(), 6u);
    ASSERT_EQ(sent.size(), 6u);
    for (size_t i = 0; i < frames.size(); ++i) {
        // Numbering starts at 1: the frame at index 0 is number 1, and the key frame, timestamp
        // and byte checks pair the two lists by the same index.
        EXPECT_EQ(frames[i].number, i + 1);
        EXPECT_EQ(frames[i].number, sent[i].number);
        EXPECT_EQ(frames[i].timestamp, sent[i].timestampUs);
        // Multiplying before dividing keeps rounding from adding up. At a rate of 60, frame 3 is
        // 3000000 / 60 = 50000, while three truncated steps of 16666 would give 49998.
        EXPECT_EQ(frames[i].timestamp, int64_t(frames[i].number * 1000000 / kFps));
        EXPECT_EQ(frames[i].sendTime, sent[i].sendTimeMs);
        EXPECT_EQ(frames[i].keyFrame, sent[i].keyFrame);
        EXPECT_EQ(frames[i].bytes, std::string(sent[i].data.begin(), sent[i].data.end()));
    }
    // On the manual clock each frame leaves one frame period after the one before.
    EXPECT_EQ(frames[5].sendTime - frames[0].sendTime, 5 * kFramePeriod.count());
}

// The node's frames decode to its test picture: increasing numbers in the strip and the bars.
struct CodecCase {
    const char* name;
    bool h265Allowed;
    CodecOption option;
    media::Codec expected;
};

class StreamedPictureTest : public RtcEngineTest, public ::testing::WithParamInterface<CodecCase> {};

// Runs one codec case from end to end: the node encodes numbered pictures, the engine delivers
// them, and a decoder opened for the expected codec reads the number back out of the pixels. A
// wrong codec, a lost frame or damaged bytes shows up as a failed decode or a number that doesn't
// match.
TEST_P(StreamedPictureTest, FramesDecodeToIncreasingNumbersAndTheBars) {
    const CodecCase& param = GetParam();
    startNode([&](Options& options) { options.codec = param.option; });
    IConnection* connection = connect(param.h265Allowed);
    startMedia(connection);
    advanceFrames(connection, 7);

    EXPECT_EQ(log_.of(connection->id(), Event::InitDecoder).at(0).codec, uint8_t(param.expected));
    TestDecoder decoder(param.expected);
    ASSERT_TRUE(decoder.opened());
    // Zero is below the first frame number, 1, so the strictly increasing check holds for the
    // first picture without a special case.
    uint32_t last = 0;
    int pictures = 0;
    for (const Event& frame : log_.of(connection->id(), Event::Frame)) {
        EXPECT_EQ(frame.codec, uint8_t(param.expected));
        // A decoder may take in a frame without giving a picture yet, so such a frame is skipped
        // here and accounted for by the minimum at the end.
        if (decoder.decode(std::vector<uint8_t>(frame.bytes.begin(), frame.bytes.end())) !=
            TestDecoder::Result::Picture) {
            continue;
        }
        ++pictures;
        const std::optional<uint32_t> number = media::readFrameNumber(decoder.picture(), 320, 180);
        ASSERT_TRUE(number);
        EXPECT_EQ(*number, frame.number);
        EXPECT_GT(*number, last);
        last = *number;
        // The codecs are lossy, so the bar colours are compared within a tolerance and not for
        // equality.
        EXPECT_LE(media::barError(media::sampleBars(decoder.picture(), 320, 180)), 12);
    }
    // Seven periods plus the first frame make eight frames, so at most one of them may pass
    // without a picture.
    EXPECT_GE(pictures, 7);
}

// The cases show that H.265 needs consent from both sides. Auto picks it when the connection
// allows it, but the node's H265 option alone falls back to H.264, and the H264 option wins even
// over a connection that allows H.265.
INSTANTIATE_TEST_SUITE_P(Codecs, StreamedPictureTest,
                         ::testing::Values(CodecCase{"H264", false, CodecOption::Auto, media::Codec::H264},
                                           CodecCase{"H265WhenAllowed", true, CodecOption::Auto, media::Codec::H265},
                                           CodecCase{"H265OptionButNotAllowed", false, CodecOption::H265,
                                                     media::Codec::H264},
                                           CodecCase{"H264OptionThoughAllowed", true, CodecOption::H264,
                                                     media::Codec::H264}),
                         [](const auto& info) { return std::string(info.param.name); });

// Takes three connections through three different endings, by the node's close, by a lost link and
// by the engine's own disconnect, and expects the same single Disconnected for each. The pointers
// stay usable after that callback, and it is releaseConnection that ends their life.
TEST_F(RtcEngineTest, DisconnectedFollowsANodeCloseADropAndADisconnect) {
    startNode();
    // The node closes after answering a stop request.
    IConnection* stopped = connect();
    msg::RtcStopReq stop;
    stop.set_token("token");
    ASSERT_TRUE(send(stopped, 20004, stop));
    ASSERT_TRUE(log_.waitForCount(stopped->id(), Event::Disconnected, 1));
    const std::vector<Event> answers = log_.of(stopped->id(), Event::TcpData);
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_TRUE(packetOf(answers[0]));
    // 20005 is the answer to the 20004 sent above. It has to be delivered although the node closes
    // right after it.
    EXPECT_EQ(packetOf(answers[0])->cmd(), 20005);
    // After Disconnected a send reports failure to its caller instead of quietly queuing the
    // message.
    EXPECT_FALSE(send(stopped, 20015, keepPlaying("late")));

    // The node drops the link without a close.
    IConnection* dropped = connect();
    ASSERT_TRUE(node_->drop());
    ASSERT_TRUE(log_.waitForCount(dropped->id(), Event::Disconnected, 1));

    // The core disconnects.
    IConnection* ended = connect();
    ended->disconnect();
    ASSERT_TRUE(log_.waitForCount(ended->id(), Event::Disconnected, 1));
    EXPECT_FALSE(ended->start());

    // Counted only after all three have ended, so a second Disconnected that came late for an
    // earlier connection would be noticed too.
    for (IConnection* connection : {stopped, dropped, ended}) {
        EXPECT_EQ(log_.count(connection->id(), Event::Disconnected), 1u);
        engine_->releaseConnection(connection);
    }
}

TEST_F(RtcEngineTest, NoCallbackOfAReleasedConnectionAndTheEngineReleasesAll) {
    startNode();
    IConnection* released = connect();
    auto presenter = startMedia(released);
    advanceFrames(released, 2);
    // The id is copied out first because the pointer must not be used once the connection is
    // released, while the log can still be searched by id.
    const int64_t id = released->id();
    engine_->releaseConnection(released);
    // Marks the end of the log right after the release. UninitDecoder has to be in it already, and
    // whatever is added from here on may belong to the other connection but not to this id.
    const size_t before = log_.events().size();
    EXPECT_EQ(log_.count(id, Event::UninitDecoder), 1u) << "the sink's decoder is taken down before the return";

    // Frames and packets the node still had for it, and the node's close, reach nobody.
    IConnection* other = connect();
    advanceFrames(other, 0);
    // Two seconds of clock are many frame periods, enough for the node to have produced plenty of
    // frames for the released stream if it were still being served.
    clock_->advance(std::chrono::seconds(2));
    ASSERT_TRUE(node_->waitFor(
        [](const std::vector<Record>& records) {
            int closed = 0;
            for (const Record& record : records) {
                // The comparison yields a bool that is added as 0 or 1. Records accumulate over
                // the whole test, which is why the same count is awaited as 1 here and as 2 after
                // the engine's release.
                closed += record.kind == "connection" && record.message.find("closed") != std::string::npos;
            }
            return closed >= 1;
        },
        kBound));
    for (size_t i = before; i < log_.events().size(); ++i) {
        EXPECT_NE(log_.events()[i].conn, id);
    }

    // Releasing the engine releases its connections: the node sees them close, and nothing of them
    // is called afterwards.
    startMedia(other);
    // Saved before the release for the same reason as above: the engine takes its connections with
    // it, so other is dangling from the next line on.
    const int64_t streaming = other->id();
    rivulet::IRtcEngine::release(engine_);
    // The engine behind the pointer is gone, so the fixture's member must not keep naming it.
    engine_ = nullptr;
    // Taken after release() returns, so the log may not grow by a single event from then on, even
    // while the node handles the close and the clock moves on by a second.
    const size_t atRelease = log_.events().size();
    EXPECT_EQ(log_.count(streaming, Event::UninitDecoder), 1u);
    ASSERT_TRUE(node_->waitFor(
        [](const std::vector<Record>& records) {
            int closed = 0;
            for (const Record& record : records) {
                closed += record.kind == "connection" && record.message.find("closed") != std::string::npos;
            }
            return closed >= 2;
        },
        kBound));
    clock_->advance(std::chrono::seconds(1));
    EXPECT_EQ(log_.events().size(), atRelease);
}

// Releasing from within a callback is the hard case, because the engine is still busy with the
// connection when it goes away. The two later packets must then be discarded rather than
// delivered.
TEST_F(RtcEngineTest, AConnectionReleasedInsideItsOwnCallbackGetsNoFurtherOne) {
    startNode();
    IConnection* connection = connect();
    const int64_t id = connection->id();
    // Lets just the first packet's callback do the release. A wrongly delivered second packet
    // would then be logged and fail the count below instead of releasing the same connection
    // twice. It is atomic because callbacks don't run on the test's thread.
    std::atomic<int> released{0};
    observer_.after = [&](const Event& event) {
        if (event.conn == id && event.kind == Event::TcpData && released++ == 0) {
            engine_->releaseConnection(connection);
        }
    };
    msg::RtcNotPlayingTips tips;
    tips.set_data("one");
    // Three packets in one go: the first one's callback releases the connection, so the node may
    // already have seen the close when the later ones go.
    ASSERT_TRUE(node_->sendControl(20014, tips));
    node_->sendControl(20014, tips);
    node_->sendControl(20014, tips);
    ASSERT_TRUE(node_->waitFor(
        [](const std::vector<Record>& records) {
            for (const Record& record : records) {
                if (record.kind == "connection" && record.message.find("closed") != std::string::npos) {
                    return true;
                }
            }
            return false;
        },
        kBound));
    // The callback holds references to this test's locals, so it is removed before they go out of
    // scope.
    observer_.after = nullptr;
    EXPECT_EQ(log_.count(id, Event::TcpData), 1u);
    // A release by the owner is not reported back as Disconnected, even though the node sees the
    // link close.
    EXPECT_EQ(log_.count(id, Event::Disconnected), 0u);
}

TEST_F(RtcEngineTest, ControlPacketsArriveWholeAndInOrder) {
    startNode();
    IConnection* connection = connect();
    std::vector<std::string> tokens;
    for (int i = 0; i < 20; ++i) {
        // Sizes from a few bytes to far more than one TCP segment.
        tokens.push_back(std::string(size_t(1) << (i % 18), char('a' + i)));
        ASSERT_TRUE(send(connection, 20015, keepPlaying(tokens.back())));
    }
    ASSERT_TRUE(node_->waitFor(
        [](const std::vector<Record>& records) {
            int n = 0;
            for (const Record& record : records) {
                n += record.kind == "control";
            }
            return n >= 20;
        },
        kBound));
    const std::vector<Record> control = records("control");
    ASSERT_EQ(control.size(), 20u);
    for (size_t i = 0; i < control.size(); ++i) {
        EXPECT_EQ(control[i].cmd, 20015);
        // Searching with both quotes included means the whole token must match. A shortened token,
        // or two run together, would not be found.
        EXPECT_NE(control[i].message.find("\"" + tokens[i] + "\""), std::string::npos) << i;
    }
    // A null pointer with a length and a valid pointer with no length are both refused with false.
    EXPECT_FALSE(connection->sendTcpData(nullptr, 3));
    EXPECT_FALSE(connection->sendTcpData(reinterpret_cast<const uint8_t*>("x"), 0));
}

// What another thread sent leaves before what the engine's thread sends after it, and before the
// close of a disconnect: the other threads' messages wait for the socket on a thread of their own.
TEST_F(RtcEngineTest, OtherThreadsMessagesLeaveBeforeTheEnginesLaterOnesAndBeforeTheClose) {
    startNode();
    IConnection* connection = connect();
    // Sends twenty messages from the test's thread, with lengths from 1 to 8192 bytes so that some
    // take longer to write than others. The repeated letter marks which batch a message belongs
    // to.
    const auto sendTokens = [&](char letter) {
        for (int i = 0; i < 20; ++i) {
            ASSERT_TRUE(send(connection, 20015, keepPlaying(std::string(size_t(1) << (i % 14), letter))));
        }
    };
    // Every control record of the letter, then the connection event, in the node's order.
    const auto expectBefore = [&](char letter, const std::string& event) {
        ASSERT_TRUE(node_->waitFor(
            [&](const std::vector<Record>& records) {
                for (const Record& record : records) {
                    if (record.kind == "connection" && record.message.find(event) != std::string::npos) {
                        return true;
                    }
                }
                return false;
            },
            kBound));
        int letters = 0;
        for (const Record& record : node_->records()) {
            if (record.kind == "control" && record.message.find(std::string("\"") + letter) != std::string::npos) {
                ++letters;
            }
            if (record.kind == "connection" && record.message.find(event) != std::string::npos) {
                EXPECT_EQ(letters, 20) << event;
                return;
            }
        }
    };
    sendTokens('a');
    startMedia(connection);  // the start goes from the engine's thread
    expectBefore('a', "start_media");
    sendTokens('b');
    // Called straight after the sends with no wait in between, so messages may still be queued.
    // Disconnecting has to let them out before it closes the link.
    connection->disconnect();
    ASSERT_TRUE(log_.waitForCount(connection->id(), Event::Disconnected, 1));
    expectBefore('b', "closed");
    engine_->releaseConnection(connection);
}

TEST_F(RtcEngineTest, EachNodePacketIsExactlyOneOnTcpData) {
    startNode();
    IConnection* connection = connect();
    for (int i = 0; i < 10; ++i) {
        msg::RtcNotPlayingTips tips;
        // The padding grows by 9000 bytes a step, from none to 81000, so that some packets reach
        // the engine in several reads and small ones may share a read.
        tips.set_data("tip " + std::to_string(i) + std::string(size_t(i) * 9000, '.'));
        ASSERT_TRUE(node_->sendControl(20014, tips));
    }
    // A different message type comes last, to show that the boundary after the largest packet is
    // found correctly.
    msg::RtcGameStasReport report;
    report.set_bitrate(8000);
    report.set_fps(60);
    report.set_frame_count(7);
    ASSERT_TRUE(node_->sendControl(20018, report));
    ASSERT_TRUE(log_.waitForCount(connection->id(), Event::TcpData, 11));
    const std::vector<Event> packets = log_.of(connection->id(), Event::TcpData);
    // The wait above is satisfied by 11 or more, so the exact size is checked again. A packet
    // delivered in pieces would make the count larger.
    ASSERT_EQ(packets.size(), 11u);
    for (int i = 0; i < 10; ++i) {
        wirefly::PacketPtr packet = packetOf(packets[size_t(i)]);
        ASSERT_TRUE(packet) << "packet " << i << " is not one whole packet";
        EXPECT_EQ(packet->cmd(), 20014);
        msg::RtcNotPlayingTips tips;
        ASSERT_TRUE(packet->getProto(tips));
        // The first five characters are "tip " and one digit, which is enough to prove the order
        // without comparing the padding.
        EXPECT_EQ(tips.data().substr(0, 5), "tip " + std::to_string(i));
    }
    wirefly::PacketPtr last = packetOf(packets[10]);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->cmd(), 20018);
    msg::RtcGameStasReport got;
    ASSERT_TRUE(last->getProto(got));
    EXPECT_EQ(got.frame_count(), 7u);
}

TEST_F(RtcEngineTest, DataChannelBytesArriveInOrderBothWays) {
    startNode();
    IConnection* connection = connect();
    wirefly::INetEngine* engine = wirefly::INetEngine::createNetEngine(nullptr);
    ASSERT_TRUE(engine);
    // Guards received, which the receive callback fills on another thread while the test waits on
    // it.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<msg::RtcDataChannel> received;
    wirefly::RtcDataChannel::Configs configs;
    configs.engine = engine;
    configs.send = [connection](const uint8_t* data, int length) {
        return connection->sendRtcData(data, size_t(length), true);
    };
    configs.recv = [&](const msg::RtcDataChannel& message) {
        std::lock_guard<std::mutex> lock(mutex);
        received.push_back(message);
        changed.notify_all();
        return 0;
    };
    auto channel = std::make_unique<wirefly::RtcDataChannel>(configs);
    channel->enableRmq(true);
    channel->onConnected();
    // As the core does, received bytes go to the channel on a thread of the receiver's own, not on
    // the streaming engine's.
    observer_.after = [&](const Event& event) {
        if (event.kind == Event::RtcData) {
            // The bytes are copied into the task because it runs later, when the event may be
            // gone. The channel is captured by reference and so has to outlive the posted tasks.
            engine->postTask([&channel, bytes = event.bytes] {
                channel->onRtcData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
            });
        }
    };

    for (uint32_t key = 1; key <= 30; ++key) {
        msg::RtcDataChannel message;
        // Odd keys go as type 1 and even keys as type 2, so a swapped pair would show in the type
        // as well as in the key.
        message.set_type(key % 2 ? 1 : 2);
        message.mutable_keyboard()->set_key(key);
        ASSERT_TRUE(channel->sendRtcData(message));
    }
    ASSERT_TRUE(node_->waitFor(
        [](const std::vector<Record>& records) {
            int n = 0;
            for (const Record& record : records) {
                n += record.kind == "data";
            }
            return n >= 30;
        },
        kBound));
    const std::vector<Record> data = records("data");
    ASSERT_EQ(data.size(), 30u);
    for (size_t i = 0; i < data.size(); ++i) {
        EXPECT_EQ(data[i].type, (i + 1) % 2 ? 1 : 2);
        // The comma after the number keeps key 1 from matching a record for key 10 or 12.
        EXPECT_NE(data[i].message.find("\"key\":" + std::to_string(i + 1) + ","), std::string::npos)
            << data[i].message;
    }

    // The node's scripted messages of each feedback type come back through the same channel.
    const uint32_t types[] = {11, 13, 15, 19, 23};
    for (uint32_t type : types) {
        msg::RtcDataChannel message;
        message.set_type(type);
        // Calling a mutable_ accessor marks that submessage as present even though it stays empty,
        // so each message carries the body that belongs to its type.
        switch (type) {
            case 11: message.mutable_mouse_feedback(); break;
            case 13: message.mutable_ime_feedback(); break;
            case 15: message.mutable_clipboard_feedback(); break;
            case 19: message.mutable_gamepad_feedback(); break;
            default: message.mutable_imu_feedback(); break;
        }
        ASSERT_TRUE(node_->sendData(message));
    }
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate is checked before waiting as well, so messages that arrived earlier are
        // not missed and a spurious wakeup does no harm.
        ASSERT_TRUE(changed.wait_for(lock, kBound, [&] { return received.size() >= 5; }));
        ASSERT_EQ(received.size(), 5u);
        for (size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(received[i].type(), types[i]);
        }
    }
    // The order matters: first the connection goes, so no new bytes arrive, then the callback that
    // refers to the channel, then the channel itself on the engine it was built with, and that
    // engine last.
    engine_->releaseConnection(connection);
    observer_.after = nullptr;
    engine->runTask([&channel] { channel.reset(); });
    wirefly::INetEngine::releaseNetEngine(engine);
}

TEST_F(RtcEngineTest, ARefusedFrameGivesOneKeyFrameRequestAndAKeyFrameNext) {
    startNode();
    IConnection* connection = connect();
    auto presenter = startMedia(connection);
    advanceFrames(connection, 2);  // frames 1 to 3; only the first is a key frame
    // The range is read by the presenter's callback and changed by the test later on, hence the
    // atomics. Both ends are included, so 4 to 6 refuses three frames.
    std::atomic<uint64_t> refuseFrom{4}, refuseTo{6};
    presenter->refuse = [&](uint64_t number) { return number >= refuseFrom && number <= refuseTo; };
    // Frames 4, 5 and 6 are refused within 100 ms: one request.
    advanceFrames(connection, 3);
    ASSERT_TRUE(node_->waitFor(
        [](const std::vector<Record>& records) {
            for (const Record& record : records) {
                if (record.kind == "keyframe_request") {
                    return true;
                }
            }
            return false;
        },
        kBound));
    advanceFrames(connection, 1);
    const std::vector<Record> requests = records("keyframe_request");
    ASSERT_EQ(requests.size(), 1u);
    // The request names the first refused frame, not the latest one.
    EXPECT_EQ(requests[0].message, "{\"frame\":4}");
    const std::vector<Event> frames = log_.of(connection->id(), Event::Frame);
    // One frame from the start plus 2, 3 and 1 periods makes seven.
    ASSERT_EQ(frames.size(), 7u);
    // Frame 5 was on its way when the request left; the node answered with the next one it made.
    int keyFramesAfterRequest = 0;
    // Index 4 is frame 5. Which later frame becomes the key frame depends on when the request
    // reaches the node, so the test counts key frames from there on and expects exactly one.
    for (size_t i = 4; i < frames.size(); ++i) {
        keyFramesAfterRequest += frames[i].keyFrame;
    }
    EXPECT_EQ(keyFramesAfterRequest, 1);
    EXPECT_FALSE(frames[1].keyFrame);
    EXPECT_FALSE(frames[2].keyFrame);

    // Past 100 ms another refusal asks again.
    refuseFrom = 9;
    refuseTo = 9;
    advanceFrames(connection, 2);
    ASSERT_TRUE(node_->waitFor(
        [](const std::vector<Record>& records) {
            int n = 0;
            for (const Record& record : records) {
                n += record.kind == "keyframe_request";
            }
            return n >= 2;
        },
        kBound));
    EXPECT_EQ(records("keyframe_request").size(), 2u);
}

TEST_F(RtcEngineTest, StatisticsAnswerAndTheVideoByteCounterStopsDuringAStall) {
    startNode();
    IConnection* connection = connect();
    auto presenter = startMedia(connection);
    // Notes how many answers are already logged and waits for one more, so each call returns a
    // fresh reading and not an earlier one.
    const auto stats = [&] {
        const size_t seen = log_.count(connection->id(), Event::Stats);
        connection->requestStatistics();
        EXPECT_TRUE(log_.waitForCount(connection->id(), Event::Stats, seen + 1));
        return log_.of(connection->id(), Event::Stats).back().stats;
    };
    advanceFrames(connection, 3);
    const rivulet::ConnectionStatistics flowing = stats();
    uint64_t bytes = 0;
    for (const SentFrame& frame : node_->sentFrames()) {
        bytes += frame.data.size();
    }
    // The counter has to equal the sum of the frames' encoded data exactly, with no framing or
    // header bytes included.
    EXPECT_EQ(flowing.videoBytes, bytes);
    EXPECT_EQ(flowing.frames, 4u);
    EXPECT_EQ(flowing.width, 320u);
    EXPECT_EQ(flowing.codec, 1u);
    EXPECT_GT(flowing.receiveRate, 0u);
    EXPECT_EQ(flowing.keyFrameRequests, 0u);

    advanceFrames(connection, 2);
    const rivulet::ConnectionStatistics grown = stats();
    EXPECT_GT(grown.videoBytes, flowing.videoBytes);

    ASSERT_TRUE(node_->pauseVideo());
    // The clock is moved directly because no frames are expected while the video is paused.
    for (int i = 0; i < 5; ++i) {
        clock_->advance(kFramePeriod);
    }
    // The stall is judged by two readings that both come after the pause. Comparing with the
    // reading from before it could fail on a frame that was still under way.
    const rivulet::ConnectionStatistics stalled = stats();
    for (int i = 0; i < 5; ++i) {
        clock_->advance(kFramePeriod);
    }
    const rivulet::ConnectionStatistics stillStalled = stats();
    EXPECT_EQ(stillStalled.videoBytes, stalled.videoBytes);
    EXPECT_EQ(stillStalled.frames, stalled.frames);

    ASSERT_TRUE(node_->resumeVideo());
    advanceFrames(connection, 2);
    EXPECT_GT(stats().videoBytes, stillStalled.videoBytes);
}

TEST_F(RtcEngineTest, ASinkWithoutDecoderGetsNoFramesAndAsksForNoKeyFrame) {
    startNode();
    IConnection* connection = connect();
    auto presenter = std::make_shared<RecordingPresenter>(log_, connection->id());
    // The sink reports that its decoder could not be set up, and would also refuse whatever it was
    // given. If a frame did reach it, a key frame request would follow and be caught below.
    presenter->initResult = false;
    presenter->refuse = [](uint64_t) { return true; };
    connection->setVideoPresenter(presenter);
    ASSERT_TRUE(connection->start());
    ASSERT_TRUE(log_.waitForCount(connection->id(), Event::StreamCreated, 1));
    const auto frames = [&] {
        const size_t seen = log_.count(connection->id(), Event::Stats);
        connection->requestStatistics();
        EXPECT_TRUE(log_.waitForCount(connection->id(), Event::Stats, seen + 1));
        return log_.of(connection->id(), Event::Stats).back().stats;
    };
    for (int i = 0; i < 3; ++i) {
        const uint64_t before = frames().frames;
        clock_->advance(kFramePeriod);
        // Waits on the node's own list of sent frames, since the sink's log stays empty in this
        // test and can't show progress.
        ASSERT_TRUE(node_->waitForFrames([&](const std::vector<SentFrame>& sent) { return sent.size() > before; },
                                         kBound));
    }
    // Wait until the engine has counted every frame the node sent.
    const size_t sent = node_->sentFrames().size();
    // The body is empty because each call to frames() already asks the engine and waits for its
    // answer. The limit of 1000 rounds ends the loop if the count never catches up, and the check
    // below then fails.
    for (int i = 0; i < 1000 && frames().frames < sent; ++i) {
    }
    EXPECT_EQ(log_.count(connection->id(), Event::Frame), 0u);
    const rivulet::ConnectionStatistics last = frames();
    EXPECT_GE(last.frames, sent);
    // Frames the sink never saw are still counted as received, and every one of them also counts
    // as dropped.
    EXPECT_EQ(last.droppedFrames, last.frames);
    EXPECT_TRUE(records("keyframe_request").empty());
    // A decoder that was never set up must not be taken down.
    EXPECT_EQ(log_.count(connection->id(), Event::UninitDecoder), 0u);
}

TEST(RivuletVersion, BriefVersionIsFoundByItsExactName) {
    // With RTLD_NOLOAD nothing is loaded: the call yields a handle only if the library is already
    // in the process, so the test looks at the copy the program is really using.
    void* library = dlopen("librivulet.so", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_TRUE(library);
    using Brief = const char* (*)();
    // dlsym compares the exact symbol string, so this finds the function only if it is exported
    // under its plain, unmangled name.
    auto brief = reinterpret_cast<Brief>(dlsym(library, "rtcEngineBriefVersion"));
    ASSERT_TRUE(brief);
    EXPECT_STREQ(brief(), "1.0.0.0");
    EXPECT_NE(std::string(rivulet::version()).find("rivulet"), std::string::npos);
    // A successful dlopen adds a reference even with RTLD_NOLOAD, and this gives it back.
    dlclose(library);
}

}  // namespace
}  // namespace nodesim::test
