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

TEST(FunctionalPool, WorkerThreadsAskWhileThePredicateIsReplaced) {
    FunctionalPool* pool = FunctionalPool::instance();
    std::atomic<int> answers{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                pool->isHttpRetryEnabled();
                ++answers;
            }
        });
    }
    for (int i = 0; i < 500; ++i) {
        pool->setHttpRetryChecker([] { return true; });
        pool->clear();
    }
    for (auto& w : workers) w.join();
    EXPECT_EQ(answers.load(), 8000);
}

}  // namespace
