/*
 * Serves websocket connections on one port and a bandwidth download over HTTP on another, with a
 * single poll thread that accepts, reads and closes. Bytes go from readFrom to handleHead until
 * the request head is complete, then through handleFrames to the handlers, which run on that
 * thread. Other threads may call send, close and drop; these find the connection by id under
 * mutex_ and change its output or flags, and wake interrupts the poll when the thread has to act.
 * start comes first, and stop joins the thread before it closes any descriptor.
 */
#include "ws_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "common/time.h"

namespace nodesim {

namespace ws = wirefly::websocket;

namespace {

// A download's body is made in pieces of this size, so its memory use does not grow with its
// length.
constexpr size_t kZeroChunk = 256 * 1024;

int listenOn(const std::string& host, uint16_t port, uint16_t& bound, std::string& error) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // Takes a dotted IPv4 address only; host names are not resolved.
    if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
        error = "bad host " + host;
        return -1;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    const int one = 1;
    // Lets a restarted node bind while connections of the previous run are still in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 16) != 0) {
        error = "cannot bind " + host + ":" + std::to_string(port) + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    // With port 0 the kernel picks one, so the real port is read back.
    socklen_t length = sizeof(address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    bound = ntohs(address.sin_port);
    return fd;
}

// The request target's path: the start line's second word without its query.
std::string targetOf(const std::string& startLine, std::string* method = nullptr) {
    const size_t first = startLine.find(' ');
    const size_t last = startLine.rfind(' ');
    // For "GET /rtc?a=1 HTTP/1.1" the spaces are at 3 and 12, which gives the 8 characters
    // "/rtc?a=1". A line with a single space has first equal to last and yields an empty target.
    if (first == std::string::npos || last <= first) {
        return std::string();
    }
    if (method) {
        *method = startLine.substr(0, first);
    }
    return startLine.substr(first + 1, last - first - 1);
}

std::string pathOf(const std::string& target) {
    // Without a question mark find returns npos, and substr then keeps the whole target.
    return target.substr(0, target.find('?'));
}

std::string httpResponse(const char* status, uint64_t length) {
    return std::string("HTTP/1.1 ") + status +
           "\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(length) +
           "\r\nConnection: close\r\n\r\n";
}

}  // namespace

WsServer::~WsServer() {
    stop();
}

bool WsServer::start(const std::string& host, uint16_t wsPort, uint16_t httpPort, uint64_t bandwidthBytes,
                     Handlers handlers, std::string& error) {
    // Set before the thread starts, so the thread can read the handlers without the lock.
    handlers_ = std::move(handlers);
    bandwidthBytes_ = bandwidthBytes;
    wsListener_ = listenOn(host, wsPort, wsPort_, error);
    if (wsListener_ < 0) {
        return false;
    }
    httpListener_ = listenOn(host, httpPort, httpPort_, error);
    if (httpListener_ < 0) {
        ::close(wsListener_);
        wsListener_ = -1;
        return false;
    }
    // Non-blocking, so that the draining loop in run ends once the counter is empty.
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    thread_ = std::thread([this] { run(); });
    return true;
}

void WsServer::stop() {
    // Makes a second stop, or one without a successful start, do nothing; the destructor relies on
    // this.
    if (!thread_.joinable()) {
        return;
    }
    // The flag goes up before the wake, so the woken thread sees it. A handler must not call stop,
    // since it runs on the very thread that is joined here. Connections still open are closed
    // without a call to the closed handler.
    stop_ = true;
    wake();
    thread_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& entry : connections_) {
        if (entry.second->fd >= 0) {
            ::close(entry.second->fd);
            entry.second->fd = -1;
        }
    }
    connections_.clear();
    for (int* fd : {&wsListener_, &httpListener_, &wakeFd_}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
}

void WsServer::wake() {
    const uint64_t one = 1;
    if (wakeFd_ >= 0) {
        [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof(one));
    }
}

// True means the frame was queued, not that the peer has received it.
bool WsServer::send(uint64_t conn, const std::string& message) {
    std::string frame;
    ws::appendFrame(frame, ws::kBinary, message.data(), message.size());
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = connections_.find(conn);
    if (it == connections_.end() || it->second->state != State::Open || it->second->dead) {
        return false;
    }
    return queueLocked(*it->second, frame);
}

void WsServer::close(uint64_t conn) {
    const std::string payload = ws::closePayload(ws::kCloseNormal);
    std::string frame;
    ws::appendFrame(frame, ws::kClose, payload.data(), payload.size());
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = connections_.find(conn);
    if (it == connections_.end() || it->second->state != State::Open || it->second->dead) {
        return;
    }
    // From here on send refuses the connection. Output queued earlier still goes out, ahead of the
    // close frame.
    it->second->state = State::Closing;
    it->second->closeAfterFlush = true;
    queueLocked(*it->second, frame);
}

void WsServer::drop(uint64_t conn) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = connections_.find(conn);
    if (it != connections_.end() && it->second->fd >= 0 && !it->second->dead) {
        // Only shut down here, not closed: the server thread may be polling this descriptor, and
        // its number could be reused at once. That thread then reads the end of the stream and
        // calls finish.
        it->second->dead = true;
        ::shutdown(it->second->fd, SHUT_RDWR);
        wake();
    }
}

