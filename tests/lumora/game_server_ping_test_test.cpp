// The game-server ping test against the in-process node's "/rivulet" control and UDP port, on the
// manual clock with the real net engine; the probing is scripted where a test needs its reports.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>

#include "network_test_support.h"
#include "node_sim.h"
#include "service/game_server_ping_test.h"
#include "wirefly/proto/ping.pb.h"

namespace lumora::test {
namespace {

using namespace std::chrono_literals;
using corvell::CandidateAddress;
using corvell::GameServerPingTest;

// Keeps each ranking it is given, in order of arrival. The mutex lets a test poll results() from
// its own thread while a ranking is delivered on another, and results() returns a copy so the lock
// isn't held while the test compares.
class RankingHandler : public corvell::IGameServerPingTestHandler {
public:
    void onPingTestResult(const std::vector<CandidateAddress>& ranked) override {
        std::lock_guard<std::mutex> lock(mutex_);
        results_.push_back(ranked);
    }
    // Lower rtt first; a candidate without a report last.
    bool isBetterPingResult(const wirefly::PingTestReport& a, const wirefly::PingTestReport& b) override {
        // With a report missing on either side, a is better only if it has one and b has none. Two
        // candidates without reports compare false both ways, so they count as equal and the
        // ordering stays a valid one for sorting.
        if (a.ip.empty() || b.ip.empty()) {
            return !a.ip.empty() && b.ip.empty();
        }
        return a.rtt < b.rtt;
    }
    std::vector<std::vector<CandidateAddress>> results() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return results_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::vector<CandidateAddress>> results_;
};

// Ping-test clients that record their starts and report only when told to.
struct ScriptedProbes {
    // The arguments of one start() call, kept so that tests can check the target and the time
    // allowed for it.
    struct Probe {
        std::string ip;
        uint16_t port;
        uint32_t budget;
    };
    // One instance serves every create() call. It keeps no state of its own and writes through
    // owner_, so its records outlast a release.
    class Client : public wirefly::IPingTestClient {
    public:
        explicit Client(ScriptedProbes* owner) : owner_(owner) {}
        // Returns 0 as a successful start but reports nothing, so the probing stays at this
        // candidate until the test calls report() or moves the clock past a limit.
        int start(const char* ip, uint16_t port, uint32_t budgetMs) override {
            std::lock_guard<std::mutex> lock(owner_->mutex);
            owner_->probes.push_back({ip, port, budgetMs});
            return 0;
        }
        void stop() override {}

    private:
        ScriptedProbes* owner_;
    };

    // Both functions capture this, so this object must outlive any GameServerPingTest built with
    // the factory. The client is a member, which is why release only counts and deletes nothing.
    corvell::PingTestClientFactory factory() {
        corvell::PingTestClientFactory f;
        f.create = [this](wirefly::IPingTestClientCallback* callback) -> wirefly::IPingTestClient* {
            std::lock_guard<std::mutex> lock(mutex);
            // The parameter hides the member of the same name, so this-> is needed to store it.
            this->callback = callback;
            ++created;
            return &client;
        };
        f.release = [this](wirefly::IPingTestClient*) {
            std::lock_guard<std::mutex> lock(mutex);
            ++released;
        };
        return f;
    }
    std::vector<Probe> started() {
        std::lock_guard<std::mutex> lock(mutex);
        return probes;
    }
    // From the test's thread, as the engine's own client reports from its thread.
    void report(const std::string& ip, float rtt) {
        // Needs a create() first, since callback is null until then.
        wirefly::PingTestReport r;
        r.ip = ip;
        r.rtt = rtt;
        // Called without the mutex held: if the callback went straight on to the next probe on
        // this thread, start() would lock the same non-recursive mutex and hang.
        callback->onPingTestResult(r);
    }

