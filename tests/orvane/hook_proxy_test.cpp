// The game-hook link objects against the in-process hook, on the manual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "audio/capture/hook/audio_hook_proxy.h"
#include "gpu/d3d11.h"
#include "gpu/shared_texture.h"
#include "hook_sim.h"
#include "orvane_test_support.h"
#include "video/capture/video_hook_proxy.h"
#include "wirefly/tcp_client.h"

using namespace std::chrono_literals;

namespace {

// Wall-clock time: Seen::waitFor and the deadline in waitUntilFree run on the real clock, so the
// limit expires even while the manual clock stands still.
constexpr auto kBound = 20s;  // turns a hang into a failure

using Records = std::vector<hooksim::Record>;

// Keeps the order of the records, so index i of the result is the i-th record of that kind. The
// tests rely on this to tell the first registration from later ones.
std::vector<std::string> fieldsOf(const Records& records, const std::string& kind) {
    std::vector<std::string> out;
    for (const hooksim::Record& record : records) {
        if (record.kind == kind) {
            out.push_back(record.fields);
        }
    }
    return out;
}

size_t countOf(const Records& records, const std::string& kind) {
    return fieldsOf(records, kind).size();
}

// What the proxy's callbacks saw, for the test thread to wait on.
struct Seen {
    // Guards the vectors below. The callbacks hold it while they push, and the test thread must
    // hold it to read while a proxy can still call back.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<orvane::VideoHookProxy::VideoFrame> frames;
    std::vector<std::vector<int64_t>> janks;
    std::vector<orvane::CapturedAudioFrame> audio;
    // Filled in step with audio: entry i is the byte size of audio[i].
    std::vector<size_t> audioBytes;

    // The predicate runs with the mutex held, so it reads the vectors directly and must not lock
    // again. The result is the predicate's last value: false means kBound ran out first.
    template <class P>
    bool waitFor(P predicate) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, kBound, predicate);
    }
};

// Proxies are locals of the test bodies, so they are gone before the fixture's members. That
// matters because their callbacks write to seen_ through a captured this.
class HookProxyTest : public ::testing::Test {
protected:
    // The new sim is built before the assignment destroys the one held so far, so a test that
    // reuses a port has to reset sim_ first. The port and record helpers below dereference sim_
    // and need this call before them.
    void startSim(hooksim::Options options = {}) {
        std::string error;
        sim_ = hooksim::HookSim::start(options, error);
        ASSERT_NE(sim_, nullptr) << error;
    }
    bool simWaits(const std::function<bool(const Records&)>& predicate) { return sim_->waitFor(predicate, kBound); }
    std::unique_ptr<orvane::VideoHookProxy> videoProxy() {
        auto proxy = std::make_unique<orvane::VideoHookProxy>();
        const bool ok = proxy->init(
            "127.0.0.1", sim_->port(),
            [this](const orvane::VideoHookProxy::VideoFrame& frame) {
                std::lock_guard<std::mutex> lock(seen_.mutex);
                seen_.frames.push_back(frame);
                seen_.changed.notify_all();
            },
            [this](int64_t a, int64_t b, int64_t c, int64_t d) {
                std::lock_guard<std::mutex> lock(seen_.mutex);
                // The four values keep their order, so a test can compare a notice as one vector,
                // such as {3, 4, 5, 6}.
                seen_.janks.push_back({a, b, c, d});
                seen_.changed.notify_all();
            });
        // ASSERT_TRUE works only in functions that return void, so a failed init is recorded here
        // and the proxy is returned all the same.
        EXPECT_TRUE(ok);
        return proxy;
    }
    // Counts state_sync because it is the second message of a video registration, after
    // device_sync: once it is there, both are. The count is a total for the current sim and also
    // rises when setTargetFps sends a new rate.
    void waitRegistered(size_t registrations) {
        ASSERT_TRUE(simWaits([&](const Records& r) { return countOf(r, "state_sync") >= registrations; }));
    }

    // Declared first, so the manual time exists before the sim and the log capture and outlives
    // them both.
    orvane_test::ManualTime time_;
    orvane_test::LogCapture log_;
    Seen seen_;
    std::unique_ptr<hooksim::HookSim> sim_;
};

