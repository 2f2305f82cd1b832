/*
 * Checks waits over events and semaphores, where the result is kWaitObject0 plus the position of
 * the object that ended the wait. An event stays set through a wait, while a semaphore gives up
 * one count. Position in the list decides between objects that are signalled together, which lets
 * a stop event take priority over pending work.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "system/sync.h"

namespace {

TEST(SystemSyncTest, AManualResetEventStaysSignalledUntilReset) {
    sys::Event event;
    EXPECT_EQ(sys::waitAny({&event}, 0), sys::kWaitTimeout);
    event.set();
    EXPECT_EQ(sys::waitAny({&event}, 0), sys::kWaitObject0);
    // Without a time-out this would block for good if the wait before it had used up the signal.
    EXPECT_EQ(sys::waitAny({&event}, sys::kInfinite), sys::kWaitObject0) << "a wait does not reset it";
    event.reset();
    EXPECT_FALSE(event.isSet());
    EXPECT_EQ(sys::waitAny({&event}, 0), sys::kWaitTimeout);
}

TEST(SystemSyncTest, ASemaphoreCountsUpToItsMaximumAndEachWaitTakesOne) {
    sys::Semaphore semaphore(0, 2);
    EXPECT_TRUE(semaphore.release());
    EXPECT_TRUE(semaphore.release());
    unsigned long error = 0;
    // The count already stands at its maximum of 2, so one more is refused as a whole and the
    // reason goes to error.
    EXPECT_FALSE(semaphore.release(1, &error));
    EXPECT_EQ(error, sys::kErrorTooManyPosts);
    EXPECT_EQ(semaphore.count(), 2) << "a refused release leaves the count";
    EXPECT_FALSE(semaphore.release(0, &error));
    EXPECT_EQ(error, sys::kErrorInvalidParameter);

    EXPECT_EQ(sys::waitAny({&semaphore}, 0), sys::kWaitObject0);
    EXPECT_EQ(sys::waitAny({&semaphore}, 0), sys::kWaitObject0);
    EXPECT_EQ(sys::waitAny({&semaphore}, 0), sys::kWaitTimeout);
    EXPECT_EQ(semaphore.count(), 0);
    EXPECT_EQ(sys::Semaphore(5, 3).count(), 3) << "the initial count is capped";
}

TEST(SystemSyncTest, AWaitOverSeveralObjectsAnswersTheFirstSignalledOne) {
    sys::Event stop;
    sys::Semaphore buffers(0, 10);
    buffers.release(2);
    stop.set();
    EXPECT_EQ(sys::waitAny({&stop, &buffers}), sys::kWaitObject0) << "the first in the list wins";
    EXPECT_EQ(buffers.count(), 2) << "and nothing is taken from the others";
    stop.reset();
    EXPECT_EQ(sys::waitAny({&stop, &buffers}), sys::kWaitObject0 + 1);
    EXPECT_EQ(buffers.count(), 1);

    // No time-out is given, so an empty list or a null entry must fail at once instead of
    // blocking.
    EXPECT_EQ(sys::waitAny({}), sys::kWaitFailed);
    EXPECT_EQ(sys::waitAny({&stop, nullptr}), sys::kWaitFailed);
}

TEST(SystemSyncTest, AWaitingThreadWakesForAReleaseAndForTheEvent) {
    sys::Event stop;
    sys::Semaphore buffers(0, 10);
    std::atomic<int> taken{0};
    std::thread waiter([&] {
        for (;;) {
            const uint32_t result = sys::waitAny({&stop, &buffers});
            // Position 1 is the semaphore. The stop event and a failed wait both end the thread,
            // so an error cannot turn into an endless loop.
            if (result != sys::kWaitObject0 + 1) {
                return;
            }
            ++taken;
        }
    });
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(buffers.release());
    }
    stop.set();
    waiter.join();
    // Releases before the event may still be counted when the event wins a wait.
    EXPECT_EQ(taken + buffers.count(), 5);
}

}  // namespace
