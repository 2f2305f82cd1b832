#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "video/presenter/decoder/video_decoder.h"
#include "video/presenter/presenter_stats.h"
#include "video/presenter/presenter_support.h"
#include "video/presenter/renderer/d3d_render.h"
#include "video/presenter/video_presenter.h"

namespace orvane {

template <class Presenter>
class PresenterDevice;

// The normal presenter. One device thread does all GPU work: it picks the adapter, renderer and
// decoder, drains the lock-free ring of encoded frames, decodes them, renders the oldest decoded
// picture when the swap chain is ready, and releases the devices at the end. Latency is bounded by
// dropping: with three or more decoded pictures waiting, the oldest go until two remain.
//
// Threads: the caller's threads push frames (one feeding thread), read statistics and hand over
// renderer settings; the device thread does the rest. The renderer settings wait for the start of
// the device thread's next pass, so the renderer is never changed while it renders.
class WindowsPresenter2 : public IVideoPresenter {
public:
    // Decoded-frame record.
    struct DecodedFrame {
        int64_t serial = 0;
        uint64_t frameNumber = 0;
        int64_t timestamp = 0;
        int64_t pushTime = 0;
        int64_t sendTime = 0;
    };

    static constexpr uint64_t kCapacity = 1024;

    WindowsPresenter2(const WindowConfiguration& configuration, IVideoPresenterHandler* handler);
    ~WindowsPresenter2() override;

    bool init(const VideoDecoderConfiguration& configuration) override;
    void uninit() override;
    void setSuperResolution(bool on) override;
    bool pushFrame(const EncodedFrame& frame) override;
    bool statistics(Statistics& statistics) override;
    uint8_t videoCodec() override { return codec_; }
    std::string deviceInfo() override;
    void setWatermark(unsigned int width, unsigned int height, const unsigned char* pixels) override;
    void dumpNextFrame(int64_t id) override;

    // The device thread's steps. Tests and the benchmark run them on a thread of their own in
    // place of the device thread (never both at once).
    ErrorCode initDevice(const VideoDecoderConfiguration& configuration);
    // One pass of the routine: settings, the statistics tick, the ring drained, at most one render.
    // False when nothing was rendered, after which the routine sleeps 1 ms.
    bool routinePass();
    // Takes the oldest frame of the ring; false when it is empty.
    bool takeFrame(InternalEncodedFrame& frame);
    void decodeStep(InternalEncodedFrame& frame);
    bool renderStep();
    // Releases the decoder, then the renderer.
    void releaseDevices();
    // Empties the ring and the decoded queue; only while no device thread runs.
    void discardQueuedFrames();

    // Makes the pair the presenter's decoder and renderer; initDevice's last step, and the way
    // tests give the steps scripted devices.
    void installDevices(std::shared_ptr<D3dRender> render, std::shared_ptr<VideoDecoder> decoder);
    size_t decodedQueueSize() const { return decoded_.size(); }
    const std::deque<DecodedFrame>& decodedQueue() const { return decoded_; }
    uint64_t ringSize() const;
    PresenterStats& stats() { return stats_; }
    uint8_t debugStatus() const { return debugStatus_; }

private:
    struct Watermark {
        unsigned int width = 0;
        unsigned int height = 0;
        std::vector<unsigned char> pixels;
    };

    struct Devices;
    friend class PresenterDevice<WindowsPresenter2>;

    void routine();
    void applyPendingSettings();
    void stopThread();

    WindowHandle window_;
    bool fullScreen_;
    uint32_t width_;
    uint32_t height_;
    std::shared_ptr<std::thread> deviceThread_;
    std::shared_ptr<VideoDecoder> decoder_;
    std::shared_ptr<D3dRender> render_;
    std::atomic<bool> running_{false};
    std::unique_ptr<std::array<InternalEncodedFrame, kCapacity>> ring_;
    const uint64_t capacity_ = kCapacity;
    std::atomic<uint64_t> writeIndex_{0};
    std::atomic<uint64_t> readIndex_{0};
    std::deque<DecodedFrame> decoded_;
    IVideoPresenterHandler* handler_;
    std::atomic<bool> failed_{false};
    uint8_t codec_ = 2;
    PresenterStats stats_;
    std::atomic<uint8_t> debugStatus_{0};
    int64_t lastStatLog_ = 0;
    std::string statText_;

    int64_t lastTick_ = 0;
    DecodeBlockReport decodeBlocks_;
    int64_t renderBlockCount_ = 0;
    int64_t renderBlockSum_ = 0;
    int64_t lastRenderBlockLog_ = 0;
    DeviceSleep sleep_;

    // Guards the renderer reference against the caller's reads, and the settings waiting for the
    // device thread.
    std::mutex renderGuard_;
    std::optional<bool> pendingSuperResolution_;
    std::optional<Watermark> pendingWatermark_;
};

}  // namespace orvane
