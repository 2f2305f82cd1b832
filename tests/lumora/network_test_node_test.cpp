// The network test against the in-process node's bandwidth host and ping server, on the manual
// clock: the node answers each request 2 ms later, so every round trip is exactly 2 ms.
#include <gtest/gtest.h>

#include <cstdio>

#include "network_test_support.h"
#include "node_sim.h"

namespace lumora::test {
namespace {

using namespace std::chrono_literals;

class NetworkTestNodeTest : public NetworkTestFixture {
protected:
    void SetUp() override {
        NetworkTestFixture::SetUp();
        nodesim::Options options;
        options.codec = nodesim::CodecOption::H264;  // no video here; libx265 leaks when opened
        options.pingDelayMs = 2;
        options.bandwidthBytes = 64 * 1024;
        std::string error;
        int exitCode = 0;
        node_ = nodesim::NodeSim::start(options, error, exitCode);
        ASSERT_TRUE(node_) << error;
    }
    void TearDown() override {
        NetworkTestFixture::TearDown();
        node_.reset();
    }

    size_t nodeRecords(const std::string& kind) const {
        size_t count = 0;
        for (const nodesim::Record& record : node_->records()) {
            count += record.kind == kind;
        }
        return count;
    }

    // One pass, a millisecond at a time: after each step the test waits until our engine sent what
    // fell due, the node filed it, and the node's answers that fell due came back.
    void runPass(size_t passesBefore) {
        const uint64_t datagramsBefore = datagrams();
        ASSERT_TRUE(waitUntil([&] { return requestsSent() == 1; }));
        ASSERT_TRUE(waitUntil([&] { return nodeRecords("udp_ping") == passesBefore * 10 + 1; }));
        for (int ms = 1; ms <= 100; ++ms) {
            SCOPED_TRACE(ms);
            advance(1ms);
            const uint32_t requests = std::min(10, ms / 10 + 1);
            const uint32_t answered = ms < 2 ? 0 : std::min(10, (ms - 2) / 10 + 1);
            ASSERT_TRUE(waitUntil([&] { return requestsSent() == requests; }));
            // Filed at this step's clock, so the node answers 2 ms after it.
            ASSERT_TRUE(waitUntil([&] { return nodeRecords("udp_ping") == passesBefore * 10 + requests; }));
            ASSERT_TRUE(waitForDatagrams(datagramsBefore + 10 * answered));
        }
        advance(400ms);
    }

    std::unique_ptr<nodesim::NodeSim> node_;
};

TEST_F(NetworkTestNodeTest, OneResultWithTheMeasuredBandwidthAndARecordPerServer) {
    make("127.0.0.1:" + std::to_string(node_->httpPort()));
    // The download's own clock moves 250 us at every reading, so that its interval is not 0.
    auto now = std::make_shared<std::atomic<int64_t>>(0);
    corvell::NetworkTest::DownloadHooks hooks;
    hooks.clockUs = [now] { return now->fetch_add(250) + 250; };
    onEngine([&](corvell::NetworkTest& test) { test.setDownloadHooks(hooks); });
    const std::string udp = "127.0.0.1:" + std::to_string(node_->udpPort());
    ASSERT_EQ(start({pingServer(1, udp, "east"), pingServer(2, udp, "west")}, 10000), 1);
    runPass(0);
    runPass(1);

    ASSERT_TRUE(waitUntil([&] { return results_->count() == 1; }));
    const auto result = results_->results()[0];
    long long total = -1;
    long long interval = -1;
    for (const std::string& line : log_->messagesOf("corvell::NetworkTest::httpDownloadThread")) {
        long long h = 0, c = 0, t = 0, connect = 0;
        unsigned logged = 0;
        if (std::sscanf(line.c_str(),
                        "header_actual_length bytes:%lld content_length bytes:%lld Get total bytes:%lld", &h,
                        &c, &t) == 3) {
            EXPECT_EQ(c, 64 * 1024);
            EXPECT_EQ(t, h + c) << "the header bytes count too";
            total = t;
        }
        if (std::sscanf(line.c_str(), "connect_interval:%lld Bandwidth:%u  download_interval:%lld", &connect,
                        &logged, &interval) == 3) {
            EXPECT_EQ(logged, result.bandwidth);
        }
    }
    ASSERT_GT(total, 64 * 1024);
    ASSERT_GT(interval, 0);
    EXPECT_EQ(result.bandwidth, unsigned(double(total) / double(interval) * 8e6));

    ASSERT_EQ(result.records.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const corvell::PingTestResult& r = result.records[i];
        EXPECT_EQ(r.ping_server_id, uint32_t(i + 1));
        EXPECT_STREQ(r.region_id, i == 0 ? "east" : "west");
        EXPECT_GT(r.rtt, 0.0f);
        EXPECT_FLOAT_EQ(r.rtt, 2.0f);
        EXPECT_FLOAT_EQ(r.jitter, 0.0f);
        EXPECT_FLOAT_EQ(r.loss_rate, 0.0f);
        EXPECT_FLOAT_EQ(r.out_of_order, 0.0f);
    }
    EXPECT_EQ(nodeRecords("bandwidth"), 1u);
    EXPECT_EQ(nodeRecords("udp_ping"), 20u);
    EXPECT_EQ(common::SlsLogger::tagsForTest().at("region_id"), "");
    advance(10s);
    EXPECT_EQ(results_->count(), 1u);
}

}  // namespace
}  // namespace lumora::test
