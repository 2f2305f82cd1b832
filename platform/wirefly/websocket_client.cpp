/*
 * Drives one websocket connection over a nonblocking TCP socket, from connect through the HTTP
 * upgrade to framed messages and the closing handshake. State changes and reads happen on the
 * engine thread, where onIo passes bytes to handleHandshake and later to handleFrames. Senders on
 * any thread share fd_, out_, sendOpen_ and events_ with it under outMutex_. Endings after a
 * successful start go through finish, which takes that mutex itself, so it must be called with the
 * mutex released.
 */
#include "wirefly/websocket_client.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "wirefly/log.h"
#include "wirefly/tcp_client_impl.h"
#include "wirefly/websocket_client_impl.h"

namespace wirefly {

IWebsocketClientCallback::~IWebsocketClientCallback() = default;
IWebsocketClient::~IWebsocketClient() = default;

namespace {

// Output the peer has not taken yet; beyond this a send is refused.
constexpr size_t kMaxPendingOutput = size_t(64) << 20;
constexpr uint32_t kCloseHandshakeMs = 2000;

}  // namespace

WebsocketClientImpl::WebsocketClientImpl(NetEngine* engine, IWebsocketClientCallback* callback)
    : IoHandler(engine), callback_(callback) {}

// Uses shutdown and not finish, so destruction makes no callback.
WebsocketClientImpl::~WebsocketClientImpl() {
    shutdown();
}

int WebsocketClientImpl::connect(const char* host, uint16_t port, const char* origin, const char* path,
                                 const char* subprotocol, bool secure, bool noDelay) {
    int result = -1;
    engine_->runTask([&] {
        if (released_ || !host || port == 0 || secure) {
            return;
        }
        // A client whose last connection has ended may connect again; one in any other state is
        // refused.
        if (state_ != State::Idle && state_ != State::Closed) {
            return;
        }
        // Kept in a member because handleHandshake checks the server's answer against it.
        key_ = websocket::makeClientKey();
        std::string request;
        // Built before the socket exists, so refused text leaves nothing to close.
        if (!websocket::upgradeRequest(request, host, port, path ? path : "/", key_, origin ? origin : "",
                                       subprotocol ? subprotocol : "")) {
            WF_ERROR("wirefly::WebsocketClient::connect", "refused websocket path or header text");
            return;
        }
        sockaddr_in address;
        if (!resolveIpv4(host, port, address)) {
            WF_ERROR("wirefly::WebsocketClient::connect", "cannot resolve %s", host);
            return;
        }
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return;
        }
        if (noDelay) {
            const int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        }
        // EINPROGRESS is the usual result on a nonblocking socket; onIo learns the outcome later.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 &&
            errno != EINPROGRESS) {
            ::close(fd);
            WF_WARN("wirefly::WebsocketClient::connect", "connect to %s:%u failed, errno:%d", host,
                    unsigned(port), errno);
            // Like a refusal seen later: no callback, the caller's own timer moves on.
            return;
        }
        handshake_.clear();
        // A fresh reader, so half a frame from an earlier connection cannot run into this one.
        reader_ = websocket::FrameReader(false);
        // Must be set before updateEventsLocked below, which then polls for POLLOUT, the sign that
        // the connect has finished.
        state_ = State::Connecting;
        {
            std::lock_guard<std::mutex> lock(outMutex_);
            fd_ = fd;
            // The request waits as pending output until onIo sees the connection made and flushes
            // it.
            out_ = std::move(request);
            updateEventsLocked();
        }
        result = 0;
    });
    return result;
}

// The caller's thread writes to the socket itself; the engine thread only drains what the socket
// could not take at once.
int WebsocketClientImpl::send(const char* data, unsigned length, bool binary) {
    // A null pointer is accepted for an empty message.
    if ((!data && length != 0) || length > kMaxMessageSize) {
        return -1;
    }
    // Masked before the lock is taken, so a large message does not hold up other senders.
    const std::string frame = maskedFrame(binary ? websocket::kBinary : websocket::kText, data, length);
    bool failed = false;
    {
        std::lock_guard<std::mutex> lock(outMutex_);
        if (!sendOpen_ || fd_ < 0) {
            return -1;
        }
        // The limit is 67108864 bytes: with 67000000 pending, a message of 200000 is refused and
        // one of 100000 is taken.
        if (out_.size() + length > kMaxPendingOutput) {
            WF_WARN("wirefly::WebsocketClient::send", "peer is not reading, %zu bytes pending", out_.size());
            return -1;
        }
        failed = !writeLocked(frame);
    }
    if (failed) {
        // The lock is released by now, as finish needs it. Only the engine thread may end the link
        // directly.
        if (engine_->isEngineThread()) {
            if (alive()) {
                finish(true);
            }
        } else {
            engine_->wakeUp();  // the engine thread meets the broken socket and ends the link
        }
        return -1;
    }
    return 0;
}

