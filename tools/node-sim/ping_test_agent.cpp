/*
 * Decodes the control messages that arrive on one websocket, records them and answers the two
 * commands it knows; other commands are only recorded. onMessage skips the same eight-byte header
 * that reply puts in front of an answer. Answers leave through the node's server under the
 * connection id given at construction.
 */
#include "ping_test_agent.h"

#include "rivulet/wire.h"
#include "wirefly/packet.h"
#include "wirefly/proto/ping.pb.h"

namespace nodesim {

void PingTestAgent::onMessage(const std::string& message) {
    // Too short to hold the header, so it is dropped without a record.
    if (message.size() < kHeaderBytes) {
        return;
    }
    Record record;
    record.conn = serverConn_;
    record.kind = "ping_test";
    wirefly::PacketPtr packet =
        wirefly::PacketUtils::createPacket(message.data() + kHeaderBytes, message.size() - kHeaderBytes);
    if (!packet) {
        record.message = "{\"unreadable_bytes\":" + std::to_string(message.size()) + "}";
        node_.recorder().add(std::move(record));
        return;
    }
    record.cmd = packet->cmd();
    if (packet->cmd() == 20024) {
        msg::RtcPingTestReq request;
        packet->getProto(request);
        record.message = toJson(request);
        node_.recorder().add(std::move(record));
        msg::RtcPingTestRsp response;
        response.set_test_id(request.test_id());
        response.set_status(1);
        reply(20025, response);
    } else if (packet->cmd() == 20026) {
        msg::StopPingTestReq request;
        packet->getProto(request);
        record.message = toJson(request);
        node_.recorder().add(std::move(record));
        msg::StopPingTestRsp response;
        response.set_test_id(request.test_id());
        reply(20027, response);
        // Must follow the reply: close takes the connection out of the open state, after which
        // send refuses it.
        node_.server().close(serverConn_);
    } else {
        node_.recorder().add(std::move(record));
    }
}

bool PingTestAgent::reply(uint16_t cmd, const google::protobuf::MessageLite& message) {
    wirefly::PacketPtr packet = wirefly::PacketUtils::createPacket(cmd, message);
    if (!packet) {
        return false;
    }
    const std::string body = packet->serialize();
    std::string frame;
    rivulet::wire::put32(frame, 2);
    // The length counts the header too: a 20-byte body gives 28.
    rivulet::wire::put32(frame, uint32_t(kHeaderBytes + body.size()));
    frame += body;
    return node_.server().send(serverConn_, frame);
}

}  // namespace nodesim
