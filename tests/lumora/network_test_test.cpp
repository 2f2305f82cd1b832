// The network test: the HTTP head, the bandwidth phase and its failures and stops, and the UDP
// ping passes, against peers of the test on the manual clock.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <future>

#include "network_test_support.h"

namespace lumora::test {
namespace {

using namespace std::chrono_literals;
using corvell::NetworkTest;

// The head is 38 bytes (17 + 19 + 2) and the body is the 4 bytes it announces, so a download of it
// is complete after 42 bytes.
const std::string kOkResponse = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nbody";

// The header length counts everything up to and including the blank line, but no body byte: 17 +
// 20 + 2 = 39 in the first row. The value must be plain digits that fit in an int64_t, with blanks
// around them allowed, and the field name is matched with its case.
TEST(HttpHeaderTest, TheHeadAndItsContentLength) {
    struct Case {
        const char* name;
        std::string text;
        bool parsed;
        int64_t headerLength;
        int64_t contentLength;
    } cases[] = {
        {"complete", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n", true, 39, 10},
        {"body bytes after the head", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc", true, 38, 3},
        {"zero", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", true, 38, 0},
        {"other fields, broken lines skipped",
         "HTTP/1.1 200 OK\r\nServer: x\r\nno-separator\r\nbare line\nContent-Length: 12\r\n\r\n", true, 74,
         12},
        {"blanks around the value", "HTTP/1.1 200 OK\r\nContent-Length:  12 \r\n\r\n", true, 41, 12},
        {"largest value", "HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775807\r\n\r\n", true, 56,
         INT64_MAX},
        {"duplicate: the later one", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 7\r\n\r\n",
         true, 57, 7},
        {"no CRLFCRLF", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n", false, 0, 0},
        {"first line without CR", "HTTP/1.1 200 OK\nContent-Length: 10\r\n\r\n", false, 0, 0},
        {"missing", "HTTP/1.1 200 OK\r\nServer: x\r\n\r\n", false, 0, 0},
        {"empty", "HTTP/1.1 200 OK\r\nContent-Length: \r\n\r\n", false, 0, 0},
        {"lower case", "HTTP/1.1 200 OK\r\ncontent-length: 5\r\n\r\n", false, 0, 0},
        {"negative", "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n", false, 0, 0},
        {"plus sign", "HTTP/1.1 200 OK\r\nContent-Length: +5\r\n\r\n", false, 0, 0},
        {"overflowing", "HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775808\r\n\r\n", false, 0, 0},
        {"trailing junk", "HTTP/1.1 200 OK\r\nContent-Length: 12abc\r\n\r\n", false, 0, 0},
        {"two numbers", "HTTP/1.1 200 OK\r\nContent-Length: 12 34\r\n\r\n", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting at -1 makes a parser that returns true without setting its outputs fail, even
        // in the row whose content length is 0.
        int64_t headerLength = -1;
        int64_t contentLength = -1;
        EXPECT_EQ(NetworkTest::parseHttpHeader(c.text.data(), c.text.size(), headerLength, contentLength),
                  c.parsed);
        // The outputs are compared only for accepted heads; the zeros in the refused rows are
        // fillers.
        if (c.parsed) {
            EXPECT_EQ(headerLength, c.headerLength);
            EXPECT_EQ(contentLength, c.contentLength);
        }
    }
    // The capture is created after the table, so the counts below cover only these three calls and
    // not the rows refused above.
    LogCapture log;
    int64_t h = 0, l = 0;
    EXPECT_FALSE(NetworkTest::parseHttpHeader(nullptr, 10, h, l));
    EXPECT_FALSE(NetworkTest::parseHttpHeader("x", 0, h, l));
    EXPECT_EQ(log.count("Invalid buffer"), 2u);
    // This text does end in CRLFCRLF, so the refusal comes from the first line, which ends in a
    // bare LF.
    const std::string noCr = "HTTP/1.1 200 OK\n\r\n\r\n";
    EXPECT_FALSE(NetworkTest::parseHttpHeader(noCr.data(), noCr.size(), h, l));
    EXPECT_EQ(log.count("Parse HTTP header error!"), 1u);
}

// Without a colon the port is 80. With one, the host must not be empty and the port must be a
// whole number from 1 to 65535, so 0, 65536, an empty port and "80x" are all refused.
TEST(HttpHeaderTest, TheBandwidthHostSetting) {
    struct Case {
        const char* text;
        bool valid;
        const char* host;
        uint16_t port;
    } cases[] = {
        {"bw.example", true, "bw.example", 80},
        {"127.0.0.1:8080", true, "127.0.0.1", 8080},
        {"", false, "", 0},
        {":8080", false, "", 0},
        {"host:0", false, "", 0},
        {"host:", false, "", 0},
        {"host:80x", false, "", 0},
        {"host:65536", false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string host;
        uint16_t port = 0;
        EXPECT_EQ(NetworkTest::parseBandwidthHost(c.text, host, port), c.valid);
        if (c.valid) {
            EXPECT_EQ(host, c.host);
            EXPECT_EQ(port, c.port);
        }
    }
}

class NetworkTestTest : public NetworkTestFixture {
protected:
    // Starts against a peer that answers at once, so that the ping phase begins, and returns the
    // pass's first request.
    void startPinging(UdpPeer& peer, std::vector<common::PingSvrInfo> servers, UdpPeer::Request& first) {
        // The peer is a member because it has to outlive this helper: destroying it here would
        // wake its thread and could cut off the download before the ping phase.
        http_ = std::make_unique<HttpPeer>(HttpPeer::Mode::Answer, kOkResponse);
        make(http_->host());
        ASSERT_EQ(start(servers), 1);
        // Blocks in real time until the request arrives. The manual clock has not moved since the
        // start, so tests measure their round trips from this point.
        ASSERT_TRUE(peer.receive(first));
    }

    // The rest of the pass: the clock to its 500 ms, counted from the request's send time.
    void endPass(const UdpPeer::Request& first) {
        // The send timestamp is in nanoseconds on the manual clock, so it can be set against
        // nowNs(). If a test has already advanced 3 ms since the request, this advances the
        // remaining 497 ms.
        const int64_t end = int64_t(first.sendTimestamp) + 500'000'000;
        advance(std::chrono::nanoseconds(end - clock_->nowNs()));
    }

    std::unique_ptr<HttpPeer> http_;
};

TEST_F(NetworkTestTest, TheBandwidthTimeoutIsKeptWithinItsRangeAndEndsTheTestWithNothing) {
    // Values from 1 to 120000 are kept, and both ends are tried. Anything outside falls back to
    // 6000 rather than to the nearest bound, so 120001 gives 6000.
    struct Case {
        int given;
        int used;
    } cases[] = {{0, 6000}, {120001, 6000}, {-5, 6000}, {1, 1}, {120000, 120000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        HttpPeer stalled(HttpPeer::Mode::Stall);
        make(stalled.host());
        // The tag gets a value beforehand, so finding it empty later shows that ending the test
        // cleared it.
        common::SlsLogger::addSlsLogTag("region_id", "before");
        ASSERT_EQ(start({pingServer(1, "127.0.0.1:9", "r1")}, c.given), 1);
        onEngine([&](NetworkTest& test) { EXPECT_EQ(test.bandwidthTimeoutMsForTest(), c.used); });
        // The clock moves only once the peer has the request. The timeout then hits a download
        // that is waiting for its response, which is the failure the action text names.
        ASSERT_TRUE(stalled.waitForRequest());
        // Stops 1 ms short of the limit to show that nothing is reported early; the next
        // millisecond triggers the result. For a limit of 1 this advances by 0.
        advance(std::chrono::milliseconds(c.used - 1));
        EXPECT_EQ(results_->count(), 0u);
        advance(1ms);
        const auto results = results_->results();
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].bandwidth, 0u);
        EXPECT_TRUE(results[0].records.empty());
        EXPECT_TRUE(results[0].nullRecords);
        EXPECT_EQ(common::SlsLogger::tagsForTest().at("region_id"), "");
        EXPECT_EQ(actionCount(corvell::kActionFailure, "The bandwidth test failed before http response."),
                  1u);
        // The old capture goes before the logger is reset, and a new one is attached afterwards,
        // so each case counts its messages and actions from zero.
        log_.reset();
        common::SlsLogger::resetForTest();
        log_ = std::make_unique<LogCapture>();
        // The stalled download is woken and joined when the next test replaces this one.
    }
}

// An empty server list is refused with -1013 and a start during a running test with -5. The second
// refusal must come before anything is stored, or the running test would carry on with the other
// server list and timeout.
TEST_F(NetworkTestTest, RefusalsLeaveARunningTestAsItWas) {
    HttpPeer stalled(HttpPeer::Mode::Stall);
    make(stalled.host());
    EXPECT_EQ(start({}), -1013);
    ASSERT_EQ(start({pingServer(1, "127.0.0.1:9", "r1")}, 2000), 1);
    EXPECT_EQ(start({pingServer(2, "127.0.0.1:10", "r2")}, 9000), -5);
    EXPECT_EQ(log_->count("It's testing!"), 1u);
    onEngine([](NetworkTest& test) {
        ASSERT_EQ(test.serversForTest().size(), 1u);
        EXPECT_EQ(test.serversForTest()[0].ping_server_id(), 1u);
        EXPECT_EQ(test.bandwidthTimeoutMsForTest(), 2000);
    });
    // 2000 ms is the running test's limit. Had the refused start replaced it with 9000, no result
    // would be here yet.
    advance(2000ms);
    EXPECT_EQ(results_->count(), 1u) << "the first test's own timeout still ends it";
}

TEST_F(NetworkTestTest, NoFreePortInTheRangeRefusesTheStart) {
    // A port of our own, bound on every address as the test binds its ports.
    const int taken = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    socklen_t length = sizeof address;
    // The address is zeroed, so this binds every interface and lets the kernel choose the port,
    // which is read back on the next line.
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const uint16_t port = ntohs(address.sin_port);
    make("127.0.0.1:9");
    // The range is narrowed to the one port already taken, so there is no other port to move on
    // to. The refusal is -5, the same code as for a test already running.
    onEngine([&](NetworkTest& test) { test.setUdpPortRange(port, port); });
    EXPECT_EQ(start({pingServer(1, "127.0.0.1:9", "r1")}), -5);
    EXPECT_EQ(log_->count("udp port[" + std::to_string(port) + "] init failed!"), 1u);
    EXPECT_EQ(log_->count("UdpSocket init fail"), 1u);
    onEngine([](NetworkTest& test) { EXPECT_FALSE(test.testingForTest()); });
    ::close(taken);
    EXPECT_EQ(results_->count(), 0u);
}

TEST_F(NetworkTestTest, NoTcpSocketEndsTheTestAtOnceWithoutAResult) {
    make("127.0.0.1:9");
    NetworkTest::DownloadHooks hooks;
    // The hook replaces the creation of the TCP socket. It sets errno as a real failure would, and
    // EMFILE is the 24 expected in the log line on Linux.
    hooks.createSocket = [] {
        errno = EMFILE;
        return -1;
    };
    onEngine([&](NetworkTest& test) { test.setDownloadHooks(hooks); });
    // The result is 0, unlike the 1 of a started test and the negative refusals. By this point the
    // UDP port had been taken, so the checks below make sure it was given back.
    EXPECT_EQ(start({pingServer(1, "127.0.0.1:9", "r1")}), 0);
    EXPECT_EQ(log_->count("Create socket failed! error:24"), 1u);
    onEngine([](NetworkTest& test) {
        EXPECT_FALSE(test.testingForTest());
        EXPECT_EQ(test.udpPortForTest(), 0) << "the UDP socket is released";
    });
    // Ten seconds is past the default limit of 6000 ms, so a timeout left running would report a
    // result here.
    advance(10s);
    EXPECT_EQ(results_->count(), 0u);
}

TEST_F(NetworkTestTest, TheRequestAndTheBandwidthOfTheDownload) {
    UdpPeer peer;
    HttpPeer http(HttpPeer::Mode::Answer, kOkResponse);
    make(http.host());
    ASSERT_EQ(start({pingServer(1, peer.address(), "r1")}), 1);
    ASSERT_TRUE(http.waitForRequest());
    // The request is compared byte for byte, so the order of the fields counts, and Host must
    // carry the port as well as the address.
    const std::string expected =
        "GET /test_bandwidth HTTP/1.1\r\n"
        "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,"
        "image/webp,image/apng,*/*;q=0.8,application/signed-exchange;v=b3;q=0.9\r\n"
        "Accept-Encoding: gzip, deflate\r\n"
        "Accept-Language: zh-CN,zh;q=0.9\r\n"
        "Connection: close\r\n"
        "Host: " +
        http.host() +
        "\r\n"
        "Upgrade-Insecure-Requests: 1\r\n"
        "User-Agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 "
        "(KHTML, like Gecko) Chrome/102.0.5005.62 Safari/537.36\r\n\r\n";
    EXPECT_EQ(http.request(), expected);
    // The ping phase starts only once the download is measured.
    UdpPeer::Request first;
    ASSERT_TRUE(peer.receive(first));
    EXPECT_EQ(first.caseParam, 1500u);
    EXPECT_EQ(first.packetCount, 10u);
    EXPECT_EQ(first.firstPacketId, 0u);
    EXPECT_EQ(first.testId.size(), 16u);
    EXPECT_EQ(
        first.testId.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890"),
        std::string::npos);
    EXPECT_EQ(log_->count("Bandwidth detect: download http IP is 127.0.0.1"), 1u);
    // The clock stood still during the download.
    EXPECT_EQ(log_->count("download_interval = 0 . So set bandwidth 100Mbps"), 1u);
    EXPECT_EQ(common::SlsLogger::tagsForTest().at("region_id"), "r1");
    // The UDP peer never answers, so the server uses up its three passes of 500 ms and the result
    // comes after 1500 ms of test time.
    for (int pass = 0; pass < 3; ++pass) {
        advance(500ms);  // a silent server: three passes
    }
    const auto results = results_->results();
    ASSERT_EQ(results.size(), 1u);
    // 104857600 is 100 * 1024 * 1024, the fixed value used when the measured interval is 0 and no
    // rate can be divided out.
    EXPECT_EQ(results[0].bandwidth, 104857600u);
}

TEST_F(NetworkTestTest, BandwidthFromTheDownloadsBytesAndTime) {
    struct Case {
        const char* name;
        std::string response;
        HttpPeer::Mode mode;
        int64_t stepUs;  // the download clock moves this much at every reading
        bool clamped;
        bool one;
    } cases[] = {
        {"Content-Length 0 ends with the head", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n",
         HttpPeer::Mode::AnswerAndHold, 1000, false, false},
        {"the whole body", "HTTP/1.1 200 OK\r\nContent-Length: 20000\r\n\r\n" + std::string(20000, 'z'),
         HttpPeer::Mode::AnswerAndHold, 250, false, false},
        {"no Content-Length: until the peer closes", "HTTP/1.1 200 OK\r\n\r\n" + std::string(5000, 'z'),
         HttpPeer::Mode::Answer, 250, false, false},
        {"a fast link is clamped to 32 bits",
         "HTTP/1.1 200 OK\r\nContent-Length: 20000\r\n\r\n" + std::string(20000, 'z'),
         HttpPeer::Mode::AnswerAndHold, 1, true, false},
        {"below 1 bit/s is 1", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", HttpPeer::Mode::AnswerAndHold,
         int64_t(1) << 40, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpPeer http(c.mode, c.response);
        make(http.host());
        // The counter is shared and atomic because the hook holds its own copy of the pointer and
        // is called from the download, outside the test's thread.
        auto now = std::make_shared<std::atomic<int64_t>>(0);
        NetworkTest::DownloadHooks hooks;
        const int64_t step = c.stepUs;
        // fetch_add returns the old value, so the step is added again and the readings run step, 2
        // * step, 3 * step. Two different readings are therefore at least one step apart, and the
        // interval cannot be 0.
        hooks.clockUs = [now, step] { return now->fetch_add(step) + step; };
        onEngine([&](NetworkTest& test) { test.setDownloadHooks(hooks); });
        log_->clear();
        // An address without a port makes the server unusable, so the ping phase needs no clock
        // movement and each case ends as soon as its download does.
        ASSERT_EQ(start({pingServer(1, "nocolon", "r1")}), 1);
        // The one server cannot be pinged, so the result follows the download at once.
        ASSERT_TRUE(waitUntil([&] { return results_->count() == 1; }));
        const unsigned bandwidth = results_->results()[0].bandwidth;
        const auto lines = log_->messagesOf("corvell::NetworkTest::httpDownloadThread");
        long long total = -1, interval = -1, connect = -1;
        unsigned logged = 0;
        // The figures are recovered from the log, because the handler receives only the final
        // bandwidth. The total comes from one of two lines: head plus body when a length was
        // given, or all the bytes read when the peer closed.
        for (const std::string& line : lines) {
            std::sscanf(line.c_str(), "connect_interval:%lld Bandwidth:%u  download_interval:%lld", &connect,
                        &logged, &interval);
            long long h = 0, l = 0, t = 0;
            if (std::sscanf(line.c_str(),
                            "header_actual_length bytes:%lld content_length bytes:%lld Get total "
                            "bytes:%lld",
                            &h, &l, &t) == 3) {
                total = t;
                EXPECT_EQ(t, h + l);
            }
            // "%*d" reads the length without storing or counting it, so a full match returns 1.
            if (std::sscanf(line.c_str(), "Recv error. len:%*d Get total bytes:%lld", &t) == 1) {
                total = t;
            }
        }
        EXPECT_EQ(total, (long long)c.response.size());
        ASSERT_GT(interval, 0);
        EXPECT_EQ(logged, bandwidth);
        if (c.clamped) {
            // The response is 42 + 20000 = 20042 bytes. Over 1 us that would be 160,336,000,000
            // bit/s, far more than an unsigned can hold, so the largest value is reported instead.
            EXPECT_EQ(bandwidth, UINT32_MAX);
        } else if (c.one) {
            // 38 bytes are 304 bits, and one step of 2^40 us is about 1.1 million seconds. The
            // rate would truncate to 0, which is what a failed download reports, so 1 is used.
            EXPECT_EQ(bandwidth, 1u);
            EXPECT_EQ(log_->count("bandwidth is less than 1 bps"), 1u);
        } else {
            // Bytes per microsecond, scaled to bits per second and then truncated. For example, 38
            // bytes in 1000 us give 304000.
            EXPECT_EQ(bandwidth, unsigned(double(total) / double(interval) * 1000000.0 * 8.0));
        }
    }
}

TEST_F(NetworkTestTest, AFailedDownloadEndsTheTestWithBandwidth0) {
    uint16_t closedPort = 0;
    {
        // A peer is created and destroyed just to learn a port number on which nothing listens any
        // more, so the connection is refused.
        HttpPeer gone(HttpPeer::Mode::Stall);
        closedPort = gone.port();
    }
    struct Case {
        const char* name;
        std::string host;
        bool failLookup;
        std::string log;
    } cases[] = {
        {"nothing listens", "127.0.0.1:" + std::to_string(closedPort), false, "Connect error"},
        {"no host set", "", false, "invalid bandwidth test host:[]"},
        {"port 0", "127.0.0.1:0", false, "invalid bandwidth test host:[127.0.0.1:0]"},
        {"unknown name", "nowhere.test", true, "gethostbyname error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make(c.host);
        if (c.failLookup) {
            NetworkTest::DownloadHooks hooks;
            // The hook makes the look-up fail without asking a real name server, so the case does
            // not depend on the machine's network.
            hooks.resolve = [](const std::string&, std::string&) { return false; };
            onEngine([&](NetworkTest& test) { test.setDownloadHooks(hooks); });
        }
        log_->clear();
        common::SlsLogger::addSlsLogTag("region_id", "before");
        // The start succeeds in all four rows, even with an unusable host. The failure arrives
        // later through the handler, as a bandwidth of 0 without records.
        ASSERT_EQ(start({pingServer(1, "127.0.0.1:9", "r1")}), 1);
        ASSERT_TRUE(waitUntil([&] { return results_->count() == 1; }));
        EXPECT_EQ(results_->results()[0].bandwidth, 0u);
        EXPECT_TRUE(results_->results()[0].records.empty());
        EXPECT_EQ(log_->count(c.log), 1u);
        EXPECT_EQ(log_->count("The bandwidth test failed before http response."), 1u);
        // The tag goes right after the result is reported, on the engine thread.
        onEngine([](NetworkTest&) {});
        EXPECT_EQ(common::SlsLogger::tagsForTest().at("region_id"), "");
        // Moves past the 6000 ms limit, so a timeout still armed after the failure would produce a
        // second result.
        advance(10s);
        EXPECT_EQ(results_->count(), 1u) << "the timeout adds nothing";
    }
}

TEST_F(NetworkTestTest, StopReturnsPromptlyFromAStalledDownloadAndNothingIsReported) {
    struct Case {
        const char* name;
        HttpPeer::Mode mode;
        bool slowLookup;
    } cases[] = {
        {"blocked in recv", HttpPeer::Mode::Stall, false},
        {"blocked in connect", HttpPeer::Mode::NeverAccept, false},
        {"blocked in the name look-up", HttpPeer::Mode::Stall, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpPeer http(c.mode);
        // Both objects are held through shared pointers. The hook copies what it needs, so a
        // look-up still running when the iteration ends does not touch dead locals.
        auto release = std::make_shared<std::promise<void>>();
        auto entered = std::make_shared<std::atomic<bool>>(false);
        make(c.slowLookup ? "slow.test:" + std::to_string(http.port()) : http.host());
        if (c.slowLookup) {
            NetworkTest::DownloadHooks hooks;
            // The hook is stored in a copyable function object, which a plain future would not
            // allow; a shared_future can be copied.
            std::shared_future<void> released = release->get_future().share();
            hooks.resolve = [released, entered](const std::string&, std::string& ip) {
                *entered = true;
                released.wait();
                ip = "127.0.0.1";
                return true;
            };
            onEngine([&](NetworkTest& test) { test.setDownloadHooks(hooks); });
        }
        log_->clear();
        ASSERT_EQ(start({pingServer(1, "127.0.0.1:9", "r1")}), 1);
        // Each mode needs its own sign that the download has reached the blocking call. An
        // unfinished connect sends the peer nothing, so the log line with the address serves
        // there.
        if (c.mode == HttpPeer::Mode::NeverAccept) {
            ASSERT_TRUE(waitUntil([&] { return log_->count("Bandwidth detect: download http IP is") == 1; }));
        } else if (c.slowLookup) {
            ASSERT_TRUE(waitUntil([&] { return entered->load(); }));
        } else {
            ASSERT_TRUE(http.waitForRequest());
        }
        // stop() runs on another thread, so that a stop that hangs is recorded as a failure by the
        // bounded wait instead of first blocking the test's own thread.
        auto stopped = std::async(std::launch::async, [this] { stop(); });
        EXPECT_EQ(stopped.wait_for(10s), std::future_status::ready);
        stopped.get();
        onEngine([](NetworkTest& test) { EXPECT_FALSE(test.testingForTest()); });
        advance(10s);
        EXPECT_EQ(results_->count(), 0u);
        // The look-up is let go only after the checks, which shows that stop() returned while it
        // was still blocked.
        release->set_value();
    }
}

TEST_F(NetworkTestTest, ALateResultOfAStoppedDownloadDoesNotReachTheNextTest) {
    // The peer answers its first connection only; the second test's download then stalls.
    HttpPeer quick(HttpPeer::Mode::Answer, kOkResponse);
    make(quick.host());
    // In one engine task, so that the first download's result waits in the queue behind it.
    onEngine([&](NetworkTest& test) {
        ASSERT_EQ(test.startTest({pingServer(1, "127.0.0.1:9", "r1")}, 3000), 1);
        // This waits on the engine thread itself. The log line shows that the first download is
        // measured, while its result cannot be handled before this task ends.
        ASSERT_TRUE(waitUntil([&] { return log_->count("connect_interval:") == 1; }));
        test.stopTest();
        ASSERT_EQ(test.startTest({pingServer(1, "127.0.0.1:9", "r1")}, 3000), 1);
    });
    // Now the queued result runs. The second test is already active, so a check of "testing" alone
    // would accept it; it must be recognised as belonging to the stopped one.
    sync();
    EXPECT_EQ(log_->count("network testing is stopped!"), 1u);
    onEngine([](NetworkTest& test) { EXPECT_TRUE(test.testingForTest()); });
    EXPECT_EQ(results_->count(), 0u);
    // The manual clock has not moved since the second start, so this reaches exactly its 3000 ms
    // limit.
    advance(3000ms);
    const auto results = results_->results();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].bandwidth, 0u) << "the second test ended by its own timeout";
}

TEST_F(NetworkTestTest, AnAnsweredPassGivesItsRoundTripLossAndTheServersFields) {
    UdpPeer peer;
    common::PingSvrInfo server = pingServer(7, peer.address(), "r7");
    // The name is longer than the record keeps: of 300 letters the first 255 must come back.
    server.set_display_name(std::string(300, 'd'));
    UdpPeer::Request first;
    startPinging(peer, {server}, first);
    // The clock moves before the answers are sent, so all ten packets have a round trip of exactly
    // 3 ms and the jitter between them is 0.
    advance(3ms);
    for (int64_t id = 0; id < 10; ++id) {
        peer.respond(first, id);
    }
    ASSERT_TRUE(waitForDatagrams(10));
    endPass(first);
    const auto results = results_->results();
    ASSERT_EQ(results.size(), 1u);
    ASSERT_EQ(results[0].records.size(), 1u);
    const corvell::PingTestResult& r = results[0].records[0];
    EXPECT_EQ(r.ping_server_id, 7u);
    EXPECT_EQ(std::string(r.display_name), std::string(255, 'd'));
    EXPECT_STREQ(r.region_id, "r7");
    EXPECT_STREQ(r.node_id, "node-7");
    EXPECT_EQ(r.province_id, int64_t(1) << 40 | 7);
    EXPECT_EQ(r.isp_type, 3u);
    EXPECT_FLOAT_EQ(r.rtt, 3.0f);
    EXPECT_FLOAT_EQ(r.jitter, 0.0f);
    // The loss is 0 although the nine later requests got no answer. Only groups with at least one
    // answer count, and here that is 10 packets of 10.
    EXPECT_FLOAT_EQ(r.loss_rate, 0.0f);
    EXPECT_FLOAT_EQ(r.out_of_order, 0.0f);
    EXPECT_EQ(results[0].bandwidth, 104857600u);
    EXPECT_EQ(requestsSent(), 10u) << "a burst of 10 once something came back";
    EXPECT_EQ(common::SlsLogger::tagsForTest().at("region_id"), "");
}

TEST_F(NetworkTestTest, JitterIsTheIntegerEstimatorOverSuccessiveRoundTrips) {
    UdpPeer peer;
    UdpPeer::Request first;
    startPinging(peer, {pingServer(1, peer.address(), "r1")}, first);
    // Round trips in order: 3 ms, 3 ms + 32 ns, 3 ms + 32 ns, then 3 ms in the second group.
    // J: 0, 32/16 = 2, 2 + (0 - 2)/16 = 2 (truncated toward zero), 2 + (32 - 2)/16 = 3.
    advance(3ms);
    peer.respond(first, 0);
    ASSERT_TRUE(waitForDatagrams(1));
    advance(32ns);
    peer.respond(first, 1);
    peer.respond(first, 2);
    ASSERT_TRUE(waitForDatagrams(3));
    // Together with the 3 ms and 32 ns already passed, this reaches exactly 10 ms after the first
    // request, when the second one is due.
    advance(7ms - 32ns);
    UdpPeer::Request second;
    ASSERT_TRUE(peer.receive(second));
    ASSERT_EQ(second.firstPacketId, 10u);
    advance(3ms);
    peer.respond(second, 10);
    ASSERT_TRUE(waitForDatagrams(4));
    endPass(first);
    const auto results = results_->results();
    ASSERT_EQ(results.size(), 1u);
    const corvell::PingTestResult& r = results[0].records.at(0);
    EXPECT_FLOAT_EQ(r.rtt, 3.0f);
    // The estimator ends at 3 ns, and the record holds milliseconds, hence the division by
    // 1000000.
    EXPECT_FLOAT_EQ(r.jitter, 3.0f / 1000000.0f);
    // Two groups of ten make 20 expected packets, of which 4 arrived: 1 - 4/20 = 0.8.
    EXPECT_FLOAT_EQ(r.loss_rate, 1.0f - 4.0f / 20.0f) << "two groups answered, four packets";
    EXPECT_FLOAT_EQ(r.out_of_order, 0.0f);
}

TEST_F(NetworkTestTest, ASilentServerGetsThreePassesAndThenMinus1) {
    UdpPeer peer;
    UdpPeer::Request first;
    startPinging(peer, {pingServer(4, peer.address(), "r4")}, first);
    // Holds the requests of the current pass. It starts with the one startPinging already took
    // from the socket, which drain() will not return again.
    std::vector<UdpPeer::Request> pending{first};
    std::string previousId;
    for (int pass = 0; pass < 3; ++pass) {
        SCOPED_TRACE(pass);
        EXPECT_EQ(common::SlsLogger::tagsForTest().at("region_id"), "r4");
        advance(500ms);
        // After the first two passes the next one has already begun, so the counter has restarted
        // and stands at 1. After the last pass it keeps that pass's 40.
        EXPECT_EQ(requestsSent(), pass < 2 ? 1u : 40u);
        for (const UdpPeer::Request& request : peer.drain()) {
            pending.push_back(request);
        }
        // 40 requests while nothing comes back, then the next pass's first one.
        ASSERT_EQ(pending.size(), pass < 2 ? 41u : 40u);
        // Each pass must use a new test id, since that is what tells a late answer to an earlier
        // pass from a current one.
        EXPECT_NE(pending[0].testId, previousId);
        previousId = pending[0].testId;
        for (size_t i = 0; i < 40; ++i) {
            EXPECT_EQ(pending[i].testId, previousId);
            EXPECT_EQ(pending[i].firstPacketId, 10 * i);
        }
        // Removes the finished pass and leaves the next pass's first request, if there is one, at
        // the front for the following round.
        pending.erase(pending.begin(), pending.begin() + 40);
    }
    const auto results = results_->results();
    ASSERT_EQ(results.size(), 1u);
    const corvell::PingTestResult& r = results[0].records.at(0);
    EXPECT_EQ(r.ping_server_id, 4u);
    // A round trip of -1 marks a server that did not answer. Its loss rate stays 0, so the loss
    // alone does not show the failure.
    EXPECT_FLOAT_EQ(r.rtt, -1.0f);
    EXPECT_FLOAT_EQ(r.jitter, 0.0f);
    EXPECT_FLOAT_EQ(r.loss_rate, 0.0f);
    EXPECT_FLOAT_EQ(r.out_of_order, 0.0f);
    EXPECT_EQ(log_->count("The bandwidth test of this region failed."), 1u);
    EXPECT_EQ(actionCount(corvell::kActionFailure, "Testing bandwidth failed, region_id:r4"), 1u);
    EXPECT_EQ(common::SlsLogger::tagsForTest().at("region_id"), "");
}

TEST_F(NetworkTestTest, AServerThatAnswersItsSecondPassKeepsThatPass) {
    UdpPeer peer;
    UdpPeer::Request first;
    startPinging(peer, {pingServer(1, peer.address(), "r1")}, first);
    advance(500ms);
    std::vector<UdpPeer::Request> requests = peer.drain();
    // These are the 39 remaining requests of the first pass plus the first of the second pass,
    // which is therefore the last in the list.
    ASSERT_EQ(requests.size(), 40u);
    const UdpPeer::Request second = requests.back();
    ASSERT_NE(second.testId, first.testId);
    ASSERT_EQ(second.firstPacketId, 0u);
    peer.respond(first, 0);  // a late answer to the first pass
    advance(2ms);
    for (int64_t id = 0; id < 10; ++id) {
        peer.respond(second, id);
    }
    // Eleven datagrams arrive: the late one, which is dropped for its test id, and the ten that
    // count.
    ASSERT_TRUE(waitForDatagrams(11));
    EXPECT_EQ(log_->count("test_id is invalid"), 1u);
    endPass(second);
    const auto results = results_->results();
    ASSERT_EQ(results.size(), 1u);
    const corvell::PingTestResult& r = results[0].records.at(0);
    // If the late answer had been counted, its 500 ms round trip and the extra id 0 would have
    // disturbed these values.
    EXPECT_FLOAT_EQ(r.rtt, 2.0f);
    EXPECT_FLOAT_EQ(r.loss_rate, 0.0f);
    EXPECT_FLOAT_EQ(r.out_of_order, 0.0f);
    EXPECT_EQ(log_->count("The bandwidth test of this region failed."), 0u);
}

TEST_F(NetworkTestTest, DuplicatesCountAndStrayResponsesAreIgnored) {
    UdpPeer peer;
    UdpPeer other;
    UdpPeer::Request first;
    startPinging(peer, {pingServer(1, peer.address(), "r1")}, first);
    advance(1ms);
    // Each stray one, if it were counted, would make the ids that follow it out of order.
    peer.respond(first, 400);
    peer.respond(first, 399);  // in the table, but not asked for yet
    peer.respond(first, -1);
    peer.respond(first, 5, "AAAAAAAAAAAAAAAA");
    other.respond(first, 9);  // a valid answer, from another port
    // The strays are waited for before the valid answers go out, so they are handled first. They
    // come from two sockets, whose order of arrival is otherwise not fixed.
    ASSERT_TRUE(waitForDatagrams(5));
    for (int64_t id = 0; id < 10; ++id) {
        peer.respond(first, id);
    }
    peer.respond(first, 9);
    peer.respond(first, 3);
    ASSERT_TRUE(waitForDatagrams(17));
    EXPECT_EQ(log_->count("packet_id 400 was not asked for, ignore"), 1u);
    EXPECT_EQ(log_->count("packet_id 399 was not asked for, ignore"), 1u);
    EXPECT_EQ(log_->count("packet_id -1 was not asked for, ignore"), 1u);
    EXPECT_EQ(log_->count("test_id is invalid"), 1u);
    EXPECT_EQ(log_->count("not from the server under test, ignore"), 1u);
    endPass(first);
    const auto results = results_->results();
    ASSERT_EQ(results.size(), 1u);
    const corvell::PingTestResult& r = results[0].records.at(0);
    EXPECT_FLOAT_EQ(r.loss_rate, 0.0f) << "12 received of 10 clamps at 0";
    // After 0 to 9 the highest id seen is 9, so neither the second 9 nor the 3 goes beyond it. Two
    // of the 10 packets asked for give 0.2; the 12 received are not the divisor.
    EXPECT_FLOAT_EQ(r.out_of_order, 0.2f) << "the repeated 9 and the 3 after it";
    EXPECT_FLOAT_EQ(r.rtt, 1.0f);
}

TEST_F(NetworkTestTest, FourHundredResponsesEndThePassEarly) {
    UdpPeer peer;
    UdpPeer::Request first;
    startPinging(peer, {pingServer(1, peer.address(), "r1")}, first);
    // Requests go out every 10 ms from 0 to 390 ms, which makes 40 requests of 10 packets, the
    // whole 400, with the pass still open.
    advance(390ms);
    std::vector<UdpPeer::Request> requests = peer.drain();
    // startPinging has already taken the first request from the socket, so it is put back in front
    // to complete the 40 groups in order.
    requests.insert(requests.begin(), first);
    ASSERT_EQ(requests.size(), 40u);
    // In batches, so that no burst overflows the test's socket.
    uint64_t sent = 0;
    for (const UdpPeer::Request& request : requests) {
        for (uint64_t i = 0; i < 10; ++i) {
            peer.respond(request, int64_t(request.firstPacketId + i));
        }
        sent += 10;
        ASSERT_TRUE(waitForDatagrams(sent));
    }
    // The clock has not moved since the 390 ms, so this result comes from the 400th answer and not
    // from the end of the pass.
    ASSERT_EQ(results_->count(), 1u);
    EXPECT_LT(clock_->nowNs(), int64_t(first.sendTimestamp) + 500'000'000);
    const corvell::PingTestResult r = results_->results()[0].records.at(0);
    EXPECT_FLOAT_EQ(r.loss_rate, 0.0f);
    EXPECT_FLOAT_EQ(r.out_of_order, 0.0f);
    EXPECT_FLOAT_EQ(r.rtt, 0.0f) << "the clock stood still while the requests went out and came back";
    // Moves on to the moment the pass would have ended, to show that its end does not report a
    // second time.
    endPass(first);
    EXPECT_EQ(results_->count(), 1u);
    EXPECT_EQ(log_->count("All ping server has been tested."), 0u);
}

TEST_F(NetworkTestTest, AServerThatCannotBePingedCountsAsUnansweredAndTheTestGoesOn) {
    UdpPeer peer;
    http_ = std::make_unique<HttpPeer>(HttpPeer::Mode::Answer, kOkResponse);
    make(http_->host());
    // An unusable server stands before and after the good one, so the test must pass over the
    // first to begin at all, and over the last to finish. The records still keep the order of the
    // list.
    ASSERT_EQ(start({pingServer(1, "127.0.0.1:0", "bad-port"), pingServer(2, peer.address(), "good"),
                     pingServer(3, "nocolon", "no-colon")}),
              1);
    UdpPeer::Request first;
    ASSERT_TRUE(peer.receive(first));
    advance(1ms);
    peer.respond(first, 0);
    ASSERT_TRUE(waitForDatagrams(1));
    endPass(first);
    const auto results = results_->results();
    ASSERT_EQ(results.size(), 1u);
    const auto& records = results[0].records;
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].ping_server_id, 1u);
    EXPECT_FLOAT_EQ(records[0].rtt, -1.0f);
    EXPECT_EQ(records[1].ping_server_id, 2u);
    EXPECT_FLOAT_EQ(records[1].rtt, 1.0f);
    // One answer to a group of ten: 1 - 1/10 = 0.9.
    EXPECT_FLOAT_EQ(records[1].loss_rate, 0.9f);
    EXPECT_EQ(records[2].ping_server_id, 3u);
    EXPECT_FLOAT_EQ(records[2].rtt, -1.0f);
    EXPECT_EQ(log_->count("Invalid ping svr!"), 1u);
    EXPECT_EQ(log_->count("Invalid game svr!"), 1u);
    EXPECT_EQ(actionCount(corvell::kActionFailure, "Testing bandwidth failed, region_id:bad-port"), 1u);
    EXPECT_EQ(actionCount(corvell::kActionFailure, "Testing bandwidth failed, region_id:no-colon"), 1u);
}

TEST_F(NetworkTestTest, StopEndsAPassWithoutAResult) {
    UdpPeer peer;
    UdpPeer::Request first;
    startPinging(peer, {pingServer(1, peer.address(), "r1")}, first);
    stop();
    // The answer is sent after the stop and matches the request in every field, so only the stop
    // can keep it from being counted.
    peer.respond(first, 0);
    // Two seconds is more than the 1500 ms that three silent passes take, so a pass still running
    // would have reported by then.
    advance(2s);
    EXPECT_EQ(results_->count(), 0u);
    EXPECT_TRUE(peer.drain().empty()) << "no request after the stop";
}

}  // namespace
}  // namespace lumora::test