// An open link sends a close frame and waits for the peer, but no longer than the timer allows.
// One still connecting or upgrading ends at once with no callback. In the other states the call
// does nothing, so repeating it is harmless.
void WebsocketClientImpl::close() {
    engine_->runTask([&] {
        if (!alive()) {
            return;
        }
        if (state_ == State::Open) {
            const std::string payload = websocket::closePayload(websocket::kCloseNormal);
            // Set before the write, so a close frame from the peer is then taken as the answer and
            // not answered again. Closing still counts as connected, so a failed write is
            // reported.
            state_ = State::Closing;
            {
                std::lock_guard<std::mutex> lock(outMutex_);
                sendOpen_ = false;  // nothing after the close frame
            }
            // queue does not look at sendOpen_, so the close frame still passes.
            if (!queue(maskedFrame(websocket::kClose, payload.data(), payload.size()))) {
                return;  // finished by the failed write
            }
            armCloseTimer();
        } else if (state_ == State::Connecting || state_ == State::Handshaking) {
            finish(false);
        }
    });
}

// The output arguments are left untouched when the result is false. Ports are given in host byte
// order.
bool WebsocketClientImpl::addresses(std::string& localIp, uint16_t& localPort, std::string& peerIp,
                                    uint16_t& peerPort) {
    bool found = false;
    engine_->runTask([&] {
        if (!alive() || fd_ < 0) {
            return;
        }
        sockaddr_in local{};
        sockaddr_in peer{};
        socklen_t localLength = sizeof(local);
        socklen_t peerLength = sizeof(peer);
        if (getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 ||
            getpeername(fd_, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0) {
            return;
        }
        char text[INET_ADDRSTRLEN];
        // Copied into the string at once, because the same text buffer is used again for the peer.
        localIp = inet_ntop(AF_INET, &local.sin_addr, text, sizeof(text)) ? text : "";
        localPort = ntohs(local.sin_port);
        peerIp = inet_ntop(AF_INET, &peer.sin_addr, text, sizeof(text)) ? text : "";
        peerPort = ntohs(peer.sin_port);
        found = true;
    });
    return found;
}

// RFC 6455 requires a client to mask each frame it sends, with a fresh mask per frame.
std::string WebsocketClientImpl::maskedFrame(uint8_t opcode, const void* data, size_t length) {
    // One generator per sending thread: no lock on the way to the socket.
    thread_local std::mt19937 maskRandom{std::random_device()()};
    uint8_t mask[4];
    const uint32_t random = maskRandom();
    std::memcpy(mask, &random, sizeof(mask));
    std::string frame;
    // 14 is the largest header: 2 basic bytes, 8 of extended length and 4 of mask.
    frame.reserve(length + 14);
    websocket::appendFrame(frame, opcode, data, length, true, mask);
    return frame;
}

void WebsocketClientImpl::armCloseTimer() {
    closeTimer_ = engine_->addFunctionTimer(kCloseHandshakeMs, true, [this] {
        // The timer has fired, so its id is forgotten first; otherwise shutdown would cancel a
        // timer that is already done.
        closeTimer_ = 0;
        if (alive() && state_ == State::Closing) {
            finish(true);  // the peer never answered the close
        }
    });
}

// Engine thread only, for control frames. On failure the link has already been finished when this
// returns false, so callers must not go on using it.
bool WebsocketClientImpl::queue(const std::string& bytes) {
    bool ok = false;
    {
        std::lock_guard<std::mutex> lock(outMutex_);
        ok = fd_ >= 0 && writeLocked(bytes);
    }
    if (!ok) {
        finish(state_ == State::Open || state_ == State::Closing);
    }
    return ok;
}

// The caller holds outMutex_. Bytes go straight to the socket only while out_ is empty; otherwise
// they join its end, which keeps frames whole and in order. If the socket takes 600 of 1000 bytes
// and then would block, the other 400 go to out_ and POLLOUT is requested. True therefore means
// written or queued, not received by the peer.
bool WebsocketClientImpl::writeLocked(const std::string& bytes) {
    size_t sent = 0;
    while (out_.empty() && sent < bytes.size()) {
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        }
        // Makes later sends fail at once, before the engine thread has closed the link.
        sendOpen_ = false;
        return false;
    }
    if (sent == bytes.size()) {
        return true;
    }
    out_.append(bytes, sent, std::string::npos);
    updateEventsLocked();
    if (!engine_->isEngineThread()) {
        engine_->wakeUp();  // to poll for POLLOUT
    }
    return true;
}

