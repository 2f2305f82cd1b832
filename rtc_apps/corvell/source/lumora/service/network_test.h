#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/corvell.h"
#include "wirefly/http_client.h"
#include "wirefly/net_engine.h"
#include "wirefly/proto/session.pb.h"
#include "wirefly/udp_socket.h"

namespace corvell {

class INetworkTestEventHandler {
public:
    virtual ~INetworkTestEventHandler() = default;
    // The records are valid during the call only.
    virtual void onNetworkTestResult(unsigned bandwidth, const PingTestResult* records, unsigned count) = 0;
};

struct BandwidthDownloadControl;

// The network test before a play: the download bandwidth from the bandwidth host over plain HTTP,
// then round-trip time, jitter, loss and reordering against each UDP ping server in turn.
//
// Threads: startTest, stopTest, the timers and the UDP callbacks run on the engine thread; the
// download runs on a thread of its own and hands its result to the engine thread. Destroy the
// test on the engine thread or after the engine is released; no download thread outlives it.
class NetworkTest : public wirefly::IUdpSocketCallback, public wirefly::IHttpClientCallback {
public:
    static constexpr int kDefaultTimeoutMs = 6000;
    static constexpr int kMaxTimeoutMs = 120000;
    static constexpr uint16_t kFirstUdpPort = 30000;
    static constexpr uint16_t kLastUdpPort = 30999;
    static constexpr uint32_t kSlots = 400;
    static constexpr uint32_t kPacketsPerRequest = 10;
    static constexpr uint32_t kMaxPasses = 3;
    static constexpr uint16_t kPingCommand = 1100;

    // What the download takes from the system; tests replace any of them.
    struct DownloadHooks {
        // Monotonic microseconds; the time source's by default.
        std::function<int64_t()> clockUs;
        // A new IPv4 TCP socket, or -1 with errno set.
        std::function<int()> createSocket;
        // The first IPv4 address of a host name, as text; may block. A host that is already an
        // IPv4 address is not looked up.
        std::function<bool(const std::string& host, std::string& ip)> resolve;
    };

    // `bandwidthHost`: "host" or "host:port", port 80 when absent.
    NetworkTest(wirefly::INetEngine* engine, INetworkTestEventHandler* handler,
                std::string bandwidthHost = {});
    ~NetworkTest() override;

    // 1 started; -5 already testing, no UDP port or no engine; -1013 empty list; -1 no UDP socket
    // or no timer; 0 no TCP socket. Only 1 is followed by a result.
    int startTest(const std::vector<common::PingSvrInfo>& servers, int timeoutMs);
    // Ends a test without a result; waits for the download thread, which it wakes.
    void stopTest();

    // Header length (through the empty line) and Content-Length of an HTTP response head; false
    // while the head is incomplete, for a first line without CR, and for a Content-Length that is
    // missing or not plain decimal.
    static bool parseHttpHeader(const char* bytes, size_t length, int64_t& headerLength,
                                int64_t& contentLength);
    // "host" or "host:port"; false for an empty host or a port that is not plain decimal 1..65535.
    static bool parseBandwidthHost(const std::string& text, std::string& host, uint16_t& port);

    void setUdpPortRange(uint16_t first, uint16_t last);
    void setDownloadHooks(DownloadHooks hooks);

    // Read-backs for tests, engine thread.
    bool testingForTest() const { return testing_; }
    int bandwidthTimeoutMsForTest() const { return timeoutMs_; }
    const std::vector<common::PingSvrInfo>& serversForTest() const { return servers_; }
    uint64_t datagramsForTest() const { return datagrams_; }
    uint32_t requestsSentForTest() const { return requestsSent_; }
    uint16_t udpPortForTest() const { return udpSocket_ ? udpSocket_->localPort() : 0; }

    // wirefly::IUdpSocketCallback.
    void onUdpSocketReceivedData(const char* fromIp, uint16_t fromPort, const char* data,
                                 int length) override;
    void onUdpSocketClosed() override;

private:
    struct Slot {
        uint64_t sendTime = 0;
        uint64_t receiveTime = 0;  // 0: not received
    };

    int testBandwidth();
    void onHttpDownloadResult(uint64_t generation, bool ok, uint32_t bandwidth);
    void onTestBandwidthTimeout();
    // Runs passes from the server under test on; a server whose pass cannot start counts as
    // unanswered. Reports when no server is left.
    void runPasses();
    int testPing(const common::PingSvrInfo& server);
    int sendPingReq();
    void onSendTimer();
    void doStatistics();
    void appendUnanswered(const common::PingSvrInfo& server);
    void finishTest(unsigned bandwidth, const PingTestResult* records, unsigned count);
    void releaseUdpSocket();
    void cancelTimers();
    // Wakes the download thread, waits for it and closes its socket.
    void stopDownload();

    wirefly::INetEngine* engine_;
    INetworkTestEventHandler* handler_;
    std::string bandwidthHost_;
    DownloadHooks hooks_;
    uint16_t firstUdpPort_ = kFirstUdpPort;
    uint16_t lastUdpPort_ = kLastUdpPort;

    bool testing_ = false;
    wirefly::IUdpSocket* udpSocket_ = nullptr;
    int tcpSocket_ = -1;
    std::shared_ptr<std::thread> downloadThread_;
    std::shared_ptr<BandwidthDownloadControl> downloadControl_;
    // Tells a download's late result from the current test's.
    uint64_t generation_ = 0;
    // Posted tasks hold it weakly, so none reaches a destroyed test.
    std::shared_ptr<int> life_ = std::make_shared<int>(0);

    int timeoutMs_ = kDefaultTimeoutMs;
    std::unique_ptr<wirefly::ITimerBase> bandwidthTimer_;
    std::unique_ptr<wirefly::ITimerBase> sendTimer_;
    std::unique_ptr<wirefly::ITimerBase> statsTimer_;

    std::vector<common::PingSvrInfo> servers_;
    std::vector<PingTestResult> records_;
    size_t serverIndex_ = 0;
    uint32_t passes_ = 0;

    bool passRunning_ = false;
    std::string serverIp_;
    uint16_t serverPort_ = 0;
    std::string testId_;
    uint32_t requestsSent_ = 0;
    uint32_t nextFirstPacketId_ = 0;
    int64_t lastPacketId_ = -1;
    uint32_t outOfOrder_ = 0;
    uint32_t received_ = 0;
    std::array<Slot, kSlots> slots_{};

    uint32_t bandwidth_ = 0;
    uint64_t datagrams_ = 0;
};

}  // namespace corvell
