#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

#include "system/timer.h"

namespace {

uint64_t currentThread() {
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
    auto scope = std::make_unique<sys::ComScope>();
    EXPECT_EQ(scope->result(), 0);
    std::thread([&] {
        otherThread = currentThread();
        scope.reset();  // undone on whatever thread ends the scope
    }).join();

    const std::vector<sys::SystemCall> calls = sys::systemCallsForTest();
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

}  // namespace
