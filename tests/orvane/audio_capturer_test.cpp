// The audio capturers: the ring buffer, loopback capture of the virtual playback device on the
// manual clock, and the hook capturer against the in-process hook.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "audio/capture/audio_capturer.h"
#include "audio/capture/game_hook_audio_capturer.h"
#include "audio/capture/win32/audio_capture.h"
#include "audio/capture/win32_audio_captuer.h"
#include "audio/render.h"
#include "hook_sim.h"
#include "log.h"
#include "orvane_test_support.h"
#include "system/timer.h"
#include "wirefly/tcp_client.h"

using namespace std::chrono_literals;

namespace {

// Measured in real time, by condition variables and steady_clock, so a stalled manual clock cannot
// stretch it.
constexpr auto kBound = 20s;  // turns a hang into a failure

// The kernel thread id, widened so it can be compared directly with the thread recorded in a Block
// or a sys::SystemCall.
uint64_t currentThread() {
    return static_cast<uint64_t>(::syscall(SYS_gettid));
}

// ---- the ring buffer ----

struct RingStep {
    char op;   // 'W' write len bytes, 'R' read one block
    int len;   // for 'W'
    // The expected return value: the whole length or 0 for a write, the block size of 1920 or 0
    // for a read.
    int result;
};

// A script of steps and the state the ring must end in. Full and empty are listed apart from the
// positions because writePos equals readPos in both states.
struct RingCase {
    const char* name;
    int32_t capacity;
    std::vector<RingStep> steps;
    int32_t writePos;
    int32_t readPos;
    bool full;
    bool empty;
};

// In the last case, 3000 of 3840 bytes are used, so a write of 1000 meets 840 free bytes and is
// refused. A read moves readPos to 1920, the next write of 1000 wraps to 4000 - 3840 = 160, and
// the second read brings readPos round to 0. The 160 bytes left are no whole block, so the third
// read gives 0.
TEST(RingBufferTest, WritesAreAllOrNothingAndReadsWholeBlocks) {
    const std::vector<RingCase> cases = {
        {"a length of 0 or less writes nothing", 3840, {{'W', 0, 0}, {'W', -5, 0}, {'R', 0, 0}}, 0, 0, false, true},
        {"an exact fit leaves writePos at 0", 3840, {{'W', 1000, 1000}, {'W', 2840, 2840}}, 0, 0, true, false},
        {"the real ring fits exactly 1920000 bytes", orvane::CRingBuffer::kDefaultCapacity,
         {{'W', 1920000, 1920000}, {'W', 1, 0}}, 0, 0, true, false},
        {"a full ring refuses writes until a block is read", 3840,
         {{'W', 3840, 3840}, {'W', 1, 0}, {'R', 0, 1920}, {'W', 1921, 0}, {'W', 1920, 1920}, {'W', 1, 0}},
         1920, 1920, true, false},
        {"1919 bytes make no block, the 1920th does", 3840,
         {{'W', 1919, 1919}, {'R', 0, 0}, {'W', 1, 1}, {'R', 0, 1920}, {'R', 0, 0}}, 1920, 1920, false, true},
        {"a chunk larger than the free room is dropped whole", 3840,
         {{'W', 3000, 3000}, {'W', 1000, 0}, {'R', 0, 1920}, {'W', 1000, 1000}, {'R', 0, 1920}, {'R', 0, 0}},
         160, 0, false, false},
    };
    for (const RingCase& c : cases) {
        SCOPED_TRACE(c.name);
        orvane::CRingBuffer ring(c.capacity);
        EXPECT_TRUE(ring.isEmpty());
        // Bytes count up from 0 across writes; every block read must continue the count.
        uint8_t nextWritten = 0;
        // Both counters wrap at 256 in the same way. A block of 1920 bytes is 7 * 256 + 128, so
        // neighbouring blocks start 128 apart and a block delivered twice in a row breaks the
        // count.
        uint8_t nextRead = 0;
        for (const RingStep& step : c.steps) {
            if (step.op == 'W') {
                // Only the vector size is clamped; the raw length, negative ones included, still
                // goes to write() below.
                std::vector<uint8_t> bytes(size_t(std::max(step.len, 0)));
                uint8_t value = nextWritten;
                for (uint8_t& b : bytes) {
                    b = value++;
                }
                ASSERT_EQ(ring.write(bytes.data(), step.len), step.result) << "write " << step.len;
                // A refused chunk must leave no trace in the ring, so its values are used again by
                // the next write and the reader sees no gap.
                if (step.result > 0) {
                    nextWritten = value;
                }
            } else {
                // The filler makes a read that reports a block without copying one fail the byte
                // check below.
                std::vector<uint8_t> block(orvane::CRingBuffer::kBlockSize, 0xEE);
                ASSERT_EQ(ring.read(block.data()), step.result) << "read";
                if (step.result > 0) {
                    for (size_t i = 0; i < block.size(); ++i) {
                        // gtest evaluates each argument once, so the increment inside the
                        // assertion is sound.
                        ASSERT_EQ(block[i], nextRead++) << "byte " << i;
                    }
                }
            }
        }
        EXPECT_EQ(ring.writePos(), c.writePos);
        EXPECT_EQ(ring.readPos(), c.readPos);
        EXPECT_EQ(ring.isFull(), c.full);
        EXPECT_EQ(ring.isEmpty(), c.empty);
    }
}

// ---- loopback capture ----

// Moves the manual clock on from a thread of its own, for calls that sleep on it.
class Ticker {
public:
    // The thread starts at construction and holds the clock by reference, so the clock must
    // outlive the Ticker.
    Ticker(common::ManualClock& clock, std::chrono::milliseconds step) : thread_([this, &clock, step] {
        while (!stop_) {
            clock.advance(step);
            std::this_thread::yield();
        }
    }) {}
    // The flag has to be set before the join, or the loop would run on and the join would never
    // return.
    ~Ticker() {
        stop_ = true;
        thread_.join();
    }

private:
    // Declared before thread_ because members are initialised in declaration order and the new
    // thread reads this flag at once.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct Block {
    orvane::CapturedAudioFrame format;
    std::vector<uint8_t> bytes;
    uint64_t thread = 0;
};

// Keeps a copy of what a capturer delivers. Blocks arrive on the capturer's thread while the test
// thread reads, so blocks_ is touched under mutex_ alone. onBlock has no such guard and must be
// set while no capture is running.
class BlockSink : public orvane::IAudioCaptureEventHandler {
public:
    void onCapturedAudioFrame(const orvane::CapturedAudioFrame& frame) override {
        // Called before the lock is taken, so a hook that blocks here does not stop the test
        // thread from calling count() or blocks().
        if (onBlock) {
            onBlock();
        }
        std::lock_guard<std::mutex> lock(mutex_);
        Block block;
        block.format = frame;
        // The bytes are copied on the next line; dropping the pointer keeps a test from reading
        // the capturer's buffer after the callback has returned.
        block.format.data = nullptr;
        block.bytes.assign(frame.data, frame.data + frame.size);
        block.thread = currentThread();
        blocks_.push_back(std::move(block));
        changed_.notify_all();
    }
    std::vector<Block> blocks() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return blocks_;
    }
    size_t count() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return blocks_.size();
    }
    bool waitFor(size_t count, std::chrono::milliseconds bound = kBound) const {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate is checked before sleeping and after each wakeup, so blocks that are
        // already there count and spurious wakeups do not. The result is false if the bound runs
        // out first.
        return changed_.wait_for(lock, bound, [&] { return blocks_.size() >= count; });
    }

    std::function<void()> onBlock;  // on the calling thread, before the block is kept

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Block> blocks_;
};

