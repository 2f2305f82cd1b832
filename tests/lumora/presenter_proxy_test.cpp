// The presenter proxy between the streaming engine's video sink and a scripted orvane presenter,
// on the manual clock.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/time.h"
#include "display/window_handle.h"
#include "lumora_test_support.h"
#include "service/presenter_proxy.h"

namespace {

using corvell::PresenterProxy;
using corvell::PresenterStatistics;
using lumora::test::LogCapture;

// What the proxy asked of its presenter.
struct PresenterRecord {
    // An entry is added per init call that gets here, whatever the answer, so a test can tell a
    // codec the proxy refused itself (no entry) from one the presenter refused (one entry).
    std::vector<orvane::VideoDecoderConfiguration> inits;
    struct Pushed {
        uint64_t frameNumber;
        int64_t timestamp;
        int64_t sendTime;
        // A copy of the frame's payload, so the comparison does not depend on the sender's buffer
        // still being there.
        std::vector<uint8_t> bytes;
        // The proxy uses these two slots to carry the engine's keyFrame (slot 0) and codec (slot
        // 1), as AFrameReachesThePresenterWhole checks.
        uint32_t reserved32[2];
    };
    std::vector<Pushed> pushes;
    int uninits = 0;
    // Super resolution, watermark and dump calls share one list, so a test checks their order as
    // well as their arguments.
    std::vector<std::string> settings;
    // Set by the presenter's destructor. The record is held by shared_ptr, so it can still be read
    // once the presenter is gone.
    bool released = false;
};

// Stands in for a real presenter: calls are written to the shared record and answered from the
// public fields below, which a test may change between calls through presenter_.
class ScriptedPresenter : public orvane::IVideoPresenter {
public:
    explicit ScriptedPresenter(std::shared_ptr<PresenterRecord> record) : record_(std::move(record)) {}
    ~ScriptedPresenter() override { record_->released = true; }

    // Records before answering, so an init that is answered with false still counts as one that
    // reached the presenter.
    bool init(const orvane::VideoDecoderConfiguration& configuration) override {
        record_->inits.push_back(configuration);
        return initAnswer;
    }
    void uninit() override { ++record_->uninits; }
    void setSuperResolution(bool on) override { record_->settings.push_back(on ? "sr on" : "sr off"); }
    bool pushFrame(const EncodedFrame& frame) override {
        record_->pushes.push_back(PresenterRecord::Pushed{frame.frameNumber,
                                                          frame.timestamp,
                                                          frame.sendTime,
                                                          {frame.data, frame.data + frame.size},
                                                          {frame.reserved32[0], frame.reserved32[1]}});
        return pushAnswer;
    }
    // Hands out next and then empties its two jank lists, while the plain numbers stay for later
    // calls. This also happens when the answer is false, so the caller's record is filled even
    // then, and a proxy that passed it on regardless would be caught.
    bool statistics(Statistics& statistics) override {
        statistics = next;
        next.janks.clear();
        next.rtcJanks.clear();
        return statisticsAnswer;
    }
    uint8_t videoCodec() override { return 1; }
    void setWatermark(unsigned int width, unsigned int height, const unsigned char*) override {
        record_->settings.push_back("watermark " + std::to_string(width) + "x" + std::to_string(height));
    }
    void dumpNextFrame(int64_t id) override { record_->settings.push_back("dump " + std::to_string(id)); }

    bool initAnswer = true;
    bool pushAnswer = true;
    bool statisticsAnswer = true;
    Statistics next;

private:
    std::shared_ptr<PresenterRecord> record_;
};

// Turns the observer callbacks into one list of Call values in order of arrival. The lock lets
// callbacks and reads come from different threads.
class RecordingObserver : public corvell::PresenterProxyObserver {
public:
    struct Call {
        std::string name;
        // For a dumped frame this holds the dump's own id, since that callback is given no
        // connection id.
        int64_t connId;
        // Holds whichever number the callback brings: an error code, a frame number, the packed
        // queue delay or an image size. It stays 0 where there is none.
        long long value;
        std::string text;
    };
    void onPresenterInitFailed(int64_t connId, int code, const std::string& reason) override {
        add({"init failed", connId, code, reason});
    }
    void onVideoFrameDecodeFailed(int64_t connId, uint64_t frameNumber) override {
        add({"decode failed", connId, static_cast<long long>(frameNumber), ""});
    }
    void onFirstVideoFrameRendered(int64_t connId) override { add({"first frame", connId, 0, ""}); }
    void onVideoRenderingQueueDelay(int64_t connId, int a, int b, int64_t c) override {
        // Packs the three arguments into one number so a swap shows: 1, 2, 3 gives 10203. This is
        // unambiguous only while b and c lie between 0 and 99.
        add({"queue delay", connId, a * 10000 + b * 100 + c, ""});
    }
    void onRenderQueueSkipped(int64_t connId) override { add({"skipped", connId, 0, ""}); }
    void onVideoFrameDumped(int64_t id, const std::vector<uint8_t>& image) override {
        add({"dumped", id, static_cast<long long>(image.size()), ""});
    }
    // Returns a copy made under the lock, so a test can walk the result while further callbacks
    // arrive.
    std::vector<Call> calls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

private:
    void add(Call call) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(std::move(call));
    }
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
};

