#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/common_export.h"

namespace common {

class TimeSource;

// One thread that runs, per key, the newest task once its delay has passed without a newer
// enqueue of the same key. Waits on the time source.
class COMMON_API DebounceManager {
public:
    static DebounceManager& getInstance();

    // Starts the thread; a second run while running does nothing.
    void run();
    // Drops every pending task and joins the thread (after a running task has returned).
    void stop();
    // Replaces the key's pending task. False when the debouncer is not running (the task is
    // dropped then, so nothing runs after stop).
    bool enqueue(const std::string& key, uint32_t delayMs, std::function<void()> task);

    DebounceManager() = default;
    ~DebounceManager();
    DebounceManager(const DebounceManager&) = delete;
    DebounceManager& operator=(const DebounceManager&) = delete;

private:
    struct Pending {
        int64_t deadlineNs;
        uint64_t order;
        std::function<void()> task;
    };

    void loop();

    std::mutex runMutex_;  // serialises run and stop
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, Pending> pending_;
    std::shared_ptr<TimeSource> clock_;
    uint64_t wakerId_ = 0;
    uint64_t nextOrder_ = 0;
    bool running_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace common