TEST_F(HookProxyTest, RegistersKeepsAliveReconnectsAndUnregisters) {
    startSim();
    // Kept now because sim_ is reset further down and its successor has to listen on the same
    // port.
    const uint16_t port = sim_->port();
    auto proxy = videoProxy();
    waitRegistered(1);
    for (int i = 0; i < 3; ++i) {
        time_.clock().advance(1000ms);
        // Waiting for each keep-alive before the next step ties one message to one second. Moving
        // three seconds without waiting would not show that.
        ASSERT_TRUE(simWaits([&](const Records& r) { return countOf(r, "keep_alive") >= size_t(i + 1); }));
    }
    Records records = sim_->records();
    // Five records: device_sync, state_sync and the three keep-alives.
    ASSERT_GE(records.size(), 5u);
    EXPECT_EQ(records[0].cmd, 63201);
    EXPECT_EQ(records[0].fields, R"({"description":{"type":10},"connect":true})");
    EXPECT_EQ(records[1].cmd, 63202);
    EXPECT_EQ(records[1].fields, R"({"description":{"type":10},"videoState":{"fps":60,"reserved":"0"}})");
    const std::vector<std::string> alive = fieldsOf(records, "keep_alive");
    for (size_t i = 0; i < 3; ++i) {
        // The counter starts at 0 and appears as a quoted string, so the first keep-alive must
        // contain "counter":"0".
        EXPECT_NE(alive[i].find("\"counter\":\"" + std::to_string(i) + "\""), std::string::npos) << alive[i];
        EXPECT_NE(alive[i].find("orvane::VideoHookProxy"), std::string::npos);
    }

    // The hook restarts on the same port: the link comes back within a second and registers again.
    sim_.reset();
    // The proxy must have noticed the drop before the clock moves below, so that the second which
    // passes is one spent reconnecting.
    log_.waitFor("disconnected with VideoHook[127.0.0.1:" + std::to_string(port) + "], reconnecting (video).");
    hooksim::Options again;
    // The old sim is already destroyed here, which leaves the port free for the new one.
    again.port = port;
    startSim(again);
    time_.clock().advance(1000ms);
    // A new sim starts with no records, so the registration after the reconnect is number one
    // again and sits at index 0.
    waitRegistered(1);
    records = sim_->records();
    EXPECT_EQ(records[0].fields, R"({"description":{"type":10},"connect":true})");

    // Rates: 0 is refused and the next registration still asks 60; 30 goes out at once.
    proxy->setTargetFps(0);
    EXPECT_TRUE(log_.has("invalid fps [0],ignored", 3));
    proxy->setTargetFps(30);
    // The first state_sync came with the reconnect, the second comes from the call above. No clock
    // step lies between, which shows that the rate is sent without waiting for a timer.
    ASSERT_TRUE(simWaits([](const Records& r) { return countOf(r, "state_sync") >= 2; }));
    // Finding 30 at index 1 also shows that the refused 0 sent no state of its own.
    EXPECT_NE(fieldsOf(sim_->records(), "state_sync")[1].find("\"fps\":30"), std::string::npos);

    proxy.reset();
    // Destroying the proxy sends a second device_sync with connect false. It can be waited for
    // after the reset because the sim, not the proxy, holds the records.
    ASSERT_TRUE(simWaits([](const Records& r) { return countOf(r, "device_sync") >= 2; }));
    EXPECT_EQ(fieldsOf(sim_->records(), "device_sync")[1], R"({"description":{"type":10},"connect":false})");
}

TEST_F(HookProxyTest, KeepAliveFailuresAreLoggedEverySecondWhileTheHookIsGone) {
    startSim();
    auto proxy = videoProxy();
    waitRegistered(1);
    // No new sim is started in this test, so the link stays down and the keep-alives have nowhere
    // to go.
    sim_.reset();
    log_.waitFor("reconnecting (video)");
    for (size_t i = 1; i <= 3; ++i) {
        time_.clock().advance(1000ms);
        log_.waitFor("fail to send VideoHookProxy keep-alive");
        // The count, not the wait, decides when this second's line is in, so the clock does not
        // move on with fewer than i failures logged.
        while (log_.count("fail to send VideoHookProxy keep-alive") < i) {
            log_.waitFor("fail to send VideoHookProxy keep-alive");
        }
    }
    // The exact count shows one line per second: three steps, three lines and no extra ones.
    EXPECT_EQ(log_.count("fail to send VideoHookProxy keep-alive", 2), 3u);
}

