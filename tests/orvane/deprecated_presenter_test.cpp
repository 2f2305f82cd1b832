// The older presenter's pacing, decode and render steps with a scripted decoder and renderer on
// the manual clock, and its smoother and histograms.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "orvane_test_support.h"
#include "presenter_test_support.h"
#include "video/presenter/deprecated_windows_presenter2.h"
#include "video/presenter/video_smoother.h"

namespace {

using namespace orvane_test;
using orvane::DeprecatedWindowsPresenter2;
using orvane::FrameHistogram;
using orvane::VideoSmoother;

// Checks the older presenter and its smoother with scripted devices instead of real ones. The
// fixture holds a manual clock, a decoder and a renderer; presenter() wires them into a presenter
// on which the tests themselves call pushFrame(), decode(), render(), updateVsync() or
// presentPass(). Encoded frames wait in the presenter until decode(), decoded ones wait in the
// smoother until render(), and scripted costs move the clock in between. The later tests feed
// VideoSmoother and FrameHistogram directly with made-up times in microseconds.
class DeprecatedPresenterTest : public ::testing::Test {
protected:
    DeprecatedPresenterTest() {
        decoder_ = std::make_shared<ScriptedDeprecatedDecoder>(time_);
        render_ = std::make_shared<ScriptedDeprecatedRender>(time_);
    }

    // A presenter whose device thread would be running, with the scripted pair and its smoother.
    std::unique_ptr<DeprecatedWindowsPresenter2> presenter(bool fullScreen = false) {
        orvane::IVideoPresenter::WindowConfiguration window;
        window.fullScreen = fullScreen;
        // The presenter gets a plain pointer to events_, which holds because the fixture outlives
        // a presenter made in a test body.
        auto presenter = std::make_unique<DeprecatedWindowsPresenter2>(window, &events_);
        presenter->installDevices(render_, decoder_);
        presenter->makeSmoother();
        // pushFrame() keeps nothing until this flag is set, so without it decode() would find no
        // frames.
        presenter->setRunningForTest(true);
        return presenter;
    }

