// WindowsPresenter2's steps with a scripted decoder and renderer, driven on the test's thread in
// place of the device thread, on the manual clock.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "orvane_test_support.h"
#include "presenter_test_support.h"
#include "video/presenter/windows_presenter2.h"

namespace {

using namespace orvane_test;
using orvane::WindowsPresenter2;

// The clock is declared before the scripted devices built from it, so it is constructed first and
// destroyed last. The devices are shared pointers: a test keeps its own handle and can change the
// script after the presenter has received them.
class WindowsPresenterTest : public ::testing::Test {
protected:
    WindowsPresenterTest() {
        decoder_ = std::make_shared<ScriptedDecoder>(time_);
        render_ = std::make_shared<ScriptedRender>(time_);
    }

    // The presenter with the scripted pair installed, as after a successful device set-up.
    std::unique_ptr<WindowsPresenter2> presenter() {
        auto presenter =
            std::make_unique<WindowsPresenter2>(orvane::IVideoPresenter::WindowConfiguration{}, &events_);
        presenter->installDevices(render_, decoder_);
        return presenter;
    }

    // Pushes the frames and decodes them, as the routine's decode stage does.
    static void decodeAll(WindowsPresenter2& presenter, uint64_t from, uint64_t to) {
        // Both bounds are included. Everything is pushed before the first decode, so the pictures
        // pile up in the decoded queue and a later renderStep finds them all waiting.
        for (uint64_t n = from; n <= to; ++n) {
            presenter.pushFrame(numberedFrame(n));
        }
        orvane::InternalEncodedFrame frame;
        while (presenter.takeFrame(frame)) {
            presenter.decodeStep(frame);
        }
    }

    ManualTime time_;
    LogCapture log_;
    PresenterEvents events_;
    std::shared_ptr<ScriptedDecoder> decoder_;
    std::shared_ptr<ScriptedRender> render_;
};

TEST_F(WindowsPresenterTest, ARenderStepCutsTheWaitingPicturesToTwoAndRendersTheOlder) {
    struct Case {
        uint64_t waiting;
        size_t skipped;
        int64_t rendered;
        size_t left;
        std::vector<int64_t> pops;
    };
    // With 4 waiting, pictures 1 and 2 are skipped, 3 is rendered and 4 stays for the next step.
    // The pops are the skipped pictures followed by the rendered one, because a skipped picture
    // must be given back to the decoder as well. A single waiting picture is rendered at once,
    // leaving none.
    const Case cases[] = {
        {4, 2, 3, 1, {1, 2, 3}},
        {3, 1, 2, 1, {1, 2}},
        {2, 0, 1, 1, {1}},
        {1, 0, 1, 0, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.waiting);
        // Pops, rendered serials and events accumulate, so each case needs a fresh scripted pair
        // and its own event list.
        decoder_ = std::make_shared<ScriptedDecoder>(time_);
        render_ = std::make_shared<ScriptedRender>(time_);
        PresenterEvents events;
        WindowsPresenter2 presenter(orvane::IVideoPresenter::WindowConfiguration{}, &events);
        presenter.installDevices(render_, decoder_);
        decodeAll(presenter, 1, c.waiting);
        ASSERT_EQ(presenter.decodedQueueSize(), c.waiting);
        EXPECT_TRUE(presenter.renderStep());
        EXPECT_EQ(events.count("skipped"), c.skipped);
        EXPECT_EQ(render_->trace.renderedSerials(), std::vector<int64_t>({c.rendered}));
        EXPECT_EQ(events.rendered(), std::vector<uint64_t>({uint64_t(c.rendered)}));
        EXPECT_EQ(presenter.decodedQueueSize(), c.left);
        EXPECT_EQ(decoder_->script.pops(), c.pops);
    }
}

TEST_F(WindowsPresenterTest, ThePassRendersOnlyWhenTheSwapChainIsReady) {
    auto p = presenter();
    p->pushFrame(numberedFrame(1));
    // Readiness holds back rendering but not decoding: the pass still moves the frame from the
    // ring to the decoded queue, where the later pass finds it without a new push.
    render_->ready = false;
    EXPECT_FALSE(p->routinePass()) << "decoded, not rendered: the routine sleeps";
    EXPECT_EQ(p->decodedQueueSize(), 1u);
    render_->ready = true;
    EXPECT_TRUE(p->routinePass());
    EXPECT_EQ(events_.rendered(), std::vector<uint64_t>({1}));
    EXPECT_FALSE(p->routinePass()) << "nothing waits";
}

TEST_F(WindowsPresenterTest, TheRingHolds1023FramesAndDropsTheNext) {
    auto p = presenter();
    // The push that finds the ring full also returns true, so a caller cannot learn of a dropped
    // frame from the result.
    for (uint64_t n = 1; n <= WindowsPresenter2::kCapacity; ++n) {
        EXPECT_TRUE(p->pushFrame(numberedFrame(n)));
    }
    EXPECT_EQ(p->ringSize(), 1023u);
    orvane::InternalEncodedFrame frame;
    uint64_t expected = 1;
    while (p->takeFrame(frame)) {
        EXPECT_EQ(frame.frameNumber, expected++);
        // The payload is the frame number cut to one byte, so frame 257 carries 1. Checking it
        // beside the number shows that data and header stay together through the ring.
        EXPECT_EQ(frame.data, std::vector<uint8_t>({uint8_t(frame.frameNumber)}));
    }
    // The counter ends one past the last number taken: 1023 frames out leave it at 1024.
    EXPECT_EQ(expected, 1024u) << "the 1024th frame was dropped";
    p->pushFrame(numberedFrame(2000));
    ASSERT_TRUE(p->takeFrame(frame)) << "once drained the ring takes frames again";
    EXPECT_EQ(frame.frameNumber, 2000u);
}

TEST_F(WindowsPresenterTest, APushAfterDecodeFailuresReturnsFalseOnce) {
    auto p = presenter();
    p->pushFrame(numberedFrame(1));
    p->pushFrame(numberedFrame(2));
    decoder_->script.failNext(2);
    // One pass drains the whole ring, so both scripted failures happen here, and a failed frame
    // does not keep the next from being tried.
    p->routinePass();
    const auto failures = events_.named("decode failed");
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[0].frameNumber, 1u);
    EXPECT_EQ(failures[1].frameNumber, 2u);
    // Two failures make one false result, and reading it clears the condition. False does not mean
    // that the frame was refused: frame 3 is queued and is the one rendered below, while 4 is
    // still waiting after that pass.
    EXPECT_FALSE(p->pushFrame(numberedFrame(3)));
    EXPECT_TRUE(p->pushFrame(numberedFrame(4)));
    p->routinePass();
    EXPECT_EQ(events_.rendered(), std::vector<uint64_t>({3})) << "decoding went on after the failures";
}

