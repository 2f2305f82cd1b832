/*
 * Measures round trip, jitter, loss and reordering against one UDP ping server and hands the
 * callback a single report. start checks its arguments and moves to the engine thread, where a
 * timer sends requests that each ask for ten replies, while the receive callback matches replies
 * by test id and updates the running figures. A test ends when the expected replies are back, the
 * budget runs out or the socket closes, and all three go through finish. running_ gates these
 * paths, so a stopped or finished test reports nothing more.
 */
#include "wirefly/ping_test_client.h"

#include <arpa/inet.h>

#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "wirefly/log.h"
#include "wirefly/net_engine.h"
#include "wirefly/net_engine_impl.h"
#include "wirefly/packet.h"
#include "wirefly/proto/ping.pb.h"
#include "wirefly/udp_socket.h"

namespace wirefly {

IPingTestClientCallback::~IPingTestClientCallback() = default;
IPingTestClient::~IPingTestClient() = default;

namespace {

constexpr uint16_t kPingCommand = 1100;
constexpr uint32_t kPacketsPerRequest = 10;
constexpr uint32_t kCaseParam = 1500;
constexpr uint32_t kSendIntervalMs = 10;
constexpr uint32_t kRequests = 10;     // a burst
constexpr uint32_t kMaxRequests = 40;  // while nothing has come back

// The modulus covers the 62 letters and digits and leaves out the array's closing NUL. The
// generator is shared by all clients, which start on separate engine threads, hence the lock.
std::string newTestId() {
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890";
    static std::mutex mutex;
    static std::mt19937 random{std::random_device()()};
    std::lock_guard<std::mutex> lock(mutex);
    std::string id(16, 'a');
    for (char& c : id) {
        c = kAlphabet[random() % 62];
    }
    return id;
}

// The members carry no lock: start, stop and the destructor pass their work to the engine thread
// with runTask. Methods named Inline expect to be on that thread already.
class PingTestClient final : public IPingTestClient, public IUdpSocketCallback {
public:
    PingTestClient(IPingTestClientCallback* callback, INetEngine* engine)
        : callback_(callback), engine_(engine) {}

    ~PingTestClient() override {
        // The timers and the socket were made on the engine, so they go before it is released.
        engine_->runTask([this] { stopInline(); });
        INetEngine::releaseNetEngine(engine_);
    }

    INetEngine* engine() const { return engine_; }

    int start(const char* ip, uint16_t port, uint32_t budgetMs) override {
        in_addr address{};
        // inet_pton accepts only a numeric IPv4 address, so a host name gives -1 here.
        if (!ip || inet_pton(AF_INET, ip, &address) != 1 || port == 0 || budgetMs == 0) {
            return -1;
        }
        int result = -1;
        engine_->runTask([&] { result = startInline(ip, port, budgetMs); });
        return result;
    }

    void stop() override {
        engine_->runTask([this] { stopInline(); });
    }

    // May be called with nothing running. running_ is cleared first, so a close notice raised
    // while the socket is being released does not lead to a report.
    void stopInline() {
        running_ = false;
        sendTimer_.reset();
        budgetTimer_.reset();
        if (socket_) {
            engine_->releaseUdpSocket(socket_);
            socket_ = nullptr;
        }
    }

    void onUdpSocketReceivedData(const char*, uint16_t, const char* data, int length) override {
        if (!running_) {
            return;
        }
        // Taken before decoding, so parsing time does not count in the round trip.
        const int64_t now = static_cast<NetEngine*>(engine_)->nowNs();
        const PacketPtr packet = PacketUtils::createPacket(data, size_t(length));
        if (!packet || packet->cmd() != kPingCommand) {
            return;
        }
        msg::StartPingTestRsp response;
        // Each start draws a new id, so a reply to an earlier test is dropped here.
        if (!packet->getProto(response) || response.test_case().test_id() != testId_) {
            return;
        }
        const int64_t id = response.packet_id();
        if (id < 0 || uint64_t(id) >= uint64_t(requests_) * kPacketsPerRequest) {
            return;  // never asked for: not counted
        }
        ++received_;
        // Compared with the reply just before, not with the highest id so far: for 1, 3, 2, 4 only
        // the 2 counts.
        if (id <= lastId_) {
            ++outOfOrder_;
        }
        lastId_ = id;
        // sendRequest stamps the head from this same clock, so a reply carrying that stamp back
        // needs no clock agreement with the server. A stamp later than now is left out of the
        // timings, though the reply still counts as received.
        const int64_t rtt = now - int64_t(packet->head().send_timestamp());
        if (rtt >= 0) {
            const double ms = double(rtt) / 1e6;
            if (minRttMs_ < 0 || ms < minRttMs_) {
                minRttMs_ = ms;
            }
            if (havePrevious_) {
                // Moves a sixteenth of the way towards the latest change: from 0, round trips of
                // 20 and then 28 ms give 0 + (8 - 0) / 16 = 0.5.
                jitterMs_ += (std::fabs(previousRttMs_ - ms) - jitterMs_) / 16.0;
            }
            previousRttMs_ = ms;
            havePrevious_ = true;
        }
        // While the send timer lives more requests may follow, so being level with the count does
        // not yet mean the end.
        if (!sendTimer_ && received_ >= uint64_t(requests_) * kPacketsPerRequest) {
            finish();  // everything asked for is back
        }
    }

