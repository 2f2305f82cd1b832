#pragma once

#include <dirent.h>

#include <chrono>
#include <cstddef>
#include <thread>

namespace CoreTestSupport {

// Threads of this process right now.
inline size_t threadCount() {
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer starts a thread of its own with the process's first other thread; started
    // here, it is in every count.
    static const bool sanitizerThreadStarted = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)sanitizerThreadStarted;
#endif
    size_t count = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir)) {
            count += entry->d_name[0] != '.';
        }
        closedir(dir);
    }
    return count;
}

// A joined thread can stay listed in /proc for a moment after pthread_join returns, until the
// kernel reaps it; so a count that must fall back is waited for (bounded) instead of read once.
inline bool waitForThreadCount(size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // One reading decides: a short-lived thread of another library may come and go between two.
    while (threadCount() != count) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

// For a count read while an earlier thread may still have been listed: waits until no more than
// `count` are left.
inline bool waitForThreadCountAtMost(size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (threadCount() > count) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

}  // namespace CoreTestSupport
