/*
 * Runs one non-blocking TCP connection on the engine thread, cuts the incoming bytes into whole
 * packets and queues output the socket will not take yet. connect resolves the host and starts an
 * attempt; onIo then completes it, flushes output and reads input. Every failure of the link ends
 * in fail, which closes the socket, arms a retry if asked to and tells the callback. send can run
 * on other threads, so it relies on sendOpen_, fd_ and out_ under outMutex_, while state_ changes
 * on the engine thread.
 */
#include "wirefly/tcp_client.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "wirefly/log.h"
#include "wirefly/tcp_client_impl.h"

namespace wirefly {

ITcpClientCallback::~ITcpClientCallback() = default;
ITcpClient::~ITcpClient() = default;

namespace {

// Atomic, so one thread can flip it while another reads it.
std::atomic<bool> g_refuseTcpClients{false};

// Output the peer has not taken yet; beyond this a send is refused.
constexpr size_t kMaxPendingOutput = size_t(64) << 20;
// magic, command, head length, body length.
constexpr size_t kLengthBytes = 10;

// The uint8_t casts matter where char is signed: a byte of 0x89 would otherwise widen to a
// negative number and spoil the upper bits.
uint16_t get16(const char* p) {
    return uint16_t((uint8_t(p[0]) << 8) | uint8_t(p[1]));
}

uint32_t get32(const char* p) {
    return (uint32_t(uint8_t(p[0])) << 24) | (uint32_t(uint8_t(p[1])) << 16) | (uint32_t(uint8_t(p[2])) << 8) |
           uint8_t(p[3]);
}

}  // namespace

namespace testing {
void setRefuseTcpClients(bool refuse) {
    g_refuseTcpClients = refuse;
}
}  // namespace testing

bool refuseTcpClients() {
    return g_refuseTcpClients;
}

// Numeric addresses skip the resolver. A name blocks the calling thread until the lookup ends, and
// the first IPv4 address found is used.
bool resolveIpv4(const char* host, uint16_t port, sockaddr_in& address) {
    std::memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (!host || !*host) {
        return false;
    }
    if (inet_pton(AF_INET, host, &address.sin_addr) == 1) {
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) {
        return false;
    }
    address.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return true;
}

TcpClientImpl::TcpClientImpl(NetEngine* engine, ITcpClientCallback* callback)
    : IoHandler(engine), callback_(callback) {}

TcpClientImpl::~TcpClientImpl() {
    shutdown();
}

// 0 means an attempt is under way, not that the link is up. With reconnect set, a first attempt
// that fails at once still gives 0, since a retry is already armed; without it the caller gets -1
// after onTcpClientConnectFailed has run.
int TcpClientImpl::connect(const char* host, uint16_t port, int reconnect) {
    int result = -1;
    engine_->runTask([&] {
        if (!alive() || port == 0 || state_ != State::Idle) {
            return;
        }
        if (!resolveIpv4(host, port, address_)) {
            WF_ERROR("wirefly::TcpClient::connect", "cannot resolve %s", host ? host : "");
            return;
        }
        reconnect_ = reconnect != 0;
        if (!startAttempt() && !reconnect_) {
            state_ = State::Idle;
            return;
        }
        result = 0;
    });
    return result;
}

bool TcpClientImpl::startAttempt() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        fail(errno);
        return false;
    }
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    // A connect that succeeds at once takes the same path as one in progress: the socket is
    // writable, so POLLOUT brings it to onIo.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address_), sizeof(address_)) != 0 && errno != EINPROGRESS) {
        // Kept because close may overwrite errno.
        const int error = errno;
        ::close(fd);
        fail(error);
        return false;
    }
    // Half a packet left from the previous link would put the new stream out of step.
    in_.clear();
    state_ = State::Connecting;
    std::lock_guard<std::mutex> lock(outMutex_);
    fd_ = fd;
    out_.clear();
    updateEventsLocked();
    return true;
}