    void onUdpSocketClosed() override {
        if (running_) {
            finish();
        }
    }

private:
    int startInline(const char* ip, uint16_t port, uint32_t budgetMs) {
        if (running_) {
            return -1;
        }
        socket_ = engine_->createUdpSocket(this);
        if (!socket_ || socket_->init("0.0.0.0", 0) != 0) {
            if (socket_) {
                engine_->releaseUdpSocket(socket_);
                socket_ = nullptr;
            }
            WF_ERROR("wirefly::PingTestClient::start", "no UDP socket for the ping test");
            return -2;
        }
        ip_ = ip;
        port_ = port;
        budgetMs_ = budgetMs;
        testId_ = newTestId();
        requests_ = 0;
        received_ = 0;
        outOfOrder_ = 0;
        lastId_ = -1;
        minRttMs_ = -1;
        jitterMs_ = 0;
        // previousRttMs_ keeps its old value; this flag stops the new test from using it.
        havePrevious_ = false;
        startedNs_ = static_cast<NetEngine*>(engine_)->nowNs();
        running_ = true;
        budgetTimer_ = ITimerBase::Create(
            engine_, [this] { finish(); }, budgetMs, true);
        sendTimer_ = ITimerBase::Create(
            engine_, [this] { onSendTimer(); }, kSendIntervalMs, false);
        sendRequest();
        return 0;
    }

    void sendRequest() {
        msg::StartPingTestReq request;
        msg::PingCase* testCase = request.mutable_test_case();
        testCase->set_test_id(testId_);
        testCase->set_case_param(kCaseParam);
        // Ids run on across requests: the first asks for 0 to 9, the second for 10 to 19.
        testCase->set_first_packet_id(uint64_t(requests_) * kPacketsPerRequest);
        testCase->set_packet_count(kPacketsPerRequest);
        request.mutable_device_info();
        const PacketPtr packet = PacketUtils::createPacket(kPingCommand, request);
        if (!packet) {
            return;
        }
        // Stamped once the body is encoded, so that work stays out of the round trip.
        packet->mutable_head()->set_send_timestamp(uint64_t(static_cast<NetEngine*>(engine_)->nowNs()));
        const std::string bytes = packet->serialize();
        if (!bytes.empty() && socket_) {
            socket_->sendTo(ip_.c_str(), port_, bytes.data(), int(bytes.size()));
        }
        // Counted even when nothing could be sent, so a failed send shows up as loss.
        ++requests_;
    }

    void onSendTimer() {
        const int64_t elapsedMs = (static_cast<NetEngine*>(engine_)->nowNs() - startedNs_) / 1000000;
        const bool burst = requests_ < kRequests;
        const bool silent = received_ == 0 && requests_ < kMaxRequests;
        // Ten requests go out in any case, and up to 40 while no reply has come. Neither goes on
        // into the last interval: with a 50 ms budget, a tick at 39 ms sends and one at 40 ms does
        // not.
        if ((burst || silent) && elapsedMs + kSendIntervalMs < int64_t(budgetMs_)) {
            sendRequest();
            return;
        }
        sendTimer_.reset();
        // The replies may all have arrived before sending stopped; no later packet would then
        // trigger the finish, and the report would wait for the budget.
        if (received_ >= uint64_t(requests_) * kPacketsPerRequest) {
            finish();
        }
    }

    void finish() {
        if (!running_) {
            return;
        }
        PingTestReport report;
        report.ip = ip_;
        const double expected = double(requests_) * kPacketsPerRequest;
        report.rtt = minRttMs_ < 0 ? -1.0f : float(minRttMs_);
        report.jitter = float(jitterMs_);
        // A repeated reply is counted again, so the ratio can pass 1 and the loss is held at 0
        // below. With 100 expected and 97 received it is 0.03. If no request could be built, loss
        // is 1.
        double loss = expected > 0 ? 1.0 - double(received_) / expected : 1.0;
        report.loss_rate = float(loss < 0 ? 0 : loss);
        report.out_of_order_rate = expected > 0 ? float(double(outOfOrder_) / expected) : 0.0f;
        // Runs after the report is filled and before the callback, so the callback finds the
        // client idle and can start another test.
        stopInline();
        IPingTestClientCallback* callback = callback_;
        // The callback may release this client; nothing here is touched after it.
        if (callback) {
            callback->onPingTestResult(report);
        }
    }

    IPingTestClientCallback* callback_;
    INetEngine* engine_;
    IUdpSocket* socket_ = nullptr;
    std::unique_ptr<ITimerBase> sendTimer_;
    std::unique_ptr<ITimerBase> budgetTimer_;
    bool running_ = false;
    std::string ip_;
    uint16_t port_ = 0;
    uint32_t budgetMs_ = 0;
    std::string testId_;
    int64_t startedNs_ = 0;
    uint32_t requests_ = 0;
    uint64_t received_ = 0;
    uint64_t outOfOrder_ = 0;
    int64_t lastId_ = -1;
    double minRttMs_ = -1;
    double jitterMs_ = 0;
    double previousRttMs_ = 0;
    bool havePrevious_ = false;
};

}  // namespace

IPingTestClient* IPingTestClient::createPingTestClient(IPingTestClientCallback* callback) {
    INetEngine* engine = INetEngine::createNetEngine(nullptr);
    if (!engine) {
        return nullptr;
    }
    return new PingTestClient(callback, engine);
}

void IPingTestClient::releasePingTestClient(IPingTestClient* client) {
    if (!client) {
        return;
    }
    auto* impl = static_cast<PingTestClient*>(client);
    if (impl->engine()->isEngineThread()) {
        // Inside the client's own callback: stop now, free from another thread once the
        // engine thread has left the callback.
        impl->stopInline();
        std::thread([impl] { delete impl; }).detach();
        return;
    }
    delete impl;
}

}  // namespace wirefly
