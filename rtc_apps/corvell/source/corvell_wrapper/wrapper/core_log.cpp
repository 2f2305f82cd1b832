/*
 * Formats one log line and hands it to the client's logger, or to standard output when none is
 * set. The type filter is asked first, then the message is formatted, and last the prefix with
 * type, time, thread and source position is put around it. Both texts live in fixed buffers on the
 * stack, so long ones are cut, not refused. Time and thread id come from replaceable sources held
 * in atomics, since lines may be written on several threads at once.
 */
#include "wrapper/core_log.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "wrapper/corvell_wrapper.h"

namespace corvell {
namespace {

constexpr std::size_t kMessageSize = 8192;
// Larger than the message buffer by 1024 bytes, which leaves room for the prefix around a message
// of full length.
constexpr std::size_t kLineSize = 9216;

bool realLocalTime(std::tm* out) {
    const std::time_t now = std::time(nullptr);
    return localtime_r(&now, out) != nullptr;
}

unsigned long long realThreadId() { return static_cast<unsigned long long>(::syscall(SYS_gettid)); }

std::atomic<LocalTimeSource> localTimeSource{&realLocalTime};
std::atomic<ThreadIdSource> threadIdSource{&realThreadId};

const char* baseName(const char* file) {
    if (!file) {
        return "";
    }
    const char* base = file;
    for (const char* p = file; *p; ++p) {
        if (*p == '/' || *p == '\\') {
            base = p + 1;
        }
    }
    return base;
}

}  // namespace

void setLogSources(LocalTimeSource localTime, ThreadIdSource threadId) {
    // Null restores the real source, so the stored pointers are never null and the writer calls
    // them unchecked.
    localTimeSource.store(localTime ? localTime : &realLocalTime);
    threadIdSource.store(threadId ? threadId : &realThreadId);
}

void coreLogWrite(IClientLogger::Type type, const char* file, int line, const char* /*function*/,
                  const char* format, ...) {
    CorvellWrapper& wrapper = CorvellWrapper::instance();
    // Tested before any formatting, so a silenced line costs little.
    if (!wrapper.logTypeEnabled(type)) {
        return;
    }
    char message[kMessageSize];
    va_list args;
    va_start(args, format);
    const int formatted = std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    if (formatted < 0) {
        return;
    }

    std::tm local{};
    char timeText[32] = "";
    if (!localTimeSource.load()(&local) || std::strftime(timeText, sizeof timeText, "%Y-%m-%d_%H:%M:%S", &local) == 0) {
        // A failed strftime leaves the buffer's contents unspecified, so it is emptied and the
        // line goes out with empty time brackets.
        timeText[0] = '\0';
    }
    const unsigned long long threadId = threadIdSource.load()();

    // One byte more than the line may use, for the line break on standard output.
    char text[kLineSize + 1];
    const int written = std::snprintf(text, kLineSize, "[%d][%s][%llu](%s:%d): %s ", static_cast<int>(type), timeText,
                                      threadId, baseName(file), line, message);
    if (written <= 0) {
        return;
    }
    // snprintf returns the length the full line would have had: for 9300 the buffer holds only
    // 9215 characters, and that is the length passed on.
    const std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(written), kLineSize - 1);
    if (IClientLogger* sink = wrapper.sink()) {
        sink->log(type, text, static_cast<int>(length));
    } else {
        // Overwrites the terminating NUL, which is fine because fwrite is given the length.
        text[length] = '\n';
        std::fwrite(text, 1, length + 1, stdout);
    }
}

}  // namespace corvell