// The caller holds mutex_. Bytes that would exceed the limit are refused as a whole, so a frame is
// never queued in part.
bool WsServer::queueLocked(Connection& connection, const std::string& bytes) {
    if (connection.fd < 0 || connection.out.size() + bytes.size() > kMaxPendingOutput) {
        return false;
    }
    const bool wasEmpty = connection.out.empty();
    connection.out += bytes;
    // If output was already waiting, the server thread is watching for room and will send these
    // bytes in their turn.
    if (wasEmpty) {
        flushLocked(connection);
        if (!connection.out.empty() || connection.closeAfterFlush) {
            wake();  // the server thread waits for room, or shuts the sending side
        }
    }
    return true;
}

void WsServer::flushLocked(Connection& connection) {
    while (connection.fd >= 0 && !connection.dead) {
        // Zeros are added only once out is empty, so the response head goes first. A body of 600
        // KiB is sent as 256, 256 and 88 KiB.
        if (connection.out.empty() && connection.zerosLeft > 0) {
            const size_t n = size_t(std::min<uint64_t>(connection.zerosLeft, kZeroChunk));
            connection.out.assign(n, '\0');
            connection.zerosLeft -= n;
        }
        if (connection.out.empty()) {
            break;
        }
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE, which
        // would end the process.
        const ssize_t n = ::send(connection.fd, connection.out.data(), connection.out.size(), MSG_NOSIGNAL);
        if (n > 0) {
            connection.out.erase(0, size_t(n));
            continue;
        }
        // What is left stays in out, and the next POLLOUT continues from there.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            return;
        }
        // The descriptor stays open until the server thread reads the end and calls finish.
        connection.dead = true;
        ::shutdown(connection.fd, SHUT_RDWR);
        return;
    }
}

void WsServer::run() {
    std::vector<pollfd> fds;
    // Shared pointers keep a connection alive through this round even after finish takes it off
    // the map.
    std::vector<std::shared_ptr<Connection>> polled;
    while (!stop_) {
        fds.clear();
        polled.clear();
        fds.push_back({wakeFd_, POLLIN, 0});
        fds.push_back({wsListener_, POLLIN, 0});
        fds.push_back({httpListener_, POLLIN, 0});
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto& entry : connections_) {
                Connection& c = *entry.second;
                if (c.fd < 0) {
                    continue;
                }
                // Ends only the sending side. Closing outright with unread input could reset the
                // connection and lose the last bytes sent. The flag is cleared so this happens
                // once.
                if (c.closeAfterFlush && c.out.empty() && c.zerosLeft == 0 && !c.dead) {
                    ::shutdown(c.fd, SHUT_WR);  // then wait for the peer's end
                    c.closeAfterFlush = false;
                }
                short events = POLLIN;
                // Asked for only while output waits; an idle socket is nearly always writable, and
                // poll would return at once each time.
                if (!c.out.empty() || c.zerosLeft > 0) {
                    events |= POLLOUT;
                }
                fds.push_back({c.fd, events, 0});
                polled.push_back(entry.second);
            }
        }
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) {
            break;
        }
        if (fds[0].revents) {
            uint64_t value;
            // Emptied, or the next poll would return immediately.
            while (::read(wakeFd_, &value, sizeof(value)) > 0) {
            }
        }
        if (stop_) {
            break;
        }
        if (fds[1].revents & POLLIN) {
            accept(wsListener_, Kind::Websocket);
        }
        if (fds[2].revents & POLLIN) {
            accept(httpListener_, Kind::Http);
        }
        // Entry i belongs to fds[i + 3], after the three fixed descriptors. Connections accepted
        // just above are not in this list and get polled in the next round.
        for (size_t i = 0; i < polled.size(); ++i) {
            const short revents = fds[i + 3].revents;
            const std::shared_ptr<Connection>& c = polled[i];
            if (revents & POLLOUT) {
                std::lock_guard<std::mutex> lock(mutex_);
                flushLocked(*c);
            }
            // Hang-ups and errors also go to readFrom, where recv reports them and finish cleans
            // up.
            if (revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
                readFrom(c);
            }
        }
    }
}

