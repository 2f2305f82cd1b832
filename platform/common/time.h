#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "common/common_export.h"

namespace common {

// The one clock behind time stamps, sleeps and every timer of the engines. Times are steady
// nanoseconds; only differences mean something.
class COMMON_API TimeSource {
public:
    virtual ~TimeSource();
    virtual int64_t nowNs() const = 0;
    virtual void sleepMs(uint32_t ms) = 0;
    // A manual clock moves only when told; loops then wait without a time-out and rely on the
    // wakers, which are called after every move.
    virtual bool manual() const = 0;
    virtual uint64_t addWaker(std::function<void()> waker) = 0;
    // After it returns, the waker is not running and is never called again.
    virtual void removeWaker(uint64_t id) = 0;
};

// The steady clock of the machine (CLOCK_MONOTONIC, shared by the processes of one machine).
class COMMON_API SystemClock final : public TimeSource {
public:
    int64_t nowNs() const override;
    void sleepMs(uint32_t ms) override;
    bool manual() const override { return false; }
    uint64_t addWaker(std::function<void()>) override { return 0; }
    void removeWaker(uint64_t) override {}
};

// A clock for tests: it stands still until set or advanced; each move wakes the sleepers and
// calls every waker (engine loops, the debouncer).
class COMMON_API ManualClock final : public TimeSource {
public:
    explicit ManualClock(std::chrono::nanoseconds start = std::chrono::seconds(1000));

    int64_t nowNs() const override;
    void sleepMs(uint32_t ms) override;
    bool manual() const override { return true; }
    uint64_t addWaker(std::function<void()> waker) override;
    void removeWaker(uint64_t id) override;

    void advance(std::chrono::nanoseconds by);
    // Moves to an absolute time; a time before the present is refused (the clock is steady).
    bool set(std::chrono::nanoseconds to);
    // Threads blocked in sleepMs right now.
    size_t sleepers() const;

private:
    void wakeAll();

    mutable std::mutex mutex_;
    std::condition_variable moved_;
    int64_t now_;
    size_t sleepers_ = 0;

    std::mutex wakersMutex_;  // held while wakers run, so removal waits for a running one
    std::map<uint64_t, std::function<void()>> wakers_;
    uint64_t nextWaker_ = 1;
};

// Installs the process-wide clock; null restores the system clock. Engines and the debouncer
// take the clock that is installed when they start.
COMMON_API void setTimeSource(std::shared_ptr<TimeSource> source);
COMMON_API std::shared_ptr<TimeSource> timeSource();

class COMMON_API Timestamp {
public:
    enum Unit { kSeconds = 0, kMilliseconds = 1, kMicroseconds = 2, kNanoseconds = 3 };
    // Steady time in the given unit; -1 for an unknown unit.
    static int64_t now(int type);
};

class COMMON_API Time {
public:
    static void sleep(uint32_t ms);
};

}  // namespace common