// Frames only between start and stop, each with the hook's values; jank notices at any time.
TEST_F(HookProxyTest, FramesFlowOnlyWhileStartedAndJankAlways) {
    hooksim::Options options;
    // One notice per frame makes the number of janks a count of the frames sent, even while frames
    // are not delivered.
    options.jankEvery = 1;
    startSim(options);
    auto proxy = videoProxy();
    waitRegistered(1);
    // 50 frames a second is one per 20 ms, the step that advanceFrames uses. The wait that follows
    // makes sure the hook has the new rate before the clock moves.
    proxy->setTargetFps(50);
    waitRegistered(2);
    // One frame, and its jank notice, per 20 ms step.
    auto advanceFrames = [&](size_t janks) {
        // The argument is a total since the start of the test, not an increment. With 2 janks
        // already in, advanceFrames(4) skips 1 and 2 and moves the clock only for 3 and 4.
        for (size_t next = 1; next <= janks; ++next) {
            {
                // The inner block lets go of the mutex before waitFor takes it again. A std::mutex
                // cannot be locked twice by one thread.
                std::lock_guard<std::mutex> lock(seen_.mutex);
                if (seen_.janks.size() >= next) {
                    continue;
                }
            }
            time_.clock().advance(20ms);
            ASSERT_TRUE(seen_.waitFor([&] { return seen_.janks.size() >= next; }));
        }
    };
    advanceFrames(2);  // before start
    proxy->start();
    // One more than the frames sent so far is the lowest number a delivered frame may carry: with
    // two on record before start, that is 3.
    const uint64_t firstStarted = sim_->records().empty() ? 0 : countOf(sim_->records(), "frame") + 1;
    advanceFrames(4);
    proxy->stop();
    // The lambda runs on the spot and holds the lock just for the read, so the callbacks are not
    // blocked during the steps that follow.
    const size_t framesAtStop = [&] {
        std::lock_guard<std::mutex> lock(seen_.mutex);
        return seen_.frames.size();
    }();
    advanceFrames(6);  // stopped

    std::lock_guard<std::mutex> lock(seen_.mutex);
    EXPECT_EQ(seen_.frames.size(), framesAtStop) << "nothing after stop returned";
    ASSERT_GE(seen_.frames.size(), 1u);
    // Two steps ran between start and stop, which caps the count at two. One frame is enough for
    // the checks that follow.
    ASSERT_LE(seen_.frames.size(), 2u);
    const std::vector<uint64_t> handles = sim_->textureHandles();
    for (const auto& frame : seen_.frames) {
        EXPECT_GE(frame.hookData0, firstStarted);
        // The hook takes its textures in turn and numbers frames from 1. With three textures,
        // frame 3 uses index 2 and frame 4 is back at index 0.
        EXPECT_EQ(frame.sharedHandle, handles[(frame.hookData0 - 1) % handles.size()]);
        // The offsets tie the values to one frame: frame 3 must carry 3, 1003 and 2003, so values
        // mixed from two frames would show.
        EXPECT_EQ(frame.hookData1, frame.hookData0 + 1000);
        EXPECT_EQ(frame.hookData2, frame.hookData0 + 2000);
    }
    // The numbers must run from 1 without a gap. A notice lost before start or after stop would
    // shift the rest and fail here.
    for (size_t i = 0; i < seen_.janks.size(); ++i) {
        const int64_t n = int64_t(i + 1);
        EXPECT_EQ(seen_.janks[i], (std::vector<int64_t>{n, n + 1, n + 2, n + 3}));
    }
}

