/*
 * Runs submitted work in order on one thread per queue and lets callers wait for it. submit
 * returns a ticket, waitFor waits for that ticket, and finish waits for what was submitted so far.
 * A global list of live cores lets finishGpuWork and finishDeviceWork wait across queues.
 */
#include "gpu/gpu_queue.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace gpu {

namespace detail {

struct GpuQueue::Core {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable done;
    std::deque<std::function<void()>> work;  // the front one runs
    uint64_t submitted = 0;
    uint64_t completed = 0;
    bool stopping = false;
    bool follower = false;

    void finish();
    void run();
};

}  // namespace detail

namespace {

struct Queues {
    std::mutex mutex;
    std::vector<std::shared_ptr<detail::GpuQueue::Core>> live;
};

Queues& queues() {
    static Queues* q = new Queues;
    return *q;
}

thread_local const void* t_running = nullptr;  // the core whose work this thread runs

}  // namespace

namespace detail {

void GpuQueue::Core::finish() {
    // Work that waits for its own queue would never return, since it can't complete while it
    // waits.
    if (t_running == this) {
        return;
    }
    std::unique_lock<std::mutex> lock(mutex);
    // Fixed at entry, so work submitted during the wait doesn't prolong it.
    const uint64_t target = submitted;
    done.wait(lock, [&] { return completed >= target; });
}

void GpuQueue::Core::run() {
    t_running = this;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        wake.wait(lock, [&] { return stopping || !work.empty(); });
        // Reached with an empty queue only when stopping, so pending work is run before the thread
        // ends.
        if (work.empty()) {
            return;
        }
        std::function<void()> next = std::move(work.front());
        lock.unlock();
        next();
        // Destroys the captures before the work counts as completed, and outside the lock because
        // their destructors may run arbitrary code.
        next = nullptr;
        lock.lock();
        work.pop_front();
        ++completed;
        done.notify_all();
    }
}

GpuQueue::GpuQueue(bool follower) : core_(std::make_shared<Core>()) {
    core_->follower = follower;
    std::lock_guard<std::mutex> lock(queues().mutex);
    queues().live.push_back(core_);
}

GpuQueue::~GpuQueue() {
    core_->finish();
    {
        std::lock_guard<std::mutex> lock(queues().mutex);
        auto& live = queues().live;
        live.erase(std::remove(live.begin(), live.end(), core_), live.end());
    }
    {
        std::lock_guard<std::mutex> lock(core_->mutex);
        core_->stopping = true;
    }
    core_->wake.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

uint64_t GpuQueue::submit(std::function<void()> work) {
    // Runs inline, because waiting for room in its own full queue would deadlock. Ticket 0 is
    // already complete for waitFor, as queued tickets start at 1.
    if (t_running == core_.get()) {
        work();
        return 0;
    }
    std::unique_lock<std::mutex> lock(core_->mutex);
    // The running item stays in `work` until it ends, so it counts towards kDepth.
    core_->done.wait(lock, [&] { return core_->work.size() < kDepth; });
    if (!thread_.joinable()) {
        thread_ = std::thread([core = core_] { core->run(); });
    }
    core_->work.push_back(std::move(work));
    const uint64_t ticket = ++core_->submitted;
    core_->wake.notify_one();
    return ticket;
}

void GpuQueue::finish() {
    core_->finish();
}

void GpuQueue::waitFor(uint64_t ticket) {
    if (t_running == core_.get()) {
        return;
    }
    std::unique_lock<std::mutex> lock(core_->mutex);
    core_->done.wait(lock, [&] { return core_->completed >= ticket; });
}

}  // namespace detail

namespace {

// In the order the queues were made: a follower after the queues that feed it.
void finishQueues(bool followers) {
    std::vector<std::shared_ptr<detail::GpuQueue::Core>> live;
    {
        // Copied so that queues can be made or destroyed during the waits; the shared pointers
        // keep the cores alive. Because finish fixes its target when called, a follower's target
        // includes what earlier queues fed it while they were being finished.
        std::lock_guard<std::mutex> lock(queues().mutex);
        live = queues().live;
    }
    for (const auto& core : live) {
        if (followers || !core->follower) {
            core->finish();
        }
    }
}

}  // namespace

void finishGpuWork() {
    finishQueues(true);
}

namespace detail {

void finishDeviceWork() {
    finishQueues(false);
}

}  // namespace detail

}  // namespace gpu
