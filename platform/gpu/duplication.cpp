/*
 * Polls an output's part of the screen and hands out a texture when the pixels or the pointer
 * differ from the last frame. duplicateOutput makes the duplication, acquireNextFrame reads,
 * compares and sleeps between looks, and releaseFrame must follow an acquired frame before the
 * next acquisition. Pixels come from the image in the shared Seam if one is set, otherwise from an
 * X11 connection. Seam's fields are used under its mutex, while an OutputState belongs to one
 * duplication and has no lock.
 */
#include "gpu/duplication.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "display/monitors.h"
#include "display/x11.h"
#include "gpu/clock.h"
#include "gpu/vsync.h"

namespace gpu {

namespace {

struct Seam {
    std::mutex mutex;
    std::shared_ptr<const DesktopImage> desktop;
    std::optional<uint32_t> limit;
    uint32_t accessLosses = 0;
    uint32_t queryFailures = 0;
    uint32_t live = 0;
    uint64_t waits = 0;
    std::condition_variable waited;
};

// Allocated once and never freed, so a duplication destroyed during program exit can still lock
// the mutex.
Seam& seam() {
    static Seam* s = new Seam;
    return *s;
}

// Uses up one injected failure. The test and the decrement share one lock, so with a count of 1
// two threads can't both get true.
bool take(uint32_t Seam::*counter) {
    std::lock_guard<std::mutex> lock(seam().mutex);
    if (seam().*counter == 0) {
        return false;
    }
    --(seam().*counter);
    return true;
}

std::optional<display::MonitorInfo> monitorAt(uint32_t index) {
    std::vector<display::MonitorInfo> list = display::monitors();
    if (index >= list.size()) {
        return std::nullopt;
    }
    return list[index];
}

constexpr uint32_t kDirtyRectBytes = 16;  // one RECT

}  // namespace

struct OutputState {
    uint32_t index = 0;
    display::MonitorInfo monitor;  // as it was when duplicated
    std::unique_ptr<display::x11::Connection> connection;
    bool triedConnection = false;
    bool held = false;
    // Never cleared once set: later acquisitions keep failing, and the caller has to duplicate the
    // output again.
    bool lost = false;
    Texture2D* last = nullptr;  // the last image acquired, one reference
    std::vector<uint8_t> screen;
    bool pointerKnown = false;
    Point pointer;
    bool pointerVisible = false;

    ~OutputState() { safeRelease(last); }

    bool modeChanged() const {
        std::optional<display::MonitorInfo> now = monitorAt(index);
        return !now || now->rect.width() != monitor.rect.width() ||
               now->rect.height() != monitor.rect.height() || now->refreshHz != monitor.refreshHz;
    }