    std::mutex mutex;
    Client client{this};
    wirefly::IPingTestClientCallback* callback = nullptr;
    std::vector<Probe> probes;
    int created = 0;
    int released = 0;
};

class GameServerPingTestTest : public ::testing::Test {
protected:
    // The manual clock goes in before the node and engine are created. Resetting the ids makes the
    // numbers in the start requests the same whichever tests ran earlier in the process.
    void SetUp() override {
        common::setTimeSource(clock_);
        log_ = std::make_unique<LogCapture>();
        GameServerPingTest::resetTestIdsForTest();
        nodesim::Options options;
        options.codec = nodesim::CodecOption::H264;
        std::string error;
        int exitCode = 0;
        node_ = nodesim::NodeSim::start(options, error, exitCode);
        ASSERT_TRUE(node_) << error;
        engine_ = wirefly::INetEngine::createNetEngine(nullptr);
        ASSERT_NE(engine_, nullptr);
    }
    // Undoes SetUp in reverse. The ping test is destroyed on the engine's thread, where it is also
    // made and used, and this must come before the engine is released. The time source is put back
    // last, after everything that may read it.
    void TearDown() override {
        engine_->runTask([this] { test_.reset(); });
        wirefly::INetEngine::releaseNetEngine(engine_);
        node_.reset();
        log_.reset();
        common::setTimeSource(nullptr);
    }

    // Builds the test object on the engine's thread. A second call replaces the first object there
    // too, even if its test is still running. With scripted false, no factory is passed and the
    // engine's own ping client does the probing.
    void make(bool scripted = true) {
        engine_->runTask([&] {
            test_ = scripted ? std::make_unique<GameServerPingTest>(engine_, "token-7", probes_.factory())
                             : std::make_unique<GameServerPingTest>(engine_, "token-7");
        });
    }
    // Result is filled through a reference, so this relies on runTask returning only after the
    // task has run. The candidates carry the control port; the UDP port to probe is passed
    // separately.
    int start(const std::vector<CandidateAddress>& candidates, corvell::IGameServerPingTestHandler* handler) {
        int result = 0;
        engine_->runTask([&] { result = test_->startTest(candidates, node_->udpPort(), handler); });
        return result;
    }
    // Gives fn the ping test on the engine's thread, so its internals are not read while the
    // engine is changing them.
    template <class F>
    void onEngine(F fn) {
        engine_->runTask([&] { fn(*test_); });
    }
    // Moves the manual clock, then syncs so that work made due by the move gets its turn before
    // the caller checks anything.
    void advance(std::chrono::nanoseconds by) {
        clock_->advance(by);
        sync();
    }
    // Two empty tasks rather than one: the second gives follow-up work, queued while the first was
    // waiting, a chance to run as well.
    void sync() {
        engine_->runTask([] {});
        engine_->runTask([] {});
    }
    // The candidate list: the node first, then other loopback hosts on the node's port.
    std::vector<CandidateAddress> candidates(size_t count) const {
        std::vector<CandidateAddress> list;
        for (size_t i = 0; i < count; ++i) {
            list.push_back({"127.0.0." + std::to_string(i + 1), node_->port()});
        }
        return list;
    }
    std::vector<nodesim::Record> pingRecords(int cmd) const { return pingRecords(node_->records(), cmd); }
    // Takes the records as an argument so that waitForNode can filter the snapshot handed to its
    // predicate. The order of arrival is kept, so index 1 is the second request of that kind.
    static std::vector<nodesim::Record> pingRecords(const std::vector<nodesim::Record>& records, int cmd) {
        std::vector<nodesim::Record> out;
        for (const nodesim::Record& record : records) {
            if (record.kind == "ping_test" && record.cmd == cmd) {
                out.push_back(record);
            }
        }
        return out;
    }
    // Waits for at least count records, so extra ones don't make it miss the moment. The node
    // keeps earlier records, and a second start in one test must therefore wait for 2.
    bool waitForNode(int cmd, size_t count) {
        return node_->waitFor(
            [&](const std::vector<nodesim::Record>& records) { return pingRecords(records, cmd).size() >= count; }, 10s);
    }
    bool waitForProbes(size_t count) {
        return waitUntil([&] { return probes_.started().size() >= count; });
    }
    // Feeds a message to the ping test as if it had come over the websocket: packed, serialized,
    // framed and handed in on the engine's thread. The node plays no part, so a test can send
    // replies the node would not.
    void inject(uint16_t cmd, const google::protobuf::MessageLite& message) {
        const std::string bytes = GameServerPingTest::frame(wirefly::PacketUtils::createPacket(cmd, message)->serialize());
        onEngine([&](GameServerPingTest& test) { test.onWebsocketClientReceived(bytes.data(), unsigned(bytes.size())); });
    }
    // Runs the websocket road up to the first probe.
    void startProbing(size_t count) {
        // The steps are checked in turn: the start is accepted, the node has seen the start
        // request, and the first probe has begun. After that the scripted client holds the test
        // still.
        ASSERT_EQ(start(candidates(count), &handler_), 0);
        ASSERT_TRUE(waitForNode(GameServerPingTest::kStartReq, 1));
        ASSERT_TRUE(waitForProbes(1));
    }

