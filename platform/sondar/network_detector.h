#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The network-condition detector: a thread on common's time source that, once a second, reports
// whether a default IPv4 route exists and the time a TCP connect to the probe host takes.
namespace sondar {

class INetworkDetectCallback {
public:
    virtual ~INetworkDetectCallback() = default;
    // On the detector's thread: on the first pass and whenever it changes.
    virtual void onReachabilityChanged(bool reachable) = 0;
    // Each pass that reached the probe host; none without a host.
    virtual void onRttMeasured(uint32_t ms) = 0;
    // A single-pass detection ended (0), or could not measure (-1).
    virtual void onDetectFinished(int result) = 0;
};

class INetworkDetector {
public:
    // Null when no detector can be made.
    static INetworkDetector* createNetworkDetector(INetworkDetectCallback* callback);
    // Stops a running detector first; no callback follows.
    static void releaseNetworkDetector(INetworkDetector* detector);

    // `repeat`: a pass every second until stop; otherwise one pass, then onDetectFinished.
    // False when already started or the thread cannot be made.
    virtual bool start(bool repeat) = 0;
    // Waits for the detector's thread; no callback follows once it returns.
    virtual void stop() = 0;

protected:
    virtual ~INetworkDetector() = default;
};

// "host:port" (port 80 when absent) that the rtt is measured to; empty: no rtt.
void setProbeHost(std::string host);

// ---- the seam ----
struct ScriptStep {
    enum class Kind { Reachability, Rtt, Finished };
    int64_t atMs = 0;  // after the start, on the time source
    Kind kind = Kind::Reachability;
    int64_t value = 0;
};
// While set, detectors play these steps instead of measuring.
void setScriptForTest(std::optional<std::vector<ScriptStep>> steps);
void failCreateForTest(bool fail);
void failStartForTest(bool fail);
// Detectors made and not yet released.
int liveDetectorsForTest();
// Detectors whose thread is running.
int runningDetectorsForTest();

}  // namespace sondar