// Holds one proxy together with everything it was built on. A test calls makeProxy first, then
// drives the engine side through frame() and the presenter side by calling the proxy's handler
// methods directly.
class PresenterProxyTest : public ::testing::Test {
protected:
    static constexpr int64_t kConnId = 0x4711;

    // With the manual clock installed, time moves only through advanceMs, so the gaps between
    // frames come out as exact millisecond values.
    void SetUp() override { common::setTimeSource(clock_); }
    void TearDown() override {
        // The proxy is destroyed while the manual clock is still the time source. Putting the real
        // source back first would let its teardown run on a different clock.
        proxy_.reset();
        common::setTimeSource(nullptr);
    }

    // A proxy over a scripted presenter.
    PresenterProxy& makeProxy() {
        window_.width = 320;
        window_.height = 180;
        // May be called again in one test: the new proxy is built before the old one is destroyed.
        // The old presenter then marks its own record as released, which is not the new one if
        // record_ was replaced beforehand.
        proxy_ = std::make_unique<PresenterProxy>(
            window_, kConnId, &observer_,
            [this](const orvane::IVideoPresenter::WindowConfiguration& configuration,
                   orvane::IVideoPresenterHandler* handler) -> orvane::IVideoPresenter* {
                // Keeps what the proxy passed to the factory, so a test can compare it with
                // window_ and with the proxy itself.
                created_ = configuration;
                handler_ = handler;
                // The proxy takes ownership of this raw pointer; the first test sees it released
                // together with the proxy. The copy in presenter_ only serves for scripting and
                // must not be used after proxy_ is reset.
                presenter_ = new ScriptedPresenter(record_);
                return presenter_;
            });
        return *proxy_;
    }

    // Sends a small frame and returns the proxy's answer, where true means the presenter refused
    // it and false covers both an accepted frame and one that was quietly dropped.
    bool frame(uint64_t number, int64_t timestamp = 0) {
        static const uint8_t bytes[3] = {0, 0, 1};
        rivulet::VideoFrame f;
        f.frameNumber = number;
        f.timestamp = timestamp;
        f.data = bytes;
        f.size = sizeof(bytes);
        return proxy_->onVideoFrame(f);
    }

    void advanceMs(int64_t ms) { clock_->advance(std::chrono::milliseconds(ms)); }

    std::shared_ptr<common::ManualClock> clock_ = std::make_shared<common::ManualClock>();
    LogCapture log_;
    RecordingObserver observer_;
    orvane::IVideoPresenter::WindowConfiguration window_;
    orvane::IVideoPresenter::WindowConfiguration created_;
    orvane::IVideoPresenterHandler* handler_ = nullptr;
    std::shared_ptr<PresenterRecord> record_ = std::make_shared<PresenterRecord>();
    ScriptedPresenter* presenter_ = nullptr;
    // Declared last, so it would be destroyed before the observer, record and clock it works with
    // even without the reset in TearDown.
    std::unique_ptr<PresenterProxy> proxy_;
};

TEST_F(PresenterProxyTest, ThePresenterIsMadeForTheWindowWithTheProxyAsItsHandlerAndReleasedWithIt) {
    int configuration = 0;
    // The window must be filled in before makeProxy, because the configuration reaches the factory
    // during the proxy's construction.
    window_.window = display::windowHandleFromId(0x77);
    window_.coreConfiguration = &configuration;
    makeProxy();
    EXPECT_TRUE(proxy_->hasPresenter());
    EXPECT_EQ(created_.window, window_.window);
    EXPECT_EQ(created_.width, 320u);
    EXPECT_EQ(created_.coreConfiguration, &configuration);
    // The cast yields the address of the handler base inside the proxy, which is what the factory
    // received and need not equal the proxy's own address.
    EXPECT_EQ(handler_, static_cast<orvane::IVideoPresenterHandler*>(proxy_.get()));
    proxy_.reset();
    EXPECT_TRUE(record_->released);
}

