#include "gpu/gpu_queue.h"

#include <algorithm>
#include <vector>

namespace gpu {

namespace {

struct Queues {
    std::mutex mutex;
    std::vector<detail::GpuQueue*> live;
};

Queues& queues() {
    static Queues* q = new Queues;
    return *q;
}

thread_local const detail::GpuQueue* t_running = nullptr;

}  // namespace

void finishGpuWork() {
    std::lock_guard<std::mutex> lock(queues().mutex);
    for (detail::GpuQueue* queue : queues().live) {
        queue->finish();
    }
}

namespace detail {

GpuQueue::GpuQueue() {
    std::lock_guard<std::mutex> lock(queues().mutex);
    queues().live.push_back(this);
}

GpuQueue::~GpuQueue() {
    finish();
    {
        std::lock_guard<std::mutex> lock(queues().mutex);
        auto& live = queues().live;
        live.erase(std::remove(live.begin(), live.end(), this), live.end());
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void GpuQueue::submit(std::function<void()> work) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (t_running == this) {
        lock.unlock();
        work();
        return;
    }
    done_.wait(lock, [&] { return work_.size() < kDepth; });
    if (!thread_.joinable()) {
        thread_ = std::thread([this] { run(); });
    }
    work_.push_back(std::move(work));
    ++submitted_;
    wake_.notify_one();
}

void GpuQueue::finish() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (t_running == this) {
        return;
    }
    const uint64_t target = submitted_;
    done_.wait(lock, [&] { return completed_ >= target; });
}

void GpuQueue::run() {
    t_running = this;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || !work_.empty(); });
        if (work_.empty()) {
            return;
        }
        std::function<void()> work = std::move(work_.front());
        lock.unlock();
        work();
        work = nullptr;
        lock.lock();
        work_.pop_front();
        ++completed_;
        done_.notify_all();
    }
}

}  // namespace detail

}  // namespace gpu
