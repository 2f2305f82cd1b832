#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "service/candidate_address.h"
#include "wirefly/ping_test_client.h"

namespace wirefly {
class INetEngine;
}

namespace corvell {

class IGameServerPingTestHandler {
public:
    virtual ~IGameServerPingTestHandler() = default;
    // The candidates in their new trial order, on the engine thread.
    virtual void onPingTestResult(const std::vector<CandidateAddress>& ranked) = 0;
    // True when a ranks before b; a strict weak ordering.
    virtual bool isBetterPingResult(const wirefly::PingTestReport& a, const wirefly::PingTestReport& b) = 0;
};

// The game-server ping test. Until the ping-test work lands it only keeps each start and stop and
// never reports.
class GameServerPingTest {
public:
    struct Start {
        std::vector<CandidateAddress> candidates;
        unsigned udpPort = 0;
    };

    GameServerPingTest(wirefly::INetEngine* engine, std::string gameToken)
        : engine_(engine), gameToken_(std::move(gameToken)) {}

    // 0 accepted, -1 refused (no candidate or no handler).
    int startTest(const std::vector<CandidateAddress>& candidates, unsigned udpPort,
                  IGameServerPingTestHandler* handler);
    void forceStop() { ++forcedStops_; }

    const std::string& gameToken() const { return gameToken_; }
    const std::vector<Start>& startsForTest() const { return starts_; }
    int forcedStopsForTest() const { return forcedStops_; }

private:
    wirefly::INetEngine* engine_;
    std::string gameToken_;
    std::vector<Start> starts_;
    int forcedStops_ = 0;
};

}  // namespace corvell