// Fills the derived fields so that they agree with each other. Two float channels at 48000 give 32
// bits, a blockAlign of 8 and 384000 bytes a second; the PCM tag gives 16 bits, 4 and 192000.
audio::WaveFormat mixFormat(uint16_t tag, uint16_t channels, uint32_t rate) {
    audio::WaveFormat format;
    format.formatTag = tag;
    format.channels = channels;
    format.samplesPerSec = rate;
    const bool floats = tag != audio::kWaveFormatPcm;
    format.bitsPerSample = floats ? 32 : 16;
    format.blockAlign = uint16_t(channels * format.bitsPerSample / 8);
    format.avgBytesPerSec = format.blockAlign * rate;
    // The extensible tag does not name the sample type itself; subFormat does, and it is float
    // here to match the 32 bits chosen above.
    if (tag == audio::kWaveFormatExtensible) {
        format.cbSize = 22;
        format.validBitsPerSample = 32;
        format.subFormat = audio::SubFormat::IeeeFloat;
    }
    return format;
}

// A 1 kHz tone at half of full scale. At 48000 frames a second one cycle takes 48 frames, so frame
// 12 is the peak of 0.5, which is about 16383 as a 16-bit sample.
float sineAt(int frame, uint32_t rate) {
    return 0.5f * std::sin(2.0f * float(M_PI) * 1000.0f * float(frame) / float(rate));
}

