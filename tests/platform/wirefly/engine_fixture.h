#pragma once

#include "threads.h"

// An engine on the manual clock, and a way to wait for its thread without a time-out of ours.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "common/time.h"
#include "wirefly/net_engine.h"

class ManualClockTest : public ::testing::Test {
protected:
    void SetUp() override { common::setTimeSource(clock_); }
    void TearDown() override { common::setTimeSource(nullptr); }

    std::shared_ptr<common::ManualClock> clock_ = std::make_shared<common::ManualClock>();
};

// Counts events and lets a test wait until enough have happened. The bound only turns a hang
// into a failure; passing tests never reach it.
class Waiter {
public:
    void notify() {
        std::lock_guard<std::mutex> lock(mutex_);
        ++count_;
        changed_.notify_all();
    }
    bool waitFor(size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return count_ >= count; });
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return count_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    size_t count_ = 0;
};

using CoreTestSupport::threadCount;
using CoreTestSupport::waitForThreadCount;
