#pragma once

#include <chrono>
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
//
// Several users share the one instance of a process: each run is matched by a stop, and the
// thread ends at the last stop. A user that stops early cancels its own keys first.
class COMMON_API DebounceManager {
public:
    static DebounceManager& getInstance();

    // Starts the thread, or counts one more user of the running thread.
    void run();
    // One user less. At the last one: drops every pending task and joins the thread (after a
    // running task has returned). Without a user it does nothing.
    void stop();
    // Replaces the key's pending task. False when the debouncer is not running (the task is
    // dropped then, so nothing runs after stop).
    bool enqueue(const std::string& key, uint32_t delayMs, std::function<void()> task);
    // The same with a delay finer than a millisecond.
    bool enqueue(const std::string& key, std::chrono::nanoseconds delay, std::function<void()> task);
    // Drops the key's pending task; when the key's task is running on the debouncer thread, waits
    // for it to return (unless called from that task). After it no task of the key runs.
    void cancel(const std::string& key);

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
    std::condition_variable taskDone_;
    std::string runningKey_;
    bool taskRunning_ = false;
    std::thread::id loopThread_;
    unsigned users_ = 0;
    std::shared_ptr<TimeSource> clock_;
    uint64_t wakerId_ = 0;
    uint64_t nextOrder_ = 0;
    bool running_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace common