TEST_F(HookProxyTest, BadInputIsDroppedAndAnOversizedPacketBringsANewRegistration) {
    startSim();
    auto proxy = videoProxy();
    // Started, so that an accepted frame would land in seen_.frames. Without this the empty check
    // at the end would prove nothing.
    proxy->start();
    waitRegistered(1);

    ASSERT_TRUE(sim_->sendBadInput(hooksim::BadInput::noPacket));
    log_.waitFor("parse packet failed.");
    ASSERT_TRUE(sim_->sendBadInput(hooksim::BadInput::unparsableNotice));
    log_.waitFor("ParseFromString failed with CMD_ID=63203");
    log_.waitFor("fail to parse ControllerFeedbackSync");
    // This one has no log line to wait for. Its effect is checked at the end, where no frame may
    // have been delivered.
    ASSERT_TRUE(sim_->sendBadInput(hooksim::BadInput::audioNoticeOnVideo));
    // Comes last because it is the input that costs the link; the three before it have to arrive
    // on the first connection.
    ASSERT_TRUE(sim_->sendBadInput(hooksim::BadInput::oversizedLength));
    log_.waitFor("reconnecting (video)");
    EXPECT_EQ(log_.count("reconnecting (video)"), 1u) << "the earlier bad input left the link up";
    time_.clock().advance(1000ms);
    // The sim is still the same one, so its count goes on: one state_sync from the first
    // registration, a second after the reconnect.
    waitRegistered(2);
    std::lock_guard<std::mutex> lock(seen_.mutex);
    EXPECT_TRUE(seen_.frames.empty()) << "the type-11 notice delivered nothing";
}

TEST_F(HookProxyTest, InitFailsWithoutAClientOrAHost) {
    startSim();
    // This switch is not tied to one proxy, so it has to be turned back before the host test below
    // and before other tests open clients.
    wirefly::testing::setRefuseTcpClients(true);
    {
        // The block ends the life of both proxies while clients are still refused, so destruction
        // after a failed init is exercised too.
        orvane::VideoHookProxy video;
        EXPECT_FALSE(video.init("127.0.0.1", sim_->port(), nullptr, nullptr));
        orvane::AudioHookProxy audio(nullptr);
        EXPECT_FALSE(audio.init("127.0.0.1", sim_->port()));
    }
    wirefly::testing::setRefuseTcpClients(false);
    orvane::VideoHookProxy video;
    // The .invalid top-level domain is reserved so that it does not resolve, which makes this
    // failure independent of the network.
    EXPECT_FALSE(video.init("no-such-host.invalid", 4000, nullptr, nullptr));
    EXPECT_TRUE(log_.has("connect to VideoHook[no-such-host.invalid:4000] failed.", 3));
}

// Writes into the fixture's Seen through a reference, so audio and video tests can wait in the
// same way. The Seen must outlive the sink.
class AudioSink : public orvane::IAudioCaptureEventHandler {
public:
    explicit AudioSink(Seen& seen) : seen_(seen) {}
    void onCapturedAudioFrame(const orvane::CapturedAudioFrame& frame) override {
        std::lock_guard<std::mutex> lock(seen_.mutex);
        seen_.audio.push_back(frame);
        seen_.audioBytes.push_back(size_t(frame.size));
        seen_.changed.notify_all();
    }

private:
    Seen& seen_;
};