size_t callsNamed(const std::vector<sys::SystemCall>& calls, const std::string& name) {
    return size_t(std::count_if(calls.begin(), calls.end(), [&](const sys::SystemCall& c) { return c.name == name; }));
}

class LoopbackCaptureTest : public ::testing::Test {
protected:
    // The simulated devices are global state, so they are removed here to keep them out of the
    // next test.
    void TearDown() override {
        audio::setEndpointsForTest({});
        audio::setEnumerationFaultsForTest(0);
    }

    // The playback device with a render stream in its own format holding `frames` of a 1 kHz sine.
    void setUpDevice(const audio::WaveFormat& mix, uint32_t faults = 0) {
        audio::EndpointSetup setup;
        setup.friendlyName = L"Speakers";
        setup.mixFormat = mix;
        setup.faults = faults;
        audio::setEndpointsForTest({setup});
        // Ten milliseconds of audio after conversion to 16 bits, not in the mix format: 480 * 2 *
        // 2 = 1920 bytes for 48000 stereo and 441 * 1 * 2 = 882 for 44100 mono.
        bytesPerPeriod_ = mix.samplesPerSec / 100 * mix.channels * 2;
        std::vector<std::shared_ptr<audio::Endpoint>> endpoints;
        // An ASSERT in a helper returns from the helper alone; the test body that called it
        // carries on with the failure recorded.
        ASSERT_EQ(audio::enumRenderEndpoints(&endpoints), audio::kOk);
        ASSERT_EQ(endpoints[0]->activate(&render_), audio::kOk);
        // A device that refuses initialisation gets no render stream, so renderClient_ is not set
        // and play() must not be called afterwards.
        if (faults & audio::kFaultInitialize) {
            return;
        }
        // The duration is in units of 100 ns, so the buffer is 2 seconds long and holds the
        // largest play() here, 48000 frames or 1 second.
        ASSERT_EQ(render_->initialize(audio::kShareModeShared, 0, 20000000, 0, mix), audio::kOk);
        ASSERT_EQ(render_->getRenderClient(&renderClient_), audio::kOk);
    }

    // Queues the next frames of the sine, going on from played_ so that two calls join without a
    // jump in phase. It writes 4-byte floats and so needs a float mix format.
    void play(int frames) {
        const audio::WaveFormat format = audio::renderedForTest(0).format;
        uint8_t* data = nullptr;
        ASSERT_EQ(renderClient_->getBuffer(uint32_t(frames), &data), audio::kOk);
        for (int f = 0; f < frames; ++f) {
            for (int c = 0; c < format.channels; ++c) {
                const float sample = sineAt(played_ + f, format.samplesPerSec);
                // Samples are interleaved: frame 2, channel 1 of a stereo stream lies at (2 * 2 +
                // 1) * 4 = byte 20. Every channel carries the same value, so checking channel 0 is
                // enough to check the tone.
                std::memcpy(data + (f * format.channels + c) * 4, &sample, 4);
            }
        }
        played_ += frames;
        ASSERT_EQ(renderClient_->releaseBuffer(uint32_t(frames), 0), audio::kOk);
    }

