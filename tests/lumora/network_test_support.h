#pragma once

// The network test on the manual clock with the real net engine: a recording result handler, a
// raw HTTP peer for the download and a raw UDP peer playing a ping server, all on 127.0.0.1.

#include <gtest/gtest.h>
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/time.h"
#include "lumora_test_support.h"
#include "service/network_test.h"

namespace lumora::test {

// Polls until the condition holds; false after a bound that only turns a hang into a failure.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds bound = std::chrono::seconds(10));

class RecordingNetworkTestHandler : public corvell::INetworkTestEventHandler {
public:
    struct Result {
        unsigned bandwidth = 0;
        std::vector<corvell::PingTestResult> records;
        bool nullRecords = false;
    };
    void onNetworkTestResult(unsigned bandwidth, const corvell::PingTestResult* records,
                             unsigned count) override;
    std::vector<Result> results() const;
    size_t count() const { return results().size(); }

private:
    mutable std::mutex mutex_;
    std::vector<Result> results_;
};

// A TCP peer on 127.0.0.1 for one download.
class HttpPeer {
public:
    enum class Mode {
        Answer,         // reads the request, writes the response, closes
        AnswerAndHold,  // writes the response and keeps the connection open
        Stall,          // reads the request and never answers
        NeverAccept,    // its accept queue is full: a connect never completes
    };
    explicit HttpPeer(Mode mode, std::string response = {});
    ~HttpPeer();

    uint16_t port() const { return port_; }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    bool waitForRequest() const;
    std::string request() const;

private:
    void serve();

    Mode mode_;
    std::string response_;
    int listenFd_ = -1;
    int fillerFd_ = -1;
    int wakeFd_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool requested_ = false;
    std::string request_;
};

// A UDP socket on 127.0.0.1 that reads ping requests and writes responses.
class UdpPeer {
public:
    struct Request {
        std::string testId;
        uint64_t firstPacketId = 0;
        uint64_t packetCount = 0;
        uint32_t caseParam = 0;
        uint64_t sendTimestamp = 0;
        sockaddr_in from{};
    };
    UdpPeer();
    ~UdpPeer();

    uint16_t port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    // The next request, waiting for it (bounded); false when none came.
    bool receive(Request& request);
    // Requests already waiting, without blocking.
    std::vector<Request> drain();
    // One response to the request's sender: the packet id, the request's test id unless another
    // is given, and the request's send time.
    void respond(const Request& to, int64_t packetId, const std::string& testId = {});

private:
    bool read(Request& request, bool wait);

    int fd_ = -1;
    uint16_t port_ = 0;
};

common::PingSvrInfo pingServer(uint32_t id, const std::string& address, const std::string& region);

class NetworkTestFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A fresh test and handler with this bandwidth host; the previous test goes on the engine
    // thread.
    void make(const std::string& bandwidthHost);
    int start(const std::vector<common::PingSvrInfo>& servers, int timeoutMs = 6000);
    void stop();
    // Runs fn on the engine thread with the test.
    void onEngine(const std::function<void(corvell::NetworkTest&)>& fn);
    // Moves the clock and lets the engine run what fell due.
    void advance(std::chrono::nanoseconds by);
    void sync();
    uint64_t datagrams();
    uint32_t requestsSent();
    bool waitForDatagrams(uint64_t count);

    std::shared_ptr<common::ManualClock> clock_ = std::make_shared<common::ManualClock>();
    std::unique_ptr<LogCapture> log_;
    wirefly::INetEngine* engine_ = nullptr;
    std::unique_ptr<RecordingNetworkTestHandler> results_;
    std::unique_ptr<corvell::NetworkTest> test_;
};

}  // namespace lumora::test
