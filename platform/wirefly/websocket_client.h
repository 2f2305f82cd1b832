#pragma once

#include <cstdint>
#include <string>

#include "wirefly/wirefly_export.h"

namespace wirefly {

class IWebsocketClient;

class WIREFLY_API IWebsocketClientCallback {
public:
    virtual ~IWebsocketClientCallback();
    // The upgrade succeeded; the client can send.
    virtual void onWebsocketClientConnected(IWebsocketClient* client) = 0;
    // Once per connection that reported connected: the peer closed, the link broke, a
    // protocol error, or the end of close(). A connect that never succeeds reports nothing.
    virtual void onWebsocketClientDisconnected(IWebsocketClient* client) = 0;
    // One whole message (fragments joined).
    virtual void onWebsocketClientReceived(const char* data, unsigned length) = 0;
};

// A websocket client (RFC 6455) of an engine, plain TCP. Every callback runs on the engine
// thread; the client may be released inside one of them.
class WIREFLY_API IWebsocketClient {
public:
    // Messages larger than this are neither sent nor accepted.
    static constexpr unsigned kMaxMessageSize = 8u << 20;

    // Starts connecting; 0 when started. `origin` and `subprotocol` are sent when not empty;
    // `secure` (TLS) is not supported and refused; `noDelay` switches Nagle off.
    virtual int connect(const char* host, uint16_t port, const char* origin, const char* path,
                        const char* subprotocol, bool secure, bool noDelay) = 0;
    // One message as a binary (or text) frame; 0 when sent.
    virtual int send(const char* data, unsigned length, bool binary) = 0;
    // Starts the closing handshake; the disconnect is reported when it ends.
    virtual void close() = 0;
    // The socket's own and its peer's IPv4 address and port while a link exists; false otherwise.
    virtual bool addresses(std::string& localIp, uint16_t& localPort, std::string& peerIp,
                           uint16_t& peerPort) = 0;

protected:
    virtual ~IWebsocketClient();
};

}  // namespace wirefly