    // Advances the clock a millisecond at a time until the sink holds `count` blocks. The clock
    // runs at most two device periods ahead of the blocks, so that the capture thread, which takes
    // one packet a tick, is not left behind; the threads' sleeps need the clock to move, so a
    // short wait for the next block ends the hold.
    bool tickUntil(size_t count) {
        // The deadline uses real time because the loop moves the manual clock itself.
        const auto until = std::chrono::steady_clock::now() + kBound;
        const int64_t startUs = time_.nowUs();
        const size_t startBlocks = sink_.count();
        while (sink_.count() < count) {
            if (std::chrono::steady_clock::now() > until) {
                return false;
            }
            const size_t periods = size_t((time_.nowUs() - startUs) / 10000);
            const size_t blocks = sink_.count() - startBlocks;
            // Compares bytes, since a block need not last one period. With no block yet, 48000
            // stereo starts to wait at the third period (3840 < 5760) and 44100 mono at the fifth
            // (3840 < 4410).
            if ((blocks + 2) * 1920 < periods * bytesPerPeriod_) {
                sink_.waitFor(sink_.count() + 1, 2ms);
            }
            time_.clock().advance(1ms);
        }
        return true;
    }

    // stopCapture sleeps on the manual clock, so something else has to move it. The return value
    // is computed before the Ticker is destroyed, which keeps the clock running for the whole
    // call. A larger step gets through long timeouts in fewer ticks.
    int stop(orvane::IAudioCapturer* capturer, std::chrono::milliseconds step = 1ms) {
        Ticker ticker(time_.clock(), step);
        return capturer->stopCapture();
    }

    // An untouched configuration names no hook, which selects loopback. The caller owns the result
    // and either passes it to releaseAudioCapture or holds it in a unique_ptr.
    orvane::IAudioCapturer* loopbackCapturer() {
        orvane::IAudioCapturer::Configuration configuration;
        return orvane::IAudioCapturer::createAudioCapture(&configuration, &sink_);
    }

    orvane_test::ManualTime time_;
    orvane_test::LogCapture log_;
    BlockSink sink_;
    std::shared_ptr<audio::AudioClient> render_;
    std::shared_ptr<audio::RenderClient> renderClient_;
    int played_ = 0;
    size_t bytesPerPeriod_ = 1920;
};

// The 16-bit samples of channel 0 of the blocks, in order.
std::vector<int16_t> leftSamples(const std::vector<Block>& blocks, uint32_t channels) {
    std::vector<int16_t> out;
    for (const Block& block : blocks) {
        // Steps over whole frames, 4 bytes for stereo, so a 1920-byte stereo block gives 480
        // samples. The bound keeps the 2-byte copy inside the block.
        for (size_t at = 0; at + 2 <= block.bytes.size(); at += 2 * channels) {
            int16_t sample = 0;
            std::memcpy(&sample, block.bytes.data() + at, 2);
            out.push_back(sample);
        }
    }
    return out;
}