    // The scripted pair is built from this clock; members are destroyed in reverse order, so the
    // clock goes last.
    ManualTime time_;
    LogCapture log_;
    PresenterEvents events_;
    std::shared_ptr<ScriptedDeprecatedDecoder> decoder_;
    std::shared_ptr<ScriptedDeprecatedRender> render_;
};

TEST_F(DeprecatedPresenterTest, ThePacingTable) {
    struct Case {
        int32_t rate;
        int64_t added;  // to the renderer's next vsync
    };
    // At 120 Hz and above the presenter aims beyond the next vsync by whole intervals, each cut to
    // full microseconds: 1000000 / 144 gives 6944, and 240 Hz adds three of 4166, so 12498.
    const Case cases[] = {{60, 0}, {116, 0}, {120, 8333}, {144, 6944}, {240, 3 * 4166}};
    for (const Case& c : cases) {
        for (bool full : {false, true}) {
            SCOPED_TRACE(std::to_string(c.rate) + (full ? " Hz, full screen" : " Hz, windowed"));
            render_->rate = c.rate;
            render_->full = full;
            // The window configuration stays windowed in both rounds, so the lead of 12000 or 5000
            // us has to come from the renderer's own full-screen state.
            auto p = presenter();
            const int64_t now = time_.nowUs();
            const int64_t reported = render_->nextVsyncTime(now);
            p->updateVsync(now);
            EXPECT_EQ(p->nextVsync(), reported + c.added);
            EXPECT_EQ(p->target(), p->nextVsync() - (full ? 12000 : 5000));
        }
    }
}

TEST_F(DeprecatedPresenterTest, TheBlockedVsyncTable) {
    struct Case {
        const char* name;
        bool fullScreen;
        int64_t vsyncAfterStart;  // the render takes 4 ms from its start
        bool blocked;
        // A block in full screen moves the next target on by one 60 Hz interval: -12000 + 16666
        // puts it 4666 us after the vsync instead of 12000 before it.
        int64_t nextTargetOffset;  // of the next target from its vsync
    };
    // A render counts as blocked when it ends close to its vsync. With the cost of 4000 us, a
    // vsync 3500 us after the start is passed by 500 us and blocks, while one at 2500 is passed by
    // 1500 and does not. Ahead of the vsync the edge lies between 1000 us, blocked, and 1001 us,
    // not blocked.
    const Case cases[] = {
        {"ends 500 us after the vsync, full screen", true, 3500, true, -12000 + 16666},
        {"ends 500 us after the vsync, windowed", false, 3500, true, -5000},
        {"ends 1500 us after the vsync", true, 2500, false, -12000},
        {"ends 1000 us before the vsync", true, 5000, true, -12000 + 16666},
        {"ends 1001 us before the vsync", true, 5001, false, -12000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        render_->full = c.fullScreen;
        render_->costUs = 4000;
        auto p = presenter(c.fullScreen);
        p->pushFrame(numberedFrame(1, 1000, 0));
        // render() takes its picture from the smoother, so a frame has to be pushed and decoded
        // first.
        p->decode(time_.nowUs());
        const int64_t now = time_.nowUs();
        ASSERT_TRUE(p->render(now, now + c.vsyncAfterStart));
        EXPECT_EQ(p->blockedOnVsync(), c.blocked);
        EXPECT_EQ(p->blockVsyncCount(), c.blocked ? 1u : 0u);
        // The record is expected in the unblocked rows too, so its count is a different one from
        // blockVsyncCount().
        EXPECT_TRUE(log_.has("blocked at render: 4 ms, count:1", 1));
        // 20 ms carries the clock past the vsync given to render(), so updateVsync() has to find a
        // new one.
        time_.advanceUs(20000);
        p->updateVsync(time_.nowUs());
        EXPECT_EQ(p->target() - p->nextVsync(), c.nextTargetOffset);
        // Taking the extra interval uses the flag up: full screen clears it in updateVsync(),
        // while a windowed presenter adds nothing and leaves it set.
        EXPECT_EQ(p->blockedOnVsync(), c.blocked && !c.fullScreen) << "only full screen takes the interval";
        // Every row expects count:1, so a record left from the row before would satisfy the check
        // by itself.
        log_.clear();
    }
}

TEST_F(DeprecatedPresenterTest, AFrameDecodedLateMovesItsPresentationOneIntervalOn) {
    auto p = presenter();
    const int64_t target = time_.nowUs() + 100;
    decoder_->script.costNext(1000);  // ends 900 us after the target
    p->pushFrame(numberedFrame(1, 1000));
    p->decode(target);
    // Decoding starts 100 us before the target and takes 1000 us, so the arrival is booked one
    // interval on and not at the target.
    EXPECT_EQ(p->smoother()->arrivalHistogram.buckets().back().time, target + 16666);

    // A second presenter brings an empty smoother, so its histogram holds nothing of frame 1.
    auto q = presenter();
    const int64_t later = time_.nowUs() + 1000;
    // The two costs add up to 200 us, which ends 800 us ahead of the target; both arrivals are
    // booked at the target and so share one bucket.
    decoder_->script.costNext(100);
    decoder_->script.costNext(100);
    q->pushFrame(numberedFrame(2, 2000));
    q->pushFrame(numberedFrame(3, 3000));
    q->decode(later);
    const auto& buckets = q->smoother()->arrivalHistogram.buckets();
    ASSERT_EQ(buckets.size(), 1u);
    EXPECT_EQ(buckets.back().time, later) << "both decodes ended before the target";
    EXPECT_EQ(buckets.back().values.size(), 2u);
}

TEST_F(DeprecatedPresenterTest, PendingFramesAreBoundedAndDroppedWhileNothingTakesThem) {
    orvane::IVideoPresenter::WindowConfiguration window;
    // No devices are installed and the running flag is not set, yet pushFrame() answers true: a
    // frame dropped for this reason is not reported as an error.
    DeprecatedWindowsPresenter2 idle(window, &events_);
    EXPECT_TRUE(idle.pushFrame(numberedFrame(1)));
    EXPECT_EQ(idle.pendingFrames(), 0u) << "before init nothing is kept";

    auto p = presenter();
    for (uint64_t n = 1; n <= DeprecatedWindowsPresenter2::kMaxPendingFrames + 5; ++n) {
        p->pushFrame(numberedFrame(n));
    }
    EXPECT_EQ(p->pendingFrames(), DeprecatedWindowsPresenter2::kMaxPendingFrames);
    p->decode(time_.nowUs());
    // A scripted frame starts with its number, so the first byte the decoder saw names the oldest
    // survivor: 1 to 5 were pushed out by the five extra frames and 6 leads.
    const auto& firsts = decoder_->script.firstBytes();
    ASSERT_EQ(firsts.size(), DeprecatedWindowsPresenter2::kMaxPendingFrames);
    EXPECT_EQ(firsts.front(), uint8_t(6)) << "the oldest five went";

    // decode() has already emptied the queue, so a count of 0 after the next push means that this
    // frame was turned away.
    p->setRunningForTest(false);
    p->pushFrame(numberedFrame(9));
    EXPECT_EQ(p->pendingFrames(), 0u) << "after the device thread ends nothing is kept";
}

TEST_F(DeprecatedPresenterTest, DecodeFailuresAndMissingPictures) {
    auto p = presenter();
    // One decode fails: frame 1 is lost, but frame 2 in the same pass still decodes, which leaves
    // a single entry in the smoother.
    decoder_->script.failNext();
    p->pushFrame(numberedFrame(1, 1000));
    p->pushFrame(numberedFrame(2, 2000));
    p->decode(time_.nowUs());
    EXPECT_EQ(events_.count("decode failed"), 1u);
    // The failure reaches the caller through the next pushFrame(), and just once: that call
    // returns false and the one after it true.
    EXPECT_FALSE(p->pushFrame(numberedFrame(3)));
    EXPECT_TRUE(p->pushFrame(numberedFrame(4)));
    ASSERT_EQ(p->smoother()->size(), 1u);
    const int64_t serial = p->smoother()->front().serial;
    // The smoother queues serials while the decoder holds the pictures; here the serial is still
    // queued but its picture is gone. render() has to take the entry off all the same, or it would
    // meet the same missing picture again on the next call.
    decoder_->script.lose(serial);
    EXPECT_FALSE(p->render(time_.nowUs(), time_.nowUs() + 10000));
    EXPECT_TRUE(log_.has("can not get frame from decoder," + std::to_string(serial), 3));
    EXPECT_TRUE(p->smoother()->empty());
    EXPECT_FALSE(p->render(time_.nowUs(), time_.nowUs() + 10000));
    EXPECT_TRUE(log_.has("can not get frame frame smoother", 3));
}

TEST_F(DeprecatedPresenterTest, ThePresentLoopPresentsOncePerVsyncBeforeItsWindowCloses) {
    auto p = presenter();
    const int64_t start = time_.nowUs();
    const int64_t period = 16666;
    uint64_t pushed = 0;
    // t counts 800 steps of 500 us; pushes and passes go by the clock itself, which scripted work
    // may move further.
    for (int64_t t = start; t < start + 400000; t += 500) {
        time_.advanceUs(500);
        const int64_t now = time_.nowUs();
        // Frame n falls due after n - 1 periods, so the twentieth comes at about 317 ms and the
        // remaining passes get nothing new.
        while (pushed < 20 && now >= start + int64_t(pushed) * period) {
            ++pushed;
            p->pushFrame(numberedFrame(pushed, int64_t(pushed) * period, 0));
        }
        p->presentPass();
    }
    const std::vector<int64_t>& renders = render_->renderTimes;
    ASSERT_GE(renders.size(), 15u);
    std::set<int64_t> vsyncs;
    for (int64_t r : renders) {
        const int64_t vsync = render_->nextVsyncTime(r);
        // A windowed target lies 5000 us before the vsync. A present may start up to 800 us after
        // the target, so at least 4200 us are left.
        EXPECT_LE(r, vsync - 5000 + 800) << "after the present window closed";
        EXPECT_TRUE(vsyncs.insert(vsync).second) << "a second present before the vsync " << vsync;
    }
    const std::vector<uint64_t> rendered = events_.rendered();
    for (size_t i = 1; i < rendered.size(); ++i) {
        // Strictly rising numbers rule out repeats and reordering; gaps from skipped frames are
        // allowed.
        EXPECT_LT(rendered[i - 1], rendered[i]);
    }
}

// The timestamps of fps frames a second, for a second and a half, pushed at their own times.
void feed(VideoSmoother& smoother, int fps) {
    // 60 fps gives 16666 us and 90 frames. Timestamp and push time are equal, so the arrivals
    // bring no jitter of their own.
    const int64_t interval = 1000000 / fps;
    for (int64_t i = 1; i <= fps * 3 / 2; ++i) {
        const int64_t t = 10000000 + i * interval;
        smoother.push(VideoSmoother::Frame{i, uint64_t(i), t, t, 0}, t);
    }
}

VideoSmoother smoother60() {
    VideoSmoother smoother;
    // Both periods stay at 60 Hz even when a test feeds 30 or 25 fps.
    smoother.timestampHistogram.period = 16666;
    smoother.arrivalHistogram.period = 16666;
    smoother.maxFrames = 10;
    smoother.maxDelay = 32;
    return smoother;
}

TEST(VideoSmoother, TheCapTable) {
    struct Case {
        int fps;
        int32_t maxDelay;
        uint64_t maxFrames;
        uint64_t cap;
    };
    // The cap is the rate times the delay, rounded rather than cut off, and limited by maxFrames:
    // 60 fps over 32 ms is 1.92 and gives 2, 25 fps is 0.8 and gives 1, and 100 ms gives 6. No
    // delay allows no frames.
    const Case cases[] = {
        {60, 32, 10, 2}, {30, 32, 10, 1}, {25, 32, 10, 1}, {60, 0, 10, 0}, {60, 32, 1, 1}, {60, 100, 10, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fps) + " fps, " + std::to_string(c.maxDelay) + " ms");
        VideoSmoother smoother = smoother60();
        feed(smoother, c.fps);
        // Set after the feed, so that each row is fed under the same limits of smoother60().
        smoother.maxDelay = c.maxDelay;
        smoother.maxFrames = c.maxFrames;
        EXPECT_NEAR(double(smoother.measuredRate()), double(c.fps), 1.0);
        EXPECT_EQ(smoother.frameCap(), c.cap);
    }
}

TEST(VideoSmoother, TheDropRules) {
    struct Case {
        const char* name;
        size_t waiting;
        int64_t sinceDrop;
        size_t after;        // the queue after the push
        uint64_t firstKept;  // serial at the front afterwards
    };
    // Drops come off the front before the new frame joins. In the third row serial 1 goes, 2 and 3
    // remain, and 100 makes three; in the second the only waiting frame goes and 100 is alone.
    const Case cases[] = {
        {"one waiting, a drop 499 ms ago: kept", 1, 499999, 2, 1},
        {"one waiting, a drop 500 ms ago: dropped", 1, 500000, 1, 100},
        {"three waiting: drops until two remain", 3, 0, 3, 2},
        {"two waiting: kept", 2, 0, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoSmoother smoother = smoother60();
        std::vector<int64_t> skipped;
        smoother.onSkipped = [&](const VideoSmoother::Frame& frame) { skipped.push_back(frame.serial); };
        const int64_t now = 50000000;
        // A fresh drop time keeps the 500 ms rule from firing while the queue is filled; the age
        // under test is set afterwards.
        smoother.lastDrop = now;
        // Frames without a timestamp leave the histograms empty: the target stays 0.
        for (size_t i = 1; i <= c.waiting; ++i) {
            smoother.push(VideoSmoother::Frame{int64_t(i), i, 0, 0, 0}, now);
        }
        ASSERT_EQ(smoother.size(), c.waiting);
        smoother.lastDrop = now - c.sinceDrop;
        smoother.push(VideoSmoother::Frame{100, 100, 0, 0, 0}, now);
        EXPECT_EQ(smoother.targetFrames, 0);
        EXPECT_EQ(smoother.size(), c.after);
        EXPECT_EQ(uint64_t(smoother.front().serial), c.firstKept);
        // Of the waiting frames plus the new one, those no longer queued must each have been
        // reported: 3 + 1 - 3 is one skip in the third row.
        EXPECT_EQ(skipped.size(), c.waiting + 1 - c.after);
    }
}

TEST(VideoSmoother, AFullQueueDropsWhateverTheTarget) {
    VideoSmoother smoother = smoother60();
    smoother.maxFrames = 3;
    const int64_t now = 50000000;
    for (int64_t i = 1; i <= 5; ++i) {
        // Holding the last drop at now leaves the 500 ms rule out, so the queue length alone
        // decides: frame 4 pushes out 1 and frame 5 pushes out 2.
        smoother.lastDrop = now;
        smoother.push(VideoSmoother::Frame{i, uint64_t(i), 0, 0, 0}, now);
    }
    EXPECT_EQ(smoother.size(), 3u);
    EXPECT_EQ(smoother.front().serial, 3);
}

TEST(VideoSmoother, AFrameWithoutTimestampOrPushTimeBypassesTheHistograms) {
    VideoSmoother smoother = smoother60();
    smoother.lastDrop = 60000000;  // no drop for a while
    // Zero marks a missing time. The first frame lacks its timestamp, the second its push time,
    // and either gap keeps a frame out of both histograms though it is still queued.
    smoother.push(VideoSmoother::Frame{1, 1, 0, 5000, 0}, 60000000);
    smoother.push(VideoSmoother::Frame{2, 2, 6000, 0, 0}, 60000000);
    EXPECT_TRUE(smoother.timestampHistogram.buckets().empty());
    EXPECT_TRUE(smoother.arrivalHistogram.buckets().empty());
    EXPECT_EQ(smoother.size(), 2u);
    smoother.push(VideoSmoother::Frame{3, 3, 7000, 7000, 0}, 60000000);
    EXPECT_EQ(smoother.timestampHistogram.buckets().size(), 1u);
    EXPECT_EQ(smoother.arrivalHistogram.buckets().size(), 1u);
}

TEST(FrameHistogram, ASingleBucketIsNeverExamined) {
    FrameHistogram histogram;
    histogram.period = 1000;
    EXPECT_EQ(histogram.query(0), 0) << "no buckets";
    histogram.add(1000, 1001);
    ASSERT_EQ(histogram.buckets().size(), 1u);
    EXPECT_EQ(histogram.query(0), 0);
    EXPECT_EQ(histogram.query(2), 0);
}

TEST(FrameHistogram, AMissingFrameIsAStallThatOneFrameOfBufferingHides) {
    FrameHistogram histogram;
    histogram.period = 1000;
    // 3000 is left out. The histogram fills the gap with an empty bucket between those of 2000 and
    // 4000, which makes five buckets from four values.
    for (int64_t value : {1000, 2000, 4000, 5000}) {
        histogram.add(value, value + 1);
    }
    const auto& buckets = histogram.buckets();
    ASSERT_EQ(buckets.size(), 5u);
    EXPECT_EQ(buckets[2].time, 3001);
    EXPECT_TRUE(buckets[2].values.empty());
    // query() takes the number of buffered frames and returns the stalls they leave: one with
    // none, none with one.
    EXPECT_EQ(histogram.query(0), 1);
    EXPECT_EQ(histogram.query(1), 0);
}

TEST(FrameHistogram, StallsCountWithinOneSecondAndHistoryIsBounded) {
    FrameHistogram histogram;
    histogram.period = 100000;
    // A frame every 100 ms with the 3rd, 5th and 16th missing: two stalls 200 ms apart, one far away.
    for (int64_t i = 1; i <= 20; ++i) {
        if (i != 3 && i != 5 && i != 16) {
            histogram.add(i * 100000, i * 100000 + 1);
        }
    }
    // The result is the most stalls within a second and not the total of three: the 16th frame is
    // missing 1.1 s after the 5th.
    EXPECT_EQ(histogram.query(0), 2);
    // The newest bucket stands near 2 s, so this value comes 23 s later; the old buckets go and
    // the gap is not filled with empty ones.
    histogram.add(25000000, 25000001);
    EXPECT_EQ(histogram.buckets().size(), 1u) << "ten seconds after the newest bucket everything goes";
}

}  // namespace
