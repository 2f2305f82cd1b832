/*
 * Runs one job at a time in chunks: run publishes the job under mutex_ and raises generation_,
 * then the caller and the woken helpers pull ranges with takeRange until next_ reaches count_.
 * busy_ counts the ranges still being worked on, and run returns once it is back at zero, so the
 * job need not outlive the call.
 */
#include "gpu/compute_pool.h"

#include <algorithm>

namespace gpu {

unsigned ComputePool::threadCount() {
    unsigned cores = std::thread::hardware_concurrency();
    return std::max(1u, std::min(4u, cores));
}

ComputePool::ComputePool() = default;

ComputePool::~ComputePool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) {
        thread.join();
    }
}

// Must be called with mutex_ held; the last range may be shorter than chunk_.
bool ComputePool::takeRange(uint32_t* begin, uint32_t* end) {
    if (next_ >= count_) {
        return false;
    }
    *begin = next_;
    *end = std::min(count_, next_ + chunk_);
    next_ = *end;
    return true;
}

void ComputePool::work() {
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
        if (stopping_) {
            return;
        }
        // A helper that wakes after the run has ended finds next_ at count_, takes nothing and so
        // never touches the cleared job_.
        seen = generation_;
        uint32_t begin = 0;
        uint32_t end = 0;
        while (takeRange(&begin, &end)) {
            ++busy_;
            const auto* job = job_;
            lock.unlock();
            (*job)(begin, end);
            lock.lock();
            --busy_;
        }
        done_.notify_all();
    }
}

void ComputePool::run(uint32_t count, uint32_t alignment, const std::function<void(uint32_t, uint32_t)>& fn) {
    if (count == 0) {
        return;
    }
    std::lock_guard<std::mutex> runLock(runMutex_);
    unsigned threads = threadCount();
    alignment = std::max(1u, alignment);
    uint32_t chunk = (count + threads - 1) / threads;
    // With 10 rows, 4 threads and alignment 4 the chunk of 3 becomes 4, giving [0, 4), [4, 8) and
    // [8, 10).
    chunk = (chunk + alignment - 1) / alignment * alignment;
    if (threads == 1 || chunk >= count) {
        fn(0, count);
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    if (threads_.empty()) {
        for (unsigned i = 1; i < threads; ++i) {
            threads_.emplace_back([this] { work(); });
        }
    }
    job_ = &fn;
    count_ = count;
    chunk_ = chunk;
    next_ = 0;
    ++generation_;
    wake_.notify_all();
    uint32_t begin = 0;
    uint32_t end = 0;
    while (takeRange(&begin, &end)) {
        ++busy_;
        lock.unlock();
        fn(begin, end);
        lock.lock();
        --busy_;
    }
    done_.wait(lock, [&] { return busy_ == 0 && next_ >= count_; });
    job_ = nullptr;
}

}  // namespace gpu