TEST_F(HookProxyTest, AudioFlowsAtOnceUntilStopAndOtherCommandsAreLogged) {
    startSim();
    // Declared before the proxy, so it is destroyed after it, also when a failed assertion leaves
    // the test early.
    AudioSink sink(seen_);
    auto proxy = std::make_unique<orvane::AudioHookProxy>(&sink);
    ASSERT_TRUE(proxy->init("127.0.0.1", sim_->port()));
    // Audio registration is recognised by device_sync, with type 11 in place of video's 10. No
    // start call follows: frames are expected right after init.
    ASSERT_TRUE(simWaits([](const Records& r) { return countOf(r, "device_sync") >= 1; }));
    EXPECT_EQ(fieldsOf(sim_->records(), "device_sync")[0], R"({"description":{"type":11},"connect":true})");

    time_.clock().advance(10ms);
    ASSERT_TRUE(seen_.waitFor([&] { return !seen_.audio.empty(); }));
    {
        std::lock_guard<std::mutex> lock(seen_.mutex);
        EXPECT_EQ(seen_.audio[0].bitsPerSample, 32u);
        EXPECT_EQ(seen_.audio[0].channels, 2u);
        EXPECT_EQ(seen_.audio[0].sampleRate, 48000u);
        // Ten milliseconds at 48000 Hz are 480 samples per channel; times 2 channels and 4 bytes
        // each, that makes 3840 bytes.
        EXPECT_EQ(seen_.audioBytes[0], 3840u);
    }
    ASSERT_TRUE(sim_->sendBadInput(hooksim::BadInput::keepAliveOnAudio));
    log_.waitFor("unkown packet, type:10010");

    proxy->stop();
    const size_t atStop = [&] {
        std::lock_guard<std::mutex> lock(seen_.mutex);
        return seen_.audio.size();
    }();
    time_.clock().advance(30ms);
    // One notice from the first 10 ms and three from these 30 ms. Waiting for the fourth proves
    // the hook kept sending after stop.
    ASSERT_TRUE(simWaits([](const Records& r) { return countOf(r, "audio") >= 4; }));
    proxy.reset();  // ends the engine thread: every notice sent has been handled or dropped
    // Locked only after the proxy is gone. Held earlier, the mutex could block a handler and with
    // it the end of the engine thread.
    std::lock_guard<std::mutex> lock(seen_.mutex);
    EXPECT_EQ(seen_.audio.size(), atStop);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// The capturer of the hook's pictures.

#include "gpu/adapters.h"
#include "media.h"
#include "system/library.h"
#include "video/capture/video_capturer.h"

namespace {

// Opens each picture on the capturer's device as a host would, reads its number and gives it back.
class FrameSink : public orvane::IVideoCapturerEventHandler {
public:
    void onCapturedVideoFrame(const orvane::CapturedVideoFrame& frame) override {
        // Stays empty if the texture cannot be opened or locked, so a test can tell an unreadable
        // picture from one with a wrong number.
        std::optional<uint32_t> number;
        gpu::Texture2D* texture = nullptr;
        if (capturer && capturer->device() && capturer->device()->openSharedResource(frame.sharedHandle, &texture) == gpu::kOk) {
            gpu::KeyedMutex* mutex = nullptr;
            texture->queryKeyedMutex(&mutex);
            // Key 1 marks a picture that is ready to read. The timeout of 0 makes the call fail at
            // once when the key is not there, so the capturer's thread is not held up.
            if (mutex && mutex->acquireSync(1, 0) == gpu::kOk) {
                // The row pitch comes from the texture because its rows may be longer than the
                // visible width.
                nodesim::media::BgrxView view{texture->sliceData(0), int(texture->rowPitch()), int(frame.width),
                                              int(frame.height)};
                number = nodesim::media::readFrameNumber(view, int(frame.width), int(frame.height));
                // Releasing with key 0 marks the texture as free again. The number has to be read
                // before this, as the hook may then draw over the picture.
                mutex->releaseSync(0);
            }
            gpu::safeRelease(mutex);
            texture->release();
        }
        // Taken after the texture work so that the test thread is not kept waiting for it. Both
        // pushes happen under one lock, which keeps frames[i] and numbers[i] together.
        std::lock_guard<std::mutex> lock(mutex_);
        frames.push_back(frame);
        numbers.push_back(number);
        changed_.notify_all();
    }
    void onCapturedVideoRenderJank(int64_t a, int64_t b, int64_t c, int64_t d) override {
        std::lock_guard<std::mutex> lock(mutex_);
        janks.push_back({a, b, c, d});
        changed_.notify_all();
    }
    // The predicate runs under mutex_, so it must look at the vectors directly; calling
    // frameCount() from it would lock the same mutex twice.
    template <class P>
    bool waitFor(P predicate) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kBound, predicate);
    }
    size_t frameCount() {
        std::lock_guard<std::mutex> lock(mutex_);
        return frames.size();
    }

    // Set by the fixture's create() before start is called, so a delivered frame finds the device
    // to open its texture on.
    orvane::IVideoCapturer* capturer = nullptr;
    std::vector<orvane::CapturedVideoFrame> frames;
    std::vector<std::optional<uint32_t>> numbers;
    std::vector<std::vector<int64_t>> janks;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
};