    std::shared_ptr<common::ManualClock> clock_ = std::make_shared<common::ManualClock>();
    std::unique_ptr<LogCapture> log_;
    std::unique_ptr<nodesim::NodeSim> node_;
    wirefly::INetEngine* engine_ = nullptr;
    ScriptedProbes probes_;
    RankingHandler handler_;
    // Declared last so that it would be destroyed before probes_ and handler_, which it refers to.
    // TearDown normally resets it earlier.
    std::unique_ptr<GameServerPingTest> test_;
};

// Four candidates report 40, 10, 30 and 20 ms. Sorted by rtt, that gives .2, .4, .3, .1, which
// differs from the order in which they were probed.
TEST_F(GameServerPingTestTest, TheWholeRoadRanksTheReportsAndClosesTheControl) {
    make();
    startProbing(4);
    const auto starts = pingRecords(GameServerPingTest::kStartReq);
    EXPECT_NE(starts[0].message.find("\"token\":\"token-7\""), std::string::npos) << starts[0].message;
    // The first id handed out after the reset in SetUp is 2; the next start in the same test gets
    // 3.
    EXPECT_NE(starts[0].message.find("\"test_id\":2"), std::string::npos) << starts[0].message;
    // Logged once the first probe has started, so it may follow what the probe showed.
    EXPECT_TRUE(waitUntil([&] { return log_->count("server side started") >= 1; }));
    EXPECT_EQ(log_->count("server side started"), 1u);

    const float rtts[] = {40, 10, 30, 20};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // Probes run one at a time: number i + 1 starts only after the report for number i has
        // come in.
        ASSERT_TRUE(waitForProbes(i + 1));
        const auto probe = probes_.started()[i];
        EXPECT_EQ(probe.ip, "127.0.0." + std::to_string(i + 1));
        EXPECT_EQ(probe.port, node_->udpPort());
        // 1500 ms shared by four candidates is 375 ms each.
        EXPECT_EQ(probe.budget, 375u);
        if (i == 1) {
            // Not a candidate: dropped, and the probing stays where it is.
            probes_.report("10.9.9.9", 1);
            sync();
            EXPECT_EQ(probes_.started().size(), 2u);
        }
        probes_.report(probe.ip, rtts[i]);
        sync();
    }
    ASSERT_TRUE(waitForNode(GameServerPingTest::kStopReq, 1));
    ASSERT_TRUE(waitUntil([&] { return handler_.results().size() == 1; }));
    EXPECT_EQ(handler_.results()[0], (std::vector<CandidateAddress>{{"127.0.0.2", node_->port()},
                                                                     {"127.0.0.4", node_->port()},
                                                                     {"127.0.0.3", node_->port()},
                                                                     {"127.0.0.1", node_->port()}}));
    // When the ranking has been delivered, the id is back to 0 and the websocket is gone, so the
    // object is idle again.
    onEngine([](GameServerPingTest& test) {
        EXPECT_EQ(test.testIdForTest(), 0u);
        EXPECT_EQ(test.websocketForTest(), nullptr);
        EXPECT_TRUE(test.stoppedForTest());
    });
    EXPECT_TRUE(waitUntil([&] { return log_->count("ping test server disconnected") >= 1; }));
    EXPECT_EQ(log_->count("ping test server disconnected"), 1u);
    EXPECT_EQ(log_->count("Ping test result callback: ip 127.0.0.2, rtt 10.0"), 1u);
}

TEST_F(GameServerPingTestTest, TheProbeBudgetIsSharedAmongTheCandidates) {
    // The share is 1500 ms divided by the count, rounded down: 1500 / 4 = 375, 1500 / 7 = 214 and
    // 1500 / 1 = 1500.
    for (auto [count, budget] : {std::pair<size_t, uint32_t>{4, 375}, {7, 214}, {1, 1500}}) {
        SCOPED_TRACE(count);
        // Cleared so that waitForProbes(1) waits for this round's probe and index 0 is not one
        // left over from the round before.
        probes_.probes.clear();
        make();
        startProbing(count);
        EXPECT_EQ(probes_.started()[0].budget, budget);
    }
}

TEST_F(GameServerPingTestTest, TheSameSetInAnyOrderAnswersAtOnceWithTheEarlierRanking) {
    make();
    startProbing(2);
    probes_.report("127.0.0.1", 50);
    ASSERT_TRUE(waitForProbes(2));
    probes_.report("127.0.0.2", 5);
    ASSERT_TRUE(waitUntil([&] { return handler_.results().size() == 1; }));
    const auto ranked = handler_.results()[0];
    ASSERT_EQ(ranked.front().host, "127.0.0.2");

    // A separate handler shows that the stored ranking goes to the handler of the current call,
    // not to the one that ran the test.
    RankingHandler again;
    // The same two candidates, reversed. The answers are checked without any wait, so they must
    // arrive before startTest returns.
    EXPECT_EQ(start({candidates(2)[1], candidates(2)[0]}, &again), 0);
    EXPECT_EQ(start(candidates(2), &again), 0);
    ASSERT_EQ(again.results().size(), 2u);
    EXPECT_EQ(again.results()[0], ranked);
    EXPECT_EQ(again.results()[1], ranked);
    sync();
    EXPECT_EQ(pingRecords(GameServerPingTest::kStartReq).size(), 1u) << "nothing is sent";
    // Both probes belong to the first run; the repeated starts added none.
    EXPECT_EQ(probes_.started().size(), 2u);
}

// An empty list and a null handler are refused before anything starts. A different list during a
// run is refused too, and the running test keeps its own two candidates rather than taking the
// three offered.
TEST_F(GameServerPingTestTest, RefusalsLeaveARunningTestAlone) {
    make();
    EXPECT_EQ(start({}, &handler_), -1);
    EXPECT_EQ(start(candidates(1), nullptr), -1);
    EXPECT_EQ(log_->count("Invalid ping test argument"), 2u);
    startProbing(2);
    EXPECT_EQ(start(candidates(3), &handler_), -1);
    EXPECT_EQ(log_->count("Previous test is in progress"), 1u);
    onEngine([](GameServerPingTest& test) { EXPECT_EQ(test.candidatesForTest().size(), 2u); });
}

// Finds a TCP port with no listener: binding to port 0 lets the system pick a free one,
// getsockname reads it back, and the socket is closed without ever listening. Connections to it
// then fail.
uint16_t deadPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // Goes in as the size of the buffer and comes back as the size of the address written.
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Each of the three candidates is tried for 500 ms in turn, so the test fails over at 500 and 1000
// ms and gives up at 1500 ms.
TEST_F(GameServerPingTestTest, WithoutAWebsocketEachCandidateGets500Ms) {
    make();
    const uint16_t port = deadPort();
    const std::vector<CandidateAddress> list = {{"127.0.0.1", port}, {"127.0.0.2", port}, {"127.0.0.3", port}};
    ASSERT_EQ(start(list, &handler_), 0);
    for (size_t tried = 1; tried <= 3; ++tried) {
        SCOPED_TRACE(tried);
        EXPECT_EQ(log_->count("Begin connecting game server"), tried);
        // At 499 ms no further attempt may have begun; the extra millisecond below completes the
        // 500 and moves on to the next candidate, or ends the test after the third.
        advance(499ms);
        EXPECT_EQ(log_->count("Begin connecting game server"), tried);
        EXPECT_TRUE(handler_.results().empty());
        advance(1ms);
    }
    EXPECT_EQ(log_->count("Failed to establish websocket connection with server"), 1u);
    ASSERT_EQ(handler_.results().size(), 1u);
    // With no reports the comparison ranks nobody above anybody, so the order of the list must
    // survive.
    EXPECT_EQ(handler_.results()[0], list) << "all equal on empty reports";
    EXPECT_TRUE(probes_.started().empty());
}

TEST_F(GameServerPingTestTest, TheOverallTimeOutEndsAStuckTestAndAnotherIdIsIgnored) {
    make();
    startProbing(3);
    msg::RtcPingTestRsp other;
    // No running test has this id, as the first one after the reset is 2, so the reply must be
    // dropped even though its type is expected.
    other.set_test_id(99);
    other.set_status(1);
    inject(GameServerPingTest::kStartRsp, other);
    EXPECT_EQ(log_->count("inconsistent test id"), 1u);
    sync();
    EXPECT_EQ(probes_.started().size(), 1u) << "the probing did not move";

    // The scripted client stays silent, so only the overall limit can end this test. It is 6000
    // ms: nothing at 5999, the result one millisecond later, in list order because there are no
    // reports.
    advance(5999ms);
    EXPECT_TRUE(handler_.results().empty());
    advance(1ms);
    EXPECT_EQ(log_->count("Ping test times out, stop it"), 1u);
    ASSERT_EQ(handler_.results().size(), 1u);
    EXPECT_EQ(handler_.results()[0], candidates(3));
    onEngine([](GameServerPingTest& test) {
        EXPECT_EQ(test.testIdForTest(), 0u);
        EXPECT_EQ(test.websocketForTest(), nullptr);
    });
}

// Stops in the middle of the run, with one report in and the second probe under way, so there is
// partial state to clear.
TEST_F(GameServerPingTestTest, ForceStopDeliversNothingAndALaterStartBeginsCleanly) {
    make();
    startProbing(3);
    probes_.report("127.0.0.1", 30);
    ASSERT_TRUE(waitForProbes(2));
    onEngine([](GameServerPingTest& test) { test.forceStop(); });
    // Goes beyond the 6000 ms overall limit, so a timer that survived the stop would show up as a
    // delivered result.
    advance(7000ms);
    EXPECT_TRUE(handler_.results().empty());
    onEngine([](GameServerPingTest& test) {
        EXPECT_EQ(test.testIdForTest(), 0u);
        // -1 means that no candidate is being probed.
        EXPECT_EQ(test.probeIndexForTest(), -1);
        EXPECT_EQ(test.websocketForTest(), nullptr);
    });
    EXPECT_EQ(probes_.released, 1);

    // A new list starts at its first candidate with a new id and no old reports.
    const std::vector<CandidateAddress> next = {candidates(2)[0], {"127.0.0.9", node_->port()}};
    ASSERT_EQ(start(next, &handler_), 0);
    ASSERT_TRUE(waitForNode(GameServerPingTest::kStartReq, 2));
    EXPECT_NE(pingRecords(GameServerPingTest::kStartReq)[1].message.find("\"test_id\":3"), std::string::npos);
    // The count includes the two probes of the stopped run, so the new run's first probe is the
    // third, at index 2.
    ASSERT_TRUE(waitForProbes(3));
    EXPECT_EQ(probes_.started()[2].ip, "127.0.0.1");
    onEngine([](GameServerPingTest& test) { EXPECT_TRUE(test.resultsForTest().empty()); });
}

TEST_F(GameServerPingTestTest, TheEnginesOwnProbeMeasuresTheNodesUdpPort) {
    make(false);
    ASSERT_EQ(start(candidates(1), &handler_), 0);
    ASSERT_TRUE(waitForNode(GameServerPingTest::kStartReq, 1));
    // The clock must not move before probing has begun, or the manual time would be spent on
    // connecting instead.
    ASSERT_TRUE(waitUntil([&] { return log_->count("server side started") == 1; }));
    // Up to 160 steps of 10 ms cover the 1500 ms budget of a single candidate with some to spare.
    // The UDP traffic is real and doesn't follow the manual clock, so the short sleep gives
    // replies time to arrive between steps.
    for (int ms = 0; ms < 1600 && handler_.results().empty(); ms += 10) {
        advance(10ms);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_TRUE(waitUntil([&] { return handler_.results().size() == 1; }));
    EXPECT_EQ(handler_.results()[0], candidates(1));
    EXPECT_GT(node_->records().size(), 0u);
    size_t udp = 0;
    for (const nodesim::Record& record : node_->records()) {
        // The comparison adds 1 for a match and 0 otherwise.
        udp += record.kind == "udp_ping";
    }
    EXPECT_GT(udp, 0u);
    EXPECT_EQ(log_->count("Ping test result received: ip 127.0.0.1"), 1u);
}

}  // namespace
}  // namespace lumora::test