void WsServer::accept(int listener, Kind kind) {
    // Takes waiting connections until accept4 fails, which on this non-blocking listener includes
    // the queue being empty.
    for (;;) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            return;
        }
        const int one = 1;
        // Small frames go out at once instead of waiting for earlier data to be acknowledged.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        auto connection = std::make_shared<Connection>();
        connection->fd = fd;
        connection->kind = kind;
        std::lock_guard<std::mutex> lock(mutex_);
        // Ids count up, so a late send to a closed connection finds nothing rather than a newer
        // connection.
        connection->id = nextId_++;
        connections_.emplace(connection->id, connection);
    }
}

void WsServer::readFrom(const std::shared_ptr<Connection>& connection) {
    char buffer[65536];
    // At most 16 reads of 64 KiB, or 1 MiB, per turn, so one busy peer cannot hold up the others.
    // Poll reports the remaining bytes again.
    for (int round = 0; round < 16; ++round) {
        int fd;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            fd = connection->fd;
        }
        if (fd < 0) {
            return;
        }
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            return;
        }
        // Zero is the peer's end of the stream; other errors are handled the same way.
        if (n <= 0) {
            finish(connection);
            return;
        }
        if (connection->state == State::Head) {
            // Bounds what a peer can make the node store before its head is complete.
            if (connection->head.size() + size_t(n) > 2 * kMaxHeadBytes) {
                finish(connection);
                return;
            }
            connection->head.append(buffer, size_t(n));
            handleHead(connection);
        } else if (connection->kind == Kind::Websocket) {
            handleFrames(connection, buffer, size_t(n));
        }
        // Further request bytes of a download are not read for anything.
    }
}

void WsServer::handleHead(const std::shared_ptr<Connection>& connection) {
    ws::HttpHead head;
    const long length = ws::parseHttpHead(connection->head.data(), connection->head.size(), head, kMaxHeadBytes);
    // The head is not complete yet: the bytes stay in connection->head and are parsed again after
    // the next read. A negative length goes on to an error response below.
    if (length == 0) {
        return;
    }
    std::string method;
    const std::string target = length > 0 ? targetOf(head.startLine, &method) : std::string();
    const std::string path = pathOf(target);
    if (connection->kind == Kind::Http) {
        const bool served = length > 0 && method == "GET" && path == "/test_bandwidth";
        {
            std::lock_guard<std::mutex> lock(mutex_);
            connection->state = State::Closing;
            connection->closeAfterFlush = true;
            if (served) {
                // Set before the head is queued, so the flush inside queueLocked can run straight
                // on into the zeros.
                connection->zerosLeft = bandwidthBytes_;
            }
            queueLocked(*connection, served ? httpResponse("200 OK", bandwidthBytes_)
                                            : httpResponse("404 Not Found", 0));
        }
        // Handlers are called without the lock, because they may call send or close, which take
        // mutex_ themselves.
        if (served && handlers_.bandwidth) {
            handlers_.bandwidth(connection->id, target);
        }
        return;
    }
    const std::string* key = length > 0 ? head.header("Sec-WebSocket-Key") : nullptr;
    const std::string* upgrade = length > 0 ? head.header("Upgrade") : nullptr;
    const bool known = path == "/rtc" || path == "/rivulet";
    // A well-formed request for an unknown path gets 404, while a POST to /rtc gets 400.
    if (!key || !upgrade || !ws::headerHasToken(*upgrade, "websocket") || method != "GET" || !known) {
        std::lock_guard<std::mutex> lock(mutex_);
        connection->state = State::Closing;
        connection->closeAfterFlush = true;
        queueLocked(*connection, length > 0 && !known ? httpResponse("404 Not Found", 0)
                                                      : httpResponse("400 Bad Request", 0));
        return;
    }
    // The peer's first frames may arrive in the same read as its request head, so they are kept
    // and handled after the upgrade.
    const std::string rest = connection->head.substr(size_t(length));
    connection->head.clear();
    {
        // The state opens and the upgrade response is queued under one lock, so no other thread
        // can put a frame ahead of the response.
        std::lock_guard<std::mutex> lock(mutex_);
        connection->reader = std::make_unique<ws::FrameReader>(true);
        connection->state = State::Open;
        connection->opened = true;
        queueLocked(*connection, ws::upgradeResponse(*key));
    }
    // Called before the leftover bytes are handled, so the handler learns of the connection before
    // its first message.
    if (handlers_.opened) {
        handlers_.opened(connection->id, path);
    }
    if (!rest.empty()) {
        handleFrames(connection, rest.data(), rest.size());
    }
}