class VideoCapturerTest : public HookProxyTest {
protected:
    // Runs after a failed assertion too. The capturer goes first, while sink_ still exists for its
    // calls. The adapter table and library folder are settings outside the fixture, put back so
    // that the next test does not inherit them.
    void TearDown() override {
        orvane::IVideoCapturer::release(capturer_);
        gpu::safeRelease(probe_);
        gpu::setAdapterTable(std::nullopt);
        sys::setLibraryFolderForTest(std::string());
    }
    orvane::IVideoCapturer* create() {
        orvane::IVideoCapturer::Configuration configuration;
        configuration.hookAddress = "127.0.0.1";
        configuration.hookPort = sim_->port();
        capturer_ = orvane::IVideoCapturer::create(&configuration, &sink_);
        sink_.capturer = capturer_;
        return capturer_;
    }
    // Moves the clock one frame (50 fps) at a time until the hook has sent `frames` in all; with
    // `waitReturn`, each frame's texture is back (key 0 free) before the next, so the consumer's
    // thread cannot fall behind the clock.
    void runFrames(size_t frames, bool waitReturn = false) {
        // A clock step ends either in a sent frame or in a texture_held record, and both count as
        // progress. The total runs from the start of the sim: runFrames(9) followed by
        // runFrames(12) moves three more frames.
        auto sent = [&] { return countOf(sim_->records(), "frame") + countOf(sim_->records(), "texture_held"); };
        while (sent() < frames) {
            const size_t before = sent();
            time_.clock().advance(20ms);
            ASSERT_TRUE(simWaits([&](const Records& r) {
                return countOf(r, "frame") + countOf(r, "texture_held") > before;
            }));
            if (waitReturn) {
                const std::vector<uint64_t> handles = sim_->textureHandles();
                // With `before` frames already counted, the next one uses index before % size.
                // After 3 frames on three textures, frame 4 is in texture 0, and that one must
                // come back.
                ASSERT_TRUE(waitUntilFree(handles[before % handles.size()]));
            }
        }
    }
    bool waitUntilFree(uint64_t handle) {
        // The probe device is made on first use and kept until TearDown. It sits on adapter 0, so
        // this works for textures of that adapter; the tests that use a second one do not pass
        // waitReturn.
        if (!probe_) {
            gpu::DxgiFactory* factory = nullptr;
            gpu::DxgiFactory::create(&factory);
            gpu::DxgiAdapter* adapter = nullptr;
            factory->enumAdapters1(0, &adapter);
            // Direct3D 11 requires the unknown driver type when an explicit adapter is given.
            gpu::createDevice11(adapter, gpu::DriverType::unknown, nullptr, 0, nullptr, 0, gpu::kD3d11SdkVersion,
                                &probe_, nullptr, nullptr);
            adapter->release();
            factory->release();
        }
        gpu::Texture2D* texture = nullptr;
        if (probe_->openSharedResource(handle, &texture) != gpu::kOk) {
            return false;
        }
        gpu::KeyedMutex* mutex = nullptr;
        texture->queryKeyedMutex(&mutex);
        const auto deadline = std::chrono::steady_clock::now() + kBound;
        bool free = false;
        while (!free && std::chrono::steady_clock::now() < deadline) {
            // Tries without blocking, so the loop can keep an eye on its own deadline. On success
            // key 0 is handed straight back, which leaves the texture free for the hook's next
            // frame.
            free = mutex->acquireSync(0, 0) == gpu::kOk;
            if (free) {
                mutex->releaseSync(0);
            } else {
                std::this_thread::yield();
            }
        }
        mutex->release();
        texture->release();
        return free;
    }
    void startAt50() {
        ASSERT_NE(create(), nullptr);
        waitRegistered(1);
        // The second registration brings the rate to 50, so one 20 ms step of runFrames is one
        // frame. At the initial 60 a frame lasts under 17 ms and steps and frames would not match.
        capturer_->setTargetFps(50);
        waitRegistered(2);
    }

    FrameSink sink_;
    orvane::IVideoCapturer* capturer_ = nullptr;
    gpu::Device11* probe_ = nullptr;
};

