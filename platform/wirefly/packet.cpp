/*
 * Builds, encodes and decodes framed packets. A frame holds a magic number, the command, the head
 * length and the body length, ten bytes in all, then the protobuf head, the body and a two-byte
 * tail, with integers in big-endian order. One createPacket wraps a message for sending, to be
 * encoded by serialize; the other checks received bytes and yields null for any that do not form
 * exactly one frame.
 */
#include "wirefly/packet.h"

#include <atomic>
#include <cstring>

#include "wirefly/log.h"

namespace wirefly {

namespace {

std::atomic<uint32_t> g_nextSeq{1};

// High byte first: 20013 is 0x4E2D and is written as 4E 2D.
void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

void put32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

uint16_t get16(const uint8_t* p) {
    return uint16_t((p[0] << 8) | p[1]);
}

// The casts come before the shifts because a top byte of 0x80 or more, shifted by 24 as an int,
// would reach the sign bit.
uint32_t get32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

}  // namespace

Packet::Packet(uint16_t cmd, msg::PacketHead head, std::string body)
    : cmd_(cmd), head_(std::move(head)), body_(std::move(body)) {}

uint32_t Packet::length() const {
    const uint64_t total = uint64_t(kFrameBytes) + head_.ByteSizeLong() + body_.size();
    return total > UINT32_MAX ? UINT32_MAX : uint32_t(total);
}

bool Packet::serializeToArray(void* buffer, uint32_t bufferLength) const {
    const size_t headLength = head_.ByteSizeLong();
    const uint64_t total = uint64_t(kFrameBytes) + headLength + body_.size();
    // The head length has a 16-bit field and the body length a 32-bit one, so larger parts cannot
    // be framed.
    if (headLength > 0xFFFF || body_.size() > UINT32_MAX || total > UINT32_MAX) {
        WF_WARN("wirefly::Packet::serializeToArray", "head_.SerializeToArray failed");
        return false;
    }
    if (!buffer || bufferLength < total) {
        WF_WARN("wirefly::Packet::serializeToArray", "buf_len=%u is too short, while packet_len=%u",
                bufferLength, unsigned(total));
        return false;
    }
    auto* p = static_cast<uint8_t*>(buffer);
    put16(p, kMagic);
    put16(p + 2, cmd_);
    put16(p + 4, uint16_t(headLength));
    put32(p + 6, uint32_t(body_.size()));
    if (headLength > 0 && !head_.SerializeToArray(p + 10, int(headLength))) {
        WF_WARN("wirefly::Packet::serializeToArray", "head_.SerializeToArray failed");
        return false;
    }
    if (!body_.empty()) {
        std::memcpy(p + 10 + headLength, body_.data(), body_.size());
    }
    // With a head of 5 bytes and a body of 100, the head starts at 10, the body at 15 and the tail
    // at 115.
    put16(p + 10 + headLength + body_.size(), kTail);
    return true;
}

std::string Packet::serialize() const {
    std::string bytes(length(), '\0');
    if (!serializeToArray(bytes.data(), uint32_t(bytes.size()))) {
        // A valid frame is never empty, so callers such as sendPieces can take the empty string as
        // failure.
        return std::string();
    }
    return bytes;
}

bool Packet::parseBody(google::protobuf::MessageLite& message) const {
    if (message.ParseFromString(body_)) {
        return true;
    }
    // A failed parse may leave some fields filled in; clearing keeps the caller from using them.
    message.Clear();
    WF_WARN("wirefly::Packet::getProto", "ParseFromString failed with CMD_ID=%u", unsigned(cmd_));
    return false;
}

PacketPtr PacketUtils::createPacket(uint16_t cmd, const google::protobuf::MessageLite& message) {
    std::string body;
    if (!message.SerializeToString(&body)) {
        WF_ERROR("wirefly::PacketUtils::createPacket", "cannot encode the message of cmd %u", unsigned(cmd));
        return nullptr;
    }
    msg::PacketHead head;
    head.set_cmd(cmd);
    // The counter is shared by all threads and advances only once the body has been encoded.
    head.set_seq(g_nextSeq.fetch_add(1));
    return std::make_shared<Packet>(cmd, std::move(head), std::move(body));
}

PacketPtr PacketUtils::createPacket(const void* data, size_t length) {
    if (!data || length < Packet::kFrameBytes) {
        return nullptr;
    }
    const auto* p = static_cast<const uint8_t*>(data);
    if (get16(p) != Packet::kMagic) {
        return nullptr;
    }
    const uint16_t cmd = get16(p + 2);
    const uint64_t headLength = get16(p + 4);
    const uint64_t bodyLength = get32(p + 6);
    // Computed in 64 bits, so a huge body length cannot wrap to a match. Equality refuses both
    // cut-off and trailing bytes, and it keeps the reads below inside the buffer.
    if (uint64_t(Packet::kFrameBytes) + headLength + bodyLength != length) {
        return nullptr;
    }
    if (get16(p + 10 + headLength + bodyLength) != Packet::kTail) {
        return nullptr;
    }
    msg::PacketHead head;
    if (headLength > 0 && !head.ParseFromArray(p + 10, int(headLength))) {
        return nullptr;
    }
    // The body is copied, so the caller's buffer may go away afterwards.
    return std::make_shared<Packet>(
        cmd, std::move(head),
        std::string(reinterpret_cast<const char*>(p + 10 + headLength), size_t(bodyLength)));
}

}  // namespace wirefly
