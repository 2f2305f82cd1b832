/*
 * Exercises a process-wide pool that holds one replaceable predicate and answers false while none
 * is stored. Because the pool is shared, each test clears it at the end, and the first check
 * relies on finding it empty.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "App/FunctionalPool.h"

namespace {

TEST(FunctionalPool, AnswersFromTheStoredPredicateUntilCleared) {
    FunctionalPool* pool = FunctionalPool::instance();
    ASSERT_EQ(pool, FunctionalPool::instance());
    EXPECT_FALSE(pool->isHttpRetryEnabled());
    // Captured by reference, so flipping it shows that the predicate is asked anew each time and
    // its answer is not cached.
    bool allowed = true;
    pool->setHttpRetryChecker([&allowed] { return allowed; });
    EXPECT_TRUE(pool->isHttpRetryEnabled());
    allowed = false;
    EXPECT_FALSE(pool->isHttpRetryEnabled());
    pool->setHttpRetryChecker([] { return true; });
    EXPECT_TRUE(pool->isHttpRetryEnabled());
    pool->clear();
    EXPECT_FALSE(pool->isHttpRetryEnabled());
}

// Workers ask while the predicate is replaced and cleared: every true answer came from a call of a
// stored predicate, every call's answer reached its asker, and no two calls overlapped.
TEST(FunctionalPool, WorkerThreadsAskWhileThePredicateIsReplaced) {
    FunctionalPool* pool = FunctionalPool::instance();
    std::atomic<int> calls{0};
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    const auto predicate = [&] {
        // fetch_add returns the value before the addition. Anything but 0 means another call was
        // still inside.
        if (running.fetch_add(1) != 0) {
            overlapped = true;
        }
        ++calls;
        running.fetch_sub(1);
        return true;
    };
    std::atomic<int> trueAnswers{0};
    std::atomic<int> falseAnswers{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                ++(pool->isHttpRetryEnabled() ? trueAnswers : falseAnswers);
            }
        });
    }
    for (int i = 0; i < 500; ++i) {
        pool->setHttpRetryChecker(predicate);
        pool->clear();
    }
    // Stored once more so that workers still asking can get true answers after the last clear().
    pool->setHttpRetryChecker(predicate);
    for (auto& w : workers) w.join();
    pool->clear();
    // 4 workers times 2000 questions. Each true answer must match exactly one predicate call.
    EXPECT_EQ(trueAnswers + falseAnswers, 8000);
    EXPECT_EQ(trueAnswers.load(), calls.load());
    EXPECT_FALSE(overlapped.load());
    EXPECT_FALSE(pool->isHttpRetryEnabled());
}

}  // namespace
