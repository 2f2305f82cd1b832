/*
 * Tests the shared debouncer on a manual clock: a task waits under its key until its delay has
 * passed, and a newer task under the same key takes its place. Tests advance the clock and then
 * call sync(), which enqueues a marker with no delay and waits for it, so the list of runs is
 * settled before it is compared. Users are counted, so each run() needs its own stop(); SetUp and
 * TearDown supply one pair.
 */
#include "common/debounce_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "common/time.h"
#include "threads.h"

namespace {

using namespace std::chrono_literals;

// Runs of debounced tasks, recorded in order with the thread they ran on.
class Runs {
public:
    // The returned task keeps a plain pointer to this object, so the debouncer must be stopped
    // before the object goes away; TearDown does that. The lock is needed because tasks run on the
    // debouncer's thread while the test reads.
    std::function<void()> task(const std::string& name) {
        return [this, name] {
            std::lock_guard<std::mutex> lock(mutex_);
            names_.push_back(name);
            threads_.push_back(std::this_thread::get_id());
            changed_.notify_all();
        };
    }
    // Waits until `name` has run; the debouncer runs due tasks in deadline order, so a marker
    // enqueued last with no delay proves every earlier due task has run.
    void waitFor(const std::string& name) {
        std::unique_lock<std::mutex> lock(mutex_);
        // The ten seconds are real time, not the manual clock's. The condition is checked under
        // the lock before waiting, so a task that has already run is not missed.
        ASSERT_TRUE(changed_.wait_for(lock, 10s, [&] {
            return std::find(names_.begin(), names_.end(), name) != names_.end();
        })) << name;
    }
    std::vector<std::string> names() {
        std::lock_guard<std::mutex> lock(mutex_);
        return names_;
    }
    std::vector<std::thread::id> threads() {
        std::lock_guard<std::mutex> lock(mutex_);
        return threads_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> names_;
    std::vector<std::thread::id> threads_;
};

class DebounceManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The clock is in place before the thread starts and is taken away only after stop() has
        // ended it, so the thread never measures a delay by another clock.
        common::setTimeSource(clock_);
        debouncer().run();
    }
    void TearDown() override {
        debouncer().stop();
        common::setTimeSource(nullptr);
    }
    static common::DebounceManager& debouncer() { return common::DebounceManager::getInstance(); }
    // Each marker needs a new name within a test, because waitFor returns at once for a name that
    // has already run.
    void sync(const std::string& marker) {
        ASSERT_TRUE(debouncer().enqueue(marker, 0, runs_.task(marker)));
        runs_.waitFor(marker);
    }

    std::shared_ptr<common::ManualClock> clock_ = std::make_shared<common::ManualClock>();
    Runs runs_;
};

TEST_F(DebounceManagerTest, ABurstWithinTheDelayRunsOnlyTheLastTaskOnceOnTheDebouncerThread) {
    // The deadlines are 4 ms for move1, 5 ms for move2 and 7 ms for move3. At 6 ms the first two
    // would have run had they not been replaced.
    ASSERT_TRUE(debouncer().enqueue("mouse_move", 4, runs_.task("move1")));
    clock_->advance(1ms);
    ASSERT_TRUE(debouncer().enqueue("mouse_move", 4, runs_.task("move2")));
    clock_->advance(2ms);
    ASSERT_TRUE(debouncer().enqueue("mouse_move", 4, runs_.task("move3")));
    clock_->advance(3ms);  // 4 ms after move1, 2 ms after move3
    sync("marker1");
    EXPECT_EQ(runs_.names(), std::vector<std::string>{"marker1"});

    clock_->advance(1ms);  // 4 ms after move3
    sync("marker2");
    // A long further wait shows that move3 runs once and is not repeated.
    clock_->advance(100ms);
    sync("marker3");
    EXPECT_EQ(runs_.names(), (std::vector<std::string>{"marker1", "move3", "marker2", "marker3"}));
    // Names and thread ids are added together under one lock, so the indexes match: 0 is marker1
    // and 1 is move3.
    const auto threads = runs_.threads();
    EXPECT_NE(threads[1], std::this_thread::get_id());
    EXPECT_EQ(threads[1], threads[0]);
}

// A delay finer than a millisecond is kept to the nanosecond, not rounded to whole milliseconds.
TEST_F(DebounceManagerTest, ADelayInNanosecondsRunsAtItsOwnTime) {
    ASSERT_TRUE(debouncer().enqueue("fine", std::chrono::microseconds(2500), runs_.task("fine")));
    // One microsecond short of the deadline. Rounding the delay down to 2 ms would run the task
    // before this marker, and rounding up to 3 ms would keep it back after the next step.
    clock_->advance(std::chrono::microseconds(2499));
    sync("before");
    clock_->advance(std::chrono::microseconds(1));
    sync("after");
    EXPECT_EQ(runs_.names(), (std::vector<std::string>{"before", "fine", "after"}));
}

