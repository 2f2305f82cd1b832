#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "service/candidate_address.h"
#include "wirefly/net_engine.h"
#include "wirefly/packet.h"
#include "wirefly/ping_test_client.h"
#include "wirefly/websocket_client.h"

namespace corvell {

class IGameServerPingTestHandler {
public:
    virtual ~IGameServerPingTestHandler() = default;
    // The candidates in their new trial order, on the engine thread.
    virtual void onPingTestResult(const std::vector<CandidateAddress>& ranked) = 0;
    // True when a ranks before b; a strict weak ordering.
    virtual bool isBetterPingResult(const wirefly::PingTestReport& a, const wirefly::PingTestReport& b) = 0;
};

// How the ping test makes its ping-test client; tests script it.
struct PingTestClientFactory {
    std::function<wirefly::IPingTestClient*(wirefly::IPingTestClientCallback*)> create =
        &wirefly::IPingTestClient::createPingTestClient;
    std::function<void(wirefly::IPingTestClient*)> release = &wirefly::IPingTestClient::releasePingTestClient;
};

// Logs "Inconsistent thread" when an entry point runs off the thread that made its owner; the
// call goes on either way.
class AccessThreadGuard {
public:
    AccessThreadGuard();
    void check() const;

private:
    std::thread::id owner_;
};

// The game-server ping test: asks the candidates' server side over the "/rivulet" websocket to
// run a test, probes each candidate's UDP port in turn with the engine's ping-test client and
// hands the candidates back ranked by the handler's comparison. Engine thread only, except for
// the ping-test client's report.
class GameServerPingTest : public wirefly::IWebsocketClientCallback, public wirefly::IPingTestClientCallback {
public:
    static constexpr uint32_t kConnectionTimeoutMs = 500;
    static constexpr uint32_t kOverallTimeoutMs = 6000;
    static constexpr uint32_t kProbeBudgetMs = 1500;
    static constexpr uint16_t kStartReq = 20024;
    static constexpr uint16_t kStartRsp = 20025;
    static constexpr uint16_t kStopReq = 20026;
    static constexpr uint16_t kStopRsp = 20027;
    static constexpr size_t kFrameHeaderBytes = 8;

    struct Start {
        std::vector<CandidateAddress> candidates;
        unsigned udpPort = 0;
    };

    GameServerPingTest(wirefly::INetEngine* engine, std::string gameToken,
                       PingTestClientFactory pingClients = PingTestClientFactory());
    ~GameServerPingTest() override;

    // 0 accepted (also when answered at once from the previous ranking), -1 refused.
    int startTest(const std::vector<CandidateAddress>& candidates, unsigned udpPort,
                  IGameServerPingTestHandler* handler);
    // Ends a running test without reporting.
    void forceStop();

    void onWebsocketClientConnected(wirefly::IWebsocketClient* client) override;
    void onWebsocketClientDisconnected(wirefly::IWebsocketClient* client) override;
    void onWebsocketClientReceived(const char* data, unsigned length) override;
    void onPingTestResult(const wirefly::PingTestReport& report) override;

    // Read-backs for tests, engine thread.
    const std::string& gameToken() const { return gameToken_; }
    const std::vector<Start>& startsForTest() const { return starts_; }
    int forcedStopsForTest() const { return forcedStops_; }
    uint32_t testIdForTest() const { return testId_; }
    int probeIndexForTest() const { return probeIndex_; }
    bool stoppedForTest() const { return stopped_; }
    const std::vector<CandidateAddress>& candidatesForTest() const { return candidates_; }
    wirefly::IWebsocketClient* websocketForTest() const { return websocket_; }
    const std::map<std::string, wirefly::PingTestReport>& resultsForTest() const { return results_; }

    // The process-wide test ids start again, so that the next test has id 2.
    static void resetTestIdsForTest();

    // The 8-byte frame header in front of a packet: a big-endian 2 and the frame's whole length.
    static std::string frame(const std::string& packet);

private:
    void tryConnectServer(int index);
    bool sendStartCmdToServer();
    void sendStopCmdToServer();
    void processTestStartRsp(const wirefly::Packet& packet);
    bool testNextServer();
    void handlePingResult(const wirefly::PingTestReport& report);
    void onConnectionTimeout();
    void onOverallTimerout();
    void testStopped();
    void releaseClients();
    bool sendFramed(uint16_t cmd, const google::protobuf::MessageLite& message, const char* createError,
                    const char* serializeError);

    AccessThreadGuard guard_;
    const std::string gameToken_;
    wirefly::INetEngine* const engine_;
    PingTestClientFactory pingClients_;
    wirefly::IWebsocketClient* websocket_ = nullptr;
    wirefly::IPingTestClient* pingClient_ = nullptr;
    std::vector<CandidateAddress> candidates_;
    int connectIndex_ = -1;
    int probeIndex_ = -1;
    std::unique_ptr<wirefly::ITimerBase> connectionTimer_;
    std::unique_ptr<wirefly::ITimerBase> overallTimer_;
    uint32_t testId_ = 0;
    unsigned udpPort_ = 0;
    IGameServerPingTestHandler* handler_ = nullptr;
    std::map<std::string, wirefly::PingTestReport> results_;
    bool stopped_ = true;
    // Lets a posted report find out that the test is gone.
    std::shared_ptr<GameServerPingTest*> alive_;

    std::vector<Start> starts_;
    int forcedStops_ = 0;
};

}  // namespace corvell
