#include "gpu/swap_chain.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <vector>

#include "display/windows.h"
#include "display/x11.h"
#include "gpu/adapters.h"
#include "gpu/clock.h"
#include "gpu/d3d11.h"
#include "gpu/gpu_queue.h"
#include "gpu/vsync.h"
#include "gpu/window_surfaces.h"

namespace gpu {

// The frames waiting for their vertical blank, shared by a swap chain and its waitables.
struct Waitable::Queue {
    std::mutex mutex;
    std::deque<int64_t> shownAt;  // the tick at which each queued frame is shown
    uint32_t maximumLatency = 3;

    // Frames still queued at now; the caller holds the mutex.
    size_t queuedLocked(int64_t now) {
        while (!shownAt.empty() && shownAt.front() <= now) {
            shownAt.pop_front();
        }
        return shownAt.size();
    }
};

bool Waitable::signalled() const {
    std::lock_guard<std::mutex> lock(queue_->mutex);
    return queue_->queuedLocked(detail::nowUs()) < queue_->maximumLatency;
}

uint32_t waitForSingleObject(Waitable* handle, uint32_t milliseconds) {
    if (!handle) {
        return kWaitFailed;
    }
    int64_t deadline = milliseconds == kInfinite ? INT64_MAX : detail::nowUs() + int64_t{milliseconds} * 1000;
    for (;;) {
        if (handle->signalled()) {
            return kWaitObject0;
        }
        int64_t now = detail::nowUs();
        if (now >= deadline) {
            return kWaitTimeout;
        }
        detail::sleepUntilUs(std::min(deadline, VsyncClock::nextTick(now)));
    }
}

bool closeHandle(Waitable* handle) {
    if (!handle) {
        return false;
    }
    handle->release();
    return true;
}

struct SwapChain::State {
    SwapChainDesc1 desc;
    Texture2D* buffer = nullptr;  // buffer 0, which is always the current back buffer
    detail::WindowTarget target;
    std::shared_ptr<Waitable::Queue> queue = std::make_shared<Waitable::Queue>();
    std::vector<Plane> images;  // the back buffers' pixels, which do not move
    size_t current = 0;         // the image drawn into now
    std::vector<uint64_t> putOf;  // per image, the ticket of its last put; used on the context's queue
    std::atomic<bool> windowGone{false};  // a put found it so
    bool registry;
    // After the target: the puts end before it does.
    detail::GpuQueue puts{true};

    State(WindowHandle window, const SwapChainDesc1& d)
        : desc(d), target(window), registry(display::isRegistryWindow(window)) {}
};

namespace {

// Back buffers beyond three would only hold more frames back; one is presented at a time.
constexpr uint32_t kMostImages = 3;

}  // namespace

SwapChain::SwapChain(size_t adapter, Context11* context, WindowHandle window, const SwapChainDesc1& desc)
    : adapter_(adapter), context_(context), state_(std::make_unique<State>(window, desc)) {
    Texture2DDesc buffer;
    buffer.width = desc.width;
    buffer.height = desc.height;
    buffer.format = desc.format;
    buffer.bindFlags = kBindRenderTarget;
    if (desc.bufferUsage & kDxgiUsageUnorderedAccess) {
        buffer.bindFlags |= kBindUnorderedAccess;
    }
    if (desc.bufferUsage & kDxgiUsageShaderInput) {
        buffer.bindFlags |= kBindShaderResource;
    }
    // On X11 each back buffer is a shared image of the window: what is drawn into it is what the
    // present puts to the window. They rotate at each present, so a put overlaps the drawing of
    // the next frame. The texture keeps all of them alive.
    const uint32_t count = std::clamp(desc.bufferCount, 1u, kMostImages);
    auto memory = std::make_shared<std::vector<std::shared_ptr<void>>>();
    for (uint32_t i = 0; i < count; ++i) {
        std::shared_ptr<display::x11::SharedImage> shared =
            state_->target.sharedBackBuffer(desc.width, desc.height);
        uint8_t* pixels = nullptr;
        if (shared) {
            pixels = shared->data();
            memory->push_back(std::move(shared));
        } else {
            auto own = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(desc.width) * desc.height * 4);
            pixels = own->data();
            memory->push_back(std::move(own));
        }
        state_->images.push_back(Plane{pixels, desc.width, desc.height, static_cast<size_t>(desc.width) * 4, 4});
    }
    state_->putOf.assign(count, 0);
    state_->buffer = detail::makeTextureOverMemory(buffer, memory, state_->images[0].data);
    if (!state_->buffer) {
        state_->images.clear();
    }
    context_->addFollower(&state_->puts);
}

