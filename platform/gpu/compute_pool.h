#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "gpu/gpu_export.h"

namespace gpu {

// The "GPU" of one device: rows of a dispatch shared over min(4, cores) threads, the caller being
// one of them. The helper threads start at the first run and end with the pool, so a released
// device leaves no thread behind.
class PLATFORM_GPU_API ComputePool {
public:
    ComputePool();
    ~ComputePool();
    ComputePool(const ComputePool&) = delete;
    ComputePool& operator=(const ComputePool&) = delete;

    // Calls fn(begin, end) over [0, count) in contiguous ranges whose starts are multiples of
    // alignment, and returns when all are done. One run at a time; a second caller waits.
    void run(uint32_t count, uint32_t alignment, const std::function<void(uint32_t, uint32_t)>& fn);

    static unsigned threadCount();

private:
    void work();
    bool takeRange(uint32_t* begin, uint32_t* end);

    std::mutex runMutex_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::vector<std::thread> threads_;
    bool stopping_ = false;
    uint64_t generation_ = 0;
    const std::function<void(uint32_t, uint32_t)>* job_ = nullptr;
    uint32_t count_ = 0;
    uint32_t chunk_ = 0;
    uint32_t next_ = 0;
    unsigned busy_ = 0;
};

}  // namespace gpu