// Engine thread. Sends what writeLocked left behind; false means the link has been finished.
bool WebsocketClientImpl::flush() {
    bool failed = false;
    {
        std::lock_guard<std::mutex> lock(outMutex_);
        while (!out_.empty() && fd_ >= 0) {
            const ssize_t n = ::send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL);
            if (n > 0) {
                out_.erase(0, size_t(n));
                continue;
            }
            // The rest stays in out_, so POLLOUT stays requested and the next pass goes on from
            // there.
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                break;
            }
            sendOpen_ = false;
            failed = true;
            break;
        }
        // Drops POLLOUT once out_ is empty; a writable socket would otherwise wake poll again and
        // again.
        updateEventsLocked();
    }
    if (failed) {
        finish(state_ == State::Open || state_ == State::Closing);
        return false;
    }
    return true;
}

void WebsocketClientImpl::updateEvents() {
    std::lock_guard<std::mutex> lock(outMutex_);
    updateEventsLocked();
}

// The caller holds outMutex_. It must run after a change of fd_, of state_ to or from Connecting,
// or of out_ between empty and filled.
void WebsocketClientImpl::updateEventsLocked() {
    if (fd_ < 0) {
        events_ = 0;
        return;
    }
    if (state_ == State::Connecting) {
        events_ = POLLOUT;
        return;
    }
    events_ = short(POLLIN | (out_.empty() ? 0 : POLLOUT));
}

void WebsocketClientImpl::onIo(short revents) {
    if (state_ == State::Connecting) {
        int error = 0;
        socklen_t length = sizeof(error);
        // Writability alone does not prove success; SO_ERROR holds the result of the nonblocking
        // connect.
        if ((revents & (POLLERR | POLLHUP | POLLNVAL)) ||
            getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
            WF_WARN("wirefly::WebsocketClient::onIo", "connect failed, error:%d", error);
            finish(false);
            return;
        }
        // Set before flush, whose event update then asks for POLLIN; while Connecting it would ask
        // for POLLOUT alone.
        state_ = State::Handshaking;
        flush();
        return;
    }
    if (revents & POLLOUT) {
        if (!flush() || !alive()) {
            return;
        }
    }
    // Hang-ups and errors are also met through recv, so data that arrived before the end is still
    // read.
    if (revents & (POLLIN | POLLHUP | POLLERR)) {
        readSome();
    }
}

void WebsocketClientImpl::readSome() {
    char buffer[65536];
    // A bounded amount per pass; poll comes back for the rest.
    for (int round = 0; round < 16 && alive() && fd_ >= 0; ++round) {
        const ssize_t n = ::recv(fd_, buffer, sizeof(buffer), 0);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                return;
            }
            finish(state_ == State::Open || state_ == State::Closing);
            return;
        }
        // The peer ended the stream. It is reported only if the upgrade had succeeded.
        if (n == 0) {
            finish(state_ == State::Open || state_ == State::Closing);
            return;
        }
        if (state_ == State::Handshaking) {
            handshake_.append(buffer, size_t(n));
            handleHandshake();
        } else if (state_ == State::Open || state_ == State::Closing) {
            handleFrames(buffer, size_t(n));
        }
    }
}

