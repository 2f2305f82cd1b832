#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "gpu/gpu_export.h"

namespace gpu {

// Waits until the work every device has queued so far is done, as an event query waited on would.
// Reading or writing a texture's pixels from the CPU (its plane or slice data, a map, a copy) and
// reading a window's surface do this by themselves.
PLATFORM_GPU_API void finishGpuWork();

namespace detail {

// The command queue of one immediate context: work runs in the order it was queued on a thread of
// the queue's own, started at the first submit and ended with the queue, while the caller goes on.
class PLATFORM_GPU_API GpuQueue {
public:
    GpuQueue();
    ~GpuQueue();  // finishes first
    GpuQueue(const GpuQueue&) = delete;
    GpuQueue& operator=(const GpuQueue&) = delete;

    // Waits while kDepth pieces of work are queued, so the caller stays at most that far ahead.
    void submit(std::function<void()> work);
    // Returns when everything submitted before the call is done; at once on the queue's thread.
    void finish();

    static constexpr size_t kDepth = 4;

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<std::function<void()>> work_;
    uint64_t submitted_ = 0;
    uint64_t completed_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace detail

}  // namespace gpu
