#pragma once

// The game-server ping-test control on a "/rivulet" websocket: 20024 is answered by 20025
// (status 1), 20026 by 20027 and then the close. Logic thread.

#include <cstdint>
#include <string>

#include "node_impl.h"

namespace nodesim {

class PingTestAgent {
public:
    // The websocket frame's own header: a big-endian 2, then the frame's whole length.
    static constexpr size_t kHeaderBytes = 8;

    PingTestAgent(NodeSim::Impl& node, uint64_t serverConn) : node_(node), serverConn_(serverConn) {}

    void onMessage(const std::string& message);

private:
    bool reply(uint16_t cmd, const google::protobuf::MessageLite& message);

    NodeSim::Impl& node_;
    const uint64_t serverConn_;
};

}  // namespace nodesim