TEST_F(WindowsPresenterTest, TheDecodeTimeIsReportedInRoundedMilliseconds) {
    struct Case {
        int64_t costUs;
        unsigned int ms;
    };
    // Halves round up, as if 500 were added before dividing by 1000: 1499 becomes 1999 / 1000 = 1,
    // and 1500 becomes 2000 / 1000 = 2.
    const Case cases[] = {{0, 0}, {499, 0}, {500, 1}, {1499, 1}, {1500, 2}, {2501, 3}};
    auto p = presenter();
    for (const Case& c : cases) {
        // Costs queue up and each decode uses the next one, so the order of the cases is the order
        // of the frames.
        decoder_->script.costNext(c.costUs);
    }
    decodeAll(*p, 1, std::size(cases));
    const auto decoded = events_.named("decoded");
    ASSERT_EQ(decoded.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(decoded[i].value, cases[i].ms) << cases[i].costUs;
    }
}

TEST_F(WindowsPresenterTest, SlowDecodesAndRendersAreReportedPastTheirThresholds) {
    struct Case {
        int64_t decodeUs;
        int64_t renderUs;
        const char* decodeLine;  // null: none
        const char* renderLine;
    };
    // Both limits are exclusive: 3000 us of decoding and 10000 us of rendering stay quiet, one
    // microsecond more is reported. The two figures are converted differently: decode time is
    // rounded, so 7600 us reads 8 ms, while render time is cut, so 25999 us reads 25ms.
    const Case cases[] = {
        {3000, 10000, nullptr, nullptr},
        {3001, 10001, "blocked at decode(), one minute avg cost: 3 ms",
         "blocked at render, one minute avg cost: 10ms"},
        {7600, 25999, "blocked at decode(), one minute avg cost: 8 ms",
         "blocked at render, one minute avg cost: 25ms"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.decodeUs);
        log_.clear();
        // The helper installs whatever these members hold, so they must be replaced before
        // presenter() is called.
        decoder_ = std::make_shared<ScriptedDecoder>(time_);
        render_ = std::make_shared<ScriptedRender>(time_);
        auto p = presenter();
        decoder_->script.costNext(c.decodeUs);
        render_->costUs = c.renderUs;
        p->pushFrame(numberedFrame(1));
        ASSERT_TRUE(p->routinePass());
        EXPECT_EQ(log_.count("blocked at decode()", 2), c.decodeLine ? 1u : 0u);
        EXPECT_EQ(log_.count("blocked at render", 2), c.renderLine ? 1u : 0u);
        // In each case the two lines are both set or both null, so testing one pointer covers the
        // other.
        if (c.decodeLine) {
            EXPECT_TRUE(log_.has(c.decodeLine, 2));
            EXPECT_TRUE(log_.has(c.renderLine, 2));
        }
    }
}

