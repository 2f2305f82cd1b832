/*
 * Starts an Xvfb child, learns its display number through a pipe, and ends the child with SIGTERM
 * when the owner goes. The constructor blocks until the number's line is complete, the pipe closes
 * or about 20 seconds have passed.
 */
#include "OwnXvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace TestSupport {

OwnXvfb::OwnXvfb(const char* geometry) {
    int fds[2];
    if (pipe(fds) != 0) {
        return;
    }
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        // Test programs end with _exit: the server must not outlive them.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // A parent that died before prctl took effect sends no signal; the changed parent id
        // reveals that case.
        if (getppid() != parent) {
            _exit(0);
        }
        close(fds[0]);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", geometry, "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    // With this write end left open, the read below would not see end of file when the child exits
    // without answering.
    close(fds[1]);
    std::string number;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (pid_ > 0 && std::chrono::steady_clock::now() < end) {
        pollfd ready{fds[0], POLLIN, 0};
        if (poll(&ready, 1, 100) <= 0) {
            continue;
        }
        char c = 0;
        if (read(fds[0], &c, 1) != 1 || c == '\n') {
            break;
        }
        number.push_back(c);
    }
    close(fds[0]);
    if (!number.empty()) {
        name_ = ":" + number;
    }
}

OwnXvfb::~OwnXvfb() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        // Reaps the child, so no zombie process is left.
        waitpid(pid_, nullptr, 0);
    }
}

}  // namespace TestSupport