// A gap is reported from 27 ms up, while 26 ms is not, and one of 70 s is dropped as well. Frames
// whose gap is dropped still move the reference: after the 16 ms step the next gap is 40, not 56,
// and after 70 s it is 30, not 70030.
TEST_F(PresenterProxyTest, TheGapTable) {
    struct Step {
        int64_t afterMs;
        std::vector<uint32_t> gaps;  // what the next statistics call takes
    };
    const Step steps[] = {
        {16, {}},   {40, {40}},  {26, {}},
        {27, {27}}, {70000, {}}, {30, {30}} /* the 70 s frame is the reference */,
    };
    makeProxy();
    // The first frame has no predecessor, so it only sets the reference and gives no gap.
    ASSERT_FALSE(frame(1));
    uint64_t number = 1;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.afterMs);
        advanceMs(step.afterMs);
        ASSERT_FALSE(frame(++number));
        PresenterStatistics out;
        // Asking after each frame empties the proxy's gap list, so a step sees its own gap and
        // nothing left over from earlier steps.
        proxy_->getStatistics(out);
        EXPECT_EQ(out.frameGaps, step.gaps);
    }
}

TEST_F(PresenterProxyTest, ARefusedFrameRecordsNoGapAndKeepsTheReference) {
    makeProxy();
    frame(1);
    advanceMs(40);
    // Frame 2 is refused 40 ms after frame 1, and frame 3 follows 10 ms later. The gap is
    // therefore measured from frame 1: 40 + 10 = 50. Had the refused frame moved the reference,
    // the gap would be 10 and fall below the reporting limit.
    presenter_->pushAnswer = false;
    EXPECT_TRUE(frame(2)) << "true tells the engine the presenter refused the frame";
    presenter_->pushAnswer = true;
    advanceMs(10);
    EXPECT_FALSE(frame(3));
    PresenterStatistics out;
    proxy_->getStatistics(out);
    EXPECT_EQ(out.frameGaps, std::vector<uint32_t>({50}));
}

TEST_F(PresenterProxyTest, TwoStatisticsCallsInARowTheSecondWithoutGaps) {
    makeProxy();
    frame(1);
    advanceMs(45);
    frame(2);
    presenter_->next.renderFps = 58;
    presenter_->next.decodeFps = 59;
    presenter_->next.receiveFps = 60;
    presenter_->next.queuedFrames = 2;
    presenter_->next.decodeMs = 4;
    presenter_->next.traceDelay = 31;
    presenter_->next.janks = {25, 30};
    presenter_->next.rtcJanks = {9};
    PresenterStatistics first;
    proxy_->getStatistics(first);
    EXPECT_EQ(first.renderFps, 58u);
    EXPECT_EQ(first.decodeFps, 59u);
    EXPECT_EQ(first.receiveFps, 60u);
    EXPECT_EQ(first.queuedFrames, 2u);
    EXPECT_EQ(first.decodeMs, 4u);
    EXPECT_EQ(first.traceDelay, 31);
    EXPECT_EQ(first.janks, std::vector<uint32_t>({25, 30}));
    EXPECT_EQ(first.rtcJanks, std::vector<uint32_t>({9}));
    EXPECT_EQ(first.frameGaps, std::vector<uint32_t>({45}));
    PresenterStatistics second;
    proxy_->getStatistics(second);
    EXPECT_TRUE(second.frameGaps.empty());
    // The janks are gone because the scripted presenter emptied its lists on the first call; the
    // gaps are gone because the proxy emptied its own.
    EXPECT_TRUE(second.janks.empty());

    // A presenter that gives no statistics leaves the record and keeps the gaps for the next call.
    advanceMs(50);
    frame(3);
    presenter_->statisticsAnswer = false;
    PresenterStatistics untouched;
    // A marker value: the scripted presenter still fills in 58 here, so a 7 afterwards shows that
    // the proxy did not pass on the numbers of a failed call.
    untouched.renderFps = 7;
    proxy_->getStatistics(untouched);
    EXPECT_EQ(untouched.renderFps, 7u);
    EXPECT_TRUE(untouched.frameGaps.empty());
    presenter_->statisticsAnswer = true;
    PresenterStatistics later;
    proxy_->getStatistics(later);
    EXPECT_EQ(later.frameGaps, std::vector<uint32_t>({50}));
}

