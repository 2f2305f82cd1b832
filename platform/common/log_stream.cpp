/*
 * Formats log lines and delivers each to the installed hook, or to stderr when there is none.
 * push() first asks typeWanted(), a lock-free look at the current mask, so unwanted types cost no
 * formatting; it then builds the line and passes it to deliverToExternalLogger(). The hook sits in
 * a shared pointer behind a mutex and is replaced as a whole, logger and mask together.
 */
#include "common/log_stream.h"

#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>

#include "common/log_sink.h"

namespace common {

namespace {

std::atomic<bool> g_alogUtc{false};
std::atomic<uint32_t> g_wantedTypes{~0u};

std::mutex& loggerMutex() {
    static std::mutex mutex;
    return mutex;
}

struct Hook {
    detail::ExternalLogger logger;
    uint32_t typeMask;
};

std::shared_ptr<Hook>& loggerSlot() {
    static std::shared_ptr<Hook> slot;
    return slot;
}

bool inMask(uint32_t mask, int type) {
    // Types outside 0 to 31 have no bit and pass, which also avoids an undefined shift. With mask
    // 8, type 3 passes (8 >> 3 is 1) and type 2 does not (8 >> 2 is 2, low bit clear).
    return type < 0 || type >= 32 || (mask >> type) & 1u;
}

const char* baseName(const char* path) {
    if (!path) {
        return "";
    }
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Records longer than this are cut; a record is one line, not a payload.
constexpr size_t kMaxRecord = 64 * 1024;

}  // namespace

namespace detail {

void setExternalLogger(ExternalLogger logger, uint32_t typeMask) {
    auto next = logger ? std::make_shared<Hook>(Hook{std::move(logger), typeMask}) : nullptr;
    std::lock_guard<std::mutex> lock(loggerMutex());
    g_wantedTypes.store(next ? typeMask : ~0u);
    // After the swap, next holds the old hook. It was declared before the lock, so the old logger
    // is released after the unlock.
    loggerSlot().swap(next);
}

bool typeWanted(int type) {
    return inMask(g_wantedTypes.load(std::memory_order_relaxed), type);
}

bool deliverToExternalLogger(int type, const char* text, size_t length) {
    std::shared_ptr<Hook> hook;
    {
        std::lock_guard<std::mutex> lock(loggerMutex());
        // The copy keeps the hook alive through the call even if another thread replaces it, so an
        // old logger may still be running after setExternalLogger() returns. Calling it unlocked
        // lets a logger log or replace itself without deadlock.
        hook = loggerSlot();
    }
    if (!hook) {
        return false;
    }
    // Checked again because the hook may have changed since typeWanted(). A type left out here
    // still returns true, so it does not fall through to stderr.
    if (inMask(hook->typeMask, type)) {
        hook->logger(type, text, length);
    }
    return true;
}

std::string wallClockText(bool utc) {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    const time_t seconds = tv.tv_sec;
    tm parts{};
    if (utc) {
        gmtime_r(&seconds, &parts);
    } else {
        localtime_r(&seconds, &parts);
    }
    char buffer[40];
    const size_t n = std::strftime(buffer, sizeof(buffer), "%Y-%m-%d %H:%M:%S", &parts);
    // Whole milliseconds, cut rather than rounded: 7999 microseconds give ".007".
    std::snprintf(buffer + n, sizeof(buffer) - n, ".%03d", int(tv.tv_usec / 1000));
    return buffer;
}

}  // namespace detail

void LogStream::push(int type, const char* file, int line, const char* function, const char* format, ...) {
    if (!detail::typeWanted(type)) {
        return;
    }
    std::string text;
    if (format) {
        char small[1024];
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(small, sizeof(small), format, args);
        va_end(args);
        // Up to 1023 bytes fit beside the terminator. Longer texts are formatted a second time at
        // their full size, up to kMaxRecord; an error leaves the text empty.
        if (n >= 0 && size_t(n) < sizeof(small)) {
            text.assign(small, size_t(n));
        } else if (n >= 0) {
            text.resize(std::min(size_t(n), kMaxRecord));
            // The first pass used up the arguments, so the list is started afresh.
            va_start(args, format);
            std::vsnprintf(text.data(), text.size() + 1, format, args);
            va_end(args);
        }
    }
    std::string record;
    record.reserve(text.size() + 96);
    record += '[';
    record += detail::wallClockText(g_alogUtc.load());
    record += "][";
    record += std::to_string(long(gettid()));
    record += "][";
    record += baseName(file);
    record += ':';
    record += std::to_string(line);
    record += "][";
    record += function ? function : "";
    record += "] ";
    record += text;
    if (!detail::deliverToExternalLogger(type, record.c_str(), record.size())) {
        record += '\n';
        // One call for the line and its line break, so lines from several threads do not mix
        // within it.
        std::fwrite(record.data(), 1, record.size(), stderr);
    }
}

void Alog::setUtcTime(bool utc) {
    g_alogUtc.store(utc);
}

bool Alog::utcTime() {
    return g_alogUtc.load();
}

}  // namespace common
