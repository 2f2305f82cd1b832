#pragma once

#include <cstdint>

#include "wirefly/wirefly_export.h"

namespace wirefly {

class WIREFLY_API IUdpSocketCallback {
public:
    virtual ~IUdpSocketCallback();
    // On the engine thread, one call per datagram.
    virtual void onUdpSocketReceivedData(const char* fromIp, uint16_t fromPort, const char* data,
                                         int length) = 0;
    // The socket failed for good and receives nothing more.
    virtual void onUdpSocketClosed() = 0;
};

// An IPv4 UDP socket of an engine (INetEngine::createUdpSocket / releaseUdpSocket).
class WIREFLY_API IUdpSocket {
public:
    // Binds to the IP text and port (port 0: any free port). 0 when bound.
    virtual int init(const char* ip, uint16_t port) = 0;
    // Bytes sent, or -1.
    virtual int sendTo(const char* ip, uint16_t port, const char* data, int length) = 0;
    // The bound port, 0 before init.
    virtual uint16_t localPort() const = 0;

protected:
    virtual ~IUdpSocket();
};

}  // namespace wirefly
