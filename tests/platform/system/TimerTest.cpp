/*
 * Checks the timer, COM and thread-priority calls, which are written to a shared record with name,
 * value and thread, and a waitable timer that can be waited on beside an event. The record is
 * cleared before a test makes its calls, because the checks go by position in it. Most timer steps
 * run on a manual clock, so due times are exact and need no sleeping; the last test uses the
 * system clock.
 */
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "common/time.h"
#include "system/sync.h"
#include "system/timer.h"
#include "system/waitable_timer.h"

namespace {

uint64_t currentThread() {
    // The kernel's thread id, in the form the call record is compared with.
    return static_cast<uint64_t>(::syscall(SYS_gettid));
}

TEST(SystemTimerTest, TimerAndComCallsSucceedAndAreRecordedWithTheirThread) {
    sys::clearSystemCallsForTest();
    sys::TimerCaps caps;
    EXPECT_EQ(sys::timerCaps(&caps), sys::kTimerNoError);
    EXPECT_EQ(caps.periodMin, 1u);
    EXPECT_GE(caps.periodMax, caps.periodMin);
    EXPECT_EQ(sys::timerCaps(nullptr), sys::kTimerNoError);
    EXPECT_EQ(sys::beginTimerPeriod(caps.periodMin), sys::kTimerNoError);

    uint64_t otherThread = 0;
    // Held by pointer so that the thread below can end the scope. The record must then show the
    // undo under that thread's id, not under the one that opened the scope.
    auto scope = std::make_unique<sys::ComScope>();
    EXPECT_EQ(scope->result(), 0);
    std::thread([&] {
        otherThread = currentThread();
        scope.reset();  // undone on whatever thread ends the scope
    }).join();

    const std::vector<sys::SystemCall> calls = sys::systemCallsForTest();
    // The null query counts too: two capability queries, one period start, and the scope's start
    // and end make five.
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0].name, "timeGetDevCaps");
    EXPECT_EQ(calls[1].name, "timeGetDevCaps");
    EXPECT_EQ(calls[2].name, "timeBeginPeriod");
    EXPECT_EQ(calls[2].value, 1u);
    EXPECT_EQ(calls[3].name, "CoInitialize");
    EXPECT_EQ(calls[3].thread, currentThread());
    EXPECT_EQ(calls[4].name, "CoUninitialize");
    EXPECT_EQ(calls[4].thread, otherThread);
    sys::clearSystemCallsForTest();
    EXPECT_TRUE(sys::systemCallsForTest().empty());
}

TEST(SystemTimerTest, MmcssRegistrationAndRevertAreRecordedWithTheirThread) {
    sys::clearSystemCallsForTest();
    uint32_t index = 0;
    const uintptr_t handle = sys::avSetMmThreadCharacteristics("Capture", &index);
    EXPECT_NE(handle, 0u);
    // A zero handle is refused and leaves no entry, which is why the record below holds two calls
    // and not three.
    EXPECT_FALSE(sys::avRevertMmThreadCharacteristics(0));
    uint64_t otherThread = 0;
    std::thread([&] {
        otherThread = currentThread();
        EXPECT_TRUE(sys::avRevertMmThreadCharacteristics(handle));
    }).join();
    const std::vector<sys::SystemCall> calls = sys::systemCallsForTest();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].name, "AvSetMmThreadCharacteristics");
    EXPECT_EQ(calls[0].text, "Capture");
    EXPECT_EQ(calls[0].thread, currentThread());
    EXPECT_EQ(calls[1].name, "AvRevertMmThreadCharacteristics");
    EXPECT_EQ(calls[1].thread, otherThread);
}

class WaitableTimerTest : public ::testing::Test {
protected:
    // The time source is shared by the whole process, so TearDown has to take the manual clock out
    // again before other tests run.
    void SetUp() override { common::setTimeSource(clock_); }
    void TearDown() override { common::setTimeSource(nullptr); }
    void advanceMs(int64_t ms) { clock_->advance(std::chrono::milliseconds(ms)); }

    std::shared_ptr<common::ManualClock> clock_ = std::make_shared<common::ManualClock>();
};

