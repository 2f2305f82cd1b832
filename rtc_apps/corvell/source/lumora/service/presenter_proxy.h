#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "rivulet/rtc_engine.h"
#include "video/presenter/video_presenter.h"

namespace corvell {

// The presenter's events as the core hears them, each with the id of the connection the proxy was
// made for.
class PresenterProxyObserver {
public:
    virtual ~PresenterProxyObserver() = default;
    virtual void onPresenterInitFailed(int64_t connId, int code, const std::string& reason) = 0;
    virtual void onVideoFrameDecodeFailed(int64_t connId, uint64_t frameNumber) = 0;
    virtual void onFirstVideoFrameRendered(int64_t connId) = 0;
    virtual void onVideoRenderingQueueDelay(int64_t connId, int a, int b, int64_t c) = 0;
    virtual void onRenderQueueSkipped(int64_t connId) = 0;
    virtual void onVideoFrameDumped(int64_t id, const std::vector<uint8_t>& image) = 0;
};

struct PresenterStatistics {
    uint32_t renderFps = 0;
    uint32_t decodeFps = 0;
    uint32_t receiveFps = 0;
    std::vector<uint32_t> janks;
    std::vector<uint32_t> rtcJanks;
    std::vector<uint32_t> frameGaps;
    uint32_t queuedFrames = 0;
    uint32_t decodeMs = 0;
    int64_t traceDelay = 0;
};

// The streaming engine's video sink for one connection and the handler of the orvane presenter it
// owns. Frames come on the engine's video thread, presenter events on the presenter's threads,
// statistics requests on the core's task thread.
class PresenterProxy : public rivulet::IVideoPresenter, public orvane::IVideoPresenterHandler {
public:
    using PresenterFactory = std::function<orvane::IVideoPresenter*(
        const orvane::IVideoPresenter::WindowConfiguration&, orvane::IVideoPresenterHandler*)>;

    // A gap list reaching this size is emptied, for a core that never asks for statistics.
    static constexpr size_t kMaxFrameGaps = 10000;

    // The presenter comes from orvane's IVideoPresenter::create unless tests give a factory.
    PresenterProxy(const orvane::IVideoPresenter::WindowConfiguration& configuration, int64_t connId,
                   PresenterProxyObserver* observer, PresenterFactory create = nullptr);
    ~PresenterProxy() override;

    // rivulet::IVideoPresenter.
    bool initDecoder(uint32_t width, uint32_t height, uint8_t codec) override;
    bool onVideoFrame(const rivulet::VideoFrame& frame) override;
    void uninitDecoder() override;
    void setSuperResolution(bool on) override;
    void setWatermark(unsigned width, unsigned height, const unsigned char* pixels) override;
    void dumpNextFrame(int64_t id) override;

    // orvane::IVideoPresenterHandler.
    void onVideoFrameRendered(uint64_t frameNumber) override;
    void onVideoFrameDecodeFailed(uint64_t frameNumber) override;
    void onVideoPresenterInitFailed(unsigned int code, const std::string& text) override;
    void onVideoRenderingQueueDelay(int a, int b, int64_t c) override;
    void onRenderQueueSkipped() override;
    void onVideoFrameDumped(int64_t id, const std::vector<unsigned char>& png) override;

    void getStatistics(PresenterStatistics& out);

    int64_t connectionId() const { return connId_; }
    const orvane::IVideoPresenter::WindowConfiguration& windowConfiguration() const { return configuration_; }
    bool hasPresenter() const { return presenter_ != nullptr; }
    orvane::IVideoPresenter* presenter() const { return presenter_; }

private:
    int64_t connId_;
    orvane::IVideoPresenter::WindowConfiguration configuration_;
    PresenterProxyObserver* observer_;
    orvane::IVideoPresenter* presenter_ = nullptr;
    std::atomic<uint64_t> renderedFrames_{0};
    int64_t lastFrameTime_ = 0;
    std::vector<uint32_t> frameGaps_;
    std::mutex gapLock_;
    // Set when the presenter could not initialise: it is not fed until a new initDecoder.
    std::atomic<bool> presenterFailed_{false};
};

}  // namespace corvell
