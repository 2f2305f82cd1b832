#pragma once

// The command-1100 ping server on the node's UDP port: `packet_count` responses per request, each
// echoing the request's send timestamp, with a settable loss and delay. Logic thread.

#include <cstdint>
#include <list>
#include <memory>
#include <random>
#include <string>

#include "node_impl.h"
#include "wirefly/udp_socket.h"

namespace nodesim {

class PingServer : public wirefly::IUdpSocketCallback {
public:
    // Responses per request at most (a ping pass asks for 10 at a time).
    static constexpr uint64_t kMaxResponses = 400;
    // Delayed batches waiting at most; requests beyond them are answered by nothing.
    static constexpr size_t kMaxDelayedBatches = 256;

    explicit PingServer(NodeSim::Impl& node);
    ~PingServer() override;

    // Binds the host's UDP port (0: any). False with a reason.
    bool start(const std::string& host, uint16_t port, std::string& error);
    uint16_t port() const;

    void onUdpSocketReceivedData(const char* fromIp, uint16_t fromPort, const char* data, int length) override;
    void onUdpSocketClosed() override;

private:
    struct Batch {
        std::string ip;
        uint16_t port = 0;
        std::vector<std::string> datagrams;
        std::unique_ptr<wirefly::ITimerBase> timer;
    };

    void sendBatch(const Batch& batch);

    NodeSim::Impl& node_;
    wirefly::IUdpSocket* socket_ = nullptr;
    std::mt19937 random_;
    std::list<Batch> delayed_;
};

}  // namespace nodesim
