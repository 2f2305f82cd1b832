#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "video/presenter/decoder/video_decoder.h"
#include "video/presenter/presenter_stats.h"
#include "video/presenter/presenter_support.h"
#include "video/presenter/renderer/deprecated_d3d_render.h"
#include "video/presenter/video_presenter.h"
#include "video/presenter/video_smoother.h"

namespace orvane {

template <class Presenter>
class PresenterDevice;

// The older presenter, chosen while super resolution is switched off. Like WindowsPresenter2 it
// does all GPU work on one device thread, but it paces by vertical syncs: at most one present per
// vsync interval, inside a short window before the vsync, from a VideoSmoother that buffers a
// frame or two when the arrival jitter needs it.
class DeprecatedWindowsPresenter2 : public IVideoPresenter {
public:
    // Frames pushed and not yet taken for decoding are kept up to this many; the oldest go first.
    static constexpr size_t kMaxPendingFrames = 1023;

    DeprecatedWindowsPresenter2(const WindowConfiguration& configuration, IVideoPresenterHandler* handler);
    ~DeprecatedWindowsPresenter2() override;

    bool init(const VideoDecoderConfiguration& configuration) override;
    void uninit() override;
    bool pushFrame(const EncodedFrame& frame) override;
    bool statistics(Statistics& statistics) override;
    uint8_t videoCodec() override { return codec_; }
    std::string deviceInfo() override;
    void dumpNextFrame(int64_t id) override;

    // The device thread's steps. Tests run them on a thread of their own in place of the device
    // thread (never both at once).
    ErrorCode initDevice(const VideoDecoderConfiguration& configuration);
    // Makes the pair the presenter's decoder and renderer.
    void installDevices(std::shared_ptr<DeprecatedD3dRender> render,
                        std::shared_ptr<DeprecatedVideoDecoder> decoder);
    // The smoother for the installed pair: periods from the refresh rate, half the decoder's slots.
    void makeSmoother();
    // The vsync step of the present loop: the next vsync aimed at and the present target.
    void updateVsync(int64_t now);
    // One pass of the present loop; true when it is outside the present window and should sleep.
    bool presentPass();
    void decode(int64_t target);
    bool render(int64_t now, int64_t nextVsync);
    // Releases the decoder, the smoother and the renderer, in that order.
    void releaseDevices();
    // Drops the frames waiting for the decoder; only while no device thread runs.
    void discardQueuedFrames();
    // Lets the steps run without a device thread, as between its set-up and uninit.
    void setRunningForTest(bool running) { running_ = running; }

    VideoSmoother* smoother() { return smoother_.get(); }
    PresenterStats& stats() { return stats_; }
    size_t pendingFrames();
    int64_t nextVsync() const { return nextVsync_; }
    int64_t previousVsync() const { return prevVsync_; }
    int64_t target() const { return target_; }
    bool blockedOnVsync() const { return blockedOnVsync_; }
    uint64_t blockVsyncCount() const { return blockVsyncCount_; }

private:
    struct Devices;
    friend class PresenterDevice<DeprecatedWindowsPresenter2>;

    void presentLoop();
    void sleepMeasured();
    void stopThread();

    const int64_t earlyMargin_ = 800;
    const int64_t lateMargin_ = 800;
    WindowHandle window_;
    bool fullScreen_;
    uint32_t width_;
    uint32_t height_;
    std::shared_ptr<std::thread> deviceThread_;
    std::shared_ptr<DeprecatedVideoDecoder> decoder_;
    std::shared_ptr<VideoSmoother> smoother_;
    std::shared_ptr<DeprecatedD3dRender> render_;
    std::atomic<bool> running_{false};
    std::mutex frameLock_;
    std::deque<InternalEncodedFrame> pending_;
    IVideoPresenterHandler* handler_;
    std::atomic<bool> failed_{false};
    uint8_t codec_ = 2;
    PresenterStats stats_;
    std::atomic<uint8_t> debugStatus_{0};
    uint64_t blockVsyncCount_ = 0;

    // The present loop's state, kept between passes.
    int64_t prevVsync_ = 0;
    int64_t nextVsync_ = 0;
    int64_t target_ = 0;
    int64_t lastPresent_ = 0;
    bool blockedOnVsync_ = false;
    bool betweenVsyncs_ = false;
    int64_t lastTick_ = 0;
    int64_t lastStatLog_ = 0;
    std::string statText_;

    DecodeBlockReport decodeBlocks_;
    size_t renderBlockCount_ = 0;
    int64_t lastRenderBlockLog_ = 0;
    DeviceSleep sleep_;
    std::mutex renderGuard_;
};

}  // namespace orvane