TEST_F(PresenterProxyTest, TheGapListIsBoundedForACoreThatNeverAsks) {
    makeProxy();
    frame(1);
    // Runs kMaxFrameGaps - 1 times, one short of the limit. The gaps are 30 ms so that they count
    // as reportable.
    for (size_t i = 0; i + 1 < PresenterProxy::kMaxFrameGaps; ++i) {
        advanceMs(30);
        frame(i + 2);
    }
    PresenterStatistics below;
    // This call also empties the list, so the second loop starts counting from zero.
    proxy_->getStatistics(below);
    EXPECT_EQ(below.frameGaps.size(), PresenterProxy::kMaxFrameGaps - 1);
    // One more round than before. The frame numbers start over at 2, which does not matter because
    // gaps are measured by the clock and not by number.
    for (size_t i = 0; i < PresenterProxy::kMaxFrameGaps; ++i) {
        advanceMs(30);
        frame(i + 2);
    }
    PresenterStatistics emptied;
    proxy_->getStatistics(emptied);
    EXPECT_TRUE(emptied.frameGaps.empty()) << "the 10000th gap empties the list";
}

TEST_F(PresenterProxyTest, AFrameReachesThePresenterWhole) {
    makeProxy();
    static const uint8_t bytes[4] = {0, 0, 1, 0x65};
    rivulet::VideoFrame f;
    f.frameNumber = 77;
    f.timestamp = 3080000;
    f.sendTime = 123456;
    f.data = bytes;
    f.size = sizeof(bytes);
    // These two have no field of their own in the presenter's frame, so they are expected in
    // reserved32[0] and reserved32[1].
    f.keyFrame = 1;
    f.codec = 2;
    EXPECT_FALSE(proxy_->onVideoFrame(f));
    ASSERT_EQ(record_->pushes.size(), 1u);
    const PresenterRecord::Pushed& pushed = record_->pushes[0];
    EXPECT_EQ(pushed.frameNumber, 77u);
    EXPECT_EQ(pushed.timestamp, 3080000);
    EXPECT_EQ(pushed.sendTime, 123456);
    EXPECT_EQ(pushed.bytes, std::vector<uint8_t>(bytes, bytes + 4));
    EXPECT_EQ(pushed.reserved32[0], 1u);
    EXPECT_EQ(pushed.reserved32[1], 2u);
}

// Codecs 1 and 2 are handed to the presenter, whose answer becomes the result. Codecs 3 and 0 are
// turned away by the proxy itself: false, a log line and no init call, even though the presenter
// would have said yes.
TEST_F(PresenterProxyTest, TheCodecTable) {
    struct Case {
        uint8_t codec;
        bool presenterAnswer;
        bool result;
        size_t inits;
    };
    const Case cases[] = {{1, true, true, 1},
                          {2, true, true, 1},
                          {2, false, false, 1},
                          {3, true, false, 0},
                          {0, true, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.codec));
        // Must come before makeProxy, which gives the record to the new presenter. A fresh one per
        // case keeps the init count from adding up.
        record_ = std::make_shared<PresenterRecord>();
        makeProxy();
        log_.clear();
        presenter_->initAnswer = c.presenterAnswer;
        EXPECT_EQ(proxy_->initDecoder(640, 360, c.codec), c.result);
        ASSERT_EQ(record_->inits.size(), c.inits);
        if (c.inits) {
            EXPECT_EQ(record_->inits[0].codec, c.codec);
            EXPECT_EQ(record_->inits[0].width, 640u);
            EXPECT_EQ(record_->inits[0].height, 360u);
        } else {
            EXPECT_EQ(log_.count("unknown codec type: " + std::to_string(c.codec)), 1u);
        }
    }
}

// Code 2 maps to -1026 and 3 to -1027; the other codes tried, 1, 4 and 9, all end in -1025. The
// reason text is passed through unchanged.
TEST_F(PresenterProxyTest, TheInitFailureMap) {
    struct Case {
        unsigned int code;
        int mapped;
    };
    const Case cases[] = {{2, -1026}, {3, -1027}, {4, -1025}, {1, -1025}, {9, -1025}};
    makeProxy();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        log_.clear();
        proxy_->onVideoPresenterInitFailed(c.code, "text of " + std::to_string(c.code));
        // The observer keeps the calls of earlier cases, so the newest one is read, whereas the
        // log is cleared for each case and can be counted.
        const RecordingObserver::Call call = observer_.calls().back();
        EXPECT_EQ(call.name, "init failed");
        EXPECT_EQ(call.connId, kConnId);
        EXPECT_EQ(call.value, c.mapped);
        EXPECT_EQ(call.text, "text of " + std::to_string(c.code));
        EXPECT_EQ(log_.count("[common::diagnosis::ProcessListReporter::logProcessList]"), 1u);
    }
}

