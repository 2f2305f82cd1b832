/*
 * Runs a websocket server for a single client on its own thread, so that tests can drive a real
 * client over loopback. The constructor opens the listener and starts run(), which accepts,
 * answers the upgrade, then reads frames until the peer leaves or breaks the protocol. Its
 * findings go into fields guarded by mutex_, and changed_ wakes the test thread blocked in a
 * waitFor method. Tests send from their own thread through sendFrame and sendRaw, which need an
 * accepted client and do nothing before that.
 */
#include "ws_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

WsTestServer::WsTestServer(Answer answer) : answer_(answer) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed port lets the system choose a free one, so tests running side by side don't
    // collide; getsockname reads the choice back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::listen(listener_, 4);
    socklen_t length = sizeof(address);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, because run() uses the listener at once and port_ is read without a lock.
    thread_ = std::thread([this] { run(); });
}

WsTestServer::~WsTestServer() {
    ::shutdown(listener_, SHUT_RDWR);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (client_ >= 0) {
            ::shutdown(client_, SHUT_RDWR);
        }
    }
    // The shutdowns above wake the thread from its blocking calls. Descriptors are closed only
    // after the join, so run() can't touch a number that was closed and reused.
    thread_.join();
    ::close(listener_);
    if (client_ >= 0) {
        ::close(client_);
    }
}

void WsTestServer::run() {
    pollfd accepting{listener_, POLLIN, 0};
    if (::poll(&accepting, 1, 20000) <= 0) {
        return;
    }
    const int fd = ::accept(listener_, nullptr, nullptr);
    if (fd < 0) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        client_ = fd;
    }
    std::string in;
    char buffer[65536];
    wirefly::websocket::HttpHead head;
    long headLength = 0;
    // parseHttpHead returns 0 while the head is incomplete, so only then is more read; a length or
    // -1 ends the loop.
    while (headLength == 0) {
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n <= 0) {
            break;
        }
        in.append(buffer, size_t(n));
        headLength = wirefly::websocket::parseHttpHead(in.data(), in.size(), head);
    }
    if (headLength > 0) {
        const std::string* key = head.header("Sec-WebSocket-Key");
        std::string answer = wirefly::websocket::upgradeResponse(key ? *key : "");
        // The answer stays a well-formed upgrade and only its accept value belongs to another key,
        // so the client has to notice exactly that.
        if (answer_ == Answer::WrongAcceptKey) {
            answer = wirefly::websocket::upgradeResponse("not-the-key");
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const size_t first = head.startLine.find(' ');
            // Takes the text between the first and last space: in "GET /rivulet HTTP/1.1" these
            // are at 3 and 12, giving 8 characters from position 4.
            path_ = head.startLine.substr(first + 1, head.startLine.rfind(' ') - first - 1);
            upgraded_ = true;
            changed_.notify_all();
        }
        // Outside the block above, since sendRaw locks the same non-recursive mutex.
        // waitForUpgrade() can therefore return before the answer has gone out.
        sendRaw(answer);
    }
    // Bytes behind the head are already frames and go to the reader first; a refused head of -1
    // counts as 0.
    in.erase(0, size_t(std::max(headLength, 0L)));
    wirefly::websocket::FrameReader reader(true);
    std::vector<wirefly::websocket::Message> got;
    reader.feed(in.data(), in.size(), got);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto& message : got) {
                // Pings are left out, so the counts given to waitForMessages don't depend on
                // keep-alive traffic.
                if (message.opcode == wirefly::websocket::kPing) {
                    continue;
                }
                messages_.push_back(message);
            }
            got.clear();
            changed_.notify_all();
        }
        // Without a valid head n is 0, and the loop ends after one pass.
        const ssize_t n = headLength > 0 ? ::recv(fd, buffer, sizeof(buffer), 0) : 0;
        if (n <= 0) {
            break;
        }
        if (reader.feed(buffer, size_t(n), got) != 0) {
            break;
        }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Reached on a close, a receive error, a refused head or a frame violation alike. The socket
    // itself stays open until the destructor.
    peerGone_ = true;
    changed_.notify_all();
}

// The predicate runs with mutex_ held, so the callers' lambdas read the shared fields directly.
// False means that 20 seconds passed without it holding.
template <class Predicate>
bool WsTestServer::waitUntil(Predicate predicate) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), predicate);
}

bool WsTestServer::waitForMessages(size_t count) {
    return waitUntil([&] { return messages_.size() >= count; });
}

bool WsTestServer::waitForPeerGone() {
    return waitUntil([&] { return peerGone_; });
}

bool WsTestServer::waitForUpgrade() {
    return waitUntil([&] { return upgraded_; });
}

std::string WsTestServer::path() {
    std::lock_guard<std::mutex> lock(mutex_);
    return path_;
}

std::vector<wirefly::websocket::Message> WsTestServer::messages() {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
}

void WsTestServer::sendFrame(uint8_t opcode, const std::string& payload, bool fin) {
    std::string frame;
    wirefly::websocket::appendFrame(frame, opcode, payload.data(), payload.size(), fin);
    sendRaw(frame);
}

void WsTestServer::sendRaw(const std::string& bytes) {
    int fd;
    {
        // Only the descriptor is read under the lock; a send that blocks must not keep run() from
        // recording messages.
        std::lock_guard<std::mutex> lock(mutex_);
        fd = client_;
    }
    size_t done = 0;
    while (fd >= 0 && done < bytes.size()) {
        // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE that would
        // end the test process. A send may take only part of the bytes, hence the loop.
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) {
            return;
        }
        done += size_t(n);
    }
}
