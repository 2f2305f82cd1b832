#pragma once

// A one-connection websocket server on 127.0.0.1 for the client's tests, built on the shared
// frame codec. Its thread accepts, answers the upgrade and records what the client sends.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "wirefly/websocket_frame.h"

class WsTestServer {
public:
    enum class Answer { Accept, WrongAcceptKey };

    explicit WsTestServer(Answer answer = Answer::Accept);
    ~WsTestServer();

    uint16_t port() const { return port_; }

    // Waits (bounded, to fail instead of hanging) until the condition on the server's state holds.
    bool waitForMessages(size_t count);
    bool waitForPeerGone();
    bool waitForUpgrade();

    std::string path();
    std::vector<wirefly::websocket::Message> messages();

    // Raw bytes to the client, unmasked frames as a server sends them.
    void sendFrame(uint8_t opcode, const std::string& payload, bool fin = true);
    void sendRaw(const std::string& bytes);

private:
    void run();
    template <class Predicate>
    bool waitUntil(Predicate predicate);

    Answer answer_;
    int listener_ = -1;
    int client_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string path_;
    bool upgraded_ = false;
    bool peerGone_ = false;
    std::vector<wirefly::websocket::Message> messages_;
};