TEST_F(PresenterProxyTest, APresenterThatFailedToInitialiseIsNotFedUntilTheNextInit) {
    makeProxy();
    presenter_->initAnswer = false;
    EXPECT_FALSE(proxy_->initDecoder(320, 180, 1));
    // The scripted init only returns false and reports nothing, so the test has to make the
    // handler call itself.
    proxy_->onVideoPresenterInitFailed(1, "unkown error");  // as the presenter's init reports it
    EXPECT_FALSE(frame(1)) << "not a refusal: no key frame is asked for";
    EXPECT_TRUE(record_->pushes.empty());
    presenter_->initAnswer = true;
    EXPECT_TRUE(proxy_->initDecoder(320, 180, 1));
    // The successful init lifts the block. Frame 2 is then the first and only push, so frame 1 was
    // dropped and not held back for later.
    EXPECT_FALSE(frame(2));
    ASSERT_EQ(record_->pushes.size(), 1u);
    EXPECT_EQ(record_->pushes[0].frameNumber, 2u);
}

TEST_F(PresenterProxyTest, OnlyTheFirstRenderedFrameReachesTheObserver) {
    makeProxy();
    for (uint64_t n = 1; n <= 3; ++n) {
        proxy_->onVideoFrameRendered(n);
    }
    const auto calls = observer_.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, "first frame");
    EXPECT_EQ(calls[0].connId, kConnId);
}

TEST_F(PresenterProxyTest, ThePresentersOtherEventsCarryTheConnectionButTheDumpDoesNot) {
    makeProxy();
    proxy_->onVideoFrameDecodeFailed(12);
    proxy_->onVideoRenderingQueueDelay(1, 2, 3);
    proxy_->onRenderQueueSkipped();
    // Five bytes of image, which the observer records as the value 5.
    proxy_->onVideoFrameDumped(99, std::vector<unsigned char>(5, 0));
    const auto calls = observer_.calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].name, "decode failed");
    EXPECT_EQ(calls[0].value, 12);
    EXPECT_EQ(calls[1].name, "queue delay");
    EXPECT_EQ(calls[1].value, 10203);
    EXPECT_EQ(calls[2].name, "skipped");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(calls[i].connId, kConnId);
    }
    EXPECT_EQ(calls[3].name, "dumped");
    EXPECT_EQ(calls[3].connId, 99) << "the dump's own id";
    EXPECT_EQ(calls[3].value, 5);
}

TEST_F(PresenterProxyTest, SettingsAndTheDecoderEndGoToThePresenter) {
    makeProxy();
    proxy_->setSuperResolution(true);
    // A null image is fine here because the scripted presenter looks only at the width and height.
    proxy_->setWatermark(4, 2, nullptr);
    proxy_->dumpNextFrame(8);
    proxy_->uninitDecoder();
    EXPECT_EQ(record_->settings, std::vector<std::string>({"sr on", "watermark 4x2", "dump 8"}));
    EXPECT_EQ(record_->uninits, 1);
}

// A factory that returns null leaves the proxy usable: init answers false, a frame is not reported
// as refused, the other calls return quietly and the statistics record keeps its marker value 3.
TEST_F(PresenterProxyTest, WithoutAPresenterEveryOperationDoesNothing) {
    proxy_ = std::make_unique<PresenterProxy>(window_, kConnId, &observer_,
                                              [](const orvane::IVideoPresenter::WindowConfiguration&,
                                                 orvane::IVideoPresenterHandler*) { return nullptr; });
    EXPECT_EQ(log_.count("[corvell::PresenterProxy::PresenterProxy] fail to create presenter"), 1u);
    EXPECT_FALSE(proxy_->hasPresenter());
    EXPECT_FALSE(proxy_->initDecoder(320, 180, 1));
    EXPECT_FALSE(frame(1));
    proxy_->uninitDecoder();
    proxy_->setSuperResolution(true);
    PresenterStatistics out;
    out.renderFps = 3;
    proxy_->getStatistics(out);
    EXPECT_EQ(out.renderFps, 3u);
}

TEST_F(PresenterProxyTest, WithoutAFactoryTheSwitchChoosesOrvanesPresenter) {
    // Leaving out the factory argument sends the proxy to orvane's own create, whose log line
    // names the presenter it chose. window_ is used with its defaults, as makeProxy was not
    // called.
    proxy_ = std::make_unique<PresenterProxy>(window_, kConnId, &observer_);
    EXPECT_TRUE(proxy_->hasPresenter());
    EXPECT_EQ(log_.count("[orvane::IVideoPresenter::create] using WindowsPresenter2"), 1u);
    EXPECT_FALSE(frame(1)) << "queued before any init";
    proxy_.reset();
}

}  // namespace
