#pragma once

#include <vector>

#include "api/corvell.h"
#include "wirefly/proto/session.pb.h"

namespace wirefly {
class INetEngine;
}

namespace corvell {

class INetworkTestEventHandler {
public:
    virtual ~INetworkTestEventHandler() = default;
    // The records are valid during the call only.
    virtual void onNetworkTestResult(unsigned bandwidth, const PingTestResult* records, unsigned count) = 0;
};

// The network test before a play. Until the network-test work lands it measures nothing and
// refuses every start with -5; it keeps what it was asked.
class NetworkTest {
public:
    NetworkTest(wirefly::INetEngine* engine, INetworkTestEventHandler* handler)
        : engine_(engine), handler_(handler) {}

    int startTest(const std::vector<common::PingSvrInfo>& servers, int timeoutMs);
    void stopTest() { ++stops_; }

    const std::vector<std::vector<common::PingSvrInfo>>& startsForTest() const { return starts_; }
    int stopsForTest() const { return stops_; }

private:
    wirefly::INetEngine* engine_;
    INetworkTestEventHandler* handler_;
    std::vector<std::vector<common::PingSvrInfo>> starts_;
    int stops_ = 0;
};

}  // namespace corvell
