#pragma once

// Inside libwirefly.

#include <mutex>
#include <string>

#include "wirefly/net_engine_impl.h"
#include "wirefly/websocket_client.h"
#include "wirefly/websocket_frame.h"

namespace wirefly {

class WebsocketClientImpl final : public IWebsocketClient, public IoHandler {
public:
    WebsocketClientImpl(NetEngine* engine, IWebsocketClientCallback* callback);
    ~WebsocketClientImpl() override;

    int connect(const char* host, uint16_t port, const char* origin, const char* path,
                const char* subprotocol, bool secure, bool noDelay) override;
    int send(const char* data, unsigned length, bool binary) override;
    void close() override;
    bool addresses(std::string& localIp, uint16_t& localPort, std::string& peerIp, uint16_t& peerPort) override;

    void onIo(short revents) override;
    void shutdown() override;

private:
    enum class State { Idle, Connecting, Handshaking, Open, Closing, Closed };

    // Engine thread: sends what it can now, the rest waits for POLLOUT. False when the link
    // failed (it is finished then).
    bool queue(const std::string& bytes);
    bool flush();
    // Caller holds outMutex_: writes behind what is pending, or straight to the socket when
    // nothing is; keeps the rest for the engine thread. False when the socket failed.
    bool writeLocked(const std::string& bytes);
    void updateEventsLocked();
    void readSome();
    void handleHandshake();
    void handleFrames(const char* data, size_t length);
    // Ends the connection; reports the disconnect when it had been reported connected.
    void finish(bool report);
    void updateEvents();
    void armCloseTimer();
    // Client frames are masked with a fresh key each (RFC 6455 5.3).
    std::string maskedFrame(uint8_t opcode, const void* data, size_t length);

    IWebsocketClientCallback* callback_;
    State state_ = State::Idle;
    std::string key_;
    std::string handshake_;
    websocket::FrameReader reader_{false};
    uint64_t closeTimer_ = 0;
    // send() writes from the caller's thread. Under outMutex_: the output not yet taken by the
    // socket, whether messages may be sent, and the descriptor as a sender uses it (the engine
    // thread closes it under the lock too).
    std::mutex outMutex_;
    std::string out_;
    bool sendOpen_ = false;
};

}  // namespace wirefly
