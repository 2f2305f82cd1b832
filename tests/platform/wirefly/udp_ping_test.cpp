#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "engine_fixture.h"
#include "wirefly/packet.h"
#include "wirefly/ping_test_client.h"
#include "wirefly/proto/ping.pb.h"
#include "wirefly/udp_socket.h"

namespace {

using namespace std::chrono_literals;

int boundUdpSocket(uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

class Datagrams : public wirefly::IUdpSocketCallback {
public:
    void onUdpSocketReceivedData(const char* ip, uint16_t port, const char* data, int length) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            got.push_back(std::string(ip) + ":" + std::to_string(port) + " " +
                          std::string(data, size_t(length)));
        }
        waiter.notify();
    }
    void onUdpSocketClosed() override {}
    std::mutex mutex;
    std::vector<std::string> got;
    Waiter waiter;
};

TEST(UdpSocketTest, DatagramsGoBetweenTwoSocketsOfAnEngine) {
    wirefly::INetEngine* engine = wirefly::INetEngine::createNetEngine(nullptr);
    Datagrams a;
    Datagrams b;
    wirefly::IUdpSocket* first = engine->createUdpSocket(&a);
    wirefly::IUdpSocket* second = engine->createUdpSocket(&b);
    ASSERT_EQ(first->init("127.0.0.1", 0), 0);
    ASSERT_EQ(second->init("127.0.0.1", 0), 0);
    EXPECT_EQ(first->sendTo("127.0.0.1", second->localPort(), "ping", 4), 4);
    ASSERT_TRUE(b.waiter.waitFor(1));
    EXPECT_EQ(b.got[0], "127.0.0.1:" + std::to_string(first->localPort()) + " ping");
    EXPECT_EQ(first->sendTo("not an ip", second->localPort(), "x", 1), -1);
    engine->releaseUdpSocket(first);
    engine->releaseUdpSocket(second);
    wirefly::INetEngine::releaseNetEngine(engine);
}

TEST(UdpSocketTest, InitOnAPortInUseFails) {
    uint16_t port = 0;
    const int taken = boundUdpSocket(port);
    wirefly::INetEngine* engine = wirefly::INetEngine::createNetEngine(nullptr);
    Datagrams callback;
    wirefly::IUdpSocket* socket = engine->createUdpSocket(&callback);
    EXPECT_NE(socket->init("127.0.0.1", port), 0);
    EXPECT_NE(socket->init("0.0.0.0", port), 0);
    EXPECT_NE(socket->init("300.1.1.1", 0), 0);
    EXPECT_EQ(socket->init("127.0.0.1", 0), 0);
    EXPECT_NE(socket->init("127.0.0.1", 0), 0);  // bound already
    engine->releaseUdpSocket(socket);
    wirefly::INetEngine::releaseNetEngine(engine);
    ::close(taken);
}

// A command-1100 ping server on loopback: each request is answered with its packets, echoing the
// head. Before answering it moves the manual clock on by `delay`, so round trips are known.
class PingEcho {
public:
    PingEcho(std::shared_ptr<common::ManualClock> clock, std::chrono::milliseconds delay)
        : clock_(std::move(clock)), delay_(delay) {
        fd_ = boundUdpSocket(port_);
        timeval timeout{20, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        thread_ = std::thread([this] { run(); });
    }
    ~PingEcho() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    uint16_t port() const { return port_; }
    int requests() const { return requests_; }

private:
    void run() {
        char buffer[65536];
        while (!stop_) {
            sockaddr_in from{};
            socklen_t length = sizeof(from);
            const ssize_t n =
                ::recvfrom(fd_, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (n <= 0) {
                return;
            }
            const wirefly::PacketPtr packet = wirefly::PacketUtils::createPacket(buffer, size_t(n));
            msg::StartPingTestReq request;
            if (!packet || packet->cmd() != 1100 || !packet->getProto(request)) {
                continue;
            }
            ++requests_;
            clock_->advance(delay_);
            for (uint64_t i = 0; i < request.test_case().packet_count(); ++i) {
                msg::StartPingTestRsp response;
                *response.mutable_test_case() = request.test_case();
                response.set_packet_id(int64_t(request.test_case().first_packet_id() + i));
                const wirefly::PacketPtr reply = wirefly::PacketUtils::createPacket(1100, response);
                reply->mutable_head()->set_send_timestamp(packet->head().send_timestamp());
                const std::string bytes = reply->serialize();
                ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
            }
        }
    }

    std::shared_ptr<common::ManualClock> clock_;
    std::chrono::milliseconds delay_;
    int fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::thread thread_;
};

class Reports : public wirefly::IPingTestClientCallback {
public:
    void onPingTestResult(const wirefly::PingTestReport& report) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            reports.push_back(report);
        }
        if (releaseInside) {
            wirefly::IPingTestClient::releasePingTestClient(releaseInside);
        }
        waiter.notify();
    }
    std::vector<wirefly::PingTestReport> all() {
        std::lock_guard<std::mutex> lock(mutex);
        return reports;
    }
    std::mutex mutex;
    std::vector<wirefly::PingTestReport> reports;
    wirefly::IPingTestClient* releaseInside = nullptr;
    Waiter waiter;
};

