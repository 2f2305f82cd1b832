#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "audio/render.h"
#include "gamepad/win/clock_wait.h"
#include "system/sync.h"
#include "system/timer.h"

namespace corvell {

// Plays the server's haptic packets on a PS5-class pad: its four-channel audio endpoint carries
// the haptic pair on channels 3 and 4. One object per process at a time.
class HapticFeedbackPS5 {
public:
    // Frames are (left, right) int16 pairs, left in the low half.
    using Frame = uint32_t;
    static constexpr size_t kMaxQueuedBuffers = 500;
    static constexpr int kStepsPerPair = 30;

    HapticFeedbackPS5();
    ~HapticFeedbackPS5();
    HapticFeedbackPS5(const HapticFeedbackPS5&) = delete;
    HapticFeedbackPS5& operator=(const HapticFeedbackPS5&) = delete;

    // Finds the pad's endpoint and opens it for 16-bit four-channel rendering.
    bool init();
    void start();
    // Decodes the packet and queues its frames; nothing before init succeeded.
    void vibrate(std::vector<uint16_t> packet);

    static bool isPS5AudioDevice(const std::shared_ptr<audio::Endpoint>& device);
    // A packet into frames, 30 per step from the last pair; false (nothing appended, the last
    // pair kept) for a packet of fewer than two words.
    static bool decodePacket(const std::vector<uint16_t>& packet, int16_t lastPair[2],
                             std::vector<Frame>& frames);

    // The process-wide object; current() only while holding currentMutex().
    static std::mutex& currentMutex();
    static HapticFeedbackPS5*& current();
    static void destroyCurrentForTest();

    std::vector<std::vector<Frame>> queuedForTest();
    long semaphoreCountForTest() const { return bufferSemaphore_.count(); }

private:
    void doRenderThread();
    // False when the stop event cut the rendering short.
    bool renderAudio(const std::vector<Frame>& frames);
    void releaseAudio();

    std::optional<sys::ComScope> com_;
    sys::Event stopEvent_;
    sys::Semaphore bufferSemaphore_;
    bool initialised_ = false;
    std::unique_ptr<audio::WaveFormat> mixFormat_;
    std::shared_ptr<audio::Endpoint> device_;
    std::shared_ptr<audio::AudioClient> audioClient_;
    std::shared_ptr<audio::RenderClient> renderClient_;
    uint32_t bufferFrames_ = 0;
    std::thread renderThread_;
    std::mutex mutex_;
    std::deque<std::vector<Frame>> queue_;
    int16_t lastPair_[2] = {0, 0};
    ClockWait pause_;
};

}  // namespace corvell
