#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace corvell {

// A pause on the time source that another thread can end early, so a thread loop that paces
// itself with short sleeps can be stopped at once, on a manual clock too.
class ClockWait {
public:
    // Waits `ms` milliseconds of the time source; false when interrupted (before or during).
    bool sleepMs(uint32_t ms);
    // Waits until the time source reaches `deadlineNs`; false when interrupted.
    bool waitUntil(int64_t deadlineNs);
    // Ends the current and every later wait until reset.
    void interrupt();
    void reset();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool interrupted_ = false;
    uint64_t moves_ = 0;
};

}  // namespace corvell