void WsServer::handleFrames(const std::shared_ptr<Connection>& connection, const char* data, size_t size) {
    // A connection refused in handleHead has no reader; its further bytes are read and dropped.
    if (!connection->reader) {
        return;
    }
    // The receipt time of what this read brought: before any decoding of the node's own.
    const int64_t receivedUs = common::Timestamp::now(common::Timestamp::kMicroseconds);
    std::vector<ws::Message> messages;
    // Messages returned alongside an error are still handled below before the connection is closed
    // for it.
    const uint16_t error = connection->reader->feed(data, size, messages);
    for (ws::Message& message : messages) {
        switch (message.opcode) {
            case ws::kBinary:
            case ws::kText:
                // Checked for each message, because a handler may have closed the connection
                // during the previous one; the rest are then dropped.
                if (connection->state == State::Open && handlers_.received) {
                    handlers_.received(connection->id, std::move(message.payload), receivedUs);
                }
                break;
            case ws::kPing: {
                std::string frame;
                ws::appendFrame(frame, ws::kPong, message.payload.data(), message.payload.size());
                std::lock_guard<std::mutex> lock(mutex_);
                queueLocked(*connection, frame);
                break;
            }
            case ws::kClose: {
                std::lock_guard<std::mutex> lock(mutex_);
                if (connection->state == State::Open) {
                    // The no-status code only says that the peer gave none and may not be sent in
                    // a frame, so the normal code takes its place.
                    const uint16_t code = message.closeCode == ws::kCloseNoStatus ? uint16_t(ws::kCloseNormal)
                                                                                  : message.closeCode;
                    const std::string payload = ws::closePayload(code);
                    std::string frame;
                    ws::appendFrame(frame, ws::kClose, payload.data(), payload.size());
                    connection->state = State::Closing;
                    connection->closeAfterFlush = true;
                    queueLocked(*connection, frame);
                }
                // Messages after a close are ignored. If this side closed first, the peer's close
                // needs no further answer.
                return;
            }
            default:
                break;
        }
    }
    if (error != 0) {
        const std::string payload = ws::closePayload(error);
        std::string frame;
        ws::appendFrame(frame, ws::kClose, payload.data(), payload.size());
        std::lock_guard<std::mutex> lock(mutex_);
        connection->state = State::Closing;
        connection->closeAfterFlush = true;
        queueLocked(*connection, frame);
    }
}

// Runs on the server thread and closes the descriptor once; a second call finds it negative and
// returns.
void WsServer::finish(const std::shared_ptr<Connection>& connection) {
    bool report = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (connection->fd < 0) {
            return;
        }
        ::close(connection->fd);
        connection->fd = -1;
        connection->dead = true;
        // Only connections that completed the upgrade are reported, so downloads and refused
        // requests cause no closed call.
        report = connection->opened;
        // The caller's shared pointer keeps the object alive for the handler call below.
        connections_.erase(connection->id);
    }
    if (report && handlers_.closed) {
        handlers_.closed(connection->id);
    }
}

}  // namespace nodesim