TEST_F(LoopbackCaptureTest, BlocksOfWhatThePlaybackDevicePlaysReachTheHandlerOnTheReaderThread) {
    setUpDevice(mixFormat(audio::kWaveFormatIeeeFloat, 2, 48000));
    // Cleared after the device is set up, so the calls examined at the end come from the
    // capturer's run.
    sys::clearSystemCallsForTest();
    orvane::IAudioCapturer* capturer = loopbackCapturer();
    ASSERT_NE(dynamic_cast<orvane::Win32AudioCapturer*>(capturer), nullptr);
    play(9600);  // 200 ms: 20 blocks of 480 frames
    ASSERT_EQ(capturer->startCapture(), 0);
    EXPECT_TRUE(log_.has("start audio recording", orvane::kLogInfo));
    // Playback starts after capture, so the first captured frame is frame 0 of the sine and the
    // comparison below can go frame by frame.
    ASSERT_EQ(render_->start(), audio::kOk);
    // The 20 blocks that hold the sine and at least two more, taken after the queue has run dry.
    ASSERT_TRUE(tickUntil(22));
    EXPECT_EQ(stop(capturer), 0);
    EXPECT_TRUE(log_.has("stop audio recording", orvane::kLogInfo));
    EXPECT_TRUE(log_.has("call orvane::CWndAudioCapture::StopCapture", orvane::kLogInfo));
    EXPECT_TRUE(log_.has("audioCapturer stopped", orvane::kLogInfo));

    const std::vector<Block> blocks = sink_.blocks();
    for (const Block& block : blocks) {
        ASSERT_EQ(block.bytes.size(), 1920u);
        EXPECT_EQ(block.format.bitsPerSample, 16u);
        EXPECT_EQ(block.format.channels, 2u);
        EXPECT_EQ(block.format.sampleRate, 48000u);
        EXPECT_NE(block.thread, currentThread());
    }
    const std::vector<int16_t> left = leftSamples(blocks, 2);
    for (int f = 0; f < 9600; ++f) {
        // One step of tolerance allows for either rounding or truncation in the float to 16-bit
        // conversion.
        ASSERT_NEAR(left[size_t(f)], 32767.0f * sineAt(f, 48000), 1.0f) << "frame " << f;
    }
    // 9600 frames fill exactly 20 blocks, so from block 20 on each of the 1920 bytes must be zero:
    // capture goes on delivering silence when nothing is played.
    for (size_t b = 20; b < blocks.size(); ++b) {
        EXPECT_EQ(std::count(blocks[b].bytes.begin(), blocks[b].bytes.end(), 0), 1920) << "silent block " << b;
    }

    const std::vector<sys::SystemCall> calls = sys::systemCallsForTest();
    const auto find = [&](const std::string& name) {
        return std::find_if(calls.begin(), calls.end(), [&](const sys::SystemCall& c) { return c.name == name; });
    };
    ASSERT_NE(find("AvSetMmThreadCharacteristics"), calls.end());
    EXPECT_EQ(find("AvSetMmThreadCharacteristics")->text, "Capture");
    EXPECT_EQ(find("AvSetMmThreadCharacteristics")->thread, currentThread());
    ASSERT_NE(find("AvRevertMmThreadCharacteristics"), calls.end());
    // Windows ties these characteristics to the calling thread, so the revert must come from the
    // thread that set them, here the one that called start and stop.
    EXPECT_EQ(find("AvRevertMmThreadCharacteristics")->thread, currentThread());
    ASSERT_NE(find("timeBeginPeriod"), calls.end());
    EXPECT_EQ(find("timeBeginPeriod")->value, 1u);
    ASSERT_NE(find("SetWaitableTimer"), calls.end());
    EXPECT_EQ(find("SetWaitableTimer")->due, 5u) << "half the 10 ms device period";
    EXPECT_EQ(find("SetWaitableTimer")->value, 5u);
    EXPECT_EQ(audio::liveClientsForTest(0), 1u) << "only the test's render stream is left";
    EXPECT_EQ(orvane::IAudioCapturer::releaseAudioCapture(capturer), 0);
}

TEST_F(LoopbackCaptureTest, AnExtensibleFloatMixGivesBlocksInItsOwnChannelsAndRate) {
    setUpDevice(mixFormat(audio::kWaveFormatExtensible, 1, 44100));
    std::unique_ptr<orvane::IAudioCapturer> capturer(loopbackCapturer());
    play(4410);
    ASSERT_EQ(capturer->startCapture(), 0);
    ASSERT_EQ(render_->start(), audio::kOk);
    // Four blocks take 3840 of the 4410 queued frames. A fifth would run to frame 4800 and mix
    // silence into the sine, so the comparison below stops at four.
    ASSERT_TRUE(tickUntil(4));  // 960 frames a block
    EXPECT_EQ(stop(capturer.get()), 0);
    const std::vector<Block> blocks = sink_.blocks();
    EXPECT_EQ(blocks[0].format.bitsPerSample, 16u);
    EXPECT_EQ(blocks[0].format.channels, 1u);
    EXPECT_EQ(blocks[0].format.sampleRate, 44100u);
    const std::vector<int16_t> samples = leftSamples({blocks.begin(), blocks.begin() + 4}, 1);
    for (size_t f = 0; f < samples.size(); ++f) {
        ASSERT_NEAR(samples[f], 32767.0f * sineAt(int(f), 44100), 1.0f) << "frame " << f;
    }
}