TEST_F(WindowsPresenterTest, SlowStepsAreAveragedOverAMinute) {
    auto p = presenter();
    render_->costUs = 12000;
    for (uint64_t n = 1; n <= 3; ++n) {
        // The 4 ms decode is reported at once and does not enter the next average. The two of 6 ms
        // are also over the limit but fall within the minute, so they are just collected.
        decoder_->script.costNext(n == 1 ? 4000 : 6000);
        p->pushFrame(numberedFrame(n));
        p->routinePass();
        time_.advanceUs(20000000);
    }
    EXPECT_EQ(log_.count("blocked at decode()", 2), 1u) << "the first at once, the next only a minute later";
    // The three waits above already make 60 seconds; one more puts the fourth frame clearly beyond
    // the minute.
    time_.advanceUs(1000000);
    decoder_->script.costNext(8000);
    p->pushFrame(numberedFrame(4));
    p->routinePass();
    const auto lines = log_.matching("blocked at decode()", 2);
    ASSERT_EQ(lines.size(), 2u);
    // The average is a whole-number division: 20 / 3 gives 6, although a single decode time is
    // rounded.
    EXPECT_EQ(lines[1].message, "blocked at decode(), one minute avg cost: 6 ms") << "(6 + 6 + 8) / 3";
    EXPECT_EQ(log_.count("blocked at render", 2), 2u);
}

TEST_F(WindowsPresenterTest, RendererSettingsWaitForTheNextPass) {
    auto p = presenter();
    // Two pixels by one at four bytes each. The value 77 shows up in the renderer's trace and so
    // tells whether the original pixels arrived.
    std::vector<unsigned char> pixels(2 * 1 * 4, 77);
    p->setWatermark(2, 1, pixels.data());
    p->setSuperResolution(true);
    pixels.assign(pixels.size(), 0);  // the caller's buffer is not the presenter's
    EXPECT_TRUE(render_->trace.calls.empty()) << "nothing reaches the renderer from the caller's thread";
    p->pushFrame(numberedFrame(1));
    p->routinePass();
    // Settings are applied before the picture of the same pass, so it is already drawn with them.
    // Super resolution comes first although the watermark was set first: the order is the
    // presenter's, not the caller's.
    EXPECT_EQ(render_->trace.calls,
              std::vector<std::string>({"super resolution 1", "watermark 2x1 77", "render 1"}));
    p->setWatermark(0, 10, pixels.data());
    // No frame is waiting here, so a pass applies pending settings even when it has nothing to
    // render.
    p->routinePass();
    EXPECT_EQ(render_->trace.calls.back(), "watermark 0x10 none") << "a zero size removes the watermark";
    p->routinePass();
    EXPECT_EQ(render_->trace.calls.size(), 4u) << "a setting is applied once";
}

TEST_F(WindowsPresenterTest, WithoutARendererSettingsAreDroppedAndThereIsNoDevice) {
    WindowsPresenter2 p(orvane::IVideoPresenter::WindowConfiguration{}, &events_);
    const unsigned char pixel[4] = {1, 2, 3, 4};
    p.setWatermark(1, 1, pixel);
    p.setSuperResolution(true);
    p.dumpNextFrame(5);
    EXPECT_EQ(p.deviceInfo(), "no device");
    EXPECT_EQ(p.videoCodec(), 2);
    // The renderer arrives after the settings were made. A pass that had kept them would apply
    // them now and leave calls in the trace.
    p.installDevices(render_, decoder_);
    p.routinePass();
    EXPECT_TRUE(render_->trace.calls.empty()) << "settings made before the renderer existed are gone";
    EXPECT_EQ(p.deviceInfo(), "scripted device");
}

