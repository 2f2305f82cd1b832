/*
 * Runs delayed tasks on one thread, keeping the newest task per key. enqueue() writes a deadline
 * into the key's slot and wakes loop(), which picks the earliest deadline, waits for it on the
 * current clock, and runs the task with the lock released. One mutex guards the slots and flags,
 * while a second one keeps run() and stop() from overlapping. enqueue() succeeds only between the
 * first run() and the last stop().
 */
#include "common/debounce_manager.h"

#include <algorithm>

#include "common/log_stream.h"
#include "common/time.h"

namespace common {

DebounceManager& DebounceManager::getInstance() {
    static DebounceManager instance;
    return instance;
}

DebounceManager::~DebounceManager() {
    stop();
}

void DebounceManager::run() {
    std::lock_guard<std::mutex> runLock(runMutex_);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++users_;
        if (running_) {
            return;
        }
        // The time source is fixed here for the life of the thread; one installed later takes
        // effect at the next start.
        clock_ = timeSource();
        running_ = true;
        stopping_ = false;
    }
    // Registered without holding mutex_, because a waker runs under the clock's waker lock and
    // then takes mutex_; the opposite order here could deadlock. The waker locks so that its
    // notice cannot fall between the loop's reading of the clock and its wait.
    wakerId_ = clock_->addWaker([this] {
        std::lock_guard<std::mutex> lock(mutex_);
        changed_.notify_all();
    });
    thread_ = std::thread([this] { loop(); });
}

void DebounceManager::stop() {
    std::lock_guard<std::mutex> runLock(runMutex_);
    std::map<std::string, Pending> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!running_ || users_ == 0) {
            return;
        }
        if (--users_ > 0) {
            return;
        }
        // From here enqueue() refuses new tasks. The mutex is released before the join, since the
        // loop needs it to finish.
        stopping_ = true;
        dropped.swap(pending_);
        changed_.notify_all();
    }
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id()) {
            thread_.detach();  // stopped from one of its own tasks; the loop ends after it
        } else {
            thread_.join();
        }
    }
    clock_->removeWaker(wakerId_);
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
    clock_.reset();
    // The dropped tasks are destroyed outside the lock, when `dropped` goes.
}

bool DebounceManager::enqueue(const std::string& key, uint32_t delayMs, std::function<void()> task) {
    return enqueue(key, std::chrono::milliseconds(delayMs), std::move(task));
}

bool DebounceManager::enqueue(const std::string& key, std::chrono::nanoseconds delay, std::function<void()> task) {
    if (!task) {
        return false;
    }
    // Declared before the lock, so the old task is destroyed after the unlock; its captures may
    // run code that calls back in here.
    std::function<void()> replaced;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_ || stopping_) {
        return false;
    }
    Pending& slot = pending_[key];
    replaced.swap(slot.task);
    // A new enqueue restarts the delay: 100 ms asked at 0 and again at 60 ms is due at 160 ms.
    // Negative delays count as zero.
    slot.deadlineNs = clock_->nowNs() + std::max<int64_t>(0, delay.count());
    slot.order = nextOrder_++;
    slot.task = std::move(task);
    changed_.notify_all();
    return true;
}

void DebounceManager::cancel(const std::string& key) {
    std::function<void()> dropped;  // destroyed outside the lock
    std::unique_lock<std::mutex> lock(mutex_);
    auto it = pending_.find(key);
    if (it != pending_.end()) {
        dropped.swap(it->second.task);
        pending_.erase(it);
    }
    if (loopThread_ == std::this_thread::get_id()) {
        return;  // from a task: it is the one running, and it returns after this
    }
    // Waits only while this very key is running; a task of another key does not hold up the
    // caller.
    taskDone_.wait(lock, [&] { return !taskRunning_ || runningKey_ != key; });
}

void DebounceManager::loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    loopThread_ = std::this_thread::get_id();
    while (!stopping_) {
        auto due = pending_.end();
        for (auto it = pending_.begin(); it != pending_.end(); ++it) {
            // Equal deadlines go to the lower order number, so those tasks run in the order they
            // were enqueued.
            if (due == pending_.end() || it->second.deadlineNs < due->second.deadlineNs ||
                (it->second.deadlineNs == due->second.deadlineNs && it->second.order < due->second.order)) {
                due = it;
            }
        }
        if (due == pending_.end()) {
            changed_.wait(lock);
            continue;
        }
        const int64_t now = clock_->nowNs();
        if (due->second.deadlineNs <= now) {
            std::function<void()> task = std::move(due->second.task);
            // Copied before the erase, which destroys the key that due points to. The task then
            // runs unlocked, so it may call enqueue() or cancel() itself.
            runningKey_ = due->first;
            taskRunning_ = true;
            pending_.erase(due);
            lock.unlock();
            try {
                task();
            } catch (...) {
                LogStream::push(3, __FILE__, __LINE__, "common::DebounceManager::loop",
                                "debounced task threw");
            }
            // Destroys the captures before taskRunning_ is cleared, so a cancel() that waited
            // returns only once they are gone too.
            task = nullptr;
            lock.lock();
            taskRunning_ = false;
            runningKey_.clear();
            taskDone_.notify_all();
            continue;
        }
        // Real time says nothing about a manual clock, so only a waker, an enqueue or a stop ends
        // this wait. Each wake-up searches again, which makes early ones harmless.
        if (clock_->manual()) {
            changed_.wait(lock);
        } else {
            changed_.wait_for(lock, std::chrono::nanoseconds(due->second.deadlineNs - now));
        }
    }
}

}  // namespace common
