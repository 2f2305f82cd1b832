/*
 * Signals and waits for events and semaphores through one process-wide mutex and condition
 * variable. A call that may signal an object changes its state under the mutex and wakes the
 * waiters; waitAny then tries the objects in list order through tryTake, which tests and consumes
 * in one step. Objects that become ready by the clock alone report a wake time, and waitAny sleeps
 * no longer than the earliest of them.
 */
#include "system/sync.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace sys {
namespace {

// One lock and one condition for every object: a wait over several objects then needs no
// registration with each of them, and the core waits on a handful at most.
std::mutex& syncMutex() {
    // Allocated once and not freed, so objects with static lifetime can still lock it while the
    // process exits.
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

std::condition_variable& syncChanged() {
    static std::condition_variable* changed = new std::condition_variable;
    return *changed;
}

}  // namespace

void Waitable::notifyWaiters() {
    // One condition serves all objects, so notify_all is needed: waking a single thread could pick
    // one that waits for something else.
    syncChanged().notify_all();
}

std::mutex& Waitable::commonLock() {
    return syncMutex();
}

void Waitable::wakeWaiters() {
    std::lock_guard<std::mutex> lock(syncMutex());
    syncChanged().notify_all();
}

Event::Event(bool signalled) : signalled_(signalled) {}

void Event::set() {
    std::lock_guard<std::mutex> lock(syncMutex());
    signalled_ = true;
    notifyWaiters();
}

void Event::reset() {
    std::lock_guard<std::mutex> lock(syncMutex());
    signalled_ = false;
}

bool Event::isSet() const {
    std::lock_guard<std::mutex> lock(syncMutex());
    return signalled_;
}

bool Event::tryTake() {
    // Leaves the flag set, so one set() releases any number of waits until reset(). Locking here
    // would deadlock, as waitAny already holds the mutex.
    return signalled_;
}

Semaphore::Semaphore(long initial, long maximum)
    : count_(initial < 0 ? 0 : (initial > maximum ? maximum : initial)), maximum_(maximum) {}

bool Semaphore::release(long count, unsigned long* error) {
    std::lock_guard<std::mutex> lock(syncMutex());
    if (count <= 0) {
        if (error) {
            *error = kErrorInvalidParameter;
        }
        return false;
    }
    // Written as a subtraction so that the sum cannot overflow. With a maximum of 5 and a count of
    // 3, releasing 3 fails because 3 > 2, while releasing 2 succeeds.
    if (count > maximum_ - count_) {
        if (error) {
            *error = kErrorTooManyPosts;
        }
        return false;
    }
    count_ += count;
    notifyWaiters();
    return true;
}

long Semaphore::count() const {
    std::lock_guard<std::mutex> lock(syncMutex());
    return count_;
}

bool Semaphore::tryTake() {
    if (count_ == 0) {
        return false;
    }
    --count_;
    return true;
}

uint32_t waitAny(const std::vector<Waitable*>& objects, uint32_t timeoutMs) {
    if (objects.empty()) {
        return kWaitFailed;
    }
    for (const Waitable* object : objects) {
        if (!object) {
            return kWaitFailed;
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> lock(syncMutex());
    for (;;) {
        // The scan comes before any sleep, so a timeout of 0 still takes an object that is already
        // signalled. When several are ready, the lowest index wins and the others keep their
        // signal.
        for (size_t i = 0; i < objects.size(); ++i) {
            if (objects[i]->tryTake()) {
                return kWaitObject0 + uint32_t(i);
            }
        }
        int64_t wakeAt = INT64_MAX;
        for (const Waitable* object : objects) {
            wakeAt = std::min(wakeAt, object->wakeAtNs());
        }
        // Waking at this time decides nothing by itself; the loop scans again and computes the
        // next wake time afresh.
        if (wakeAt != INT64_MAX &&
            (timeoutMs == kInfinite || std::chrono::steady_clock::time_point(std::chrono::nanoseconds(wakeAt)) < deadline)) {
            syncChanged().wait_until(lock, std::chrono::steady_clock::time_point(std::chrono::nanoseconds(wakeAt)));
        } else if (timeoutMs == kInfinite) {
            syncChanged().wait(lock);
        } else if (syncChanged().wait_until(lock, deadline) == std::cv_status::timeout) {
            // A last look, since an object may have become ready just as the deadline passed, for
            // instance a timer due at that very moment.
            for (size_t i = 0; i < objects.size(); ++i) {
                if (objects[i]->tryTake()) {
                    return kWaitObject0 + uint32_t(i);
                }
            }
            return kWaitTimeout;
        }
    }
}

}  // namespace sys