TEST_F(WindowsPresenterTest, APictureTheDecoderNoLongerHoldsIsDroppedWithALine) {
    auto p = presenter();
    decodeAll(*p, 1, 2);
    // Takes picture 1 away from the decoder while the presenter's queue still lists it. With two
    // waiting nothing is skipped, so the render step asks for exactly this one.
    decoder_->script.lose(1);
    EXPECT_FALSE(p->renderStep());
    EXPECT_TRUE(log_.has("can not get frame from decoder,1", 3));
    // The lost entry has left the queue although the step returned false; otherwise the next step
    // would meet it again and picture 2 would never be reached.
    EXPECT_EQ(p->decodedQueueSize(), 1u);
    EXPECT_TRUE(p->renderStep());
    EXPECT_EQ(events_.rendered(), std::vector<uint64_t>({2}));
}

TEST_F(WindowsPresenterTest, AFailedRenderReleasesThePictureWithoutAnEvent) {
    auto p = presenter();
    render_->succeed = false;
    decodeAll(*p, 1, 1);
    // True says that a picture was dealt with, not that it was shown. It is still popped from the
    // decoder, which would otherwise go on holding it, but it counts neither as an event nor in
    // the render records.
    EXPECT_TRUE(p->renderStep());
    EXPECT_TRUE(events_.rendered().empty());
    EXPECT_EQ(decoder_->script.pops(), std::vector<int64_t>({1}));
    EXPECT_TRUE(p->stats().renderRecords().empty());
}

TEST_F(WindowsPresenterTest, TheTraceDelayComesFromTheRenderStartAndOnlyWithASendTime) {
    auto p = presenter();
    // Send times are in milliseconds while the clock gives microseconds. The exact 30 below needs
    // a clock that stands still between this reading and the second render, so no cost is scripted
    // here.
    const int64_t nowMs = time_.nowUs() / 1000;
    p->pushFrame(numberedFrame(1, 1000, 0));
    p->routinePass();
    EXPECT_FALSE(log_.has("data&video delay")) << "a send time of 0 is not measured";
    p->pushFrame(numberedFrame(2, 2000, nowMs - 30));
    p->routinePass();
    orvane::IVideoPresenter::Statistics statistics;
    EXPECT_TRUE(p->statistics(statistics));
    EXPECT_EQ(statistics.traceDelay, 30);
}

TEST_F(WindowsPresenterTest, TheSecondTickCountsTheLastSecondAndEveryFiveSecondsALineIsLogged) {
    auto p = presenter();
    p->routinePass();  // the first pass ticks at once
    for (uint64_t n = 1; n <= 10; ++n) {
        time_.advanceUs(20000);
        // The second argument advances by 20000 per frame, in step with the clock.
        p->pushFrame(numberedFrame(n, int64_t(n) * 20000));
        p->routinePass();
    }
    // Ten waits of 20 ms and this one of 800 ms make exactly one second since the first tick, so
    // the next pass ticks and counts all ten frames.
    time_.advanceUs(800000);
    p->routinePass();
    orvane::IVideoPresenter::Statistics statistics;
    p->statistics(statistics);
    EXPECT_EQ(statistics.renderFps, 10u);
    EXPECT_EQ(statistics.decodeFps, 10u);
    EXPECT_EQ(statistics.receiveFps, 10u);
    const auto lines = log_.matching("presenter routine stat-> ");
    ASSERT_EQ(lines.size(), 1u) << "the first tick's line";
    EXPECT_EQ(lines[0].function, "orvane::WindowsPresenter2::stat");
    // Counting from the first pass as second 0, ticks fall on 1 to 6 and the second line is due at
    // 5. It lists the ticks of seconds 1 to 5, oldest first, so the ten frames stand in the first
    // group and four empty groups follow.
    for (int s = 0; s < 5; ++s) {
        time_.advanceUs(1000000);
        p->routinePass();
    }
    EXPECT_EQ(log_.count("presenter routine stat-> "), 2u);
    EXPECT_EQ(log_.matching("presenter routine stat-> ").back().message,
              "presenter routine stat-> [fps:10 10, decode:0ms, jank:0, rtc_jank:0] "
              "[fps:0 0, decode:0ms, jank:0, rtc_jank:0] [fps:0 0, decode:0ms, jank:0, rtc_jank:0] "
              "[fps:0 0, decode:0ms, jank:0, rtc_jank:0] [fps:0 0, decode:0ms, jank:0, rtc_jank:0] ");
}

}  // namespace
