/*
 * Drives a network engine's tasks and timers, mostly under a clock that the test moves by hand.
 * The usual path is to schedule work, advance clock_, call sync() so that the engine thread
 * catches up, and then compare what the callbacks recorded. Where a test needs the engine busy, a
 * task blocks on a mutex the test holds, and a Waiter tells when the task is inside. The last two
 * tests use the base fixture directly, because they release the engine themselves and count
 * threads.
 */
#include "wirefly/net_engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "engine_fixture.h"

namespace {

using namespace std::chrono_literals;

class TimerRecorder : public wirefly::INetEngineCallback {
public:
    // Appending keeps the firing order, which the tests compare. The lock is needed because the
    // test thread reads the list.
    void onTimer(uint64_t timerId) override {
        std::lock_guard<std::mutex> lock(mutex);
        fired.push_back(timerId);
    }
    // Returns a copy, so the caller compares a snapshot without holding the lock.
    std::vector<uint64_t> firedIds() {
        std::lock_guard<std::mutex> lock(mutex);
        return fired;
    }
    std::mutex mutex;
    std::vector<uint64_t> fired;
};

class NetEngineTest : public ManualClockTest {
protected:
    void SetUp() override {
        ManualClockTest::SetUp();
        engine_ = wirefly::INetEngine::createNetEngine(&callback_);
        ASSERT_NE(engine_, nullptr);
    }
    void TearDown() override {
        // The engine was given the raw address of callback_, so it is released here, while that
        // member still exists and before the base fixture is torn down.
        wirefly::INetEngine::releaseNetEngine(engine_);
        ManualClockTest::TearDown();
    }
    // Every timer due by now has fired once this returns: timers due before a task was posted
    // fire before it runs.
    void sync() {
        // The empty task is a barrier: runTask returns only after it has run, and tasks posted
        // earlier run before it. That is why tests may read plain vectors and ints afterwards
        // without a lock.
        ASSERT_TRUE(engine_->runTask([] {}));
    }

    TimerRecorder callback_;
    wirefly::INetEngine* engine_ = nullptr;
};

TEST_F(NetEngineTest, PostedTasksRunInPostingOrderOnOneThread) {
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    for (int i = 0; i < 200; ++i) {
        // The index is captured by value because the loop moves on before the task runs. The
        // vectors are captured by reference, so sync() must come before they are read.
        engine_->postTask([&, i] {
            order.push_back(i);
            threads.push_back(std::this_thread::get_id());
        });
    }
    sync();
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(order[i], i);
        EXPECT_EQ(threads[i], threads[0]);
    }
    EXPECT_NE(threads[0], std::this_thread::get_id());
}

TEST_F(NetEngineTest, RunTaskWaitsForTheTaskAndRunsInlineOnTheEngineThread) {
    std::atomic<bool> ran{false};
    std::thread::id taskThread;
    std::thread other([&] {
        EXPECT_TRUE(engine_->runTask([&] {
            ran = true;
            taskThread = std::this_thread::get_id();
        }));
        EXPECT_TRUE(ran);  // done before runTask returned
    });
    other.join();
    EXPECT_NE(taskThread, std::this_thread::get_id());

    std::vector<std::string> steps;
    engine_->postTask([&] {
        steps.push_back("outer");
        EXPECT_TRUE(engine_->isEngineThread());
        // Called on the engine thread, runTask has to run the task on the spot, since waiting for
        // a queue that this same thread serves would never end. "inner" between "outer" and
        // "after" shows it.
        engine_->runTask([&] { steps.push_back("inner"); });
        steps.push_back("after");
    });
    sync();
    EXPECT_EQ(steps, (std::vector<std::string>{"outer", "inner", "after"}));
    EXPECT_FALSE(engine_->isEngineThread());
}

TEST_F(NetEngineTest, OneShotFiresOncePeriodicRepeatsAndCancelStopsThem) {
    // The last argument chooses one-shot (true) or periodic (false). An id of 0 means that no
    // timer was added.
    const uint64_t once = engine_->addTimer(10, 0, true);
    const uint64_t periodic = engine_->addTimer(10, 0, false);
    ASSERT_NE(once, 0u);
    ASSERT_NE(periodic, once);
    // At 9 ms neither timer is due. One more millisecond makes both due at once, and they fire in
    // the order they were added.
    clock_->advance(9ms);
    sync();
    EXPECT_TRUE(callback_.firedIds().empty());
    clock_->advance(1ms);
    sync();
    EXPECT_EQ(callback_.firedIds(), (std::vector<uint64_t>{once, periodic}));
    // The jump to 30 ms passes the periodic deadlines at 20 and 30, so that timer fires twice,
    // once for each missed period.
    clock_->advance(20ms);
    sync();
    EXPECT_EQ(callback_.firedIds(), (std::vector<uint64_t>{once, periodic, periodic, periodic}));
    engine_->cancelTimer(periodic);
    clock_->advance(100ms);
    sync();
    EXPECT_EQ(callback_.firedIds().size(), 4u);
}

