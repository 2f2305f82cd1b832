/*
 * Declares the engine-side UDP socket, which is both the public interface and the engine's poll
 * handler.
 */
#pragma once

// Inside libwirefly.

#include "wirefly/net_engine_impl.h"
#include "wirefly/udp_socket.h"

namespace wirefly {

class UdpSocketImpl final : public IUdpSocket, public IoHandler {
public:
    UdpSocketImpl(NetEngine* engine, IUdpSocketCallback* callback) : IoHandler(engine), callback_(callback) {}
    // Closes the descriptor without telling the callback.
    ~UdpSocketImpl() override { shutdown(); }

    int init(const char* ip, uint16_t port) override;
    int sendTo(const char* ip, uint16_t port, const char* data, int length) override;
    uint16_t localPort() const override { return localPort_; }

    void onIo(short revents) override;
    void shutdown() override;

private:
    // May be null; it is checked before each call.
    IUdpSocketCallback* callback_;
    uint16_t localPort_ = 0;
};

}  // namespace wirefly
