/*
 * Feeds PresenterStats hand-picked microsecond times, so the expected numbers can be worked out
 * without a clock. Rendered frames go in through onFrameRendered as stream timestamp, frame
 * number, render time and reference time; calcJank then compares neighbouring records and gathers
 * what it finds, and snapshot hands the gathered lists over and empties them. The per-second
 * numbers take another path: the tests call statText first and read the results from a snapshot
 * afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvane_test_support.h"
#include "video/presenter/presenter_stats.h"

namespace {

using orvane::PresenterStats;
using orvane_test::LogCapture;

// Two rendered frames one after the other, then the tick that compares them.
struct Pair {
    uint64_t firstNumber;
    uint64_t secondNumber;
    int64_t streamGap;  // of the timestamps
    int64_t renderGap;  // of the reference times
};

// Render time and reference time are equal here, so renderGap applies to both. The counts calcJank
// returns are dropped, since callers read the gathered lists from the snapshot.
orvane::IVideoPresenter::Statistics tickAndSnapshot(PresenterStats& stats, const Pair& pair) {
    const int64_t t0 = 50000000;
    stats.onFrameRendered(1000000, pair.firstNumber, t0, t0);
    stats.onFrameRendered(1000000 + pair.streamGap, pair.secondNumber, t0 + pair.renderGap,
                          t0 + pair.renderGap);
    stats.calcJank();
    orvane::IVideoPresenter::Statistics statistics;
    stats.snapshot(statistics);
    return statistics;
}

TEST(PresenterStats, TheJankTable) {
    // Both lists hold whole milliseconds, cut off. A jank depends on the render gap alone and
    // starts at 25000 µs. An rtc jank needs a render gap at least 8334 µs over the stream gap:
    // 24334 − 16000 = 8334 gives 8, though 24334 is too short for a jank. Frames 10 and 13 with
    // both gaps at 40000 still give 23, so missing frames over a long stream gap are judged by
    // something other than that difference.
    struct Case {
        const char* name;
        Pair pair;
        std::vector<uint32_t> janks;
        std::vector<uint32_t> rtcJanks;
    };
    const Case cases[] = {
        {"a render gap of 25000 is a jank", {1, 2, 25000, 25000}, {25}, {}},
        {"24999 is none", {1, 2, 24999, 24999}, {}, {}},
        {"a render gap 8334 over the stream gap", {1, 2, 16000, 24334}, {}, {8}},
        {"8333 over it is none", {1, 2, 16000, 24333}, {}, {}},
        {"frames missing over a long stream gap", {10, 13, 40000, 40000}, {40}, {23}},
        {"frames missing over a short stream gap compare the gaps", {10, 13, 20000, 28334}, {28}, {8}},
        {"the same frame number counts as adjacent", {7, 7, 30000, 38334}, {38}, {8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PresenterStats stats;
        orvane::IVideoPresenter::Statistics statistics = tickAndSnapshot(stats, c.pair);
        EXPECT_EQ(statistics.janks, c.janks);
        EXPECT_EQ(statistics.rtcJanks, c.rtcJanks);
    }
}

TEST(PresenterStats, AnRtcJankIsLoggedWithBothFrameNumbersAndBothGaps) {
    // The capture has to exist before the tick, because calcJank writes the line.
    LogCapture log;
    PresenterStats stats;
    tickAndSnapshot(stats, Pair{10, 13, 40000, 40000});
    const auto lines = log.matching("rtc jank");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, "rtc jank [23 ms], no:[10, 13], diff[40, 40]");
    EXPECT_EQ(lines[0].function, "orvane::PresenterStats::calcJank");
    EXPECT_EQ(lines[0].type, 0);
}

TEST(PresenterStats, TheNewestRecordStaysAsThePreviousOfTheNextTick) {
    PresenterStats stats;
    stats.onFrameRendered(1000000, 1, 50000000, 50000000);
    stats.onFrameRendered(1016666, 2, 50016666, 50016666);
    EXPECT_EQ(stats.calcJank(), std::make_pair(size_t(0), size_t(0)));
    ASSERT_EQ(stats.renderRecords().size(), 1u);
    EXPECT_EQ(stats.renderRecords().begin()->second.frameNumber, 2u);
    // The render gap to frame 2 is 50060000 − 50016666 = 43334 against a stream gap of 16666,
    // which is 26668 more, so both counts become 1. Had the tick dropped frame 2 as well, there
    // would be nothing to compare.
    stats.onFrameRendered(1033332, 3, 50060000, 50060000);
    EXPECT_EQ(stats.calcJank(), std::make_pair(size_t(1), size_t(1))) << "frame 3 compared with frame 2";
}

TEST(PresenterStats, TheLastSecondHoldsATimeOneSecondOldButNotNow) {
    const int64_t now = 80000000;
    PresenterStats stats;
    // The window includes now − 1000000 and excludes now itself, so of these three starts just the
    // first counts.
    stats.onDecodeStarted(now - 1000000, now - 1000000);
    stats.onDecodeStarted(now - 1000001, now - 1000001);
    stats.onDecodeStarted(now, now);
    // Render times a second apart, reference times equal: no jank between them.
    stats.onFrameRendered(1, 1, now - 1000000, now);
    stats.onFrameRendered(2, 2, now, now);
    EXPECT_EQ(PresenterStats::countLastSecond(stats.decodeStarts(), now), 1u);
    EXPECT_EQ(stats.statText(now, 3), "[fps:1 1, decode:0ms, jank:0, rtc_jank:0]");
    orvane::IVideoPresenter::Statistics statistics;
    stats.snapshot(statistics);
    EXPECT_EQ(statistics.decodeFps, 1u);
    EXPECT_EQ(statistics.renderFps, 1u);
    EXPECT_EQ(statistics.receiveFps, 1u);
    EXPECT_EQ(statistics.queuedFrames, 3u);
}

TEST(PresenterStats, WithoutFramesEveryNumberIsZero) {
    PresenterStats stats;
    EXPECT_EQ(stats.statText(5000000, 0), "[fps:0 0, decode:0ms, jank:0, rtc_jank:0]");
}

TEST(PresenterStats, TheLongestDecodeOfTheLastSecondInWholeMilliseconds) {
    const int64_t now = 80000000;
    PresenterStats stats;
    stats.addDecodeCost(9000, now - 1000001);  // just outside the second
    stats.addDecodeCost(4999, now - 1000000);
    stats.addDecodeCost(2000, now - 10);
    stats.addDecodeCost(7000, now - 10);  // the same start keeps its first cost
    // 9000 started too early, and 7000 loses to the 2000 already stored for its start, which
    // leaves 4999. As milliseconds it is cut to 4, not rounded to 5.
    EXPECT_EQ(stats.longestDecode(now), 4999);
    stats.statText(now, 0);
    orvane::IVideoPresenter::Statistics statistics;
    stats.snapshot(statistics);
    EXPECT_EQ(statistics.decodeMs, 4u);
}

TEST(PresenterStats, HistoryIsBoundedByTime) {
    PresenterStats stats;
    for (int64_t t = 0; t <= 10000000; t += 1000000) {
        stats.onDecodeStarted(t, t);
    }
    // At 10 s past the oldest, everything before t − 5 s goes.
    EXPECT_EQ(*stats.decodeStarts().begin(), 5000000);
    // The starts at 5, 6, 7, 8, 9 and 10 s remain.
    EXPECT_EQ(stats.decodeStarts().size(), 6u);
    for (int64_t t = 0; t <= 20000000; t += 1000000) {
        stats.addDecodeCost(1, t);
    }
    EXPECT_EQ(stats.decodeCosts().begin()->first, 10000000)
        << "at 20 s past the oldest, older than t − 10 s go";
    stats.onFrameRendered(1000000, 1, 1, 1);
    // The stream timestamps lie 10000001 µs apart, one over the limit, so the older record goes.
    stats.onFrameRendered(11000001, 2, 2, 2);
    ASSERT_EQ(stats.renderRecords().size(), 1u) << "records 10 s of stream time";
}

TEST(PresenterStats, ATraceDelayOutsideOneTo9999KeepsTheOldValue) {
    struct Case {
        int64_t sendMs;
        int64_t renderStartUs;
        int64_t expected;
        // Whether the delay is refused, which is logged; expected is then the 7 stored beforehand.
        bool error;
    };
    const Case cases[] = {
        {1000, 1001999, 1, false},                                // 1001.999 ms: truncated to 1001
        {1000, 10999000, 9999, false}, {1000, 1000999, 7, true},  // 0 ms: the earlier value stays
        {2000, 1000000, 7, true},                                 // sent after the render
        {1000, 11000000, 7, true},                                // 10 s
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sendMs) + " " + std::to_string(c.renderStartUs));
        LogCapture log;
        PresenterStats stats;
        // A stored 7 tells a kept value from a reset to 0.
        stats.updateTraceDelay(1000, 1007000);  // 7 ms
        log.clear();
        stats.updateTraceDelay(c.sendMs, c.renderStartUs);
        EXPECT_EQ(log.count("data&video delay, error time.", 3), c.error ? 1u : 0u);
        EXPECT_EQ(log.count("data&video delay, send time:" + std::to_string(c.sendMs) +
                                ", render time:" + std::to_string(c.renderStartUs / 1000),
                            0),
                  1u);
        orvane::IVideoPresenter::Statistics statistics;
        stats.snapshot(statistics);
        EXPECT_EQ(statistics.traceDelay, c.expected);
    }
}

TEST(PresenterStats, ASecondSnapshotIsEmpty) {
    PresenterStats stats;
    stats.updateTraceDelay(1000, 1020000);
    // The render gap of 40000 gives the jank of 40, and 40000 − 16000 = 24000 gives the rtc jank
    // of 24.
    orvane::IVideoPresenter::Statistics first = tickAndSnapshot(stats, Pair{3, 4, 16000, 40000});
    EXPECT_EQ(first.janks, std::vector<uint32_t>({40}));
    EXPECT_EQ(first.rtcJanks, std::vector<uint32_t>({24}));
    EXPECT_EQ(first.traceDelay, 20);
    orvane::IVideoPresenter::Statistics second;
    stats.snapshot(second);
    EXPECT_TRUE(second.janks.empty());
    EXPECT_TRUE(second.rtcJanks.empty());
    EXPECT_EQ(second.traceDelay, 0);
}

TEST(PresenterStats, GatheredJanksOfACallerThatNeverAsksAreBounded) {
    PresenterStats stats;
    int64_t time = 1000000;
    uint64_t number = 1;
    stats.onFrameRendered(time, number, time, time);
    // Adjacent frames 30 ms apart: one jank a tick and no rtc jank.
    for (size_t i = 0; i + 1 < PresenterStats::kMaxGathered; ++i) {
        // One value serves as timestamp, render time and reference time, so the stream gap equals
        // the render gap and just the 25000 limit is passed.
        time += 30000;
        stats.onFrameRendered(time, ++number, time, time);
        stats.calcJank();
    }
    orvane::IVideoPresenter::Statistics below;
    // This snapshot empties the list, so the next loop counts from zero and its last tick adds the
    // entry that reaches kMaxGathered.
    stats.snapshot(below);
    EXPECT_EQ(below.janks.size(), PresenterStats::kMaxGathered - 1);
    for (size_t i = 0; i < PresenterStats::kMaxGathered; ++i) {
        time += 30000;
        stats.onFrameRendered(time, ++number, time, time);
        stats.calcJank();
    }
    orvane::IVideoPresenter::Statistics emptied;
    stats.snapshot(emptied);
    EXPECT_TRUE(emptied.janks.empty()) << "the 10000th entry empties the list";
}

}  // namespace