TEST_F(NetEngineTest, DestroyingATimerHandleCancelsIt) {
    int calls = 0;
    std::unique_ptr<wirefly::ITimerBase> timer = wirefly::ITimerBase::Create(
        engine_, [&] { ++calls; }, 10, false);
    ASSERT_TRUE(timer);
    clock_->advance(30ms);
    sync();
    EXPECT_EQ(calls, 3);
    timer.reset();
    clock_->advance(30ms);
    sync();
    EXPECT_EQ(calls, 3);

    // The 50 ms cover ten delays of 5 ms, yet a one-shot adds a single call: 3 + 1 = 4.
    std::unique_ptr<wirefly::ITimerBase> once = wirefly::ITimerBase::Create(
        engine_, [&] { ++calls; }, 5, true);
    clock_->advance(50ms);
    sync();
    EXPECT_EQ(calls, 4);
    // A null engine or an empty callback gives a null handle.
    EXPECT_FALSE(wirefly::ITimerBase::Create(
        nullptr, [] {}, 5, true));
    EXPECT_FALSE(wirefly::ITimerBase::Create(engine_, nullptr, 5, true));
}

TEST_F(NetEngineTest, AdvancingFiresExactlyTheTimersDueInDeadlineOrder) {
    std::vector<std::string> fired;
    std::vector<int64_t> seenAt;
    auto record = [&](const char* name) {
        return [&, name] {
            fired.push_back(name);
            seenAt.push_back(common::Timestamp::now(1));
        };
    };
    const int64_t start = common::Timestamp::now(1);
    std::vector<std::unique_ptr<wirefly::ITimerBase>> timers;
    timers.push_back(wirefly::ITimerBase::Create(engine_, record("t10"), 10, true));
    timers.push_back(wirefly::ITimerBase::Create(engine_, record("t20"), 20, true));
    timers.push_back(wirefly::ITimerBase::Create(engine_, record("t30"), 30, true));
    timers.push_back(wirefly::ITimerBase::Create(engine_, record("t31"), 31, true));
    timers.push_back(wirefly::ITimerBase::Create(engine_, record("p7"), 7, false));
    // The deadlines passed are 7, 14, 21 and 28 for p7 and 10, 20 and 30 for the one-shots, which
    // merge into the order expected below. p7 was created last and still fires first, so deadlines
    // decide and not creation.
    clock_->advance(30ms);
    sync();
    EXPECT_EQ(fired, (std::vector<std::string>{"p7", "t10", "p7", "t20", "p7", "p7", "t30"}));
    for (int64_t at : seenAt) {
        EXPECT_EQ(at - start, 30);  // the clock stood at the advanced time while they ran
    }
    // At 31 ms only t31 is due, as p7 comes next at 35: 7 + 1 = 8 entries.
    clock_->advance(1ms);
    sync();
    EXPECT_EQ(fired.back(), "t31");
    EXPECT_EQ(fired.size(), 8u);
}

TEST_F(NetEngineTest, ATimerThatKeepsMakingADueSuccessorLeavesRoomForTasks) {
    // A sender that has fallen behind: each expiry makes the next timer, already due.
    constexpr int kLinks = 200000;
    std::atomic<int> links{0};
    std::unique_ptr<wirefly::ITimerBase> current;
    std::function<void()> link = [&] {
        if (++links < kLinks) {
            // The assignment destroys the handle whose expiry is running right now. On the engine
            // thread that must not wait for the expiry to end, or it would wait for itself.
            current = wirefly::ITimerBase::Create(engine_, link, 0, true);
        }
    };
    // Both tasks are queued while the engine is held, so the chain cannot run ahead of the second
    // one however late this thread is scheduled.
    std::mutex gate;
    std::unique_lock<std::mutex> hold(gate);
    Waiter held;
    engine_->postTask([&] {
        held.notify();
        std::lock_guard<std::mutex> wait(gate);
    });
    // From here the engine thread sits inside the first task, so the next two are sure to queue up
    // behind it.
    ASSERT_TRUE(held.waitFor(1));
    std::atomic<int> linksAtTask{-1};
    Waiter probed;
    engine_->postTask([&] { current = wirefly::ITimerBase::Create(engine_, link, 0, true); });
    engine_->postTask([&] {
        linksAtTask = links.load();
        probed.notify();
    });
    hold.unlock();
    ASSERT_TRUE(probed.waitFor(1));
    EXPECT_GE(linksAtTask.load(), 0);
    EXPECT_LT(linksAtTask.load(), 100) << "the task waited for the whole chain";
    // The chain writes current on the engine thread, so it is cleared there too. Dropping the
    // handle cancels the pending successor before the locals it uses go away.
    engine_->runTask([&] { current.reset(); });
}

