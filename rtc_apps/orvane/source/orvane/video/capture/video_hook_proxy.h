#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "video/capture/video_capturer.h"
#include "wirefly/net_engine.h"
#include "wirefly/tcp_client.h"

namespace gpu {
class DxgiAdapter;
class DxgiFactory;
}  // namespace gpu

namespace orvane {

// The video side of the in-game hook's link: registers, keeps the link alive every second, tells
// the hook the frame rate and hands its frame and jank notices on. Callbacks run on the engine's
// thread with the proxy's lock held.
class VideoHookProxy : public wirefly::ITcpClientCallback, public wirefly::INetEngineCallback {
public:
    struct VideoFrame {
        uint64_t hookData0 = 0;
        uint64_t sharedHandle = 0;
        uint64_t hookData1 = 0;
        uint64_t hookData2 = 0;
    };
    using FrameCallback = std::function<void(const VideoFrame&)>;
    using JankCallback = std::function<void(int64_t, int64_t, int64_t, int64_t)>;

    VideoHookProxy();
    ~VideoHookProxy() override;
    VideoHookProxy(const VideoHookProxy&) = delete;
    VideoHookProxy& operator=(const VideoHookProxy&) = delete;

    bool init(const std::string& host, uint16_t port, FrameCallback frameCallback, JankCallback jankCallback);
    void start();
    // After it returns no frame notice is delivered.
    void stop();
    void setTargetFps(int fps);

    void onTcpClientConnected() override;
    void onTcpClientDisconnected() override;
    int onPacketReceived(const char* data, size_t length) override;
    void onTimer(uint64_t timerId) override;

private:
    void registerVideo();
    void unregisterVideo();
    void setVideoFps();

    wirefly::INetEngine* engine_ = nullptr;
    wirefly::ITcpClient* client_ = nullptr;
    std::mutex mutex_;
    bool stopped_ = true;
    std::string host_;
    uint16_t port_ = 0;
    FrameCallback frameCallback_;
    JankCallback jankCallback_;
    uint64_t keepAliveCounter_ = 0;
    uint64_t keepAliveTimer_ = 0;
    // Written on the owner's thread, read on the engine's.
    std::atomic<int> targetFps_{60};
};

// The capturer of the hook's pictures: opens each shared texture on a device of the adapter that
// owns it and hands it to the handler, or, while paused, gives it straight back to the hook.
class VideoHookProxyWrapper final : public IVideoCapturer {
public:
    explicit VideoHookProxyWrapper(IVideoCapturerEventHandler* handler);
    ~VideoHookProxyWrapper() override;

    bool init(const std::string& host, uint16_t port);
    int start() override;
    int stop() override;
    bool pause() override;
    bool resume() override;
    void setTargetFps(int fps) override;
    gpu::Device11* device() override { return device_.load(); }
    gpu::Context11* deviceContext() override { return context_.load(); }

private:
    void onVideoFrameArrival(const VideoHookProxy::VideoFrame& frame);
    bool createD3d11(uint64_t sharedHandle);

    gpu::DxgiFactory* factory_ = nullptr;
    gpu::DxgiAdapter* adapter_ = nullptr;
    std::atomic<gpu::Device11*> device_{nullptr};
    std::atomic<gpu::Context11*> context_{nullptr};
    std::shared_ptr<VideoHookProxy> proxy_;
    IVideoCapturerEventHandler* handler_;
    int64_t lastPausedLogTime_ = 0;
    std::atomic<bool> paused_{false};
};

}  // namespace orvane
