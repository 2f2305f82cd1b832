/*
 * Runs an IPv4 datagram socket on the engine's thread. Binding and sending go through
 * engine_->runTask, so the descriptor, the bound port and the poll mask are changed there and not
 * by the caller's thread. Once init has bound the socket and asked for POLLIN, onIo turns
 * readiness into one callback per datagram. A failure that ends the socket goes through shutdown
 * first and then tells the callback, so the descriptor is already gone when the callback runs.
 */
#include "wirefly/udp_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "wirefly/log.h"
#include "wirefly/udp_socket_impl.h"

namespace wirefly {

IUdpSocketCallback::~IUdpSocketCallback() = default;
IUdpSocket::~IUdpSocket() = default;

namespace {

// Accepts dotted IPv4 text only: inet_pton looks up no names and returns 1 only on success. Null
// text fails here, which is how sendTo refuses a missing address.
bool toAddress(const char* ip, uint16_t port, sockaddr_in& address) {
    std::memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    return ip && inet_pton(AF_INET, ip, &address.sin_addr) == 1;
}

}  // namespace

int UdpSocketImpl::init(const char* ip, uint16_t port) {
    int result = -1;
    engine_->runTask([&] {
        if (released_ || fd_ >= 0) {
            return;  // bound already
        }
        sockaddr_in address;
        // A null ip binds to all interfaces, while malformed text leaves the result at -1.
        if (!toAddress(ip ? ip : "0.0.0.0", port, address)) {
            return;
        }
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            WF_ERROR("wirefly::UdpSocket::init", "socket failed, errno:%d", errno);
            return;
        }
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            ::close(fd);
            return;
        }
        sockaddr_in bound{};
        socklen_t length = sizeof(bound);
        // With port 0 the kernel picks the port, so the real one is read back from the socket, in
        // network byte order.
        getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
        localPort_ = ntohs(bound.sin_port);
        fd_ = fd;
        events_ = POLLIN;
        result = 0;
    });
    return result;
}

int UdpSocketImpl::sendTo(const char* ip, uint16_t port, const char* data, int length) {
    if (!data || length < 0) {
        return -1;
    }
    int result = -1;
    engine_->runTask([&] {
        sockaddr_in address;
        if (released_ || fd_ < 0 || !toAddress(ip, port, address)) {
            return;
        }
        // Nothing is queued: a socket that would block gives -1 and the datagram is dropped. An
        // empty datagram is valid and gives 0.
        const ssize_t sent = ::sendto(fd_, data, size_t(length), MSG_NOSIGNAL,
                                      reinterpret_cast<sockaddr*>(&address), sizeof(address));
        result = sent < 0 ? -1 : int(sent);
    });
    return result;
}

void UdpSocketImpl::onIo(short revents) {
    if (revents & (POLLERR | POLLNVAL)) {
        int error = 0;
        socklen_t length = sizeof(error);
        getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length);  // clears a pending ICMP error
        if (revents & POLLNVAL) {
            shutdown();
            if (callback_) {
                callback_->onUdpSocketClosed();
            }
            return;
        }
    }
    // An error event without POLLIN ends here, with the socket still open.
    if (!(revents & POLLIN)) {
        return;
    }
    // Larger than any IPv4 UDP payload (65507 bytes), so no datagram is cut short.
    char buffer[65536];
    // A bounded number per pass keeps the engine fair to its other work.
    for (int i = 0; i < 64 && alive() && fd_ >= 0; ++i) {
        sockaddr_in from{};
        socklen_t fromLength = sizeof(from);
        const ssize_t n =
            ::recvfrom(fd_, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0) {
            // Either nothing is left to read or the error is passing, such as a refusal reported
            // for an earlier send; the socket stays open.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNREFUSED) {
                return;
            }
            WF_WARN("wirefly::UdpSocket::onIo", "recvfrom failed, errno:%d", errno);
            shutdown();
            if (callback_) {
                callback_->onUdpSocketClosed();
            }
            return;
        }
        char ip[INET_ADDRSTRLEN] = {0};
        inet_ntop(AF_INET, &from.sin_addr, ip, sizeof(ip));
        if (callback_) {
            callback_->onUdpSocketReceivedData(ip, ntohs(from.sin_port), buffer, int(n));
        }
    }
}

// Can be called repeatedly. localPort_ keeps its last value.
void UdpSocketImpl::shutdown() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    events_ = 0;
}

}  // namespace wirefly
