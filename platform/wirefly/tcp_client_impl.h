#pragma once

// Inside libwirefly.

#include <netinet/in.h>

#include <mutex>
#include <string>

#include "wirefly/net_engine_impl.h"
#include "wirefly/tcp_client.h"

namespace wirefly {

bool refuseTcpClients();
// A dotted IPv4 address or a name looked up; false for an empty or unknown host.
bool resolveIpv4(const char* host, uint16_t port, sockaddr_in& address);

class TcpClientImpl final : public ITcpClient, public IoHandler {
public:
    TcpClientImpl(NetEngine* engine, ITcpClientCallback* callback);
    ~TcpClientImpl() override;

    int connect(const char* host, uint16_t port, int reconnect) override;
    int send(PacketPtr packet) override;

    void onIo(short revents) override;
    void shutdown() override;

private:
    enum class State { Idle, Connecting, Open, Waiting };

    // Engine thread. Opens a socket to address_; false when the attempt failed at once.
    bool startAttempt();
    // A failed attempt or a lost link: closes, reports, and arms the retry when reconnecting.
    void fail(int error);
    void scheduleRetry();
    bool flush();
    void readSome();
    // False when the stream broke framing (the link is dropped then).
    bool cutPackets();
    void updateEventsLocked();

    ITcpClientCallback* callback_;
    State state_ = State::Idle;
    sockaddr_in address_{};
    bool reconnect_ = false;
    uint64_t retryTimer_ = 0;
    std::string in_;
    // Under outMutex_: the descriptor as a sender uses it, output not yet taken, whether open.
    std::mutex outMutex_;
    std::string out_;
    bool sendOpen_ = false;
};

}  // namespace wirefly
