/*
 * Blocks a thread on a condition variable until the time source reaches a deadline or interrupt()
 * sets its flag. A real clock is waited for with a timeout, a manual one through a waker. Both
 * loops check the flag before the time, so an interrupt wins over a deadline already reached.
 */
#include "gamepad/win/clock_wait.h"

#include <chrono>
#include <memory>

#include "common/time.h"

namespace corvell {

bool ClockWait::sleepMs(uint32_t ms) {
    // Widened before multiplying: 5000 ms is 5,000,000,000 ns, more than 32 bits hold.
    return waitUntil(common::timeSource()->nowNs() + int64_t(ms) * 1000000);
}

bool ClockWait::waitUntil(int64_t deadlineNs) {
    const std::shared_ptr<common::TimeSource> source = common::timeSource();
    if (!source->manual()) {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (interrupted_) {
                return false;
            }
            const int64_t now = source->nowNs();
            if (now >= deadlineNs) {
                return true;
            }
            changed_.wait_for(lock, std::chrono::nanoseconds(deadlineNs - now));
        }
    }
    // A manual clock moves only when told: its moves wake this wait.
    const uint64_t waker = source->addWaker([this] {
        std::lock_guard<std::mutex> lock(mutex_);
        ++moves_;
        changed_.notify_all();
    });
    bool reached = false;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (interrupted_) {
                break;
            }
            if (source->nowNs() >= deadlineNs) {
                reached = true;
                break;
            }
            // mutex_ is held from the clock check to the wait, so a waker called in between counts
            // its move only once the wait releases the lock, and the changed moves_ then ends the
            // wait.
            const uint64_t seen = moves_;
            changed_.wait(lock, [&] { return moves_ != seen || interrupted_; });
        }
    }
    source->removeWaker(waker);
    return reached;
}

void ClockWait::interrupt() {
    std::lock_guard<std::mutex> lock(mutex_);
    interrupted_ = true;
    changed_.notify_all();
}

void ClockWait::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    interrupted_ = false;
}

}  // namespace corvell
