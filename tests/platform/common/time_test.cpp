/*
 * Checks the common time layer against a clock moved by hand. The fixture installs a ManualClock
 * as the process-wide time source, and its tests move that clock and watch what timestamps, sleeps
 * and wakers make of it. The last test works without the fixture and checks that a null source
 * brings the system's own clock back.
 */
#include "common/time.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace std::chrono_literals;

class ManualClockTest : public ::testing::Test {
protected:
    void SetUp() override { common::setTimeSource(clock_); }
    void TearDown() override { common::setTimeSource(nullptr); }

    std::shared_ptr<common::ManualClock> clock_ = std::make_shared<common::ManualClock>(5'123'456'789ns);
};

TEST_F(ManualClockTest, TimestampUnitsReadTheInstalledClock) {
    struct Case {
        int type;
        int64_t expected;
    };
    // Types 0 to 3 read one instant in ever finer units, cutting off the rest: 5,123,456,789 ns /
    // 1,000,000 gives 5123 for type 1. Types outside that range give -1.
    const Case cases[] = {{0, 5}, {1, 5123}, {2, 5123456}, {3, 5123456789}, {4, -1}, {-1, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(common::Timestamp::now(c.type), c.expected) << "type " << c.type;
    }
    clock_->advance(30ms);
    EXPECT_EQ(common::Timestamp::now(1), 5153);
}

TEST_F(ManualClockTest, SleepEndsOnlyWhenTheClockHasMovedFarEnough) {
    std::atomic<bool> woke{false};
    std::thread sleeper([&] {
        common::Time::sleep(50);
        woke = true;
    });
    // The clock must not move before the sleeper has registered: a sleep begun after the moves
    // would never reach its end, and join() would hang.
    while (clock_->sleepers() == 0) {
        std::this_thread::yield();
    }
    clock_->advance(49ms);
    EXPECT_EQ(clock_->sleepers(), 1u);
    EXPECT_FALSE(woke);
    clock_->advance(1ms);
    sleeper.join();
    EXPECT_TRUE(woke);
    EXPECT_EQ(clock_->sleepers(), 0u);
}

TEST_F(ManualClockTest, SetMovesForwardOnly) {
    EXPECT_TRUE(clock_->set(6s));
    EXPECT_EQ(common::Timestamp::now(0), 6);
    EXPECT_FALSE(clock_->set(5s));
    EXPECT_EQ(common::Timestamp::now(0), 6);
}

TEST_F(ManualClockTest, EveryMoveCallsTheWakersUntilRemoved) {
    int first = 0;
    int second = 0;
    const uint64_t a = clock_->addWaker([&] { ++first; });
    const uint64_t b = clock_->addWaker([&] { ++second; });
    clock_->advance(1ms);
    clock_->set(10s);
    clock_->removeWaker(a);
    clock_->advance(1ms);
    clock_->advance(0ms);  // no move, no call
    // The first waker saw advance(1ms) and set(10s); the second also saw the advance made after
    // the first was removed.
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 3);
    clock_->removeWaker(b);
}

TEST(SystemClockTest, NullRestoresTheSteadyClock) {
    common::setTimeSource(std::make_shared<common::ManualClock>(1s));
    common::setTimeSource(nullptr);
    EXPECT_FALSE(common::timeSource()->manual());
    const int64_t a = common::Timestamp::now(3);
    const int64_t b = common::Timestamp::now(3);
    EXPECT_GT(a, 0);
    EXPECT_GE(b, a);
}

}  // namespace
