/*
 * Supplies monotonic time and sleeping through a replaceable source. Without an installed source,
 * callers get the steady clock; a ManualClock moves only through advance() or set(), which wake
 * its sleepers and then run the registered wakers. Timestamp and Time go through the installed
 * source, so replacing it changes both.
 */
#include "common/time.h"

#include <atomic>
#include <thread>
#include <vector>

namespace common {

TimeSource::~TimeSource() = default;

namespace {

int64_t steadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

int64_t SystemClock::nowNs() const {
    return steadyNs();
}

void SystemClock::sleepMs(uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

ManualClock::ManualClock(std::chrono::nanoseconds start) : now_(start.count()) {}

int64_t ManualClock::nowNs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return now_;
}

void ManualClock::sleepMs(uint32_t ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Widened to 64 bits before multiplying, since 5000 ms is already 5000000000 ns. From time 0
    // that sleep outlasts an advance of 3 s and ends after another 2 s; a sleep of 0 returns at
    // once.
    const int64_t until = now_ + int64_t(ms) * 1000000;
    // Counted under the same lock that the wait releases, so whoever sees the count in sleepers()
    // can advance the clock without missing this thread.
    ++sleepers_;
    moved_.wait(lock, [&] { return now_ >= until; });
    --sleepers_;
}

uint64_t ManualClock::addWaker(std::function<void()> waker) {
    std::lock_guard<std::mutex> lock(wakersMutex_);
    const uint64_t id = nextWaker_++;
    wakers_.emplace(id, std::move(waker));
    return id;
}

void ManualClock::removeWaker(uint64_t id) {
    // wakeAll() holds this lock while it runs the wakers, so once removal returns the waker is
    // neither running nor called again. For the same reason a waker must not add or remove wakers.
    std::lock_guard<std::mutex> lock(wakersMutex_);
    wakers_.erase(id);
}

void ManualClock::advance(std::chrono::nanoseconds by) {
    if (by.count() <= 0) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        now_ += by.count();
    }
    wakeAll();
}

bool ManualClock::set(std::chrono::nanoseconds to) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Time may stay but not go back: an equal value is accepted and still wakes everyone.
        if (to.count() < now_) {
            return false;
        }
        now_ = to.count();
    }
    wakeAll();
    return true;
}

size_t ManualClock::sleepers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sleepers_;
}

void ManualClock::wakeAll() {
    moved_.notify_all();
    // The clock's own lock is not held here: a waker may read the time.
    std::lock_guard<std::mutex> lock(wakersMutex_);
    for (auto& [id, waker] : wakers_) {
        waker();
    }
}

namespace {

std::shared_ptr<TimeSource> systemClock() {
    static const std::shared_ptr<TimeSource> clock = std::make_shared<SystemClock>();
    return clock;
}

std::mutex& sourceMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<TimeSource>& installedSource() {
    static std::shared_ptr<TimeSource> source;
    return source;
}

// Whether a source is installed: without one a time stamp reads the steady clock with no lock and
// no shared reference count, which every thread of the process would otherwise contend for.
std::atomic<bool> g_sourceInstalled{false};

}  // namespace

// A null source uninstalls the current one. Threads that already hold the old source keep using it
// until they ask again.
void setTimeSource(std::shared_ptr<TimeSource> source) {
    std::lock_guard<std::mutex> lock(sourceMutex());
    installedSource() = std::move(source);
    g_sourceInstalled.store(installedSource() != nullptr, std::memory_order_release);
}

std::shared_ptr<TimeSource> timeSource() {
    {
        std::lock_guard<std::mutex> lock(sourceMutex());
        if (installedSource()) {
            return installedSource();
        }
    }
    return systemClock();
}

int64_t Timestamp::now(int type) {
    // If the source is removed between the flag check and the call, timeSource() falls back to the
    // system clock, so the pointer is not null.
    const int64_t ns =
        g_sourceInstalled.load(std::memory_order_acquire) ? timeSource()->nowNs() : steadyNs();
    switch (type) {
        case kSeconds:
            // Division cuts: 1999999999 ns are 1 second or 1999 milliseconds. The system clock
            // counts from an arbitrary start, so these values suit intervals, not dates.
            return ns / 1000000000;
        case kMilliseconds:
            return ns / 1000000;
        case kMicroseconds:
            return ns / 1000;
        case kNanoseconds:
            return ns;
        default:
            return -1;
    }
}

void Time::sleep(uint32_t ms) {
    // The temporary pointer keeps the source alive for the whole sleep. With a manual clock, only
    // moving that same clock ends it.
    timeSource()->sleepMs(ms);
}

}  // namespace common
