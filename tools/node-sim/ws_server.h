#pragma once

// The node's TCP side: one thread polls the websocket port (paths "/rtc" and "/rivulet") and the
// bandwidth port (GET "/test_bandwidth"). Websocket frames go through wirefly's codec.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "wirefly/websocket_frame.h"

namespace nodesim {

class WsServer {
public:
    // Output a peer has not taken yet; beyond it a send is refused.
    static constexpr size_t kMaxPendingOutput = size_t(32) << 20;
    // Requests and upgrade heads are read up to this size.
    static constexpr size_t kMaxHeadBytes = 8192;

    // Called on the server's thread; they may call back into the server.
    struct Handlers {
        std::function<void(uint64_t conn, const std::string& path)> opened;  // a websocket is up
        // One binary or text message, with the time source's microseconds when this thread read it.
        std::function<void(uint64_t conn, std::string message, int64_t receivedUs)> received;
        std::function<void(uint64_t conn)> closed;                          // once per opened websocket
        std::function<void(uint64_t conn, const std::string& target)> bandwidth;  // a served download
    };

    WsServer() = default;
    ~WsServer();
    WsServer(const WsServer&) = delete;
    WsServer& operator=(const WsServer&) = delete;

    // Binds both ports on the host (a loopback address); 0 picks a free port. False with a reason.
    bool start(const std::string& host, uint16_t wsPort, uint16_t httpPort, uint64_t bandwidthBytes,
               Handlers handlers, std::string& error);
    // Closes every connection without calling a handler and ends the thread.
    void stop();

    uint16_t wsPort() const { return wsPort_; }
    uint16_t httpPort() const { return httpPort_; }

    // One binary message to a websocket, from any thread. False when the connection is gone or
    // its peer has too much unread.
    bool send(uint64_t conn, const std::string& message);
    // A close frame after what is queued, then the end of the connection.
    void close(uint64_t conn);
    // Ends the connection at once, without a close frame (a lost link).
    void drop(uint64_t conn);

private:
    enum class Kind { Websocket, Http };
    enum class State { Head, Open, Closing };

    struct Connection {
        uint64_t id = 0;
        int fd = -1;
        Kind kind = Kind::Websocket;
        State state = State::Head;
        std::string head;
        std::unique_ptr<wirefly::websocket::FrameReader> reader;
        std::string out;
        uint64_t zerosLeft = 0;  // of a download still to write
        bool closeAfterFlush = false;
        bool opened = false;  // reported to `opened`
        bool dead = false;
    };

    void run();
    void wake();
    void accept(int listener, Kind kind);
    void readFrom(const std::shared_ptr<Connection>& connection);
    void handleHead(const std::shared_ptr<Connection>& connection);
    void handleFrames(const std::shared_ptr<Connection>& connection, const char* data, size_t size);
    // Caller holds mutex_.
    bool queueLocked(Connection& connection, const std::string& bytes);
    void flushLocked(Connection& connection);
    void finish(const std::shared_ptr<Connection>& connection);

    Handlers handlers_;
    uint64_t bandwidthBytes_ = 0;
    int wsListener_ = -1;
    int httpListener_ = -1;
    int wakeFd_ = -1;
    uint16_t wsPort_ = 0;
    uint16_t httpPort_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};

    std::mutex mutex_;
    std::map<uint64_t, std::shared_ptr<Connection>> connections_;
    uint64_t nextId_ = 1;
};

}  // namespace nodesim