// Called again as bytes arrive, each time parsing all that has been collected. A length of 0 means
// the head is incomplete, a negative one that it is malformed, and a positive one is the size of
// the head.
void WebsocketClientImpl::handleHandshake() {
    websocket::HttpHead head;
    const long length = websocket::parseHttpHead(handshake_.data(), handshake_.size(), head);
    if (length == 0) {
        return;
    }
    if (length < 0 || !websocket::checkUpgradeResponse(head, key_)) {
        WF_WARN("wirefly::WebsocketClient::handleHandshake", "websocket upgrade refused: %s",
                head.startLine.c_str());
        finish(false);
        return;
    }
    // Frames may follow the head in the same read: of 200 bytes with a head of 150, the last 50
    // are kept for handleFrames.
    const std::string rest = handshake_.substr(size_t(length));
    handshake_.clear();
    // State and sendOpen_ are set before the callback, so it can already send.
    state_ = State::Open;
    {
        std::lock_guard<std::mutex> lock(outMutex_);
        sendOpen_ = true;
        updateEventsLocked();
    }
    if (callback_) {
        callback_->onWebsocketClientConnected(this);
    }
    // The callback may have closed or released the client; the leftover bytes are then dropped.
    if (alive() && state_ == State::Open && !rest.empty()) {
        handleFrames(rest.data(), rest.size());
    }
}

void WebsocketClientImpl::handleFrames(const char* data, size_t length) {
    std::vector<websocket::Message> messages;
    // Messages completed before a protocol error are returned along with it, and are handled
    // first.
    const uint16_t error = reader_.feed(data, length, messages);
    for (websocket::Message& message : messages) {
        // Tested for each message, because the callback for the one before may have ended the
        // link.
        if (!alive() || (state_ != State::Open && state_ != State::Closing)) {
            return;
        }
        switch (message.opcode) {
            case websocket::kText:
            case websocket::kBinary:
                // Data arriving after our own close frame is dropped, while pings and the peer's
                // close are still handled.
                if (state_ == State::Open && callback_) {
                    callback_->onWebsocketClientReceived(message.payload.data(),
                                                         unsigned(message.payload.size()));
                }
                break;
            case websocket::kPing: {
                if (!queue(maskedFrame(websocket::kPong, message.payload.data(), message.payload.size()))) {
                    return;
                }
                break;
            }
            case websocket::kPong:
                break;
            case websocket::kClose: {
                if (state_ == State::Open) {
                    // Answer with the peer's code, then end.
                    const uint16_t code = message.closeCode == websocket::kCloseNoStatus
                                              ? uint16_t(websocket::kCloseNormal)
                                              : message.closeCode;
                    const std::string payload = websocket::closePayload(code);
                    queue(maskedFrame(websocket::kClose, payload.data(), payload.size()));
                }
                // If the write failed, queue has already finished the link; this second finish
                // finds state Closed and reports nothing.
                if (alive()) {
                    finish(true);
                }
                return;
            }
            default:
                break;
        }
    }
    if (error != 0 && alive() && (state_ == State::Open || state_ == State::Closing)) {
        WF_WARN("wirefly::WebsocketClient::handleFrames", "websocket protocol error, closing with %u",
                unsigned(error));
        const std::string payload = websocket::closePayload(error);
        queue(maskedFrame(websocket::kClose, payload.data(), payload.size()));
        if (alive()) {
            finish(true);
        }
    }
}

// The old state is read before it is overwritten, which limits the report to one per connection.
// The callback comes last, with the mutex free and state Closed, so it may connect again or
// release the client.
void WebsocketClientImpl::finish(bool report) {
    const bool wasConnected = state_ == State::Open || state_ == State::Closing;
    shutdown();
    state_ = State::Closed;
    if (report && wasConnected && callback_ && alive()) {
        callback_->onWebsocketClientDisconnected(this);
    }
}

// Leaves state_ alone and makes no callback; it can be called repeatedly.
void WebsocketClientImpl::shutdown() {
    if (closeTimer_ != 0) {
        engine_->cancelTimer(closeTimer_);
        closeTimer_ = 0;
    }
    // Closing under the lock keeps a sending thread from writing to a descriptor number that has
    // been closed and perhaps reused.
    std::lock_guard<std::mutex> lock(outMutex_);
    sendOpen_ = false;
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    events_ = 0;
    // Unsent bytes must not reach the next connection.
    out_.clear();
}

}  // namespace wirefly