TEST_F(VideoCapturerTest, FramesBetweenStartAndStopCarryTheTextureAndComeBack) {
    hooksim::Options options;
    options.jankEvery = 3;
    startSim(options);
    startAt50();
    // No device exists before the first frame, because the adapter is chosen from the texture's
    // owner. The check after the run expects one.
    EXPECT_EQ(capturer_->device(), nullptr);
    EXPECT_EQ(sink_.frameCount(), 0u);
    capturer_->start();
    runFrames(9, true);
    ASSERT_TRUE(sink_.waitFor([&] { return sink_.frames.size() >= 1; }));
    capturer_->stop();
    const size_t atStop = sink_.frameCount();
    // Three more frames for three textures. All were free after frame 9, so none is found held
    // here, whether or not the stopped capturer gives these back.
    runFrames(12);
    EXPECT_NE(capturer_->device(), nullptr);
    const size_t framesAfterStop = sink_.frameCount();
    ASSERT_TRUE(simWaits([](const Records& r) { return countOf(r, "texture_returned") >= 8; }));
    EXPECT_EQ(countOf(sim_->records(), "texture_held"), 0u) << "every texture came back while started";
    ASSERT_TRUE(sink_.waitFor([&] { return sink_.janks.size() >= 4; }));
    orvane::IVideoCapturer::release(capturer_);  // no handler call after this
    // Cleared so that TearDown does not release the same capturer again. From here on the sink's
    // vectors can be read without its lock.
    capturer_ = nullptr;

    const std::vector<uint64_t> handles = sim_->textureHandles();
    EXPECT_EQ(framesAfterStop, atStop) << "nothing after stop returned";
    for (size_t i = 0; i < sink_.frames.size(); ++i) {
        const orvane::CapturedVideoFrame& frame = sink_.frames[i];
        ASSERT_TRUE(sink_.numbers[i].has_value());
        // The number is read from the pixels, so the other values are checked against the picture
        // itself. For picture 5 they must be 1005, 2005 and the handle at index 1.
        const uint64_t n = *sink_.numbers[i];
        EXPECT_EQ(frame.width, 1280u);
        EXPECT_EQ(frame.height, 720u);
        EXPECT_EQ(frame.hookData1, n + 1000);
        EXPECT_EQ(frame.hookData2, n + 2000);
        EXPECT_EQ(frame.sharedHandle, handles[(n - 1) % 3]);
    }
    EXPECT_EQ(sink_.janks.size(), 4u) << "while started and while stopped";
    // With a notice on every third frame, twelve frames give notices at 3, 6, 9 and 12. The first
    // therefore starts at 3, and the last falls after stop.
    EXPECT_EQ(sink_.janks[0], (std::vector<int64_t>{3, 4, 5, 6}));
}

TEST_F(VideoCapturerTest, APausedCapturerGivesEveryTextureBackAndLogsSeldom) {
    // The counter is not reset for this test, so the final check compares with the value found
    // here.
    const uint64_t misuses = gpu::keyedMutexMisusesForTest();
    startSim();
    startAt50();
    capturer_->start();
    // Resuming a running capturer succeeds but changes nothing, so it must not log. The second
    // pause below follows the same rule.
    EXPECT_TRUE(capturer_->resume());
    EXPECT_FALSE(log_.has("resume video stream"));
    EXPECT_TRUE(capturer_->pause());
    EXPECT_TRUE(capturer_->pause());
    EXPECT_EQ(log_.count("pause video stream"), 1u);
    // waitReturn makes this strict: a dropped frame whose texture stayed locked would end the run
    // at that frame.
    runFrames(100, true);  // two seconds
    ASSERT_TRUE(simWaits([](const Records& r) { return countOf(r, "texture_returned") >= 99; }));
    const Records records = sim_->records();
    EXPECT_EQ(countOf(records, "texture_held"), 0u);
    EXPECT_EQ(sink_.frameCount(), 0u);
    EXPECT_EQ(log_.count("video stream paused, drop video frame"), 1u);
    // 160 is the total, so 60 more frames. At 20 ms each the run reaches 3.2 seconds, enough for
    // one repeat of the drop message but not for two.
    runFrames(160, true);  // past three seconds since the first
    EXPECT_EQ(log_.count("video stream paused, drop video frame"), 2u);
    EXPECT_TRUE(capturer_->resume());
    EXPECT_EQ(log_.count("resume video stream"), 1u);
    EXPECT_EQ(gpu::keyedMutexMisusesForTest(), misuses) << "no release of a mutex not held";
}

