/*
 * Watches the network from a thread of its own for each started detector and reports through a
 * callback. start copies the script and probe host from process-wide settings, registers a waker
 * with the time source and launches run, which plays the script or else measures at one-second
 * steps. Between steps the thread sleeps in waitUntil, where stop can interrupt it. Because the
 * settings are copied, changing them affects the next start and not a detector already running.
 */
#include "sondar/network_detector.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/time.h"
#include "netif/netif.h"

namespace sondar {

namespace {

struct Seam {
    std::mutex mutex;
    std::string probeHost;
    std::optional<std::vector<ScriptStep>> script;
    bool failCreate = false;
    bool failStart = false;
};

Seam& seam() {
    // Allocated and never deleted, so the mutex stays usable for threads that still run while
    // static objects are destroyed at exit.
    static Seam* s = new Seam;
    return *s;
}

std::atomic<int> g_live{0};
// Raised in start and lowered in stop, not when run returns: a detector whose single pass has
// ended still counts until it is stopped.
std::atomic<int> g_running{0};

int64_t nowMs() {
    return common::Timestamp::now(1);
}

// Milliseconds a TCP connect to host:port took, or -1 when it failed within a second.
int64_t connectTimeMs(const std::string& hostPort) {
    std::string host = hostPort;
    std::string port = "80";
    // The last colon splits off the port: "host:8080" gives "host" and "8080", while plain "host"
    // keeps port 80.
    const size_t colon = hostPort.rfind(':');
    if (colon != std::string::npos) {
        host = hostPort.substr(0, colon);
        port = hostPort.substr(colon + 1);
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || !found) {
        return -1;
    }
    // Non-blocking, so connect returns at once with EINPROGRESS and poll can limit the wait to a
    // second.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int64_t result = -1;
    if (fd >= 0) {
        // The clock starts after the name lookup, so the result holds the connect time alone.
        const int64_t begin = nowMs();
        int rc = ::connect(fd, found->ai_addr, found->ai_addrlen);
        if (rc != 0 && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 1000) == 1) {
                int error = 0;
                socklen_t length = sizeof error;
                // A writable socket means merely that the attempt has ended; SO_ERROR tells
                // success from refusal. When poll times out, rc keeps its failure value and the
                // result stays -1.
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
                rc = error == 0 ? 0 : -1;
            }
        }
        if (rc == 0) {
            result = nowMs() - begin;
        }
        ::close(fd);
    }
    freeaddrinfo(found);
    return result;
}

class NetworkDetector final : public INetworkDetector {
public:
    explicit NetworkDetector(INetworkDetectCallback* callback) : callback_(callback) { ++g_live; }
    ~NetworkDetector() override {
        // The thread uses the members of this object, so it must be joined before they are
        // destroyed.
        stop();
        --g_live;
    }

    bool start(bool repeat) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // A thread that has finished its single pass is still joinable, so stop must be called
        // before another start.
        if (thread_.joinable()) {
            return false;
        }
        {
            std::lock_guard<std::mutex> seamLock(seam().mutex);
            if (seam().failStart) {
                return false;
            }
            script_ = seam().script;
            probeHost_ = seam().probeHost;
        }
        stopping_ = false;
        // Kept as a member so that stop removes the waker from the same source it was added to.
        clock_ = common::timeSource();
        waker_ = clock_->addWaker([this] {
            // waitUntil holds this mutex from its time check until it sleeps. Taking it here means
            // the notification cannot fall between the two and be lost.
            std::lock_guard<std::mutex> l(waitMutex_);
            moved_.notify_all();
        });
        ++g_running;
        thread_ = std::thread([this, repeat] { run(repeat); });
        return true;
    }

    // Must not be called from a callback: the detector's thread would then try to join itself.
    void stop() override {
        std::thread ending;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!thread_.joinable()) {
                return;
            }
            {
                std::lock_guard<std::mutex> l(waitMutex_);
                stopping_ = true;
                moved_.notify_all();
            }
            // Moving the handle out lets one caller join it, and the join runs without holding
            // mutex_.
            ending = std::move(thread_);
        }
        ending.join();
        // The waker captures this object, so it must be gone before the object is destroyed.
        clock_->removeWaker(waker_);
        --g_running;
    }

