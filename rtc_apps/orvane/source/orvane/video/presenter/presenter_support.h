#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "common/time.h"
#include "video/presenter/decoder_capabilities_checker.h"
#include "video/presenter/video_presenter.h"

// What the two presenters share: the frame record of their queues, the device thread's sleep, the
// adapter list a device set-up walks, and the slow-decode report.
namespace orvane {

// An encoded frame as a presenter keeps it until its decode.
struct InternalEncodedFrame {
    uint64_t frameNumber = 0;
    int64_t timestamp = 0;  // microseconds
    std::vector<uint8_t> data;
    int64_t pushTime = 0;  // microseconds
    int64_t sendTime = 0;  // milliseconds
};

int64_t presenterNowUs();

// The device thread's sleep on the time source. A manual clock moves only when a test says so,
// so there the sleep also ends when the presenter stops; on the system clock it is a plain sleep.
class DeviceSleep {
public:
    // Before the device thread starts: takes the clock and clears an earlier interruption.
    void begin();
    // After the device thread was joined.
    void end();
    // Sleeps ms milliseconds of the clock taken by begin, or until interrupt.
    void sleepMs(uint32_t ms);
    void interrupt();

private:
    std::mutex mutex_;
    std::condition_variable moved_;
    std::shared_ptr<common::TimeSource> clock_;
    uint64_t waker_ = 0;
    bool interrupted_ = false;
};

// Logs the checker's descriptions and the codec, then asks it for the adapters to try. Empty
// candidates: the checker's error (1, 2 or 3) after "failed to get any adapters for %s".
ErrorCode adapterCandidates(const char* function, uint8_t codec, std::vector<AvailableAdapter>& candidates);

// Decodes slower than 3 ms, logged as their one-minute average at most once a minute.
class DecodeBlockReport {
public:
    void add(const char* function, int64_t cost, int64_t now);

private:
    int64_t count_ = 0;
    int64_t sum_ = 0;
    int64_t lastLog_ = 0;
};

}  // namespace orvane