    // The output's rectangle of the screen into `screen`, and the pointer relative to the output.
    bool read(Point* pointerNow, bool* visibleNow) {
        const uint32_t width = static_cast<uint32_t>(monitor.rect.width());
        const uint32_t height = static_cast<uint32_t>(monitor.rect.height());
        screen.assign(static_cast<size_t>(width) * height * 4, 0);
        for (size_t i = 3; i < screen.size(); i += 4) {
            screen[i] = 0xFF;
        }
        std::shared_ptr<const DesktopImage> desktop;
        {
            // Only the shared pointer is copied under the lock. The image is const and stays alive
            // through it, so its rows can be copied while a test sets another one.
            std::lock_guard<std::mutex> lock(seam().mutex);
            desktop = seam().desktop;
        }
        // Desktop coordinates at first, made relative to the output below: with its left edge at
        // 1920, an x of 2000 becomes 80. A pointer outside the output keeps its position but is
        // reported as not visible.
        int32_t px = 0;
        int32_t py = 0;
        if (desktop) {
            for (uint32_t y = 0; y < height; ++y) {
                const int64_t sy = int64_t(monitor.rect.top) + y;
                if (sy < 0 || sy >= desktop->height) {
                    continue;
                }
                // Clips the row to the image. For an output from -100 to 1820 over an image 1920
                // wide, columns 0 to 1820 are copied, starting at column 100 of the output's row.
                const int64_t left = std::max<int64_t>(0, monitor.rect.left);
                const int64_t right = std::min<int64_t>(desktop->width, int64_t(monitor.rect.left) + width);
                if (left >= right) {
                    continue;
                }
                std::memcpy(screen.data() + (size_t(y) * width + size_t(left - monitor.rect.left)) * 4,
                            desktop->bgra.data() + (size_t(sy) * desktop->width + size_t(left)) * 4,
                            size_t(right - left) * 4);
            }
            px = desktop->pointer.x;
            py = desktop->pointer.y;
            *visibleNow = desktop->pointerVisible;
        } else {
            // One attempt per duplication. If it fails, the screen stays black with the pointer
            // hidden and the read succeeds; a connection that opened but can't be read makes it
            // return false.
            if (!triedConnection) {
                triedConnection = true;
                connection = display::x11::Connection::open();
            }
            if (connection) {
                if (!connection->readScreen(monitor.rect.left, monitor.rect.top, width, height, screen.data(),
                                            size_t(width) * 4) ||
                    !connection->pointerPosition(&px, &py)) {
                    return false;
                }
            }
            *visibleNow = connection != nullptr;
        }
        *visibleNow = *visibleNow && px >= monitor.rect.left && px < monitor.rect.right &&
                      py >= monitor.rect.top && py < monitor.rect.bottom;
        *pointerNow = Point{px - monitor.rect.left, py - monitor.rect.top};
        return true;
    }
};

// Takes a reference of its own, so the image outlives its replacement in OutputState::last.
DxgiResource::DxgiResource(Texture2D* texture) : texture_(texture) {
    texture_->addRef();
}

DxgiResource::~DxgiResource() {
    texture_->release();
}

HResult DxgiResource::queryTexture2D(Texture2D** out) {
    if (!out) {
        return kInvalidArg;
    }
    *out = nullptr;
    if (take(&Seam::queryFailures)) {
        return kNoInterface;
    }
    texture_->addRef();
    *out = texture_;
    return kOk;
}

OutputDuplication::OutputDuplication(std::unique_ptr<OutputState> state) : state_(std::move(state)) {}

OutputDuplication::~OutputDuplication() {
    // Lets go of the texture and the connection first, outside the lock, before the slot counts as
    // free.
    state_.reset();
    std::lock_guard<std::mutex> lock(seam().mutex);
    --seam().live;
}

HResult OutputDuplication::acquireNextFrame(uint32_t timeoutMs, OutduplFrameInfo* info,
                                            DxgiResource** resource) {
    if (!info || !resource) {
        return kInvalidArg;
    }
    *resource = nullptr;
    *info = OutduplFrameInfo{};
    OutputState& s = *state_;
    if (s.held) {
        return kDxgiInvalidCall;
    }
    // A duplication already lost short-circuits here, so it doesn't use up an injected loss.
    if (s.lost || take(&Seam::accessLosses)) {
        s.lost = true;
        return kDxgiAccessLost;
    }
    // Widened before multiplying, since 5,000,000 ms is 5,000,000,000 µs and doesn't fit in 32
    // bits. A timeout of 0 still gets one look at the screen.
    const int64_t deadline = detail::nowUs() + int64_t(timeoutMs) * 1000;
    for (;;) {
        if (s.modeChanged()) {
            s.lost = true;
            return kDxgiAccessLost;
        }
        Point pointer;
        bool visible = false;
        if (!s.read(&pointer, &visible)) {
            s.lost = true;  // the display went away
            return kDxgiAccessLost;
        }
        // With nothing acquired yet this is true, so the first frame carries an image. Later sizes
        // match because `last` was made from the same stored monitor rectangle.
        const bool imageChanged =
            !s.last || std::memcmp(s.last->sliceData(0), s.screen.data(), s.screen.size()) != 0;
        const bool pointerChanged = s.pointerKnown && (pointer.x != s.pointer.x || pointer.y != s.pointer.y ||
                                                       visible != s.pointerVisible);
        const int64_t now = detail::nowUs();
        if (imageChanged || pointerChanged || !s.pointerKnown) {
            // When only the pointer changed, the previous texture is handed out again and
            // lastPresentTime and accumulatedFrames stay 0.
            if (imageChanged) {
                Texture2DDesc desc;
                desc.width = static_cast<uint32_t>(s.monitor.rect.width());
                desc.height = static_cast<uint32_t>(s.monitor.rect.height());
                desc.format = Format::b8g8r8a8Unorm;
                desc.bindFlags = kBindRenderTarget | kBindShaderResource;
                SubresourceData initial{s.screen.data(), desc.width * 4, 0};
                // Each change gets a new texture, so a frame the caller still references isn't
                // overwritten. On failure `last` and the pointer state are untouched and no frame
                // is held.
                Texture2D* image = Texture2D::make(desc, &initial);
                if (!image) {
                    return kOutOfMemory;
                }
                safeRelease(s.last);
                s.last = image;
                info->lastPresentTime = now * 10;
                info->accumulatedFrames = 1;
                info->totalMetadataBufferSize = kDirtyRectBytes;
            }
            if (pointerChanged || !s.pointerKnown) {
                info->lastMouseUpdateTime = now * 10;
            }
            s.pointerKnown = true;
            s.pointer = pointer;
            s.pointerVisible = visible;
            info->pointerPosition = pointer;
            info->pointerVisible = visible;
            *resource = new DxgiResource(s.last);
            s.held = true;
            return kOk;
        }
        if (now >= deadline) {
            return kDxgiWaitTimeout;
        }
        {
            // Counted before the sleep and under the mutex, so a test blocked in
            // awaitDuplicationWaitsForTest can't miss the change between its check and its wait.
            std::lock_guard<std::mutex> lock(seam().mutex);
            ++seam().waits;
        }
        seam().waited.notify_all();
        // With a tick 8 ms away and 5 ms left, this wakes at the deadline. The loop then compares
        // once more before it tests the time, so a change present by then is still delivered.
        detail::sleepUntilUs(std::min(VsyncClock::nextTick(now), deadline));
    }
}

HResult OutputDuplication::releaseFrame() {
    if (!state_->held) {
        return kDxgiInvalidCall;
    }
    state_->held = false;
    return state_->lost ? kDxgiAccessLost : kOk;
}

Output1::Output1(Output* output) : output_(output) {
    output_->addRef();
}

Output1::~Output1() {
    output_->release();
}

HResult Output1::duplicateOutput(Device11* device, OutputDuplication** out) {
    if (!out) {
        return kInvalidArg;
    }
    *out = nullptr;
    if (!device || device->adapterIndex() != 0) {
        return kInvalidArg;
    }
    std::optional<display::MonitorInfo> monitor = monitorAt(output_->index());
    if (!monitor || monitor->rect.width() <= 0 || monitor->rect.height() <= 0) {
        return kDxgiNotFound;
    }
    {
        std::lock_guard<std::mutex> lock(seam().mutex);
        // The check and the increment share one lock, so parallel calls can't exceed the limit.
        // With a limit of 1, a second call is refused until the first duplication is destroyed.
        if (seam().limit && seam().live >= *seam().limit) {
            return kDxgiNotCurrentlyAvailable;
        }
        ++seam().live;
    }
    auto state = std::make_unique<OutputState>();
    state->index = output_->index();
    state->monitor = *monitor;
    *out = new OutputDuplication(std::move(state));
    return kOk;
}

HResult Output::getDesc(OutputDesc* desc) const {
    if (!desc) {
        return kInvalidArg;
    }
    std::optional<display::MonitorInfo> monitor = monitorAt(index_);
    if (!monitor) {
        return kDxgiNotFound;
    }
    *desc = OutputDesc{};
    const size_t n = std::min<size_t>(monitor->adapterName.size(), 31);
    for (size_t i = 0; i < n; ++i) {
        // Goes through unsigned char so that a byte such as 0xE9 becomes 0x00E9 and isn't
        // sign-extended.
        desc->deviceName[i] = static_cast<wchar_t>(static_cast<unsigned char>(monitor->adapterName[i]));
    }
    desc->desktopCoordinates =
        Rect{monitor->rect.left, monitor->rect.top, monitor->rect.right, monitor->rect.bottom};
    desc->attachedToDesktop = true;
    desc->monitor = uint64_t(index_) + 1;
    return kOk;
}

HResult Output::queryOutput1(Output1** out) {
    if (!out) {
        return kInvalidArg;
    }
    *out = new Output1(this);
    return kOk;
}

void setDesktopForTest(std::optional<DesktopImage> desktop) {
    // OutputState::read computes offsets from width and height alone, so an image whose buffer
    // doesn't match them is dropped and no image is set.
    if (desktop && desktop->bgra.size() != size_t(desktop->width) * desktop->height * 4) {
        desktop.reset();
    }
    std::lock_guard<std::mutex> lock(seam().mutex);
    seam().desktop = desktop ? std::make_shared<const DesktopImage>(std::move(*desktop)) : nullptr;
}

void setDuplicationLimitForTest(std::optional<uint32_t> limit) {
    std::lock_guard<std::mutex> lock(seam().mutex);
    seam().limit = limit;
}

void loseDuplicationAccessForTest(uint32_t times) {
    std::lock_guard<std::mutex> lock(seam().mutex);
    seam().accessLosses = times;
}

void failResourceQueriesForTest(uint32_t times) {
    std::lock_guard<std::mutex> lock(seam().mutex);
    seam().queryFailures = times;
}

void resetDuplicationForTest() {
    std::lock_guard<std::mutex> lock(seam().mutex);
    seam().desktop.reset();
    seam().limit.reset();
    seam().accessLosses = 0;
    seam().queryFailures = 0;
}

uint64_t duplicationWaitsForTest() {
    std::lock_guard<std::mutex> lock(seam().mutex);
    return seam().waits;
}

// The count isn't cleared by resetDuplicationForTest, so a test reads duplicationWaitsForTest
// first and waits for that value plus the sleeps it expects.
void awaitDuplicationWaitsForTest(uint64_t count) {
    std::unique_lock<std::mutex> lock(seam().mutex);
    seam().waited.wait(lock, [count] { return seam().waits >= count; });
}

uint32_t liveDuplicationsForTest() {
    std::lock_guard<std::mutex> lock(seam().mutex);
    return seam().live;
}

}  // namespace gpu
