#pragma once

#include <cstddef>
#include <cstdint>

#include "wirefly/packet.h"
#include "wirefly/wirefly_export.h"

namespace wirefly {

class WIREFLY_API ITcpClientCallback {
public:
    virtual ~ITcpClientCallback();
    virtual void onTcpClientConnected() = 0;
    // Once per connection that reported connected.
    virtual void onTcpClientDisconnected() = 0;
    // One whole packet's bytes, framing included. The result is the callee's own.
    virtual int onPacketReceived(const char* data, size_t length) = 0;
    // A connection attempt failed with this errno; the client retries when it reconnects.
    virtual void onTcpClientConnectFailed(int /*error*/) {}
};

// A TCP client of an engine that speaks Packet framing. Every callback runs on the engine thread.
class WIREFLY_API ITcpClient {
public:
    // A declared packet longer than this drops the connection before anything is allocated.
    static constexpr uint32_t kMaxPacketBytes = 1u << 20;
    static constexpr uint32_t kReconnectMs = 1000;

    // 0 when started; -1 at once for a host that does not resolve, a port 0 or a client that
    // already connects. With `reconnect` 1 a refused or lost connection is tried again every
    // kReconnectMs on the time source.
    virtual int connect(const char* host, uint16_t port, int reconnect) = 0;
    // Any thread; 0 when written or queued, -1 when not connected or the packet cannot be encoded.
    virtual int send(PacketPtr packet) = 0;

protected:
    virtual ~ITcpClient();
};

namespace testing {
// While set, INetEngine::createTcpClient gives null. Tests only.
WIREFLY_API void setRefuseTcpClients(bool refuse);
}  // namespace testing

}  // namespace wirefly
