#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "gpu/gpu_export.h"

namespace gpu {

// Waits until the work every device has queued so far is done, as an event query waited on would.
// Reading a window's surface and reading or writing a back buffer's pixels from the CPU do this by
// themselves; other textures' pixels (plane or slice data, a map, a copy) wait for the device work.
PLATFORM_GPU_API void finishGpuWork();

namespace detail {

// The same for the work of every queue that is not a follower: what a texture other than a back
// buffer waits for (followers, a swap chain's puts, read back buffers only).
PLATFORM_GPU_API void finishDeviceWork();

// The command queue of one immediate context: work runs in the order it was queued on a thread of
// the queue's own, started at the first submit and ended with the queue, while the caller goes on.
class PLATFORM_GPU_API GpuQueue {
public:
    // A follower is fed by other queues' work (a swap chain's puts).
    explicit GpuQueue(bool follower = false);
    ~GpuQueue();  // finishes first
    GpuQueue(const GpuQueue&) = delete;
    GpuQueue& operator=(const GpuQueue&) = delete;

    // Waits while kDepth pieces of work are queued, so the caller stays at most that far ahead.
    // Returns the work's ticket (0 when it ran at once, on the queue's own thread).
    uint64_t submit(std::function<void()> work);
    // Returns when everything submitted before the call is done; at once on the queue's thread.
    void finish();
    // Returns when the work with that ticket, and all before it, is done; at once on the queue's
    // thread.
    void waitFor(uint64_t ticket);

    static constexpr size_t kDepth = 4;

    // Shared with the thread and with finishGpuWork, which waits on it without holding the list
    // of queues.
    struct Core;

private:
    std::shared_ptr<Core> core_;
    std::thread thread_;
};

}  // namespace detail

}  // namespace gpu
