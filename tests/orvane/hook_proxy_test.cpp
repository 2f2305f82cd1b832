// The game-hook link objects against the in-process hook, on the manual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "audio/capture/hook/audio_hook_proxy.h"
#include "gpu/d3d11.h"
#include "gpu/shared_texture.h"
#include "hook_sim.h"
#include "orvane_test_support.h"
#include "video/capture/video_hook_proxy.h"
#include "wirefly/tcp_client.h"

using namespace std::chrono_literals;

namespace {

constexpr auto kBound = 20s;  // turns a hang into a failure

using Records = std::vector<hooksim::Record>;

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
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<orvane::VideoHookProxy::VideoFrame> frames;
    std::vector<std::vector<int64_t>> janks;
    std::vector<orvane::CapturedAudioFrame> audio;
    std::vector<size_t> audioBytes;

    template <class P>
    bool waitFor(P predicate) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, kBound, predicate);
    }
};

class HookProxyTest : public ::testing::Test {
protected:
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
                seen_.janks.push_back({a, b, c, d});
                seen_.changed.notify_all();
            });
        EXPECT_TRUE(ok);
        return proxy;
    }
    void waitRegistered(size_t registrations) {
        ASSERT_TRUE(simWaits([&](const Records& r) { return countOf(r, "state_sync") >= registrations; }));
    }

    orvane_test::ManualTime time_;
    orvane_test::LogCapture log_;
    Seen seen_;
    std::unique_ptr<hooksim::HookSim> sim_;
};

TEST_F(HookProxyTest, RegistersKeepsAliveReconnectsAndUnregisters) {
    startSim();
    const uint16_t port = sim_->port();
    auto proxy = videoProxy();
    waitRegistered(1);
    for (int i = 0; i < 3; ++i) {
        time_.clock().advance(1000ms);
        ASSERT_TRUE(simWaits([&](const Records& r) { return countOf(r, "keep_alive") >= size_t(i + 1); }));
    }
    Records records = sim_->records();
    ASSERT_GE(records.size(), 5u);
    EXPECT_EQ(records[0].cmd, 63201);
    EXPECT_EQ(records[0].fields, R"({"description":{"type":10},"connect":true})");
    EXPECT_EQ(records[1].cmd, 63202);
    EXPECT_EQ(records[1].fields, R"({"description":{"type":10},"videoState":{"fps":60,"reserved":"0"}})");
    const std::vector<std::string> alive = fieldsOf(records, "keep_alive");
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NE(alive[i].find("\"counter\":\"" + std::to_string(i) + "\""), std::string::npos) << alive[i];
        EXPECT_NE(alive[i].find("orvane::VideoHookProxy"), std::string::npos);
    }

    // The hook restarts on the same port: the link comes back within a second and registers again.
    sim_.reset();
    log_.waitFor("disconnected with VideoHook[127.0.0.1:" + std::to_string(port) + "], reconnecting (video).");
    hooksim::Options again;
    again.port = port;
    startSim(again);
    time_.clock().advance(1000ms);
    waitRegistered(1);
    records = sim_->records();
    EXPECT_EQ(records[0].fields, R"({"description":{"type":10},"connect":true})");

    // Rates: 0 is refused and the next registration still asks 60; 30 goes out at once.
    proxy->setTargetFps(0);
    EXPECT_TRUE(log_.has("invalid fps [0],ignored", 3));
    proxy->setTargetFps(30);
    ASSERT_TRUE(simWaits([](const Records& r) { return countOf(r, "state_sync") >= 2; }));
    EXPECT_NE(fieldsOf(sim_->records(), "state_sync")[1].find("\"fps\":30"), std::string::npos);

    proxy.reset();
    ASSERT_TRUE(simWaits([](const Records& r) { return countOf(r, "device_sync") >= 2; }));
    EXPECT_EQ(fieldsOf(sim_->records(), "device_sync")[1], R"({"description":{"type":10},"connect":false})");
}

TEST_F(HookProxyTest, KeepAliveFailuresAreLoggedEverySecondWhileTheHookIsGone) {
    startSim();
    auto proxy = videoProxy();
    waitRegistered(1);
    sim_.reset();
    log_.waitFor("reconnecting (video)");
    for (size_t i = 1; i <= 3; ++i) {
        time_.clock().advance(1000ms);
        log_.waitFor("fail to send VideoHookProxy keep-alive");
        while (log_.count("fail to send VideoHookProxy keep-alive") < i) {
            log_.waitFor("fail to send VideoHookProxy keep-alive");
        }
    }
    EXPECT_EQ(log_.count("fail to send VideoHookProxy keep-alive", 2), 3u);
}

