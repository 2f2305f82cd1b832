/*
 * Checks the byte layout of a packet and how it is parsed back. A frame holds 0x4567 at offset 0,
 * the command at 2, a 16-bit head length at 4, a 32-bit body length at 6, the head from 10, then
 * the body and the tail 0x89AB, which makes 12 bytes plus head and body. Tests build a packet,
 * read the serialized bytes at these offsets with be16 and be32, and feed them, whole or damaged,
 * to parseExact.
 */
#include "wirefly/packet.h"

#include <gtest/gtest.h>

#include <memory>

#include "log_capture.h"
#include "wirefly/proto/control.pb.h"
#include "wirefly/proto/ping.pb.h"

namespace {

// The casts to uint8_t matter where char is signed: 0x89 would otherwise widen to a negative
// number and spoil the high bits. The caller must make sure that at + 1 is inside the string.
uint16_t be16(const std::string& b, size_t at) {
    return uint16_t((uint8_t(b[at]) << 8) | uint8_t(b[at + 1]));
}

uint32_t be32(const std::string& b, size_t at) {
    // Each byte is widened to 32 bits before the shift, as a shift by 24 in plain int could run
    // into the sign bit.
    return (uint32_t(uint8_t(b[at])) << 24) | (uint32_t(uint8_t(b[at + 1])) << 16) |
           (uint32_t(uint8_t(b[at + 2])) << 8) | uint8_t(b[at + 3]);
}

// Parses from a heap block of exactly the input's size, so a read past it trips the address
// sanitizer.
wirefly::PacketPtr parseExact(const std::string& bytes) {
    // At least one byte is allocated, so an empty input is tested as a valid pointer with length
    // 0.
    std::unique_ptr<uint8_t[]> block(new uint8_t[bytes.size() ? bytes.size() : 1]);
    std::copy(bytes.begin(), bytes.end(), block.get());
    return wirefly::PacketUtils::createPacket(block.get(), bytes.size());
}

// The token length sets the size of the body, which lets a test choose a short or a very long one.
msg::RtcConnectReq connectRequest(size_t tokenLength) {
    msg::RtcConnectReq request;
    common::GameSessionInfo* session = request.mutable_game_session_info();
    session->set_game_svr_addr("127.0.0.1:7000");
    session->add_additional_game_svr_addrs("127.0.0.2:7000");
    session->set_game_token(std::string(tokenLength, 't'));
    session->set_resolution("1280x720");
    session->set_target_fps(60);
    request.set_version(1);
    request.set_client_type(1);
    return request;
}

TEST(PacketTest, AMessageRoundTripsInTheFrame) {
    struct Case {
        uint16_t cmd;
        std::shared_ptr<google::protobuf::Message> message;
    };
    auto stop = std::make_shared<msg::RtcStopReq>();
    stop->set_token("game-token");
    // The 70000-byte token needs more than 16 bits of body length. The last case pairs the largest
    // command with a stop message, as the command is not tied to the message type.
    const Case cases[] = {
        {20004, stop},
        {20001, std::make_shared<msg::RtcConnectReq>(connectRequest(10))},
        {20001, std::make_shared<msg::RtcConnectReq>(connectRequest(70000))},  // body past 64 KiB
        {0xFFFF, stop},
    };
    for (const Case& c : cases) {
        const wirefly::PacketPtr packet = wirefly::PacketUtils::createPacket(c.cmd, *c.message);
        ASSERT_TRUE(packet);
        const std::string bytes = packet->serialize();
        const uint32_t headLength = be16(bytes, 4);
        const uint32_t bodyLength = be32(bytes, 6);
        EXPECT_EQ(be16(bytes, 0), 0x4567);
        EXPECT_EQ(be16(bytes, 2), c.cmd);
        EXPECT_GT(headLength, 0u);
        EXPECT_EQ(bodyLength, c.message->ByteSizeLong());
        EXPECT_EQ(bytes.size(), 12 + headLength + bodyLength);
        EXPECT_EQ(packet->length(), bytes.size());
        EXPECT_EQ(be16(bytes, 10 + headLength + bodyLength), 0x89AB);
        EXPECT_EQ(bytes.substr(10 + headLength, bodyLength), c.message->SerializeAsString());

        const wirefly::PacketPtr back = parseExact(bytes);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->cmd(), c.cmd);
        EXPECT_EQ(back->head().SerializeAsString(), packet->head().SerializeAsString());
        // New() makes an empty message of the same concrete type, so one loop can serve different
        // messages. The caller owns the result.
        std::unique_ptr<google::protobuf::Message> decoded(c.message->New());
        EXPECT_TRUE(back->getProto(*decoded));
        EXPECT_EQ(decoded->SerializeAsString(), c.message->SerializeAsString());
    }
}

TEST(PacketTest, AnEmptyBodyGivesTwelvePlusHeadBytes) {
    // A message with no field set serializes to zero bytes, so the tail follows the head directly.
    const wirefly::PacketPtr packet = wirefly::PacketUtils::createPacket(20006, msg::RtcPauseReq());
    ASSERT_TRUE(packet);
    const std::string bytes = packet->serialize();
    const uint32_t headLength = be16(bytes, 4);
    EXPECT_EQ(be32(bytes, 6), 0u);
    EXPECT_EQ(bytes.size(), 12 + headLength);
    EXPECT_EQ(be16(bytes, 10 + headLength), 0x89AB);
    const wirefly::PacketPtr back = parseExact(bytes);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->body().empty());
}