// Engine thread only, and never with outMutex_ held, because shutdown takes it. The error reaches
// the callback only when the link was not yet open; losing an open link is reported without a
// code.
void TcpClientImpl::fail(int error) {
    const bool wasOpen = state_ == State::Open;
    // Also cancels a pending retry, so it has to come before scheduleRetry.
    shutdown();
    state_ = reconnect_ ? State::Waiting : State::Idle;
    // Armed before the report, so the retry is due a full period after the loss.
    if (reconnect_ && alive()) {
        scheduleRetry();
    }
    if (callback_ && alive()) {
        if (wasOpen) {
            callback_->onTcpClientDisconnected();
        } else {
            callback_->onTcpClientConnectFailed(error);
        }
    }
}

void TcpClientImpl::scheduleRetry() {
    retryTimer_ = engine_->addFunctionTimer(kReconnectMs, true, [this] {
        // Cleared before the attempt: if that fails at once, fail stores the id of the next timer
        // here, and clearing later would lose it.
        retryTimer_ = 0;
        if (alive() && state_ == State::Waiting) {
            startAttempt();
        }
    });
}

// 0 means the bytes were written or queued, not that the peer has them.
int TcpClientImpl::send(PacketPtr packet) {
    if (!packet) {
        return -1;
    }
    const std::string bytes = packet->serialize();
    if (bytes.empty()) {
        return -1;
    }
    bool failed = false;
    {
        std::lock_guard<std::mutex> lock(outMutex_);
        if (!sendOpen_ || fd_ < 0) {
            return -1;
        }
        // The new packet counts too, so one larger than the limit is refused even with nothing
        // pending.
        if (out_.size() + bytes.size() > kMaxPendingOutput) {
            WF_WARN("wirefly::TcpClient::send", "peer is not reading, %zu bytes pending", out_.size());
            return -1;
        }
        size_t sent = 0;
        // Writes directly only when nothing is queued; otherwise these bytes would overtake older
        // ones. If the socket takes 600 of 1000 bytes, the other 400 go to out_ and wait for
        // POLLOUT.
        while (out_.empty() && sent < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += size_t(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                break;
            } else {
                sendOpen_ = false;
                failed = true;
                break;
            }
        }
        if (!failed && sent < bytes.size()) {
            out_.append(bytes, sent, std::string::npos);
            updateEventsLocked();
        }
    }
    // Handled after the lock is released, since fail locks it again through shutdown. Other
    // threads only leave sendOpen_ false, which flush recognises as a broken link.
    if (failed) {
        if (engine_->isEngineThread()) {
            if (alive() && state_ == State::Open) {
                fail(EPIPE);
            }
        } else {
            engine_->wakeUp();  // the engine thread meets the broken socket and ends the link
        }
        return -1;
    }
    // The engine thread may be waiting on the old events_ and would not notice a new wish for
    // POLLOUT.
    if (!engine_->isEngineThread()) {
        engine_->wakeUp();
    }
    return 0;
}

// Caller holds outMutex_. POLLOUT is asked for only with output pending, because an idle socket is
// nearly always writable and poll would keep returning at once.
void TcpClientImpl::updateEventsLocked() {
    if (fd_ < 0) {
        events_ = 0;
    } else if (state_ == State::Connecting) {
        events_ = POLLOUT;
    } else {
        events_ = short(POLLIN | (out_.empty() ? 0 : POLLOUT));
    }
}

// False means fail has already run, so the caller must leave the connection alone.
bool TcpClientImpl::flush() {
    bool failed = false;
    {
        std::lock_guard<std::mutex> lock(outMutex_);
        while (!out_.empty() && fd_ >= 0) {
            const ssize_t n = ::send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL);
            if (n > 0) {
                out_.erase(0, size_t(n));
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                break;
            }
            failed = true;
            break;
        }
        if (!sendOpen_ && state_ == State::Open) {
            failed = true;  // a sender met a broken socket
        }
        updateEventsLocked();
    }
    if (failed) {
        fail(EPIPE);
        return false;
    }
    return true;
}

