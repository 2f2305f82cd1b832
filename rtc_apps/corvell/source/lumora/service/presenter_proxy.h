#pragma once

#include <cstdint>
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

// The streaming engine's video sink for one connection. This proxy has no presenter yet (the
// presenters come with their own work): it logs that it could not make one, and every operation
// does nothing, the bool ones answering false.
class PresenterProxy : public rivulet::IVideoPresenter {
public:
    PresenterProxy(const orvane::IVideoPresenter::WindowConfiguration& configuration, int64_t connId,
                   PresenterProxyObserver* observer);
    ~PresenterProxy() override = default;

    bool initDecoder(uint32_t width, uint32_t height, uint8_t codec) override;
    bool onVideoFrame(const rivulet::VideoFrame& frame) override;
    void uninitDecoder() override {}
    void setSuperResolution(bool) override {}
    void setWatermark(unsigned, unsigned, const unsigned char*) override {}
    void dumpNextFrame(int64_t) override {}

    void getStatistics(PresenterStatistics& out);

    int64_t connectionId() const { return connId_; }
    const orvane::IVideoPresenter::WindowConfiguration& windowConfiguration() const { return configuration_; }
    bool hasPresenter() const { return false; }
    orvane::IVideoPresenter* presenter() const { return nullptr; }

private:
    int64_t connId_;
    orvane::IVideoPresenter::WindowConfiguration configuration_;
    PresenterProxyObserver* observer_;
};

}  // namespace corvell
