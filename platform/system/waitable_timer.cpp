/*
 * Implements a timer that waitAny can wait on, with its due time kept in nanoseconds of the time
 * source chosen at construction. Setting it wakes the waiters so that they work out their sleep
 * again; tryTake later compares the clock with the due time and consumes the signal.
 */
#include "system/waitable_timer.h"

#include "common/time.h"
#include "system/timer.h"

namespace sys {

WaitableTimer::WaitableTimer() : source_(common::timeSource()) {
    recordSystemCall("CreateWaitableTimer", 0);
    // A manual clock moves without a deadline a waiter could sleep to: each move wakes the waiters.
    if (source_->manual()) {
        waker_ = source_->addWaker([] { wakeWaiters(); });
    }
}

WaitableTimer::~WaitableTimer() {
    // Zero means that no waker was registered, which is the case for a clock that is not manual.
    if (waker_) {
        source_->removeWaker(waker_);
    }
    recordSystemCall("CloseWaitableTimer", 0);
}

bool WaitableTimer::set(uint32_t dueMs, uint32_t periodMs) {
    recordSystemCall("SetWaitableTimer", periodMs, dueMs);
    const int64_t now = source_->nowNs();
    {
        std::lock_guard<std::mutex> lock(commonLock());
        armed_ = true;
        dueNs_ = now + int64_t(dueMs) * 1000000;
        periodNs_ = int64_t(periodMs) * 1000000;
        notifyWaiters();
    }
    return true;
}

bool WaitableTimer::cancel() {
    recordSystemCall("CancelWaitableTimer", 0);
    std::lock_guard<std::mutex> lock(commonLock());
    armed_ = false;
    return true;
}

bool WaitableTimer::tryTake() {
    if (!armed_) {
        return false;
    }
    const int64_t now = source_->nowNs();
    if (now < dueNs_) {
        return false;
    }
    if (periodNs_ > 0) {
        // Moves to the first due time after now, on the original grid. With due 100, period 30 and
        // now 170 it adds (70 / 30 + 1) * 30 = 90, giving 190; the passes at 130 and 160 bring no
        // extra signals.
        dueNs_ += ((now - dueNs_) / periodNs_ + 1) * periodNs_;
    } else {
        armed_ = false;
    }
    return true;
}

int64_t WaitableTimer::wakeAtNs() const {
    // The system clock's time is the steady clock's.
    return armed_ && !source_->manual() ? dueNs_ : INT64_MAX;
}

}  // namespace sys