void TcpClientImpl::onIo(short revents) {
    if (state_ == State::Connecting) {
        int error = 0;
        socklen_t length = sizeof(error);
        // SO_ERROR holds the outcome of the non-blocking connect. ECONNREFUSED stands in when only
        // the poll flags show a failure.
        if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0 ||
            (revents & (POLLERR | POLLHUP | POLLNVAL))) {
            fail(error != 0 ? error : ECONNREFUSED);
            return;
        }
        // Set before sendOpen_ lets senders in, as their updateEventsLocked call reads state_ and
        // must find it open.
        state_ = State::Open;
        {
            std::lock_guard<std::mutex> lock(outMutex_);
            sendOpen_ = true;
            updateEventsLocked();
        }
        if (callback_) {
            callback_->onTcpClientConnected();
        }
        return;
    }
    if (state_ != State::Open) {
        return;
    }
    if (revents & POLLOUT) {
        if (!flush() || !alive()) {
            return;
        }
    }
    // Hang-ups and errors are read as well: bytes that came before the close are still delivered,
    // and recv then gives the end or the error that finishes the link.
    if (revents & (POLLIN | POLLHUP | POLLERR)) {
        readSome();
    }
}

void TcpClientImpl::readSome() {
    char buffer[65536];
    // A bounded amount per pass; poll comes back for the rest.
    for (int round = 0; round < 16 && alive() && state_ == State::Open; ++round) {
        const ssize_t n = ::recv(fd_, buffer, sizeof(buffer), 0);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            return;
        }
        if (n <= 0) {
            fail(n == 0 ? ECONNRESET : errno);
            return;
        }
        in_.append(buffer, size_t(n));
        if (!cutPackets()) {
            return;
        }
    }
}

// Returns true when the link is still up and in_ holds only an unfinished packet. On false the
// reader must stop.
bool TcpClientImpl::cutPackets() {
    size_t used = 0;
    while (alive() && state_ == State::Open && in_.size() - used >= kLengthBytes) {
        const char* p = in_.data() + used;
        if (get16(p) != Packet::kMagic) {
            WF_WARN("wirefly::TcpClient::cutPackets", "bad packet magic, dropping the connection");
            fail(EPROTO);
            return false;
        }
        // Added in 64 bits, since a body length near the 32-bit maximum would wrap. A head of 20
        // and a body of 100 bytes give 12 + 20 + 100 = 132.
        const uint64_t total = uint64_t(Packet::kFrameBytes) + get16(p + 4) + get32(p + 6);
        // Checked before waiting for the rest, so in_ is not filled with a packet that would be
        // refused anyway.
        if (total > kMaxPacketBytes) {
            WF_WARN("wirefly::TcpClient::cutPackets", "packet of %llu bytes passes the limit, dropping the connection",
                    static_cast<unsigned long long>(total));
            fail(EMSGSIZE);
            return false;
        }
        if (in_.size() - used < total) {
            break;
        }
        used += size_t(total);
        if (callback_) {
            // The pointer leads into in_ and holds only during the call. The callback may end the
            // link, so the loop tests the state again before the next packet.
            callback_->onPacketReceived(p, size_t(total));
        }
    }
    if (alive() && state_ == State::Open) {
        // One erase for the whole batch, instead of moving the remaining bytes after each packet.
        in_.erase(0, used);
        return true;
    }
    return false;
}

// Can be repeated without harm and leaves state_ to the caller. Unsent output is dropped.
void TcpClientImpl::shutdown() {
    if (retryTimer_ != 0) {
        engine_->cancelTimer(retryTimer_);
        retryTimer_ = 0;
    }
    // Closing under the lock keeps a sender on another thread from writing to a descriptor number
    // that has been closed and perhaps reused.
    std::lock_guard<std::mutex> lock(outMutex_);
    sendOpen_ = false;
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    events_ = 0;
    out_.clear();
}

}  // namespace wirefly