TEST(PacketTest, TheHeadCarriesTheSendTimestampBothWays) {
    msg::StartPingTestReq request;
    request.mutable_test_case()->set_test_id("abcdefghijklmnop");
    const wirefly::PacketPtr packet = wirefly::PacketUtils::createPacket(1100, request);
    // The head can still be changed after the packet is made, and serialize() picks the change up.
    packet->mutable_head()->set_send_timestamp(123456789012345ull);
    const wirefly::PacketPtr back = parseExact(packet->serialize());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->head().send_timestamp(), 123456789012345ull);
}

TEST(PacketTest, BadInputGivesNullWithoutReadingPastTheEnd) {
    const std::string good = wirefly::PacketUtils::createPacket(20004, connectRequest(40))->serialize();
    const uint32_t headLength = be16(good, 4);
    const uint32_t bodyLength = be32(good, 6);
    ASSERT_TRUE(parseExact(good));

    // Copies the good frame and overwrites bytes from the given offset on. The offset is a
    // by-value parameter, so advancing it affects nothing outside.
    auto with = [&](size_t at, std::initializer_list<uint8_t> bytes) {
        std::string changed = good;
        for (uint8_t b : bytes) {
            changed[at++] = char(b);
        }
        return changed;
    };
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Byte 9 is the lowest byte of the body length. This body is shorter than 255 bytes, so
    // changing that byte alone makes the length wrong by exactly one, and the tail is no longer
    // where the lengths put it.
    const Case cases[] = {
        {"bad magic", with(0, {0x45, 0x68})},
        {"bad tail", with(good.size() - 1, {0xAC})},
        {"head past the input", with(4, {0xFF, 0xFF})},
        {"head one byte long", with(4, {uint8_t((headLength + 1) >> 8), uint8_t(headLength + 1)})},
        {"body past the input", with(6, {0x7F, 0xFF, 0xFF, 0xFF})},
        {"body one byte long", with(9, {uint8_t(bodyLength + 1)})},
        {"body one byte short", with(9, {uint8_t(bodyLength - 1)})},
        {"a byte after the tail", good + "x"},
        {"garbage head", with(10, {0xFF, 0xFF, 0xFF})},
        {"empty", std::string()},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(parseExact(c.bytes)) << c.what;
    }
    // Covers every proper prefix, from the empty string to a frame that lacks only the last byte
    // of its tail.
    for (size_t n = 0; n < good.size(); ++n) {
        EXPECT_FALSE(parseExact(good.substr(0, n))) << "truncated to " << n;
    }
    EXPECT_FALSE(wirefly::PacketUtils::createPacket(nullptr, 20));
}

TEST(PacketTest, SerializingIntoAShortBufferWarnsAndFails) {
    CoreLogCapture log;
    const wirefly::PacketPtr packet = wirefly::PacketUtils::createPacket(20004, connectRequest(5));
    // One byte less than needed is the nearest failing size. The exact length, tried below, is
    // enough, so no spare byte is required.
    std::string buffer(packet->length() - 1, '\0');
    EXPECT_FALSE(packet->serializeToArray(buffer.data(), uint32_t(buffer.size())));
    EXPECT_TRUE(log.contains("[wirefly::Packet::serializeToArray] buf_len=" + std::to_string(buffer.size()) +
                                 " is too short, while packet_len=" + std::to_string(packet->length()),
                             2));
    buffer.resize(packet->length());
    EXPECT_TRUE(packet->serializeToArray(buffer.data(), uint32_t(buffer.size())));
    EXPECT_EQ(buffer, packet->serialize());
}

TEST(PacketTest, AnUnparsableBodyWarnsAndLeavesTheMessageEmpty) {
    CoreLogCapture log;
    const std::string bytes = wirefly::PacketUtils::createPacket(20002, msg::RtcStopReq())->serialize();
    // A body of one byte holding an unfinished field.
    std::string packet = bytes.substr(0, 10 + be16(bytes, 4));
    // The prefix above ends after the head, without the tail. Byte 9 turns the body length from 0
    // into 1, to match the single byte added next.
    packet[9] = 1;
    // 0x0A is the tag of field 1 with a length-prefixed value, but the length is missing, so
    // protobuf cannot parse it. The frame itself is well formed, which is why parsing the packet
    // succeeds and only getProto fails.
    packet += char(0x0A);
    packet += "\x89\xab";
    const wirefly::PacketPtr parsed = parseExact(packet);
    ASSERT_TRUE(parsed);
    msg::RtcConnectRsp reply;
    // Set beforehand so that the 0 expected below proves the failed parse cleared the message.
    reply.set_retcode(5);
    EXPECT_FALSE(parsed->getProto(reply));
    EXPECT_EQ(reply.retcode(), 0);
    EXPECT_TRUE(log.contains("[wirefly::Packet::getProto] ParseFromString failed with CMD_ID=20002", 2));
}

}  // namespace
