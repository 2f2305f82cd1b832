/*
 * Serves each connection through a stream that reads the socket into its own buffer and copies out
 * the bytes it hands on while a request head is parsed. Once the library has parsed the head, a
 * callback takes that copy, looks for header lines without a value and adds them to the request
 * before it is handled. One stream lives as long as its connection, because its buffer may already
 * hold the start of the next request. Copying has to be started anew before each request and ends
 * in the callback, so bodies stay out of it.
 */
#include "plain_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sstream>
#include <string>

namespace ServiceSim {

namespace {

// Waits until the socket is ready or the time is over; 5 s and 500000 us make 5500 ms. A hang-up
// or error counts as ready, so that the recv or send that follows reports it. After an
// interrupting signal the wait starts again with the full time.
bool waitFor(socket_t sock, short events, time_t sec, time_t usec) {
    pollfd fd{sock, events, 0};
    const int ms = static_cast<int>(sec * 1000 + usec / 1000);
    int n = 0;
    do {
        n = ::poll(&fd, 1, ms);
    } while (n < 0 && errno == EINTR);
    return n > 0 && (fd.revents & (events | POLLHUP | POLLERR)) != 0;
}

// For another address family ip becomes empty and port keeps its value.
void addressOf(const sockaddr_storage& address, std::string& ip, int& port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        port = ntohs(v4.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        port = ntohs(v6.sin6_port);
    }
    ip = text;
}

// A socket stream like cpp-httplib's own that keeps the bytes of the request head it hands out.
class HeadKeepingStream : public httplib::Stream {
public:
    // The stream borrows the socket; process_and_close_socket closes it.
    HeadKeepingStream(socket_t sock, time_t readSec, time_t readUsec, time_t writeSec, time_t writeUsec)
        : sock_(sock), readSec_(readSec), readUsec_(readUsec), writeSec_(writeSec), writeUsec_(writeUsec) {}

    bool is_readable() const override {
        // Buffered bytes have already left the socket, so poll alone would miss them.
        return offset_ < buffer_.size() || waitFor(sock_, POLLIN, readSec_, readUsec_);
    }
    bool is_writable() const override { return waitFor(sock_, POLLOUT, writeSec_, writeUsec_); }

    // Hands out buffered bytes first and receives more only when none are left, so it may return
    // less than asked for. It returns 0 when the peer has closed and -1 on a timeout or error.
    ssize_t read(char* ptr, size_t size) override {
        if (offset_ >= buffer_.size()) {
            if (!waitFor(sock_, POLLIN, readSec_, readUsec_)) {
                return -1;
            }
            buffer_.resize(4096);
            ssize_t n = 0;
            do {
                n = ::recv(sock_, &buffer_[0], buffer_.size(), 0);
            } while (n < 0 && errno == EINTR);
            if (n <= 0) {
                // The buffer was just grown to 4096 bytes for recv. Left that way, an old offset
                // of 300 would make the rest look like received data.
                buffer_.clear();
                offset_ = 0;
                return n;
            }
            buffer_.resize(static_cast<size_t>(n));
            offset_ = 0;
        }
        const size_t n = std::min(size, buffer_.size() - offset_);
        std::copy_n(buffer_.data() + offset_, n, ptr);
        offset_ += n;
        // Only bytes handed out are kept, not all that were received, so a body or a next request
        // waiting in the buffer does not get into the head.
        if (keeping_) {
            kept_.append(ptr, n);
        }
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) {
            return -1;
        }
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; a SIGPIPE would
        // end the whole process. The result may be less than size.
        return ::send(sock_, ptr, size, MSG_NOSIGNAL);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getpeername(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            addressOf(address, ip, port);
        }
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            addressOf(address, ip, port);
        }
    }
    socket_t socket() const override { return sock_; }

    // Bytes still waiting in the buffer count as readable for the next request on the connection.
    bool waitForRequest(time_t sec) const { return offset_ < buffer_.size() || waitFor(sock_, POLLIN, sec, 0); }
    void keepFromHere() {
        kept_.clear();
        keeping_ = true;
    }
    std::string stopKeeping() {
        keeping_ = false;
        // Moving leaves kept_ in an unspecified state, which is why keepFromHere clears it before
        // the next request.
        return std::move(kept_);
    }

private:
    const socket_t sock_;
    const time_t readSec_;
    const time_t readUsec_;
    const time_t writeSec_;
    const time_t writeUsec_;
    std::string buffer_;
    size_t offset_ = 0;
    bool keeping_ = false;
    std::string kept_;
};

// The header lines of a request head whose value is empty, added to the request.
void addEmptyHeaders(const std::string& head, httplib::Request& request) {
    std::istringstream lines(head);
    std::string line;
    std::getline(lines, line);  // the request line
    while (std::getline(lines, line)) {
        // getline cuts at the line feed only, so the carriage return of the line end is still
        // there and would hide the blank line that closes the head.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty()) {
            break;
        }
        // "X-Tag:" and "X-Tag: " go on to be added; "X-Tag: a" is skipped, since the library has
        // kept it, and so is a line without a name.
        const size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0 ||
            line.find_first_not_of(" \t", colon + 1) != std::string::npos) {
            continue;
        }
        const std::string name = line.substr(0, colon);
        // Avoids a second entry when the request already has the header, so an empty line repeated
        // in the head is added once.
        if (!request.has_header(name.c_str())) {
            request.headers.emplace(name, std::string());
        }
    }
}

}  // namespace

bool PlainServer::process_and_close_socket(socket_t sock) {
    HeadKeepingStream stream(sock, read_timeout_sec_, read_timeout_usec_, write_timeout_sec_, write_timeout_usec_);
    bool served = false;
    // As cpp-httplib serves a connection: requests one after the other up to the keep-alive count.
    for (size_t left = keep_alive_max_count_; svr_sock_ != INVALID_SOCKET && left > 0; --left) {
        if (!stream.waitForRequest(keep_alive_timeout_sec_)) {
            break;
        }
        bool closed = false;
        stream.keepFromHere();
        // On the last permitted request left is 1, which tells the library to close the connection
        // after the reply.
        served = process_request(stream, left == 1, closed,
                                 [&stream](httplib::Request& request) { addEmptyHeaders(stream.stopKeeping(), request); });
        if (!served || closed) {
            break;
        }
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return served;
}

}  // namespace ServiceSim
