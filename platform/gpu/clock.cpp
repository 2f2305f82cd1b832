#include "gpu/clock.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/time.h"

namespace gpu::detail {

int64_t nowUs() {
    return common::Timestamp::now(common::Timestamp::kMicroseconds);
}

void sleepUntilUs(int64_t moment) {
    std::shared_ptr<common::TimeSource> source = common::timeSource();
    if (!source->manual()) {
        // The system clock is the steady clock: sleep the rest with microsecond resolution.
        int64_t now = nowUs();
        if (moment > now) {
            std::this_thread::sleep_for(std::chrono::microseconds(moment - now));
        }
        return;
    }
    // A manual clock moves only when told: wait for its moves until it reaches the moment.
    std::mutex mutex;
    std::condition_variable moved;
    uint64_t moves = 0;
    uint64_t waker = source->addWaker([&] {
        std::lock_guard<std::mutex> lock(mutex);
        ++moves;
        moved.notify_all();
    });
    std::unique_lock<std::mutex> lock(mutex);
    while (source->nowNs() / 1000 < moment) {
        uint64_t seen = moves;
        moved.wait(lock, [&] { return moves != seen; });
    }
    lock.unlock();
    source->removeWaker(waker);
}

}  // namespace gpu::detail
