#pragma once

#include <cstdint>
#include <string>

#include "wirefly/wirefly_export.h"

namespace wirefly {

struct PingTestReport {
    std::string ip;
    float rtt = 0;        // smallest round trip in ms; -1 when nothing came back
    float jitter = 0;     // ms, the RFC 3550 estimator over successive round trips
    float loss_rate = 0;  // 0..1
    float out_of_order_rate = 0;
};

class WIREFLY_API IPingTestClientCallback {
public:
    virtual ~IPingTestClientCallback();
    // Once per started test that was not stopped, on the client's own thread.
    virtual void onPingTestResult(const PingTestReport& report) = 0;
};

// Probes one UDP ping server (command 1100) for a time budget and reports once. Each client has
// its own engine thread.
class WIREFLY_API IPingTestClient {
public:
    static IPingTestClient* createPingTestClient(IPingTestClientCallback* callback);
    // Stops a running test without a report; may be called inside the callback.
    static void releasePingTestClient(IPingTestClient* client);

    // 0 when started; -1 bad arguments or a test already running; -2 no UDP socket.
    virtual int start(const char* ip, uint16_t port, uint32_t budgetMs) = 0;
    // Ends a running test without a report; no report arrives after it returns.
    virtual void stop() = 0;

protected:
    virtual ~IPingTestClient();
};

}  // namespace wirefly
