// Records the seed corpora of the streaming targets from a play against the in-process node:
// the node's control replies and scripted messages, data-channel messages of each type it sends,
// and the first frames of an H.264 and an H.265 stream, as the engine received them. The wire and
// websocket seeds are those messages framed as the node frames them.
//
//   build-fuzz/bin/fuzz_record_stream   (writes into tests/fuzz/corpus/<target>/, or $FUZZ_SEED_DIR)
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "NodeTestSupport.h"
#include "rivulet/wire.h"
#include "wirefly/proto/control.pb.h"
#include "wirefly/proto/datachannel.pb.h"
#include "wirefly/websocket_frame.h"

namespace {

namespace fs = std::filesystem;
using nodesim::test::Event;

fs::path seedDir(const std::string& target) {
    const char* dir = std::getenv("FUZZ_SEED_DIR");
    const fs::path path = fs::path(dir ? dir : NIMBRA_SOURCE_DIR "/tests/fuzz/corpus") / target;
    fs::create_directories(path);
    return path;
}

void writeSeed(const std::string& target, const std::string& name, const std::string& bytes) {
    const fs::path path = seedDir(target) / name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// A websocket seed: unmasked frames as a server sends them, read in pieces of 256 bytes.
void writeWebsocketSeed(const std::string& name, const std::string& message) {
    std::string seed("\x00\xff", 2);
    wirefly::websocket::appendFrame(seed, wirefly::websocket::kBinary, message.data(), message.size());
    writeSeed("websocket_frame", name, seed);
}

void writeWireSeed(const std::string& name, const std::string& message) {
    writeSeed("rivulet_wire", name, message);
    writeWebsocketSeed(name, message);
}

std::string lengthPrefixed(const std::string& packet) {
    std::string out;
    out.push_back(char(packet.size() >> 8));
    out.push_back(char(packet.size()));
    return out + packet;
}

class RecordStream : public nodesim::test::NodeFixture {
protected:
    // Every control packet and data-channel message the node sent on the connection so far.
    void writeMessages(rivulet::IConnection* connection) {
        for (const Event& event : log_.of(connection->id(), Event::TcpData)) {
            const wirefly::PacketPtr packet = nodesim::test::packetOf(event);
            ASSERT_TRUE(packet);
            const std::string name = "cmd-" + std::to_string(packet->cmd());
            writeSeed("packet", name, event.bytes);
            writeSeed("core_control", name, event.bytes);
            writeWireSeed("control-" + name, rivulet::wire::encodeTaggedBytes(rivulet::wire::kControl,
                                                                              event.bytes.data(), event.bytes.size()));
        }
        int n = 0;
        for (const Event& event : log_.of(connection->id(), Event::RtcData)) {
            const std::string name = "data-" + std::to_string(++n);
            writeSeed("core_datachannel", name, event.bytes);
            writeWireSeed(name, rivulet::wire::encodeTaggedBytes(rivulet::wire::kData, event.bytes.data(),
                                                                 event.bytes.size()));
        }
    }

    void writeFrames(rivulet::IConnection* connection, const std::string& target, const char* codec) {
        const std::vector<Event> frames = log_.of(connection->id(), Event::Frame);
        ASSERT_GE(frames.size(), 4u);
        std::string packets;
        for (size_t i = 0; i < 4; ++i) {
            packets += lengthPrefixed(frames[i].bytes);
        }
        writeSeed(target, "first-frames", packets);
        writeSeed(target, "key-frame", frames[0].bytes);
        for (size_t i = 0; i < 2; ++i) {
            rivulet::wire::FrameHeader header;
            header.number = frames[i].number;
            header.timestampUs = frames[i].timestamp;
            header.sendTimeMs = frames[i].sendTime;
            header.keyFrame = frames[i].keyFrame ? 1 : 0;
            header.codec = frames[i].codec;
            writeWireSeed(std::string("frame-") + codec + "-" + std::to_string(i),
                          rivulet::wire::encodeFrame(header, frames[i].bytes.data(), frames[i].bytes.size()));
        }
        const Event init = log_.of(connection->id(), Event::InitDecoder).at(0);
        writeWireSeed(std::string("stream-") + codec, rivulet::wire::encodeStream({init.codec, init.width, init.height}));
    }
};

TEST_F(RecordStream, H264PlayWithTheNodesMessages) {
    startNode([](nodesim::Options& options) { options.codec = nodesim::CodecOption::H264; });
    rivulet::IConnection* connection = connect(false);
    ASSERT_NE(connection, nullptr);
    msg::RtcConnectReq request;
    request.set_version(1);
    request.set_client_type(1);
    ASSERT_TRUE(send(connection, 20001, request));
    ASSERT_TRUE(log_.waitForCount(connection->id(), Event::TcpData, 1));
    startMedia(connection);
    advanceFrames(connection, 5);

    msg::RtcNotPlayingTips tips;
    tips.set_data("not playing");
    ASSERT_TRUE(node_->sendControl(20014, tips));
    msg::RtcGameStasReport report;
    ASSERT_TRUE(node_->sendControl(20018, report));
    size_t sent = 0;
    for (uint32_t type : {11u, 13u, 15u, 19u, 23u}) {
        msg::RtcDataChannel data;
        data.set_type(type);
        switch (type) {
            case 11: data.mutable_mouse_feedback()->set_visibility_present(true); break;
            case 13: data.mutable_ime_feedback()->set_ime_string("ime"); break;
            case 15: data.mutable_clipboard_feedback()->set_clipboard_string("clip"); break;
            case 19: data.mutable_gamepad_feedback()->set_left(0.5f); break;
            case 23: data.mutable_imu_feedback()->set_enabled(true); break;
        }
        ASSERT_TRUE(node_->sendData(data));
        ++sent;
    }
    ASSERT_TRUE(log_.waitForCount(connection->id(), Event::TcpData, 3));
    ASSERT_TRUE(log_.waitForCount(connection->id(), Event::RtcData, sent));
    writeMessages(connection);
    writeFrames(connection, "video_h264", "h264");

    writeWireSeed("welcome", rivulet::wire::encodeWelcome(uint64_t(connection->id())));
    writeWireSeed("echo", rivulet::wire::encodeTagged64(rivulet::wire::kEcho, 123456789));
    rivulet::wire::Hello hello;
    hello.connectionId = uint64_t(connection->id());
    hello.udpPort = node_->udpPort();
    const std::string helloBytes = rivulet::wire::encodeHello(hello);
    writeSeed("rivulet_wire", "hello", helloBytes);
    // What the node reads: masked client frames, a ping and a close among them.
    std::string masked("\x01\x10", 2);
    const uint8_t key[4] = {0x12, 0x34, 0x56, 0x78};
    wirefly::websocket::appendFrame(masked, wirefly::websocket::kBinary, helloBytes.data(), helloBytes.size(), true, key);
    wirefly::websocket::appendFrame(masked, wirefly::websocket::kPing, "p", 1, true, key);
    const std::string close = wirefly::websocket::closePayload(wirefly::websocket::kCloseNormal, "bye");
    wirefly::websocket::appendFrame(masked, wirefly::websocket::kClose, close.data(), close.size(), true, key);
    writeSeed("websocket_frame", "client-hello-ping-close", masked);
    // A message in two fragments.
    std::string fragments("\x00\x07", 2);
    wirefly::websocket::appendFrame(fragments, wirefly::websocket::kBinary, helloBytes.data(), 5, false);
    wirefly::websocket::appendFrame(fragments, wirefly::websocket::kContinuation, helloBytes.data() + 5,
                                    helloBytes.size() - 5, true);
    writeSeed("websocket_frame", "fragmented", fragments);
}

TEST_F(RecordStream, H265Play) {
    startNode([](nodesim::Options& options) { options.codec = nodesim::CodecOption::H265; });
    rivulet::IConnection* connection = connect(true);
    ASSERT_NE(connection, nullptr);
    startMedia(connection);
    advanceFrames(connection, 5);
    writeFrames(connection, "video_h265", "h265");
}

}  // namespace
