#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "wirefly/proto/packet.pb.h"
#include "wirefly/wirefly_export.h"

namespace wirefly {

// A control packet. On the wire, all fields big-endian:
//   uint16 0x4567 | uint16 command | uint16 head length H | uint32 body length B |
//   H bytes of msg::PacketHead | B bytes of the message | uint16 0x89AB
// 12 + H + B bytes in all.
class WIREFLY_API Packet {
public:
    static constexpr uint16_t kMagic = 0x4567;
    static constexpr uint16_t kTail = 0x89AB;
    static constexpr uint32_t kFrameBytes = 12;

    Packet(uint16_t cmd, msg::PacketHead head, std::string body);

    uint16_t cmd() const { return cmd_; }
    const msg::PacketHead& head() const { return head_; }
    msg::PacketHead* mutable_head() { return &head_; }
    const std::string& body() const { return body_; }

    // 12 + H + B for the head as it is now.
    uint32_t length() const;
    // Writes the whole packet into the buffer. False, with a warning, when the head cannot be
    // encoded or the buffer is shorter than the packet.
    bool serializeToArray(void* buffer, uint32_t bufferLength) const;
    // The whole packet; empty when it cannot be encoded.
    std::string serialize() const;

    // Decodes the body. On failure logs "ParseFromString failed with CMD_ID=<cmd>" and leaves
    // the message empty.
    template <class T>
    bool getProto(T& message) const {
        return parseBody(message);
    }
    bool parseBody(google::protobuf::MessageLite& message) const;

private:
    uint16_t cmd_;
    msg::PacketHead head_;
    std::string body_;
};

using PacketPtr = std::shared_ptr<Packet>;

class WIREFLY_API PacketUtils {
public:
    // Encodes the message as the body and makes the head for the command; null when the message
    // cannot be encoded.
    static PacketPtr createPacket(uint16_t cmd, const google::protobuf::MessageLite& message);
    // Reads one packet that fills exactly `length` bytes; null for a bad magic or tail, lengths
    // that do not match the input, or an unreadable head. Nothing past `length` is read.
    static PacketPtr createPacket(const void* data, size_t length);
};

}  // namespace wirefly