TEST_F(LoopbackCaptureTest, NoBlockAfterTheSecondStopAndItsRingOutlivesItsReader) {
    setUpDevice(mixFormat(audio::kWaveFormatIeeeFloat, 2, 48000));
    std::unique_ptr<orvane::IAudioCapturer> capturer(loopbackCapturer());
    play(48000);
    ASSERT_EQ(render_->start(), audio::kOk);
    ASSERT_EQ(capturer->startCapture(), 0);
    ASSERT_TRUE(tickUntil(2));
    ASSERT_EQ(stop(capturer.get()), 0);
    const size_t firstRun = sink_.count();

    // The second run's reader is held inside the handler until the stop has released the loopback
    // objects: the stop must still be waiting for it then.
    log_.clear();
    std::atomic<bool> stopReturned{false};
    std::atomic<bool> heldOnce{false};
    std::atomic<bool> entered{false};
    std::atomic<bool> stopWasWaiting{false};
    std::atomic<bool> blockAfterStop{false};
    // Set between the two runs, after the first stop has returned, so no reader can be calling the
    // hook while it is replaced.
    sink_.onBlock = [&] {
        if (stopReturned) {
            blockAfterStop = true;
        }
        // The exchange lets just the first block of this run be held; later blocks pass straight
        // through.
        if (!heldOnce.exchange(true)) {
            entered = true;
            // Waits for the line that the stop logs once the loopback objects are gone. If
            // stopReturned were already set by then, the stop would not have waited for its
            // reader.
            log_.waitFor("audioCapturer stopped");
            stopWasWaiting = !stopReturned;
        }
    };
    ASSERT_EQ(capturer->startCapture(), 0);
    const auto until = std::chrono::steady_clock::now() + kBound;
    // The stop must not begin until the reader is inside the handler, or it could finish without
    // ever meeting a held reader.
    while (!entered && std::chrono::steady_clock::now() < until) {
        time_.clock().advance(1ms);
        std::this_thread::yield();
    }
    ASSERT_TRUE(entered);
    EXPECT_EQ(stop(capturer.get()), 0);
    stopReturned = true;
    EXPECT_TRUE(stopWasWaiting);
    const size_t afterStop = sink_.count();
    // The held block is stored after the hook returns, so the second run adds at least that one.
    EXPECT_GT(afterStop, firstRun);
    // 200 ms are 20 device periods, time enough for a capture that was still running to deliver
    // more.
    for (int i = 0; i < 200; ++i) {
        time_.clock().advance(1ms);
    }
    EXPECT_EQ(sink_.count(), afterStop);
    EXPECT_FALSE(blockAfterStop);
    EXPECT_EQ(audio::liveClientsForTest(0), 1u);
}

struct StartFailure {
    const char* name;
    bool device;
    uint16_t tag;
    uint32_t faults;
};

TEST_F(LoopbackCaptureTest, AStartThatFailsGivesMinusOneAndLeavesNoLoopbackObjects) {
    const std::vector<StartFailure> cases = {
        {"an integer mix format", true, audio::kWaveFormatPcm, 0},
        {"no default playback device", false, audio::kWaveFormatIeeeFloat, 0},
        {"a refused initialisation", true, audio::kWaveFormatIeeeFloat, audio::kFaultInitialize},
    };
    for (const StartFailure& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.device) {
            setUpDevice(mixFormat(c.tag, 2, 48000), c.faults);
            // Letting the test's own stream go makes 0 the expected number of live clients below,
            // so a leaked loopback client shows.
            render_.reset();
            renderClient_.reset();
        } else {
            audio::setEndpointsForTest({});
        }
        sys::clearSystemCallsForTest();
        log_.clear();
        std::unique_ptr<orvane::IAudioCapturer> capturer(loopbackCapturer());
        EXPECT_EQ(capturer->startCapture(), -1);
        EXPECT_EQ(audio::liveClientsForTest(0), 0u);
        const std::vector<sys::SystemCall> calls = sys::systemCallsForTest();
        // Compares the two counts instead of expecting a number, because a start may fail before
        // or after the timer is created.
        EXPECT_EQ(callsNamed(calls, "CreateWaitableTimer"), callsNamed(calls, "CloseWaitableTimer"));
        EXPECT_EQ(callsNamed(calls, "AvSetMmThreadCharacteristics"), 0u);
        EXPECT_EQ(stop(capturer.get()), 0) << "the reader still ends";
        EXPECT_TRUE(log_.has("audioCapturer stopped"));
        EXPECT_EQ(sink_.count(), 0u);
    }
}

