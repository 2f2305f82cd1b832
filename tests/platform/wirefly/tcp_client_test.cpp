#include "wirefly/tcp_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "wirefly/proto/game_hook.pb.h"

using namespace std::chrono_literals;

namespace {

// A blocking loopback listener on a fixed port, so a restart comes back on the same one.
class RawServer {
public:
    explicit RawServer(uint16_t port = 0) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        EXPECT_EQ(::listen(listener_, 4), 0);
        socklen_t length = sizeof(address);
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~RawServer() {
        dropPeer();
        ::close(listener_);
    }
    uint16_t port() const { return port_; }
    bool accept() {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 20000) != 1) {
            return false;
        }
        peer_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        return peer_ >= 0;
    }
    void write(const std::string& bytes) {
        EXPECT_EQ(::send(peer_, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
    }
    std::string read(size_t count) {
        std::string bytes;
        while (bytes.size() < count) {
            pollfd p{peer_, POLLIN, 0};
            if (::poll(&p, 1, 20000) != 1) {
                break;
            }
            char buffer[4096];
            const ssize_t n = ::recv(peer_, buffer, std::min(sizeof(buffer), count - bytes.size()), 0);
            if (n <= 0) {
                break;
            }
            bytes.append(buffer, size_t(n));
        }
        return bytes;
    }
    void dropPeer() {
        if (peer_ >= 0) {
            ::close(peer_);
            peer_ = -1;
        }
    }

private:
    int listener_ = -1;
    int peer_ = -1;
    uint16_t port_ = 0;
};

class Recorder : public wirefly::ITcpClientCallback {
public:
    void onTcpClientConnected() override { record("connected"); }
    void onTcpClientDisconnected() override { record("disconnected"); }
    int onPacketReceived(const char* data, size_t length) override {
        record("packet:" + std::string(data, length));
        return 0;
    }
    void onTcpClientConnectFailed(int) override { record("failed"); }
    void record(const std::string& event) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            events.push_back(event);
        }
        waiter.notify();
    }
    std::vector<std::string> all() {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }

    std::mutex mutex;
    std::vector<std::string> events;
    Waiter waiter;
};

std::string packetBytes(uint32_t counter) {
    msg::InternalKeepAlive alive;
    alive.set_counter(counter);
    return wirefly::PacketUtils::createPacket(10010, alive)->serialize();
}

class TcpClientTest : public ManualClockTest {
protected:
    void SetUp() override {
        ManualClockTest::SetUp();
        engine_ = wirefly::INetEngine::createNetEngine(nullptr);
        client_ = engine_->createTcpClient(&recorder_);
        ASSERT_NE(client_, nullptr);
    }
    void TearDown() override {
        engine_->releaseTcpClient(client_);
        wirefly::INetEngine::releaseNetEngine(engine_);
        ManualClockTest::TearDown();
    }

    wirefly::INetEngine* engine_ = nullptr;
    wirefly::ITcpClient* client_ = nullptr;
    Recorder recorder_;
};

TEST_F(TcpClientTest, CutsWholePacketsFromTheStreamAndSendsThemWhole) {
    RawServer server;
    ASSERT_EQ(client_->connect("127.0.0.1", server.port(), 1), 0);
    ASSERT_TRUE(server.accept());
    ASSERT_TRUE(recorder_.waiter.waitFor(1));

    const std::string a = packetBytes(1), b = packetBytes(2), c = packetBytes(300000);
    server.write(a + b + c.substr(0, 3));  // two whole packets and the start of a third
    ASSERT_TRUE(recorder_.waiter.waitFor(3));
    server.write(c.substr(3));
    ASSERT_TRUE(recorder_.waiter.waitFor(4));
    EXPECT_EQ(recorder_.all(), (std::vector<std::string>{"connected", "packet:" + a, "packet:" + b, "packet:" + c}));

    msg::ControllerStateSync state;
    state.mutable_video_state()->set_fps(30);
    const wirefly::PacketPtr packet = wirefly::PacketUtils::createPacket(63202, state);
    EXPECT_EQ(client_->send(packet), 0);
    EXPECT_EQ(server.read(packet->serialize().size()), packet->serialize());
}

TEST_F(TcpClientTest, RefusesWhatCannotWork) {
    EXPECT_EQ(client_->send(wirefly::PacketUtils::createPacket(10010, msg::InternalKeepAlive())), -1);
    EXPECT_EQ(client_->send(nullptr), -1);
    EXPECT_EQ(client_->connect("no-such-host.invalid", 4000, 1), -1);
    EXPECT_EQ(client_->connect("", 4000, 1), -1);
    EXPECT_EQ(client_->connect("127.0.0.1", 0, 1), -1);

    uint16_t closedPort = 0;
    {
        RawServer gone;
        closedPort = gone.port();
    }
    EXPECT_EQ(client_->connect("127.0.0.1", closedPort, 0), 0);
    ASSERT_TRUE(recorder_.waiter.waitFor(1));
    EXPECT_EQ(recorder_.all(), std::vector<std::string>{"failed"});

    wirefly::testing::setRefuseTcpClients(true);
    EXPECT_EQ(engine_->createTcpClient(&recorder_), nullptr);
    wirefly::testing::setRefuseTcpClients(false);
    wirefly::ITcpClient* again = engine_->createTcpClient(&recorder_);
    EXPECT_NE(again, nullptr);
    engine_->releaseTcpClient(again);
}

// A refused connection and each way a link ends are tried again after a second on the clock.
TEST_F(TcpClientTest, ReconnectsEverySecondAfterRefusalLossOrOversizedPacket) {
    uint16_t port = 0;
    {
        RawServer gone;
        port = gone.port();
    }
    ASSERT_EQ(client_->connect("127.0.0.1", port, 1), 0);
    ASSERT_TRUE(recorder_.waiter.waitFor(1));
    EXPECT_EQ(recorder_.all().back(), "failed");
    clock_->advance(999ms);

    RawServer server(port);
    clock_->advance(1ms);
    ASSERT_TRUE(server.accept());
    ASSERT_TRUE(recorder_.waiter.waitFor(2));
    EXPECT_EQ(recorder_.all().back(), "connected");

    server.dropPeer();
    ASSERT_TRUE(recorder_.waiter.waitFor(3));
    EXPECT_EQ(recorder_.all().back(), "disconnected");
    clock_->advance(1000ms);
    ASSERT_TRUE(server.accept());
    ASSERT_TRUE(recorder_.waiter.waitFor(4));

    // Declares 2 MiB of body; the client drops the link without waiting for it.
    std::string header = packetBytes(7).substr(0, 6);
    header += std::string("\x00\x20\x00\x00", 4);
    server.write(header);
    ASSERT_TRUE(recorder_.waiter.waitFor(5));
    clock_->advance(1000ms);
    ASSERT_TRUE(server.accept());
    ASSERT_TRUE(recorder_.waiter.waitFor(6));
    EXPECT_EQ(recorder_.all(), (std::vector<std::string>{"failed", "connected", "disconnected", "connected",
                                                         "disconnected", "connected"}));
}

}  // namespace
