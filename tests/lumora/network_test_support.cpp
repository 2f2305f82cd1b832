/*
 * Provides the helpers the network tests run on: a polling wait, a handler that stores results,
 * two loopback peers and the fixture. The HTTP peer serves one connection on its own thread, while
 * the UDP peer has no thread and reads or answers only when a test calls it. The fixture reaches
 * the tested object through engine tasks, so its state is read and changed on the engine's thread.
 * Protocol time comes from the manual clock that SetUp installs and advance moves; waits for
 * sockets and threads use real time. SetUp comes first, then make, then start.
 */
#include "network_test_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "wirefly/packet.h"
#include "wirefly/proto/ping.pb.h"

namespace lumora::test {

// The condition is tested before the deadline, so one that already holds returns true without
// sleeping. The bound runs on the steady clock, not the manual one, and so expires even while test
// time stands still.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

void RecordingNetworkTestHandler::onNetworkTestResult(unsigned bandwidth,
                                                      const corvell::PingTestResult* records,
                                                      unsigned count) {
    // The result is built before the lock is taken, so the lock covers only the push. A null
    // pointer is recorded separately, because an empty vector alone could not tell it from a count
    // of 0.
    Result result;
    result.bandwidth = bandwidth;
    result.nullRecords = records == nullptr;
    if (records) {
        result.records.assign(records, records + count);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    results_.push_back(std::move(result));
}

// Returns a copy made under the lock, so a test can inspect it while another thread reports a
// further result.
std::vector<RecordingNetworkTestHandler::Result> RecordingNetworkTestHandler::results() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return results_;
}

namespace {

// Binds with port 0, so the kernel picks a free port, and getsockname reads that port back. On
// failure the test is marked failed, port keeps its value and the descriptor, possibly -1, still
// goes to the caller to close.
int listenOnLoopback(int backlog, uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ADD_FAILURE() << "no listening socket";
        return fd;
    }
    port = ntohs(address.sin_port);
    return fd;
}

}  // namespace

// The socket listens before the constructor returns, so a client can connect before the thread
// reaches accept. NeverAccept creates neither the thread nor the eventfd, which is why the
// destructor checks for both.
HttpPeer::HttpPeer(Mode mode, std::string response) : mode_(mode), response_(std::move(response)) {
    listenFd_ = listenOnLoopback(mode == Mode::NeverAccept ? 0 : 4, port_);
    if (mode == Mode::NeverAccept) {
        // One connection fills a queue of length 0; later attempts see their SYN dropped.
        fillerFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port_);
        EXPECT_EQ(::connect(fillerFd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        return;
    }
    // The eventfd must exist before the thread starts, since serve() polls it from its first wait.
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
    thread_ = std::thread([this] { serve(); });
}

// The order matters: wake the thread, join it, then close. Closing first would take the
// descriptors away while serve() still polls them.
HttpPeer::~HttpPeer() {
    if (wakeFd_ >= 0) {
        const uint64_t one = 1;
        ssize_t ignored = ::write(wakeFd_, &one, sizeof one);
        (void)ignored;
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    for (int fd : {listenFd_, fillerFd_, wakeFd_}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

// Accepts one connection, then returns. The listening socket stays open until destruction, so a
// second client can still connect through the kernel's queue but gets no answer.
void HttpPeer::serve() {
    // Waits for the descriptor or the wake-up, and the wake-up wins when both are ready. Nothing
    // reads the eventfd, so once written it stays readable and ends later waits at once.
    auto waitReadable = [this](int fd) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        return ::poll(fds, 2, -1) > 0 && fds[1].revents == 0;
    };
    if (!waitReadable(listenFd_)) {
        return;
    }
    const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
        return;
    }
    std::string request;
    char buffer[4096];
    // The whole text is searched after each read, because the blank line may be split, with "\r\n"
    // ending one read and "\r\n" starting the next.
    while (request.find("\r\n\r\n") == std::string::npos && waitReadable(client)) {
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) {
            break;
        }
        request.append(buffer, size_t(n));
    }
    {
        // This also runs after an early close or a wake-up, so request_ may then hold less than a
        // full head.
        std::lock_guard<std::mutex> lock(mutex_);
        request_ = request;
        requested_ = true;
    }
    changed_.notify_all();
    if (mode_ != Mode::Stall) {
        size_t sent = 0;
        while (sent < response_.size()) {
            // MSG_NOSIGNAL turns a client that has gone into an error return; otherwise SIGPIPE
            // could end the test process. A short send continues from the sent offset.
            const ssize_t n = ::send(client, response_.data() + sent, response_.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                break;
            }
            sent += size_t(n);
        }
    }
    // Stall and AnswerAndHold wait here for the destructor. Closing now would give the client an
    // end of stream, which it could take for the end of the download.
    if (mode_ != Mode::Answer) {
        pollfd wake = {wakeFd_, POLLIN, 0};
        ::poll(&wake, 1, -1);
    }
    ::close(client);
}

// The predicate also covers a request that arrived before this call. False means that ten seconds
// of real time passed without one.
bool HttpPeer::waitForRequest() const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return requested_; });
}

std::string HttpPeer::request() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return request_;
}

UdpPeer::UdpPeer() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const int buffer = 4 << 20;  // a whole pass of requests and a burst of answers fit
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ADD_FAILURE() << "no UDP socket";
    }
    port_ = ntohs(address.sin_port);
}

UdpPeer::~UdpPeer() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