TEST_F(LoopbackCaptureTest, ACaptureThreadThatNeverEndsGivesMinusOneAfterAMinuteAndTheHostLivesOn) {
    setUpDevice(mixFormat(audio::kWaveFormatIeeeFloat, 2, 48000));
    std::unique_ptr<orvane::IAudioCapturer> capturer(loopbackCapturer());
    play(4800);
    ASSERT_EQ(render_->start(), audio::kOk);
    ASSERT_EQ(capturer->startCapture(), 0);
    ASSERT_TRUE(tickUntil(1));
    audio::hangCaptureForTest(0, true);
    const auto until = std::chrono::steady_clock::now() + kBound;
    // Setting the flag is not enough: the stop must meet a thread that is already stuck in the
    // capture call, so the clock is moved until one is.
    while (audio::hungCapturesForTest(0) == 0 && std::chrono::steady_clock::now() < until) {
        time_.clock().advance(1ms);
        std::this_thread::yield();
    }
    ASSERT_EQ(audio::hungCapturesForTest(0), 1u);

    const int64_t before = time_.nowUs();
    // With 10 ms steps the 60000000 microseconds checked below pass in about 6000 ticks.
    EXPECT_EQ(stop(capturer.get(), 10ms), -1);
    EXPECT_GE(time_.nowUs() - before, 60000000);
    EXPECT_TRUE(log_.has("BUG: orvane::CWndAudioCapture::StopCapture", orvane::kLogError));
    EXPECT_FALSE(log_.has("audioCapturer stopped"));
    EXPECT_EQ(audio::liveClientsForTest(0), 2u) << "the loopback stream stays with its thread";

    // The hung call returns at last: the thread ends on its own and lets its objects go.
    audio::hangCaptureForTest(0, false);
    // The deadline is extended because the earlier wait and the stop may have used up most of the
    // first one. The clock is not moved here, so the thread has to end without another tick.
    while (audio::liveClientsForTest(0) != 1u && std::chrono::steady_clock::now() < until + kBound) {
        std::this_thread::yield();
    }
    EXPECT_EQ(audio::liveClientsForTest(0), 1u);
    // A new run works.
    const size_t blocks = sink_.count();
    play(4800);
    ASSERT_EQ(capturer->startCapture(), 0);
    ASSERT_TRUE(tickUntil(blocks + 1));
    EXPECT_EQ(stop(capturer.get()), 0);
}

// ---- the factory and the hook capturer ----

class AudioCapturerFactoryTest : public ::testing::Test {
protected:
    orvane_test::ManualTime time_;
    orvane_test::LogCapture log_;
    BlockSink sink_;
};

TEST_F(AudioCapturerFactoryTest, TheConfigurationChoosesTheCapturer) {
    EXPECT_EQ(orvane::IAudioCapturer::createAudioCapture(nullptr, &sink_), nullptr);
    EXPECT_EQ(orvane::IAudioCapturer::releaseAudioCapture(nullptr), 0);
    // A hook needs both an address and a port; this configuration has just the address, and
    // noAddress below has just the port.
    orvane::IAudioCapturer::Configuration portZero;
    portZero.hookAddress = "127.0.0.1";
    orvane::IAudioCapturer* capturer = orvane::IAudioCapturer::createAudioCapture(&portZero, &sink_);
    EXPECT_NE(dynamic_cast<orvane::Win32AudioCapturer*>(capturer), nullptr) << "port 0: loopback";
    EXPECT_EQ(capturer->stopCapture(), 0) << "a stop without a start";
    EXPECT_TRUE(log_.has("call orvane::CWndAudioCapture::StopCapture"));
    EXPECT_TRUE(log_.has("audioCapturer stopped"));
    EXPECT_EQ(orvane::IAudioCapturer::releaseAudioCapture(capturer), 0);
    orvane::IAudioCapturer::Configuration noAddress;
    noAddress.hookPort = 4000;
    capturer = orvane::IAudioCapturer::createAudioCapture(&noAddress, nullptr);
    EXPECT_NE(dynamic_cast<orvane::Win32AudioCapturer*>(capturer), nullptr) << "no address: loopback";
    EXPECT_EQ(orvane::IAudioCapturer::releaseAudioCapture(capturer), 0);
}

