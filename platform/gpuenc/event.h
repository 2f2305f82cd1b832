#pragma once

// An auto-reset event on common's time source: what the encode session makes for a picture and
// the encoder runtime sets when the picture is done (CreateEvent, SetEvent, WaitForSingleObject).
// Header-only: the session and the runtime live in different libraries and share the object.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "common/time.h"

namespace gpuenc {

constexpr uint32_t kWaitObject0 = 0;
constexpr uint32_t kWaitTimeout = 0x102;
constexpr uint32_t kInfinite = 0xFFFFFFFF;

class Event {
public:
    explicit Event(bool autoReset = true, bool signalled = false) : autoReset_(autoReset), signalled_(signalled) {}
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void set() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            signalled_ = true;
        }
        changed_.notify_all();
    }
    void reset() {
        std::lock_guard<std::mutex> lock(mutex_);
        signalled_ = false;
    }

    // kWaitObject0 once set (an auto-reset event is reset again), kWaitTimeout after ms.
    uint32_t wait(uint32_t ms) {
        const std::shared_ptr<common::TimeSource> clock = common::timeSource();
        const int64_t deadline = clock->nowNs() + int64_t(ms) * 1000000;
        const bool forever = ms == kInfinite;
        uint64_t waker = 0;
        if (clock->manual() && ms != 0) {
            waker = clock->addWaker([this] {
                std::lock_guard<std::mutex> lock(mutex_);
                changed_.notify_all();
            });
        }
        uint32_t result = kWaitTimeout;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            ++waiters_;
            for (;;) {
                if (signalled_) {
                    signalled_ = !autoReset_;
                    result = kWaitObject0;
                    break;
                }
                const int64_t now = clock->nowNs();
                if (!forever && now >= deadline) {
                    break;
                }
                if (forever || clock->manual()) {
                    changed_.wait(lock);
                } else {
                    changed_.wait_for(lock, std::chrono::nanoseconds(deadline - now));
                }
            }
            --waiters_;
        }
        if (waker != 0) {
            clock->removeWaker(waker);
        }
        return result;
    }

    // Threads inside wait now.
    int waiters() const { return waiters_.load(); }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    const bool autoReset_;
    bool signalled_;
    std::atomic<int> waiters_{0};
};

}  // namespace gpuenc