// Waits up to 10 seconds of real time, or not at all for drain(). A datagram that is no ping
// request fails the test and returns false, which also ends a drain.
bool UdpPeer::read(Request& request, bool wait) {
    pollfd fds = {fd_, POLLIN, 0};
    if (::poll(&fds, 1, wait ? 10000 : 0) <= 0) {
        return false;
    }
    char buffer[65536];
    socklen_t length = sizeof request.from;
    const ssize_t n =
        ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&request.from), &length);
    if (n <= 0) {
        return false;
    }
    wirefly::PacketPtr packet = wirefly::PacketUtils::createPacket(buffer, size_t(n));
    msg::StartPingTestReq body;
    if (!packet || packet->cmd() != corvell::NetworkTest::kPingCommand || !packet->getProto(body)) {
        ADD_FAILURE() << "not a ping request";
        return false;
    }
    request.testId = body.test_case().test_id();
    request.firstPacketId = body.test_case().first_packet_id();
    request.packetCount = body.test_case().packet_count();
    request.caseParam = body.test_case().case_param();
    request.sendTimestamp = packet->head().send_timestamp();
    return true;
}

bool UdpPeer::receive(Request& request) {
    return read(request, true);
}

std::vector<UdpPeer::Request> UdpPeer::drain() {
    std::vector<Request> requests;
    Request request;
    while (read(request, false)) {
        requests.push_back(request);
    }
    return requests;
}

// Sends from this peer's own socket, so another UdpPeer can play a wrong sender. The packet id is
// not checked against the request, which lets tests send stray ids. A failed assertion leaves this
// function only.
void UdpPeer::respond(const Request& to, int64_t packetId, const std::string& testId) {
    msg::StartPingTestRsp response;
    response.mutable_test_case()->set_test_id(testId.empty() ? to.testId : testId);
    response.mutable_test_case()->set_first_packet_id(to.firstPacketId);
    response.mutable_test_case()->set_packet_count(to.packetCount);
    response.set_packet_id(packetId);
    wirefly::PacketPtr packet =
        wirefly::PacketUtils::createPacket(corvell::NetworkTest::kPingCommand, response);
    ASSERT_TRUE(packet);
    packet->mutable_head()->set_send_timestamp(to.sendTimestamp);
    const std::string bytes = packet->serialize();
    ASSERT_EQ(::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to.from),
                       sizeof to.from),
              ssize_t(bytes.size()));
}

// The province id lies above 32 bits, so a cut to 32 bits would show: id 7 gives 2^40 + 7 =
// 1099511627783.
common::PingSvrInfo pingServer(uint32_t id, const std::string& address, const std::string& region) {
    common::PingSvrInfo server;
    server.set_ping_server_id(id);
    server.set_addr(address);
    server.set_display_name("server " + std::to_string(id));
    server.set_region_id(region);
    server.set_node_id("node-" + std::to_string(id));
    server.set_province_id(int64_t(1) << 40 | id);
    server.set_isp_type(3);
    return server;
}

void NetworkTestFixture::SetUp() {
    common::setTimeSource(clock_);
    common::SlsLogger::resetForTest();
    log_ = std::make_unique<LogCapture>();
    engine_ = wirefly::INetEngine::createNetEngine(nullptr);
    ASSERT_NE(engine_, nullptr);
}

// The test object goes first, on the engine thread, because it holds the engine pointer. The log
// capture outlives the engine, and the manual clock is removed last.
void NetworkTestFixture::TearDown() {
    if (engine_) {
        engine_->runTask([this] { test_.reset(); });
        wirefly::INetEngine::releaseNetEngine(engine_);
        engine_ = nullptr;
    }
    log_.reset();
    common::SlsLogger::resetForTest();
    common::setTimeSource(nullptr);
}

// The old test must be destroyed before results_ is replaced, since it holds a pointer to the old
// handler.
void NetworkTestFixture::make(const std::string& bandwidthHost) {
    engine_->runTask([this] { test_.reset(); });
    results_ = std::make_unique<RecordingNetworkTestHandler>();
    test_ = std::make_unique<corvell::NetworkTest>(engine_, results_.get(), bandwidthHost);
}

// The lambda writes to a local by reference, so this relies on runTask returning only after the
// task has run.
int NetworkTestFixture::start(const std::vector<common::PingSvrInfo>& servers, int timeoutMs) {
    int result = 0;
    engine_->runTask([&] { result = test_->startTest(servers, timeoutMs); });
    return result;
}

void NetworkTestFixture::stop() {
    engine_->runTask([this] { test_->stopTest(); });
}

void NetworkTestFixture::onEngine(const std::function<void(corvell::NetworkTest&)>& fn) {
    engine_->runTask([&] { fn(*test_); });
}

void NetworkTestFixture::advance(std::chrono::nanoseconds by) {
    clock_->advance(by);
    sync();
}

void NetworkTestFixture::sync() {
    // Timers that fell due before a task was posted run before it; the second task also follows
    // whatever those timers posted.
    engine_->runTask([] {});
    engine_->runTask([] {});
}

uint64_t NetworkTestFixture::datagrams() {
    uint64_t count = 0;
    onEngine([&](corvell::NetworkTest& test) { count = test.datagramsForTest(); });
    return count;
}

uint32_t NetworkTestFixture::requestsSent() {
    uint32_t count = 0;
    onEngine([&](corvell::NetworkTest& test) { count = test.requestsSentForTest(); });
    return count;
}

// Compares with "at least", against a running total that includes ignored datagrams. Five strays,
// ten answers and two repeats are awaited as 17.
bool NetworkTestFixture::waitForDatagrams(uint64_t count) {
    return waitUntil([&] { return datagrams() >= count; });
}

}  // namespace lumora::test