TEST_F(AudioCapturerFactoryTest, TheHookCapturerDeliversTheHooksPcmBetweenStartAndStop) {
    std::string error;
    std::unique_ptr<hooksim::HookSim> sim = hooksim::HookSim::start({}, error);
    ASSERT_NE(sim, nullptr) << error;
    // Counts what the simulated hook has sent, not what the capturer has passed on, so it can show
    // that audio kept flowing after a stop.
    const auto audioSent = [&](size_t count) {
        return sim->waitFor(
            [&](const std::vector<hooksim::Record>& records) {
                return size_t(std::count_if(records.begin(), records.end(),
                                            [](const hooksim::Record& r) { return r.kind == "audio"; })) >= count;
            },
            kBound);
    };
    orvane::IAudioCapturer::Configuration configuration;
    configuration.hookAddress = "127.0.0.1";
    configuration.hookPort = sim->port();

    wirefly::testing::setRefuseTcpClients(true);
    // The refusal is a global switch. The checks up to the reset are EXPECTs, which do not return
    // early, so a failure cannot leave it on for later tests.
    EXPECT_EQ(orvane::IAudioCapturer::createAudioCapture(&configuration, &sink_), nullptr);
    EXPECT_TRUE(log_.has("init audioHookCapturer failed.", orvane::kLogError));
    wirefly::testing::setRefuseTcpClients(false);

    orvane::IAudioCapturer* capturer = orvane::IAudioCapturer::createAudioCapture(&configuration, &sink_);
    ASSERT_NE(dynamic_cast<orvane::GameHookAudioCapturer*>(capturer), nullptr);
    // Waits until the hook has recorded this exchange before capture starts and the clock is
    // moved.
    ASSERT_TRUE(sim->waitFor(
        [](const std::vector<hooksim::Record>& records) {
            return std::any_of(records.begin(), records.end(),
                               [](const hooksim::Record& r) { return r.kind == "device_sync"; });
        },
        kBound));
    EXPECT_EQ(capturer->startCapture(), 0);
    EXPECT_TRUE(log_.has("start audio recording", orvane::kLogInfo));
    time_.clock().advance(10ms);
    ASSERT_TRUE(sink_.waitFor(1));
    const Block first = sink_.blocks()[0];
    // The hook's samples arrive as 32-bit, whereas loopback capture delivers 16-bit.
    EXPECT_EQ(first.format.bitsPerSample, 32u);
    EXPECT_EQ(first.format.channels, 2u);
    EXPECT_EQ(first.format.sampleRate, 48000u);
    EXPECT_GT(first.bytes.size(), 0u);

    EXPECT_EQ(capturer->stopCapture(), 0);
    EXPECT_TRUE(log_.has("stop audio recording", orvane::kLogInfo));
    const size_t atStop = sink_.count();
    const size_t sentAtStop = [&] {
        const std::vector<hooksim::Record> records = sim->records();
        return size_t(std::count_if(records.begin(), records.end(),
                                    [](const hooksim::Record& r) { return r.kind == "audio"; }));
    }();
    time_.clock().advance(30ms);
    // The hook has sent two more audio records since the stop, so an unchanged block count must be
    // the capturer's doing and not a quiet hook.
    ASSERT_TRUE(audioSent(sentAtStop + 2));
    EXPECT_EQ(orvane::IAudioCapturer::releaseAudioCapture(capturer), 0);  // ends the link's thread
    // Compared after the release, when the link's thread has ended and no late block can still
    // arrive.
    EXPECT_EQ(sink_.count(), atStop);
}

}  // namespace