TEST_F(WaitableTimerTest, SignalledOnTheTimeSourceBesideAnEvent) {
    sys::clearSystemCallsForTest();
    sys::Event stop;
    sys::WaitableTimer timer;
    const std::vector<sys::Waitable*> both{&stop, &timer};
    EXPECT_EQ(sys::waitAny(both, 0), sys::kWaitTimeout) << "not set yet";
    // First due at 5 ms and then every 3 ms, so the due times are 5, 8, 11, 14 and 17.
    ASSERT_TRUE(timer.set(5, 3));
    advanceMs(4);
    EXPECT_EQ(sys::waitAny(both, 0), sys::kWaitTimeout);
    advanceMs(1);
    EXPECT_EQ(sys::waitAny(both, 0), sys::kWaitObject0 + 1) << "due";
    EXPECT_EQ(sys::waitAny(both, 0), sys::kWaitTimeout) << "a wait takes the signal";
    // The clock now reads 15 ms. The due times 8, 11 and 14 have all passed, yet they yield a
    // single signal.
    advanceMs(10);
    EXPECT_EQ(sys::waitAny(both, 0), sys::kWaitObject0 + 1);
    EXPECT_EQ(sys::waitAny(both, 0), sys::kWaitTimeout) << "missed periods count as one";
    advanceMs(1);
    EXPECT_EQ(sys::waitAny(both, 0), sys::kWaitTimeout) << "16 ms: between 14 and 17";
    advanceMs(1);
    EXPECT_EQ(sys::waitAny(both, 0), sys::kWaitObject0 + 1) << "on the 3 ms grid from the due time";

    // A waiter without a time-out is woken by the clock's move.
    std::atomic<bool> woken{false};
    std::thread waiter([&] {
        EXPECT_EQ(sys::waitAny(both), sys::kWaitObject0 + 1);
        woken = true;
    });
    // Time moves only when this thread advances the clock, so it keeps stepping until the waiter
    // reports that it has woken.
    for (int i = 0; i < 100000 && !woken; ++i) {
        advanceMs(1);
        std::this_thread::yield();
    }
    waiter.join();

    stop.set();
    // Any 3 ms step crosses a point of the 3 ms grid, so the timer is due as well and the order in
    // the list decides.
    advanceMs(3);
    EXPECT_EQ(sys::waitAny(both, 0), sys::kWaitObject0) << "the first signalled object";
    stop.reset();
    // The timer's signal was still pending, since the event won the last wait. Cancelling drops it
    // along with the later periods.
    ASSERT_TRUE(timer.cancel());
    advanceMs(30);
    EXPECT_EQ(sys::waitAny(both, 0), sys::kWaitTimeout) << "cancelled";
    // A cancelled timer can be set again. Its due time counts from now, so 5 ms on it has passed.
    ASSERT_TRUE(timer.set(2, 0));
    advanceMs(5);
    EXPECT_EQ(sys::waitAny(both, 0), sys::kWaitObject0 + 1);
    advanceMs(5);
    EXPECT_EQ(sys::waitAny(both, 0), sys::kWaitTimeout) << "a timer without a period fires once";

    const std::vector<sys::SystemCall> calls = sys::systemCallsForTest();
    // Create, set, cancel and the second set make at least four entries; the first three are
    // checked by position.
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[0].name, "CreateWaitableTimer");
    EXPECT_EQ(calls[1].name, "SetWaitableTimer");
    EXPECT_EQ(calls[1].due, 5u);
    EXPECT_EQ(calls[1].value, 3u);
    EXPECT_EQ(calls[1].thread, currentThread());
    EXPECT_EQ(calls[2].name, "CancelWaitableTimer");
}

TEST(SystemWaitableTimerTest, OnTheSystemClockAWaiterSleepsToTheDueTime) {
    common::setTimeSource(nullptr);
    sys::Event never;
    sys::WaitableTimer timer;
    timer.set(2, 0);
    // The 10 seconds are just an upper limit. The wait should end about 2 ms after the set, when
    // the timer at position 1 falls due.
    EXPECT_EQ(sys::waitAny({&never, &timer}, 10000), sys::kWaitObject0 + 1);
}

}  // namespace
