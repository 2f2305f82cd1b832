/*
 * Decodes encoded frames and presents them in a window from a loop run on a device thread.
 * pushFrame copies a frame into a ring; each routinePass empties the ring through the decoder,
 * then renders at most one picture. Decoded pictures stay in the decoder while decoded_ holds
 * their serials and times, so the two must be popped together. Settings made by callers wait under
 * renderGuard_ until the next pass applies them. PresenterDevice handles initialisation and
 * stopping, and the handler, which may be null, hears of results during the pass.
 */
#include "video/presenter/windows_presenter2.h"

#include <utility>

#include "log.h"
#include "video/presenter/decoder/hard_decoder_d3d11va.h"
#include "video/presenter/decoder/hard_decoder_dxva.h"
#include "video/presenter/presenter_device.h"
#include "video/presenter/renderer/d3d11_render.h"
#include "video/presenter/renderer/d3d9_render.h"

namespace orvane {

// The renderer and decoder classes for each Direct3D version, with the hooks of this presenter.
// loop enters routine, which returns only after running_ turns false; the other two hooks have
// nothing to do here.
struct WindowsPresenter2::Devices {
    using Render11 = D3d11Render;
    using Decoder11 = HardDecoderD3d11Va;
    using Render9 = D3d9Render;
    using Decoder9 = HardDecoderDxva;
    static constexpr const char* kName = "orvane::WindowsPresenter2";
    static void loop(WindowsPresenter2& p) { p.routine(); }
    static void noDevice(const char*) {}
    static void installed(WindowsPresenter2&) {}
};

WindowsPresenter2::WindowsPresenter2(const WindowConfiguration& configuration,
                                     IVideoPresenterHandler* handler)
    : window_(configuration.window),
      fullScreen_(configuration.fullScreen),
      width_(configuration.width),
      height_(configuration.height),
      ring_(std::make_unique<std::array<InternalEncodedFrame, kCapacity>>()),
      handler_(handler) {}

WindowsPresenter2::~WindowsPresenter2() {
    stopThread();
    // Devices a test installed without a device thread; the decoder goes before its renderer.
    releaseDevices();
}

bool WindowsPresenter2::init(const VideoDecoderConfiguration& configuration) {
    return PresenterDevice<WindowsPresenter2>::init(*this, configuration);
}

ErrorCode WindowsPresenter2::initDevice(const VideoDecoderConfiguration& configuration) {
    return PresenterDevice<WindowsPresenter2>::initDevice(*this, configuration);
}

void WindowsPresenter2::installDevices(std::shared_ptr<D3dRender> render,
                                       std::shared_ptr<VideoDecoder> decoder) {
    // Replacing the decoder first lets an old one go before its renderer. Only render_ needs the
    // lock, because setSuperResolution and setWatermark test it under renderGuard_.
    decoder_ = std::move(decoder);
    std::lock_guard<std::mutex> lock(renderGuard_);
    render_ = std::move(render);
}

void WindowsPresenter2::releaseDevices() {
    decoder_.reset();
    // The renderer is moved to a local so that its last reference is dropped after the lock is
    // released, and setters do not wait for its destruction. Clearing the pending settings keeps
    // them from reaching a renderer installed later.
    std::shared_ptr<D3dRender> render;
    {
        std::lock_guard<std::mutex> lock(renderGuard_);
        render.swap(render_);
        pendingSuperResolution_.reset();
        pendingWatermark_.reset();
    }
}

void WindowsPresenter2::discardQueuedFrames() {
    // Moving the read index up to the write index empties the ring without touching the slots.
    // decoded_ has no lock, so this must not run alongside a pass.
    readIndex_.store(writeIndex_.load());
    decoded_.clear();
}

void WindowsPresenter2::routine() {
    while (running_) {
        // The loop sleeps only when a pass had nothing to render or the renderer was not ready;
        // after a render step it goes straight on.
        if (!routinePass()) {
            sleep_.sleepMs(1);
        }
    }
}

bool WindowsPresenter2::routinePass() {
    applyPendingSettings();
    const int64_t now = presenterNowUs();
    // Statistics text is gathered once a second and logged every five seconds or so, which puts
    // several samples on one log line.
    if (now - lastTick_ >= 1000000) {
        lastTick_ = now;
        statText_ += stats_.statText(now, static_cast<uint32_t>(decoded_.size()));
        statText_ += " ";
        if (now - lastStatLog_ >= 5000000) {
            ORVANE_LOG_AS("orvane::WindowsPresenter2::stat", kLogInfo, "presenter routine stat-> %s",
                          statText_.c_str());
            lastStatLog_ = now;
            statText_.clear();
        }
    }
    InternalEncodedFrame frame;
    // Every waiting frame is decoded, even if it will not be shown, since later frames may refer
    // to it. Skipping happens after decoding, in renderStep.
    while (takeFrame(frame)) {
        decodeStep(frame);
    }
    if (!decoded_.empty() && render_ && render_->readyToPresent()) {
        renderStep();
        return true;
    }
    return false;
}

void WindowsPresenter2::applyPendingSettings() {
    std::optional<bool> superResolution;
    std::optional<Watermark> watermark;
    {
        // The settings are taken out under the lock but applied after it, so a slow renderer call
        // does not block the setters. If a setter was called several times since the last pass,
        // only its latest value is left.
        std::lock_guard<std::mutex> lock(renderGuard_);
        superResolution.swap(pendingSuperResolution_);
        watermark.swap(pendingWatermark_);
    }
    if (!render_) {
        return;
    }
    if (superResolution) {
        render_->setSuperResolution(*superResolution);
    }
    if (watermark) {
        render_->setWatermark(watermark->width, watermark->height,
                              watermark->pixels.empty() ? nullptr : watermark->pixels.data());
    }
}

// Must be called from one thread at a time, as the write index is advanced without a compare. The
// result does not describe this frame: it is false once after an earlier decode failure, and the
// exchange clears that mark. A frame that meets a full ring is not stored, and the result does not
// depend on that.
bool WindowsPresenter2::pushFrame(const EncodedFrame& frame) {
    const int64_t pushTime = presenterNowUs();
    const uint64_t write = writeIndex_.load(std::memory_order_relaxed);
    const uint64_t read = readIndex_.load(std::memory_order_acquire);
    // One slot stays free so that a full ring differs from an empty one, where the indices are
    // equal. With a capacity of 8 and read at 0, the ring is full when write is 7.
    if (write != (read - 1 + capacity_) % capacity_) {
        InternalEncodedFrame& slot = (*ring_)[write];
        slot.frameNumber = frame.frameNumber;
        slot.timestamp = frame.timestamp;
        if (frame.data && frame.size > 0) {
            slot.data.assign(frame.data, frame.data + frame.size);
        } else {
            slot.data.clear();
        }
        slot.pushTime = pushTime;
        slot.sendTime = frame.sendTime;
        // The index is published after the slot is filled; paired with the acquiring load in
        // takeFrame, this ensures the taker sees the whole frame.
        writeIndex_.store((write + 1) % capacity_, std::memory_order_seq_cst);
    }
    return !failed_.exchange(false);
}

bool WindowsPresenter2::takeFrame(InternalEncodedFrame& frame) {
    for (;;) {
        uint64_t read = readIndex_.load(std::memory_order_relaxed);
        if (writeIndex_.load(std::memory_order_acquire) == read) {
            return false;
        }
        InternalEncodedFrame& slot = (*ring_)[read];
        frame.frameNumber = slot.frameNumber;
        frame.timestamp = slot.timestamp;
        // The slot keeps the taker's old buffer, so neither side allocates once both have grown.
        frame.data.swap(slot.data);
        frame.pushTime = slot.pushTime;
        frame.sendTime = slot.sendTime;
        // The index moves on only if it still has the value read above. If discardQueuedFrames has
        // changed it meanwhile, the loop starts again from the new index.
        if (readIndex_.compare_exchange_strong(read, (read + 1) % capacity_)) {
            return true;
        }
        common::Time::sleep(1);
    }
}

uint64_t WindowsPresenter2::ringSize() const {
    const uint64_t write = writeIndex_.load();
    const uint64_t read = readIndex_.load();
    // Adding the capacity first keeps the unsigned difference from wrapping: with capacity 8,
    // write 1 and read 6 the size is 3.
    return (write + capacity_ - read) % capacity_;
}

void WindowsPresenter2::decodeStep(InternalEncodedFrame& frame) {
    debugStatus_ = 1;
    const int64_t t0 = presenterNowUs();
    stats_.onDecodeStarted(frame.pushTime, t0);
    // A missing decoder counts as a decode failure, just like a serial of -1. The failure reaches
    // the handler at once and the pushing side through failed_ at its next pushFrame.
    const int64_t serial = decoder_ ? decoder_->decode(frame.data) : -1;
    if (serial == -1) {
        failed_ = true;
        if (handler_) {
            handler_->onVideoFrameDecodeFailed(frame.frameNumber);
        }
        return;
    }
    const int64_t cost = presenterNowUs() - t0;
    decoded_.push_back(
        DecodedFrame{serial, frame.frameNumber, frame.timestamp, frame.pushTime, frame.sendTime});
    debugStatus_ = 2;
    if (handler_) {
        // Microseconds are rounded to the nearest millisecond: 2600 becomes 3, and 400 becomes 0.
        handler_->onVideoFrameDecoded(frame.frameNumber, static_cast<unsigned int>((cost + 500) / 1000));
    }
    stats_.addDecodeCost(cost, t0);
    decodeBlocks_.add("orvane::WindowsPresenter2::decodeStep", cost, presenterNowUs());
}

bool WindowsPresenter2::renderStep() {
    // Keeps latency down by dropping the oldest pictures until two are left. With five decoded,
    // three are skipped, the fourth is rendered below and the fifth waits for a later pass. Each
    // must also be popped from the decoder, which would otherwise keep holding it.
    while (decoded_.size() >= 3) {
        decoder_->popFrame(decoded_.front().serial);
        decoded_.pop_front();
        if (handler_) {
            handler_->onRenderQueueSkipped();
        }
    }
    if (decoded_.empty()) {
        return false;
    }
    const DecodedFrame record = decoded_.front();
    decoded_.pop_front();
    // The record has already left decoded_, so a picture the decoder cannot find is given up, not
    // tried again.
    DecodedPicture* picture = decoder_->frontFrame(record.serial);
    if (!picture) {
        ORVANE_LOG(kLogError, "can not get frame from decoder,%llu",
                   static_cast<unsigned long long>(record.serial));
        return false;
    }
    const int64_t t0 = presenterNowUs();
    debugStatus_ = 3;
    const bool ok = render_->render(picture->surface, picture->width, picture->height, picture->slice);
    debugStatus_ = 4;
    const int64_t cost = presenterNowUs() - t0;
    if (record.sendTime > 0) {
        stats_.updateTraceDelay(record.sendTime, t0);
    }
    if (ok) {
        const int64_t t2 = presenterNowUs();
        stats_.onFrameRendered(record.timestamp, record.frameNumber, t2, t2);
        if (handler_) {
            handler_->onVideoFrameRendered(record.frameNumber);
        }
    }
    // The picture is given back whether or not the render succeeded, and only now, because render
    // was using its surface.
    decoder_->popFrame(picture->serial);
    // Renders longer than 10 ms are counted and logged at most once a minute. The average covers
    // just those slow renders: 12 ms and 19 ms give 31 / 2, logged as 15.
    if (cost > 10000) {
        ++renderBlockCount_;
        renderBlockSum_ += cost / 1000;
        const int64_t now = presenterNowUs();
        if (now - lastRenderBlockLog_ >= 60000000) {
            ORVANE_LOG(kLogWarning, "blocked at render, one minute avg cost: %lldms",
                       static_cast<long long>(renderBlockSum_ / renderBlockCount_));
            lastRenderBlockLog_ = now;
            renderBlockCount_ = 0;
            renderBlockSum_ = 0;
        }
    }
    return true;
}

void WindowsPresenter2::uninit() {
    // The flag is cleared and the status logged before the stop, so the line appears even if
    // stopping takes long. decodeStep sets 1 before decoding and 2 after success; renderStep sets
    // 3 before rendering and 4 after.
    running_ = false;
    ORVANE_LOG(kLogInfo, "%s, debug status: %u", "orvane::WindowsPresenter2::uninit",
               static_cast<unsigned>(debugStatus_.load()));
    stopThread();
}

void WindowsPresenter2::stopThread() {
    PresenterDevice<WindowsPresenter2>::stopThread(*this);
}

bool WindowsPresenter2::statistics(Statistics& statistics) {
    return stats_.snapshot(statistics);
}

std::string WindowsPresenter2::deviceInfo() {
    return PresenterDevice<WindowsPresenter2>::deviceInfo(*this);
}

void WindowsPresenter2::setSuperResolution(bool on) {
    std::lock_guard<std::mutex> lock(renderGuard_);
    // Without a renderer the call is ignored, not remembered for one installed later.
    if (render_) {
        pendingSuperResolution_ = on;
    }
}

void WindowsPresenter2::setWatermark(unsigned int width, unsigned int height, const unsigned char* pixels) {
    std::lock_guard<std::mutex> lock(renderGuard_);
    if (!render_) {
        return;
    }
    Watermark watermark;
    watermark.width = width;
    watermark.height = height;
    // The caller's pixels may be gone by the next pass: keep a copy (four bytes a pixel).
    if (width != 0 && height != 0 && pixels) {
        // The sizes are widened before multiplying: 65536 by 16384 at four bytes is 2^32, which
        // would wrap to 0 in a 32-bit unsigned int. With a zero size or null pixels the copy stays
        // empty, and applyPendingSettings then passes null to the renderer.
        watermark.pixels.assign(pixels, pixels + size_t(width) * size_t(height) * 4);
    }
    pendingWatermark_ = std::move(watermark);
}

void WindowsPresenter2::dumpNextFrame(int64_t id) {
    PresenterDevice<WindowsPresenter2>::dumpNextFrame(*this, id);
}

}  // namespace orvane