TEST_F(DebounceManagerTest, TwoKeysRunIndependently) {
    ASSERT_TRUE(debouncer().enqueue("mouse_move", 4, runs_.task("move")));
    clock_->advance(2ms);
    ASSERT_TRUE(debouncer().enqueue("other", 4, runs_.task("other")));
    clock_->advance(2ms);
    // At 4 ms only "move" is due; "other", enqueued at 2 ms, is due at 6 ms.
    sync("marker1");
    clock_->advance(2ms);
    sync("marker2");
    EXPECT_EQ(runs_.names(), (std::vector<std::string>{"move", "marker1", "other", "marker2"}));
}

TEST_F(DebounceManagerTest, StopDropsPendingTasksAndJoins) {
    ASSERT_TRUE(debouncer().enqueue("mouse_move", 4, runs_.task("dropped")));
    // Counted while the debouncer's thread is alive, so one fewer after the stop means that thread
    // has ended.
    const size_t running = CoreTestSupport::threadCount();
    debouncer().stop();
    EXPECT_TRUE(CoreTestSupport::waitForThreadCount(running - 1)) << "the debouncer thread is still there";
    EXPECT_FALSE(debouncer().enqueue("mouse_move", 4, runs_.task("refused")));
    clock_->advance(10ms);

    debouncer().run();  // a fresh start has nothing left over
    clock_->advance(10ms);
    sync("marker");
    EXPECT_EQ(runs_.names(), std::vector<std::string>{"marker"});
}

// Users share the one debouncer: each run has its stop, and one user's keys go without
// stopping the others'.
TEST_F(DebounceManagerTest, EachRunHasItsStopAndCancelDropsOnlyItsKey) {
    // SetUp was the first user, so the count is now two and the next stop() leaves the debouncer
    // running with its queue.
    debouncer().run();  // a second user
    ASSERT_TRUE(debouncer().enqueue("mouse_move:a", 4, runs_.task("a")));
    ASSERT_TRUE(debouncer().enqueue("mouse_move:b", 4, runs_.task("b")));
    debouncer().cancel("mouse_move:a");
    debouncer().cancel("never-enqueued");
    debouncer().stop();  // the second user leaves
    clock_->advance(4ms);
    sync("marker");
    EXPECT_EQ(runs_.names(), (std::vector<std::string>{"b", "marker"})) << "still running for the first";
    // Still pending when the last user stops, so it is dropped and is missing from the final list.
    ASSERT_TRUE(debouncer().enqueue("mouse_move:b", 4, runs_.task("b2")));
    debouncer().stop();  // the last user
    EXPECT_FALSE(debouncer().enqueue("probe", 0, runs_.task("refused")));
    debouncer().stop();  // no user left: nothing happens
    debouncer().run();   // for TearDown's stop
    clock_->advance(10ms);
    sync("marker2");
    EXPECT_EQ(runs_.names(), (std::vector<std::string>{"b", "marker", "marker2"}));
}

TEST_F(DebounceManagerTest, CancelWaitsForTheKeysRunningTask) {
    std::mutex gate;
    // Holding the gate keeps the task blocked between setting started and finished, for as long as
    // the test needs it running.
    std::unique_lock<std::mutex> hold(gate);
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    ASSERT_TRUE(debouncer().enqueue("slow", 0, [&] {
        started = true;
        std::lock_guard<std::mutex> wait(gate);
        finished = true;
    }));
    // Cancelling before the task has started would just drop it from the queue, so the test waits
    // for it to begin.
    while (!started) {
        std::this_thread::yield();
    }
    debouncer().cancel("other");  // another key's running task is not waited for
    EXPECT_FALSE(finished);
    std::atomic<bool> cancelled{false};
    std::thread canceller([&] {
        common::DebounceManager::getInstance().cancel("slow");
        cancelled = true;
        EXPECT_TRUE(finished) << "returned while the key's task ran";
    });
    // The gate opens before the join. The other way round would deadlock: the join waits for
    // cancel, cancel for the task, and the task for the gate.
    hold.unlock();
    canceller.join();
    EXPECT_TRUE(cancelled);
}

TEST_F(DebounceManagerTest, StopWaitsForARunningTask) {
    std::mutex gate;
    std::unique_lock<std::mutex> hold(gate);
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    ASSERT_TRUE(debouncer().enqueue("slow", 0, [&] {
        started = true;
        std::lock_guard<std::mutex> wait(gate);
        finished = true;
    }));
    while (!started) {
        std::this_thread::yield();
    }
    // stop() blocks until the task ends, so it needs its own thread while this one still holds the
    // gate. The stop in TearDown then finds no user and does nothing.
    std::thread stopper([] { common::DebounceManager::getInstance().stop(); });
    hold.unlock();
    stopper.join();
    EXPECT_TRUE(finished);
}

}  // namespace
