/*
 * Decodes pushed video frames and draws them in step with the display's refresh. pushFrame copies
 * frames into pending_ under frameLock_; presentLoop then runs presentPass, which picks the next
 * vsync and a target time, decodes what is pending into the smoother, and draws at most one frame
 * per vsync interval. A frame's serial ties its smoother entry to the picture held by the decoder,
 * so both are popped together. Devices must be installed before makeSmoother, and the smoother
 * must exist before frames are decoded. Times are in microseconds.
 */
#include "video/presenter/deprecated_windows_presenter2.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "log.h"
#include "video/presenter/decoder/hard_decoder_d3d11va_deprecated.h"
#include "video/presenter/decoder/hard_decoder_dxva_deprecated.h"
#include "video/presenter/presenter_device.h"
#include "video/presenter/renderer/d3d11_render_deprecated.h"
#include "video/presenter/renderer/d3d9_render_deprecated.h"

namespace orvane {

// The types and hooks that PresenterDevice needs for this presenter: the Direct3D 11 and 9 pairs,
// the thread's loop, and the step that builds the smoother once a pair is installed.
struct DeprecatedWindowsPresenter2::Devices {
    using Render11 = DeprecatedD3d11Render;
    using Decoder11 = DeprecatedHardDecoderD3d11Va;
    using Render9 = DeprecatedD3d9Render;
    using Decoder9 = DeprecatedHardDecoderDxva;
    static constexpr const char* kName = "orvane::DeprecatedWindowsPresenter2";
    static void loop(DeprecatedWindowsPresenter2& p) { p.presentLoop(); }
    static void noDevice(const char* fn) { ORVANE_LOG_AS(fn, kLogInfo, "unknown error"); }
    static void installed(DeprecatedWindowsPresenter2& p) { p.makeSmoother(); }
};

DeprecatedWindowsPresenter2::DeprecatedWindowsPresenter2(const WindowConfiguration& configuration,
                                                         IVideoPresenterHandler* handler)
    : window_(configuration.window),
      fullScreen_(configuration.fullScreen),
      width_(configuration.width),
      height_(configuration.height),
      handler_(handler) {}

DeprecatedWindowsPresenter2::~DeprecatedWindowsPresenter2() {
    // The thread goes first, because the present loop uses decoder_, smoother_ and render_ without
    // taking a lock.
    stopThread();
    releaseDevices();
}

bool DeprecatedWindowsPresenter2::init(const VideoDecoderConfiguration& configuration) {
    return PresenterDevice<DeprecatedWindowsPresenter2>::init(*this, configuration);
}

ErrorCode DeprecatedWindowsPresenter2::initDevice(const VideoDecoderConfiguration& configuration) {
    return PresenterDevice<DeprecatedWindowsPresenter2>::initDevice(*this, configuration);
}

void DeprecatedWindowsPresenter2::installDevices(std::shared_ptr<DeprecatedD3dRender> render,
                                                 std::shared_ptr<DeprecatedVideoDecoder> decoder) {
    decoder_ = std::move(decoder);
    std::lock_guard<std::mutex> lock(renderGuard_);
    render_ = std::move(render);
}

void DeprecatedWindowsPresenter2::makeSmoother() {
    auto smoother = std::make_shared<VideoSmoother>();
    // Periods are whole microseconds, so 60 Hz gives 16666. The installed renderer must report a
    // nonzero rate.
    smoother->timestampHistogram.period = 1000000 / render_->refreshRate();
    smoother->arrivalHistogram.period = 1000000 / render_->refreshRate();
    // Half the decoder's slots, but at least one: a capacity of 8 gives 4, and a capacity of 1
    // gives 1 instead of 0.
    smoother->maxFrames = std::max<uint64_t>(decoder_->frameCapacity() / 2, 1);
    smoother->onSkipped = [](const VideoSmoother::Frame& frame) {
        ORVANE_LOG_AS("orvane::DeprecatedWindowsPresenter2::onFrameSkipped", kLogInfo,
                      "skip frame, %lld, %lld", static_cast<long long>(frame.frameNumber),
                      static_cast<long long>(frame.pushTime));
    };
    smoother_ = std::move(smoother);
    smoother_->maxDelay = 32;
}

void DeprecatedWindowsPresenter2::releaseDevices() {
    decoder_.reset();
    smoother_.reset();
    // Declared before the lock, so it is destroyed after the unlock: if this is the last
    // reference, the renderer is torn down without holding renderGuard_.
    std::shared_ptr<DeprecatedD3dRender> render;
    std::lock_guard<std::mutex> lock(renderGuard_);
    render.swap(render_);
}

void DeprecatedWindowsPresenter2::discardQueuedFrames() {
    std::lock_guard<std::mutex> lock(frameLock_);
    pending_.clear();
}

void DeprecatedWindowsPresenter2::presentLoop() {
    while (running_) {
        // A pass that returns false is followed by the next one at once, without a sleep, to keep
        // the timing tight near the target.
        if (presentPass()) {
            sleepMeasured();
        }
    }
}

void DeprecatedWindowsPresenter2::sleepMeasured() {
    const int64_t before = presenterNowUs();
    sleep_.sleepMs(1);
    // The time slept beyond the 1 ms asked for. An overrun of 4 ms is longer than the whole 3.6 ms
    // present window, so a single such sleep can miss it.
    const int64_t excess = presenterNowUs() - before - 1000;
    if (excess >= 4000) {
        ORVANE_LOG(kLogWarning, "bad performence of common::Time::sleep(), diviation:%lld ms",
                   static_cast<long long>(excess / 1000));
    }
}

void DeprecatedWindowsPresenter2::updateVsync(int64_t now) {
    prevVsync_ = nextVsync_;
    nextVsync_ = render_->nextVsyncTime(now);
    const int32_t rate = render_->refreshRate();
    if (static_cast<float>(rate) >= 117.0f) {
        // 117 Hz and above are paced near 60 frames a second: every second vsync at 120 and 144 Hz,
        // every fourth at 240 Hz.
        const int skip = static_cast<int>(rate / 60.0 + 0.05) - 1;
        // At 144 Hz skip is 1 and the vsync moves 6944 us later; at 240 Hz skip is 3 and it moves
        // 12498 us.
        nextVsync_ += (1000000 / rate) * skip;
    }
    target_ = render_->fullScreen() ? nextVsync_ - 12000 : nextVsync_ - 5000;
    // After a present that waited for the vsync, the target moves back one refresh period, once.
    // At 60 Hz in full screen it lands 4666 us after nextVsync_ instead of 12000 before it.
    if (blockedOnVsync_ && fullScreen_) {
        blockedOnVsync_ = false;
        target_ += 1000000 / render_->refreshRate();
    }
}

bool DeprecatedWindowsPresenter2::presentPass() {
    if (!betweenVsyncs_) {
        const int64_t now = presenterNowUs();
        if (now > nextVsync_) {
            updateVsync(now);
        }
        if (now >= nextVsync_) {
            return false;
        }
        // The vsync and target now stay fixed until a frame is drawn or nextVsync_ passes.
        betweenVsyncs_ = true;
    }
    const int64_t now = presenterNowUs();
    if (now - lastTick_ >= 1000000) {
        lastTick_ = now;
        statText_ += stats_.statText(now, static_cast<uint32_t>(smoother_ ? smoother_->size() : 0));
        statText_ += " ";
        if (now - lastStatLog_ >= 5000000) {
            ORVANE_LOG_AS("orvane::DeprecatedWindowsPresenter2::stat", kLogInfo,
                          "presenter routine stat-> %s, block vsync:%zu", statText_.c_str(),
                          static_cast<size_t>(blockVsyncCount_));
            blockVsyncCount_ = 0;
            lastStatLog_ = now;
            statText_.clear();
        }
    }
    // With both margins at 800, a target of 100000 gives a window from 97201 to 100800.
    const bool inWindow = now + 2000 > target_ - earlyMargin_ && now <= target_ + lateMargin_;
    const bool waiting = smoother_ && !smoother_->empty();
    // Decoding is put off only when a frame is ready inside the window, where it could delay the
    // present. With an empty smoother it still runs, so a frame that just arrived can be drawn in
    // this pass.
    if (!(inWindow && waiting)) {
        decode(target_);
    }
    // A last present between the two vsyncs means this interval already has its frame. This check
    // is needed because betweenVsyncs_ is cleared after a present while nextVsync_ may still lie
    // ahead.
    if ((lastPresent_ < prevVsync_ || lastPresent_ > nextVsync_) && now <= target_ + lateMargin_ &&
        smoother_ && !smoother_->empty()) {
        if (render(now, nextVsync_)) {
            lastPresent_ = now;
            betweenVsyncs_ = false;
            return false;
        }
    }
    if (now >= nextVsync_) {
        betweenVsyncs_ = false;
    }
    return !inWindow;
}

bool DeprecatedWindowsPresenter2::pushFrame(const EncodedFrame& frame) {
    const int64_t pushTime = presenterNowUs();
    InternalEncodedFrame copy;
    copy.frameNumber = frame.frameNumber;
    copy.timestamp = frame.timestamp;
    if (frame.data && frame.size > 0) {
        // Copied before frameLock_ is taken, so the device thread isn't held up by a large frame.
        // Null or empty input is queued with empty data.
        copy.data.assign(frame.data, frame.data + frame.size);
    }
    copy.pushTime = pushTime;
    copy.sendTime = frame.sendTime;
    {
        std::lock_guard<std::mutex> lock(frameLock_);
        // Nothing takes frames while the device thread is not running (before init, after a failed
        // one, after uninit): they are dropped instead of gathering in memory.
        if (running_) {
            if (pending_.size() >= kMaxPendingFrames) {
                pending_.pop_front();
            }
            pending_.push_back(std::move(copy));
        }
    }
    // The result tells whether a decode has failed since the last push, not whether this frame was
    // queued. Reading it clears the flag, so each failure is reported once.
    return !failed_.exchange(false);
}

size_t DeprecatedWindowsPresenter2::pendingFrames() {
    std::lock_guard<std::mutex> lock(frameLock_);
    return pending_.size();
}

void DeprecatedWindowsPresenter2::decode(int64_t target) {
    std::deque<InternalEncodedFrame> frames;
    {
        std::lock_guard<std::mutex> lock(frameLock_);
        // Taking the whole queue at once lets pushFrame go on while these frames are decoded.
        frames.swap(pending_);
    }
    debugStatus_ = 1;
    for (InternalEncodedFrame& frame : frames) {
        if (!running_) {
            break;
        }
        debugStatus_ = 1;
        const int64_t t0 = presenterNowUs();
        stats_.onDecodeStarted(frame.pushTime, t0);
        const int64_t serial = decoder_ ? decoder_->decode(frame.data) : -1;
        if (serial == -1) {
            // Picked up by the next pushFrame. The remaining frames are still tried.
            failed_ = true;
            if (handler_) {
                handler_->onVideoFrameDecodeFailed(frame.frameNumber);
            }
            continue;
        }
        const int64_t cost = presenterNowUs() - t0;
        const int64_t t = presenterNowUs();
        // A frame decoded too late for its target aims one refresh later, and never at a time
        // already past. At 60 Hz, a target of 100000 with t at 100900 becomes 116666. The moved
        // target carries over to the rest of the batch.
        if (t >= target + 800) {
            target += 1000000 / render_->refreshRate();
        }
        target = std::max(target, t);
        smoother_->push(
            VideoSmoother::Frame{serial, frame.frameNumber, frame.timestamp, frame.pushTime, frame.sendTime},
            target);
        if (handler_) {
            // Rounded to the nearest millisecond: 1499 us gives 1 and 1500 gives 2.
            handler_->onVideoFrameDecoded(frame.frameNumber, static_cast<unsigned int>((cost + 500) / 1000));
        }
        stats_.addDecodeCost(cost, t0);
        decodeBlocks_.add("orvane::DeprecatedWindowsPresenter2::decode", cost, presenterNowUs());
    }
    debugStatus_ = 2;
}

bool DeprecatedWindowsPresenter2::render(int64_t now, int64_t nextVsync) {
    if (!smoother_ || smoother_->empty()) {
        ORVANE_LOG(kLogError, "can not get frame frame smoother");
        return false;
    }
    const VideoSmoother::Frame frame = smoother_->front();
    DecodedPicture* picture = decoder_->frontFrame(frame.serial);
    if (!picture) {
        ORVANE_LOG(kLogError, "can not get frame from decoder,%llu",
                   static_cast<unsigned long long>(frame.serial));
        // Drops the entry that has no picture, or the next pass would find it at the front again.
        smoother_->popUpTo(frame.serial);
        return false;
    }
    const int64_t t0 = presenterNowUs();
    debugStatus_ = 3;
    const bool ok = render_->render(picture->surface, picture->width, picture->height, picture->slice);
    debugStatus_ = 4;
    const int64_t t1 = presenterNowUs();
    const int64_t cost = t1 - t0;
    if (frame.sendTime > 0) {
        stats_.updateTraceDelay(frame.sendTime, t0);
    }
    if (ok) {
        stats_.onFrameRendered(frame.timestamp, frame.frameNumber, now, nextVsync);
        if (handler_) {
            handler_->onVideoFrameRendered(frame.frameNumber);
        }
    }
    // Read before popFrame, since the picture isn't used once the decoder has let it go. The frame
    // is consumed even if drawing failed, and render still returns true, so the interval counts as
    // used.
    const int64_t serial = picture->serial;
    smoother_->popUpTo(serial);
    decoder_->popFrame(serial);
    blockedOnVsync_ = false;
    if (cost > 3000) {
        ++renderBlockCount_;
        // Logged at most once a second; the count covers the slow renders since the previous log.
        if (t1 - lastRenderBlockLog_ >= 1000000) {
            ORVANE_LOG(kLogInfo, "blocked at render: %lld ms, count:%zu", static_cast<long long>(cost / 1000),
                       renderBlockCount_);
            lastRenderBlockLog_ = t1;
            renderBlockCount_ = 0;
        }
        if (t1 >= nextVsync - 1000 && t1 <= nextVsync + 1000) {
            // The present waited for the vsync.
            blockedOnVsync_ = true;
            ++blockVsyncCount_;
        }
    }
    return true;
}

void DeprecatedWindowsPresenter2::uninit() {
    // Cleared first so that the loop ends and decode stops between frames.
    running_ = false;
    // Logged before the stop, so a hang there shows the last step reached: 1 decoding, 2 decoding
    // done, 3 inside the renderer, 4 back from it.
    ORVANE_LOG(kLogInfo, "%s, debug status: %u", "orvane::DeprecatedWindowsPresenter2::uninit",
               static_cast<unsigned>(debugStatus_.load()));
    stopThread();
    // pushFrame tests running_ under this same lock, so no frame can be queued after the clear
    // while running_ stays false.
    std::lock_guard<std::mutex> lock(frameLock_);
    pending_.clear();
}

void DeprecatedWindowsPresenter2::stopThread() {
    PresenterDevice<DeprecatedWindowsPresenter2>::stopThread(*this);
}

bool DeprecatedWindowsPresenter2::statistics(Statistics& statistics) {
    return stats_.snapshot(statistics);
}

std::string DeprecatedWindowsPresenter2::deviceInfo() {
    return PresenterDevice<DeprecatedWindowsPresenter2>::deviceInfo(*this);
}

void DeprecatedWindowsPresenter2::dumpNextFrame(int64_t id) {
    PresenterDevice<DeprecatedWindowsPresenter2>::dumpNextFrame(*this, id);
}

}  // namespace orvane
