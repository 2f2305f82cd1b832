#include "service/game_server_ping_test.h"

#include "log.h"

namespace corvell {

int GameServerPingTest::startTest(const std::vector<CandidateAddress>& candidates, unsigned udpPort,
                                  IGameServerPingTestHandler* handler) {
    if (candidates.empty() || !handler) {
        LUMORA_ERROR("corvell::GameServerPingTest::startTest", "Invalid ping test argument");
        return -1;
    }
    starts_.push_back(Start{candidates, udpPort});
    return 0;
}

}  // namespace corvell