SwapChain::~SwapChain() {
    context_->finish();
    context_->removeFollower(&state_->puts);
    safeRelease(state_->buffer);
    state_.reset();
    context_->release();
}

HResult SwapChain::querySwapChain2(SwapChain** out) {
    if (!out) {
        return kInvalidArg;
    }
    *out = nullptr;
    if (detail::hasFault(adapter_, fault::swapChain2)) {
        return kNoInterface;
    }
    addRef();
    *out = this;
    return kOk;
}

HResult SwapChain::getDesc1(SwapChainDesc1* desc) const {
    if (!desc) {
        return kInvalidArg;
    }
    *desc = state_->desc;
    return kOk;
}

HResult SwapChain::getBuffer(uint32_t index, Texture2D** out) {
    if (!out) {
        return kInvalidArg;
    }
    *out = nullptr;
    if (index >= state_->desc.bufferCount || detail::hasFault(adapter_, fault::getBuffer)) {
        return kDxgiInvalidCall;
    }
    state_->buffer->addRef();
    *out = state_->buffer;
    return kOk;
}

HResult SwapChain::present(uint32_t syncInterval, uint32_t flags) {
    if (syncInterval > 4) {
        return kDxgiInvalidCall;
    }
    if (detail::hasFault(adapter_, fault::present11)) {
        return kDxgiInvalidCall;
    }
    Waitable::Queue& queue = *state_->queue;
    int64_t shownAt = 0;
    if (syncInterval > 0) {
        std::unique_lock<std::mutex> lock(queue.mutex);
        while (queue.queuedLocked(detail::nowUs()) >= queue.maximumLatency) {
            if (flags & kPresentDoNotWait) {
                return kDxgiWasStillDrawing;
            }
            int64_t first = queue.shownAt.front();
            lock.unlock();
            detail::sleepUntilUs(first);
            lock.lock();
        }
        int64_t after =
            queue.shownAt.empty() ? detail::nowUs() : std::max(detail::nowUs(), queue.shownAt.back());
        shownAt = after;
        for (uint32_t i = 0; i < syncInterval; ++i) {
            shownAt = VsyncClock::nextTick(shownAt);
        }
    }
    // The window is checked now where that costs no round trip; an X11 window that went away shows
    // at the put.
    if (!state_->buffer || state_->images.empty() || state_->windowGone.load() ||
        (state_->registry && !display::windowSize(state_->target.window()))) {
        return kDxgiInvalidCall;  // the window is gone
    }
    if (syncInterval > 0) {
        std::lock_guard<std::mutex> lock(queue.mutex);
        queue.shownAt.push_back(shownAt);
    }
    // The next back buffer is buffer 0 from now on; the work drawn so far goes to this one.
    State* state = state_.get();
    const size_t shown = state->current;
    const size_t next = (shown + 1) % state->images.size();
    state->current = next;
    detail::moveTextureOver(state->buffer, state->images[next].data);
    context_->submit([state, shown, next] {
        state->putOf[shown] = state->puts.submit([state, shown] {
            if (!state->target.present(state->images[shown])) {
                state->windowGone = true;
            }
        });
        // Nothing queued after this present draws into the next back buffer before its last put.
        state->puts.waitFor(state->putOf[next]);
    });
    return kOk;
}

HResult SwapChain::setMaximumFrameLatency(uint32_t latency) {
    if (latency == 0 || latency > 16 || !(state_->desc.flags & kSwapChainFlagFrameLatencyWaitableObject)) {
        return kDxgiInvalidCall;
    }
    if (detail::hasFault(adapter_, fault::frameLatency)) {
        return kDxgiInvalidCall;
    }
    std::lock_guard<std::mutex> lock(state_->queue->mutex);
    state_->queue->maximumLatency = latency;
    return kOk;
}

Waitable* SwapChain::getFrameLatencyWaitableObject() {
    if (!(state_->desc.flags & kSwapChainFlagFrameLatencyWaitableObject) ||
        detail::hasFault(adapter_, fault::waitable)) {
        return nullptr;
    }
    return new Waitable(state_->queue);
}

}  // namespace gpu