TEST_F(VideoCapturerTest, TheDeviceIsMadeOnTheAdapterThatOwnsTheTextures) {
    gpu::Adapter first;
    gpu::Adapter second;
    second.luid = 0x2222;
    second.description = "Second Adapter";
    // Set before the sim starts, because its textures belong to the adapter with the matching
    // luid.
    gpu::setAdapterTable(std::vector<gpu::Adapter>{first, second});
    hooksim::Options options;
    options.adapterLuid = 0x2222;
    startSim(options);
    startAt50();
    capturer_->start();
    runFrames(1);
    ASSERT_TRUE(sink_.waitFor([&] { return !sink_.frames.empty(); }));
    EXPECT_TRUE(log_.has("d3d11 adapter matched"));
    gpu::DxgiAdapter* adapter = nullptr;
    ASSERT_EQ(capturer_->device()->getAdapter(&adapter), gpu::kOk);
    // The second entry of the table has index 1. Taking the first adapter by default would give 0.
    EXPECT_EQ(adapter->index(), 1u);
    adapter->release();
}

TEST_F(VideoCapturerTest, ADeviceThatCannotBeMadeDropsTheFrameAndIsTriedAgain) {
    struct Case {
        const char* name;
        bool dropAdapter;
        bool hideLibraries;
        std::vector<std::string> logged;
    };
    const std::vector<Case> cases = {
        {"handle of no adapter", true, false, {"fail to EnumAdapters", "fail to D3D11CreateDevice", "createD3d11 fail"}},
        {"dxgi.dll missing", false, true, {"fail to load dxgi.dll", "createD3d11 fail"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gpu::Adapter first;
        gpu::Adapter second;
        second.luid = 0x3333;
        gpu::setAdapterTable(std::vector<gpu::Adapter>{first, second});
        hooksim::Options options;
        options.adapterLuid = 0x3333;
        startSim(options);
        if (c.dropAdapter) {
            // Removed only after the sim has started: the textures then exist, but their adapter
            // can no longer be found when the capturer looks for it.
            gpu::setAdapterTable(std::vector<gpu::Adapter>{first});
        }
        if (c.hideLibraries) {
            sys::setLibraryFolderForTest("/nonexistent-folder");
        }
        // Each case counts its own messages, so lines from the case before must not be left over.
        log_.clear();
        startAt50();
        capturer_->start();
        // Two frames, because one failure would not show that the capturer tries again.
        runFrames(2);
        for (const std::string& line : c.logged) {
            log_.waitFor(line);
        }
        while (log_.count("createD3d11 fail") < 2) {
            log_.waitFor("createD3d11 fail");
        }
        EXPECT_EQ(log_.count("createD3d11 fail", 3), 2u) << "each frame tries again";
        EXPECT_EQ(sink_.frameCount(), 0u);
        EXPECT_EQ(capturer_->device(), nullptr);
        // The next round overwrites capturer_ and sim_, so this capturer is released first. The
        // library folder is put back before the next sim starts.
        orvane::IVideoCapturer::release(capturer_);
        capturer_ = nullptr;
        sim_.reset();
        sys::setLibraryFolderForTest(std::string());
    }
}

TEST_F(VideoCapturerTest, CreateRefusesAMissingAddressOrClient) {
    struct Case {
        std::string address;
        uint16_t port;
    };
    for (const Case& c : {Case{"", 4000}, Case{"127.0.0.1", 0}}) {
        orvane::IVideoCapturer::Configuration configuration;
        configuration.hookAddress = c.address;
        configuration.hookPort = c.port;
        EXPECT_EQ(orvane::IVideoCapturer::create(&configuration, &sink_), nullptr);
    }
    EXPECT_EQ(orvane::IVideoCapturer::create(nullptr, &sink_), nullptr);
    // Bad arguments are refused without a log line, unlike the missing client below. No sim runs
    // yet, so these refusals do not depend on a hook.
    EXPECT_TRUE(log_.records().empty());

    startSim();
    wirefly::testing::setRefuseTcpClients(true);
    // create() stores the null result in capturer_, and TearDown passes it on to release. The last
    // line of this test checks that release accepts null.
    EXPECT_EQ(create(), nullptr);
    wirefly::testing::setRefuseTcpClients(false);
    EXPECT_TRUE(log_.has("fail to initialize VideoHookProxy", 3));
    EXPECT_EQ(orvane::IVideoCapturer::release(nullptr), 0);
}

}  // namespace
