// What the test peers' programs share around their command line and their lifetime.
#pragma once

#include <signal.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <string>

namespace simtool {

// A whole number within [low, high]; base 0 also takes 0x and leading-zero octal.
inline bool number(const std::string& text, long long low, long long high, long long& value, int base = 10) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    value = std::strtoll(text.c_str(), &end, base);
    return errno == 0 && *end == '\0' && value >= low && value <= high;
}

// The process gets SIGTERM when its parent ends; false when the parent has already gone.
inline bool followParent() {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    return getppid() != 1;
}

// SIGINT, SIGTERM and the extra signals are blocked here and in every thread started later, so
// that the set returned is taken by sigwait alone.
inline sigset_t blockStopSignals(std::initializer_list<int> extra = {}) {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    for (int other : extra) {
        sigaddset(&stop, other);
    }
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    return stop;
}

// A control file is opened for reading and writing, so that a FIFO stays open between its
// writers; -1 when it cannot be.
inline int openControl(const std::string& path) {
    return open(path.c_str(), O_RDWR | O_CLOEXEC);
}

// Hands each line read from fd to onLine, until the file ends or onLine returns false.
inline void readLines(int fd, const std::function<bool(const std::string&)>& onLine) {
    std::string pending;
    char buffer[512];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        pending.append(buffer, size_t(n));
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!onLine(line)) {
                return;
            }
        }
    }
}

}  // namespace simtool