TEST_F(NetEngineTest, CancellingFromAnotherThreadWaitsForARunningExpiry) {
    std::mutex gate;
    std::unique_lock<std::mutex> hold(gate);
    Waiter started;
    std::atomic<bool> finished{false};
    auto owner = std::make_unique<int>(7);  // what the expiry uses
    std::unique_ptr<wirefly::ITimerBase> timer = wirefly::ITimerBase::Create(
        engine_,
        [&] {
            started.notify();
            std::lock_guard<std::mutex> wait(gate);
            EXPECT_EQ(*owner, 7);
            finished = true;
        },
        10, true);
    clock_->advance(10ms);
    // sync() would hang here, because the expiry is blocked on the gate that this thread holds.
    ASSERT_TRUE(started.waitFor(1));
    std::thread releaser([&] {
        // Called off the engine thread, the reset must return only after the callback has ended.
        // Otherwise finished could still be false and owner would be freed under its reader.
        timer.reset();
        EXPECT_TRUE(finished);
        owner.reset();  // the owner goes only once the expiry is over
    });
    hold.unlock();
    releaser.join();
}

TEST_F(ManualClockTest, ReleaseDropsPendingTasksAndEndsTheThread) {
    const size_t before = threadCount();
    wirefly::INetEngine* engine = wirefly::INetEngine::createNetEngine(nullptr);
    EXPECT_EQ(threadCount(), before + 1);
    std::mutex gate;
    std::unique_lock<std::mutex> hold(gate);
    Waiter started;
    // Starts true and is cleared by the second task, so it stays true only if that task never
    // runs.
    std::atomic<bool> dropped{true};
    engine->postTask([&] {
        started.notify();
        std::lock_guard<std::mutex> wait(gate);
    });
    engine->postTask([&] { dropped = false; });
    std::unique_ptr<wirefly::ITimerBase> timer = wirefly::ITimerBase::Create(
        engine, [] {}, 10, false);
    ASSERT_TRUE(started.waitFor(1));
    // The release needs its own thread, since this one must still open the gate for the blocked
    // task. Opening it before the engine is stopping could let the second task run.
    std::thread releaser([&] { wirefly::INetEngine::releaseNetEngine(engine); });
    // A stopping engine takes no new timer: from then on the blocked task may end.
    while (engine->addTimer(1000000, 0, true) != 0) {
        std::this_thread::yield();
    }
    hold.unlock();
    releaser.join();
    EXPECT_TRUE(dropped);
    EXPECT_TRUE(waitForThreadCount(before));
    clock_->advance(100ms);
    timer.reset();  // a handle that outlives its engine still cancels safely
}

TEST_F(ManualClockTest, AnEngineReleasedFromItsOwnTaskEndsAfterThatTask) {
    const size_t before = threadCount();
    wirefly::INetEngine* engine = wirefly::INetEngine::createNetEngine(nullptr);
    std::atomic<bool> later{false};
    Waiter posted, done;
    // The releasing task waits until the second one is posted: the engine is gone once it has run.
    engine->postTask([&] {
        posted.waitFor(1);
        // Here the engine thread releases its own engine, so the call cannot wait for that thread
        // to end. It has to return, let this task finish and drop the task queued behind it.
        wirefly::INetEngine::releaseNetEngine(engine);
        done.notify();
    });
    engine->postTask([&] { later = true; });
    posted.notify();
    ASSERT_TRUE(done.waitFor(1));
    // The thread ends some time after done is signalled, so the count is waited for. Only then
    // does a false later prove that the second task was dropped.
    EXPECT_TRUE(waitForThreadCount(before));
    EXPECT_FALSE(later);
}

}  // namespace