// Frames only between start and stop, each with the hook's values; jank notices at any time.
TEST_F(HookProxyTest, FramesFlowOnlyWhileStartedAndJankAlways) {
    hooksim::Options options;
    options.jankEvery = 1;
    startSim(options);
    auto proxy = videoProxy();
    waitRegistered(1);
    proxy->setTargetFps(50);
    waitRegistered(2);
    // One frame, and its jank notice, per 20 ms step.
    auto advanceFrames = [&](size_t janks) {
        for (size_t next = 1; next <= janks; ++next) {
            {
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
    const uint64_t firstStarted = sim_->records().empty() ? 0 : countOf(sim_->records(), "frame") + 1;
    advanceFrames(4);
    proxy->stop();
    const size_t framesAtStop = [&] {
        std::lock_guard<std::mutex> lock(seen_.mutex);
        return seen_.frames.size();
    }();
    advanceFrames(6);  // stopped

    std::lock_guard<std::mutex> lock(seen_.mutex);
    EXPECT_EQ(seen_.frames.size(), framesAtStop) << "nothing after stop returned";
    ASSERT_GE(seen_.frames.size(), 1u);
    ASSERT_LE(seen_.frames.size(), 2u);
    const std::vector<uint64_t> handles = sim_->textureHandles();
    for (const auto& frame : seen_.frames) {
        EXPECT_GE(frame.hookData0, firstStarted);
        EXPECT_EQ(frame.sharedHandle, handles[(frame.hookData0 - 1) % handles.size()]);
        EXPECT_EQ(frame.hookData1, frame.hookData0 + 1000);
        EXPECT_EQ(frame.hookData2, frame.hookData0 + 2000);
    }
    for (size_t i = 0; i < seen_.janks.size(); ++i) {
        const int64_t n = int64_t(i + 1);
        EXPECT_EQ(seen_.janks[i], (std::vector<int64_t>{n, n + 1, n + 2, n + 3}));
    }
}

TEST_F(HookProxyTest, BadInputIsDroppedAndAnOversizedPacketBringsANewRegistration) {
    startSim();
    auto proxy = videoProxy();
    proxy->start();
    waitRegistered(1);

    ASSERT_TRUE(sim_->sendBadInput(hooksim::BadInput::noPacket));
    log_.waitFor("parse packet failed.");
    ASSERT_TRUE(sim_->sendBadInput(hooksim::BadInput::unparsableNotice));
    log_.waitFor("ParseFromString failed with CMD_ID=63203");
    log_.waitFor("fail to parse ControllerFeedbackSync");
    ASSERT_TRUE(sim_->sendBadInput(hooksim::BadInput::audioNoticeOnVideo));
    ASSERT_TRUE(sim_->sendBadInput(hooksim::BadInput::oversizedLength));
    log_.waitFor("reconnecting (video)");
    EXPECT_EQ(log_.count("reconnecting (video)"), 1u) << "the earlier bad input left the link up";
    time_.clock().advance(1000ms);
    waitRegistered(2);
    std::lock_guard<std::mutex> lock(seen_.mutex);
    EXPECT_TRUE(seen_.frames.empty()) << "the type-11 notice delivered nothing";
}

TEST_F(HookProxyTest, InitFailsWithoutAClientOrAHost) {
    startSim();
    wirefly::testing::setRefuseTcpClients(true);
    {
        orvane::VideoHookProxy video;
        EXPECT_FALSE(video.init("127.0.0.1", sim_->port(), nullptr, nullptr));
        orvane::AudioHookProxy audio(nullptr);
        EXPECT_FALSE(audio.init("127.0.0.1", sim_->port()));
    }
    wirefly::testing::setRefuseTcpClients(false);
    orvane::VideoHookProxy video;
    EXPECT_FALSE(video.init("no-such-host.invalid", 4000, nullptr, nullptr));
    EXPECT_TRUE(log_.has("connect to VideoHook[no-such-host.invalid:4000] failed.", 3));
}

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
    AudioSink sink(seen_);
    auto proxy = std::make_unique<orvane::AudioHookProxy>(&sink);
    ASSERT_TRUE(proxy->init("127.0.0.1", sim_->port()));
    ASSERT_TRUE(simWaits([](const Records& r) { return countOf(r, "device_sync") >= 1; }));
    EXPECT_EQ(fieldsOf(sim_->records(), "device_sync")[0], R"({"description":{"type":11},"connect":true})");

    time_.clock().advance(10ms);
    ASSERT_TRUE(seen_.waitFor([&] { return !seen_.audio.empty(); }));
    {
        std::lock_guard<std::mutex> lock(seen_.mutex);
        EXPECT_EQ(seen_.audio[0].bitsPerSample, 32u);
        EXPECT_EQ(seen_.audio[0].channels, 2u);
        EXPECT_EQ(seen_.audio[0].sampleRate, 48000u);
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
    ASSERT_TRUE(simWaits([](const Records& r) { return countOf(r, "audio") >= 4; }));
    proxy.reset();  // ends the engine thread: every notice sent has been handled or dropped
    std::lock_guard<std::mutex> lock(seen_.mutex);
    EXPECT_EQ(seen_.audio.size(), atStop);
}

}  // namespace
