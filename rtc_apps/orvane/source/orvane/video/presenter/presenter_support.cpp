/*
 * Gives the presenters their clock reading, an interruptible sleep, the adapter query and the
 * slow-decode average. DeviceSleep runs from begin through sleepMs to end, with one mutex guarding
 * its clock, waker and interruption flag; under a manual clock the waker makes a sleeping thread
 * check the time again.
 */
#include "video/presenter/presenter_support.h"

#include <string>

#include "log.h"

namespace orvane {

int64_t presenterNowUs() {
    return common::Timestamp::now(common::Timestamp::kMicroseconds);
}

void DeviceSleep::begin() {
    std::shared_ptr<common::TimeSource> clock = common::timeSource();
    uint64_t waker = 0;
    if (clock->manual()) {
        // Registered without holding mutex_, which the waker itself locks.
        waker = clock->addWaker([this] {
            std::lock_guard<std::mutex> lock(mutex_);
            moved_.notify_all();
        });
    }
    std::lock_guard<std::mutex> lock(mutex_);
    clock_ = std::move(clock);
    waker_ = waker;
    interrupted_ = false;
}

void DeviceSleep::end() {
    std::shared_ptr<common::TimeSource> clock;
    uint64_t waker = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        clock.swap(clock_);
        waker = waker_;
        waker_ = 0;
    }
    if (clock && waker != 0) {
        // Called outside mutex_, because a waker running at this moment needs that mutex to
        // finish.
        clock->removeWaker(waker);
    }
}

void DeviceSleep::sleepMs(uint32_t ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (interrupted_) {
        return;
    }
    if (!clock_ || !clock_->manual()) {
        // Unlocked first, so interrupt doesn't block for the length of the sleep; it can't shorten
        // this sleep, only skip later ones.
        lock.unlock();
        common::Time::sleep(ms);
        return;
    }
    const int64_t until = clock_->nowNs() + int64_t(ms) * 1000000;
    moved_.wait(lock, [&] { return interrupted_ || clock_->nowNs() >= until; });
}

void DeviceSleep::interrupt() {
    std::lock_guard<std::mutex> lock(mutex_);
    interrupted_ = true;
    moved_.notify_all();
}

ErrorCode adapterCandidates(const char* function, uint8_t codec, std::vector<AvailableAdapter>& candidates) {
    GpuCapabilitiesChecker* checker = GpuCapabilitiesChecker::instance();
    for (const std::string& line : checker->descriptions()) {
        ORVANE_LOG_AS(function, kLogInfo, "%s", line.c_str());
    }
    // Any codec other than 1 is logged as h265.
    const char* codecText = codec == 1 ? "h264" : "h265";
    ORVANE_LOG_AS(function, kLogInfo, "select adapter for codec[%s]", codecText);
    checker->availableAdapter(codec, candidates);
    if (candidates.empty()) {
        ORVANE_LOG_AS(function, kLogInfo, "failed to get any adapters for %s", codecText);
        return checker->error();
    }
    return ErrorCode::ok;
}

// Exactly 3000 µs isn't counted; 3,500 adds 4 ms. The log is written only when a slow decode
// arrives, and since lastLog_ starts at 0, the first one may be logged at once.
void DecodeBlockReport::add(const char* function, int64_t cost, int64_t now) {
    if (cost <= 3000) {
        return;
    }
    ++count_;
    sum_ += (cost + 500) / 1000;
    if (now - lastLog_ >= 60000000) {
        ORVANE_LOG_AS(function, kLogWarning, "blocked at decode(), one minute avg cost: %lld ms",
                      static_cast<long long>(sum_ / count_));
        lastLog_ = now;
        count_ = 0;
        sum_ = 0;
    }
}

}  // namespace orvane