using PingTestClientTest = ManualClockTest;

TEST_F(PingTestClientTest, AnAnsweringServerGivesOneReportWithRoundTripAndNoLoss) {
    PingEcho echo(clock_, 10ms);
    Reports reports;
    wirefly::IPingTestClient* client = wirefly::IPingTestClient::createPingTestClient(&reports);
    ASSERT_EQ(client->start("127.0.0.1", echo.port(), 1000), 0);
    ASSERT_TRUE(reports.waiter.waitFor(1));
    const wirefly::PingTestReport report = reports.all()[0];
    EXPECT_EQ(report.ip, "127.0.0.1");
    EXPECT_GE(report.rtt, 10.0f);
    EXPECT_LT(report.rtt, 100.0f);
    EXPECT_EQ(report.loss_rate, 0.0f);
    EXPECT_EQ(report.out_of_order_rate, 0.0f);
    EXPECT_GE(report.jitter, 0.0f);
    EXPECT_GE(echo.requests(), 10);  // a burst at least
    clock_->advance(2s);
    wirefly::IPingTestClient::releasePingTestClient(client);
    EXPECT_EQ(reports.all().size(), 1u);
}

TEST_F(PingTestClientTest, ASilentPortGivesOneReportWithFullLoss) {
    uint16_t port = 0;
    const int silent = boundUdpSocket(port);  // bound, never read
    const size_t threads = threadCount();
    Reports reports;
    wirefly::IPingTestClient* client = wirefly::IPingTestClient::createPingTestClient(&reports);
    reports.releaseInside = client;  // and the client may go inside its own callback
    ASSERT_EQ(client->start("127.0.0.1", port, 214), 0);
    clock_->advance(214ms);
    ASSERT_TRUE(reports.waiter.waitFor(1));
    const wirefly::PingTestReport report = reports.all()[0];
    EXPECT_EQ(report.ip, "127.0.0.1");
    EXPECT_EQ(report.loss_rate, 1.0f);
    EXPECT_EQ(report.rtt, -1.0f);
    EXPECT_TRUE(waitForThreadCount(threads));  // the released client's thread has ended
    clock_->advance(1s);
    EXPECT_EQ(reports.all().size(), 1u);
    ::close(silent);
}

TEST_F(PingTestClientTest, StopBeforeTheEndGivesNoReport) {
    uint16_t port = 0;
    const int silent = boundUdpSocket(port);
    Reports reports;
    wirefly::IPingTestClient* client = wirefly::IPingTestClient::createPingTestClient(&reports);
    ASSERT_EQ(client->start("127.0.0.1", port, 375), 0);
    EXPECT_NE(client->start("127.0.0.1", port, 375), 0);  // one test at a time
    clock_->advance(100ms);
    client->stop();
    clock_->advance(1s);
    ASSERT_EQ(client->start("127.0.0.1", port, 50), 0);  // a stopped client can start again
    client->stop();
    clock_->advance(1s);
    wirefly::IPingTestClient::releasePingTestClient(client);  // joins its thread
    EXPECT_TRUE(reports.all().empty());
    ::close(silent);
}

TEST_F(PingTestClientTest, StartRefusesBadArguments) {
    Reports reports;
    wirefly::IPingTestClient* client = wirefly::IPingTestClient::createPingTestClient(&reports);
    EXPECT_NE(client->start(nullptr, 7000, 100), 0);
    EXPECT_NE(client->start("host.example", 7000, 100), 0);
    EXPECT_NE(client->start("127.0.0.1", 0, 100), 0);
    EXPECT_NE(client->start("127.0.0.1", 7000, 0), 0);
    wirefly::IPingTestClient::releasePingTestClient(client);
    EXPECT_TRUE(reports.all().empty());
}

}  // namespace