private:
    // Waits until the time source reaches `dueMs`; false when stopped first.
    bool waitUntil(int64_t dueMs) {
        std::unique_lock<std::mutex> lock(waitMutex_);
        while (!stopping_ && nowMs() < dueMs) {
            // With a manual source, real time does not tell when dueMs comes, so the thread sleeps
            // until the waker or stop notifies it. Otherwise the remaining time bounds the sleep.
            // The loop checks again after each wake-up, as a condition variable can wake without
            // cause.
            if (clock_->manual()) {
                moved_.wait(lock);
            } else {
                moved_.wait_for(lock, std::chrono::milliseconds(dueMs - nowMs()));
            }
        }
        return !stopping_;
    }

    void run(bool repeat) {
        const int64_t begin = nowMs();
        if (script_) {
            for (const ScriptStep& step : *script_) {
                // Times count from the start, not from the step before: steps at 100 and 250 fire
                // 150 ms apart. Steps play in list order, so one with an earlier time than its
                // predecessor follows it at once.
                if (!waitUntil(begin + step.atMs)) {
                    return;
                }
                switch (step.kind) {
                    case ScriptStep::Kind::Reachability:
                        callback_->onReachabilityChanged(step.value != 0);
                        break;
                    case ScriptStep::Kind::Rtt:
                        callback_->onRttMeasured(uint32_t(step.value));
                        break;
                    case ScriptStep::Kind::Finished:
                        callback_->onDetectFinished(int(step.value));
                        break;
                }
            }
            // A script ends silently; onDetectFinished is called just for a Finished step.
            return;
        }
        // Empty until the first pass, which therefore reports whichever state it finds.
        std::optional<bool> reachable;
        for (int64_t pass = 0;; ++pass) {
            // Due times count from begin, so delays do not add up. If pass 0 takes 1200 ms, pass 1
            // runs at once and pass 2 is still due at 2000.
            if (!waitUntil(begin + pass * 1000)) {
                return;
            }
            const bool now = netif::hasDefaultRoute();
            if (!reachable || *reachable != now) {
                reachable = now;
                callback_->onReachabilityChanged(now);
            }
            int64_t rtt = -1;
            if (!probeHost_.empty()) {
                rtt = connectTimeMs(probeHost_);
                if (rtt >= 0) {
                    callback_->onRttMeasured(uint32_t(rtt));
                }
            }
            if (!repeat) {
                // The conditional covers the whole "or": no probe host, or a measured time, gives
                // 0, and a failed connect gives -1. Reachability plays no part in the result.
                callback_->onDetectFinished(probeHost_.empty() || rtt >= 0 ? 0 : -1);
                return;
            }
        }
    }

    // Not owned: the callback must outlive the detector's thread.
    INetworkDetectCallback* callback_;
    std::mutex mutex_;
    std::thread thread_;
    std::mutex waitMutex_;
    std::condition_variable moved_;
    bool stopping_ = false;
    std::shared_ptr<common::TimeSource> clock_;
    uint64_t waker_ = 0;
    std::optional<std::vector<ScriptStep>> script_;
    std::string probeHost_;
};

}  // namespace

INetworkDetector* INetworkDetector::createNetworkDetector(INetworkDetectCallback* callback) {
    {
        std::lock_guard<std::mutex> lock(seam().mutex);
        if (seam().failCreate) {
            return nullptr;
        }
    }
    return callback ? new NetworkDetector(callback) : nullptr;
}

void INetworkDetector::releaseNetworkDetector(INetworkDetector* detector) {
    // Detectors have to be released here because their destructor is protected. Deleting null does
    // nothing.
    delete detector;
}

void setProbeHost(std::string host) {
    std::lock_guard<std::mutex> lock(seam().mutex);
    seam().probeHost = std::move(host);
}

// An empty optional returns later starts to real measuring.
void setScriptForTest(std::optional<std::vector<ScriptStep>> steps) {
    std::lock_guard<std::mutex> lock(seam().mutex);
    seam().script = std::move(steps);
}

void failCreateForTest(bool fail) {
    std::lock_guard<std::mutex> lock(seam().mutex);
    seam().failCreate = fail;
}

void failStartForTest(bool fail) {
    std::lock_guard<std::mutex> lock(seam().mutex);
    seam().failStart = fail;
}

int liveDetectorsForTest() {
    return g_live.load();
}

int runningDetectorsForTest() {
    return g_running.load();
}

}  // namespace sondar
