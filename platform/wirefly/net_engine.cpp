/*
 * Runs an event loop on one thread that serves timers, posted tasks and polled descriptors in
 * turn. Other threads change the task and timer tables under mutex_ and then write to wakeFd_,
 * which ends a poll in progress. The handler lists have no lock: the engine thread alone touches
 * them while the loop runs, so sockets and clients are made and released through runTask. Released
 * handlers are parked in retired_ and freed between callbacks. The engine owns itself through
 * self_ until release() has stopped the loop and cleaned up.
 */
#include "wirefly/net_engine.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <future>

#include "common/time.h"
#include "wirefly/http_client.h"
#include "wirefly/log.h"
#include "wirefly/net_engine_impl.h"
#include "wirefly/udp_socket_impl.h"
#include "wirefly/tcp_client_impl.h"
#include "wirefly/websocket_client_impl.h"

namespace wirefly {

namespace {

// An exception that left the thread function would end the process, so it is logged and dropped
// here. A task that throws therefore still counts as run for runTask.
void runGuarded(const std::function<void()>& task, const char* what) {
    try {
        task();
    } catch (const std::exception& e) {
        WF_ERROR("wirefly::NetEngine::loop", "%s threw: %s", what, e.what());
    } catch (...) {
        WF_ERROR("wirefly::NetEngine::loop", "%s threw", what);
    }
}

}  // namespace

INetEngineCallback::~INetEngineCallback() = default;
INetEngine::~INetEngine() = default;
ITimerBase::~ITimerBase() = default;
IoHandler::~IoHandler() = default;
IHttpClientCallback::~IHttpClientCallback() = default;

INetEngine* INetEngine::createNetEngine(INetEngineCallback* callback) {
    // The local pointer dies on return; the engine lives on through its own self_. The result is
    // null when the start failed.
    std::shared_ptr<NetEngine> engine = NetEngine::create(callback);
    return engine.get();
}

void INetEngine::releaseNetEngine(INetEngine* engine) {
    if (engine) {
        static_cast<NetEngine*>(engine)->release();
    }
}

std::shared_ptr<NetEngine> NetEngine::create(INetEngineCallback* callback) {
    auto engine = std::make_shared<NetEngine>(callback);
    engine->self_ = engine;
    if (!engine->start()) {
        // self_ makes the engine own itself, so without this reset a failed engine would never be
        // freed.
        engine->self_.reset();
        return nullptr;
    }
    return engine;
}

NetEngine::NetEngine(INetEngineCallback* callback) : callback_(callback), clock_(common::timeSource()) {}

NetEngine::~NetEngine() {
    // Closed here rather than in cleanup(), so the descriptor stays valid for a late wake() while
    // a timer handle still holds the engine.
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
    }
}

bool NetEngine::start() {
    // The eventfd counter adds up the writes, so one read in dispatchIo clears many wakes. Being
    // non-blocking, neither side can hang on it.
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0) {
        WF_ERROR("wirefly::NetEngine::start", "eventfd failed, errno:%d", errno);
        return false;
    }
    wakerId_ = clock_->addWaker([this] { wake(); });
    try {
        thread_ = std::thread([this] { loop(); });
    } catch (const std::system_error& e) {
        // The waker captures `this` and must be gone before create() drops the engine.
        clock_->removeWaker(wakerId_);
        WF_ERROR("wirefly::NetEngine::start", "no engine thread: %s", e.what());
        return false;
    }
    return true;
}

void NetEngine::wake() {
    const uint64_t one = 1;
    // The write can be ignored when it fails for a full counter: the descriptor is readable then,
    // and the poll ends anyway.
    ssize_t ignored = ::write(wakeFd_, &one, sizeof(one));
    (void)ignored;
}

int64_t NetEngine::nowNs() const {
    return clock_->nowNs();
}

bool NetEngine::isEngineThread() const {
    // Until loop() stores its id, threadId_ holds the default value, which equals no running
    // thread's id.
    return threadId_.load() == std::this_thread::get_id();
}

void NetEngine::postTask(std::function<void()> task) {
    if (!task) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stop_) {
            return;  // the task is destroyed outside the lock, with the argument
        }
        tasks_.push_back(std::move(task));
    }
    wake();
}

bool NetEngine::runTask(std::function<void()> task) {
    if (!task) {
        return false;
    }
    // Queueing and then waiting here would block the one thread able to run the task. The inline
    // call runs ahead of tasks already queued.
    if (isEngineThread()) {
        runGuarded(task, "task");
        return true;
    }
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stop_) {
            return false;
        }
        tasks_.push_back([task = std::move(task), done] {
            runGuarded(task, "task");
            done->set_value();
        });
    }
    wake();
    try {
        finished.get();
        return true;
    } catch (const std::future_error&) {
        return false;  // dropped unrun when the engine stopped
    }
}

uint64_t NetEngine::addTimer(uint32_t ms, uint32_t /*flags*/, bool once) {
    return addFunctionTimer(ms, once, nullptr);
}

uint64_t NetEngine::addFunctionTimer(uint32_t ms, bool once, std::function<void()> function) {
    // A one-shot timer may have 0 ms and is due at once. A repeating one gets at least 1 ms,
    // because with a zero period it would stay due and fireDueTimers would not finish.
    const int64_t period = int64_t(std::max<uint32_t>(ms, once ? 0 : 1)) * 1000000;
    uint64_t id = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stop_) {
            return 0;
        }
        // Ids only grow, which fireDueTimers relies on to tell new timers from old; 0 is kept for
        // "no timer".
        id = nextTimerId_++;
        const int64_t deadline = clock_->nowNs() + period;
        Timer timer{deadline, period, once,
                    function ? std::make_shared<std::function<void()>>(std::move(function)) : nullptr};
        timers_.emplace(id, std::move(timer));
        schedule_.emplace(deadline, id);
    }
    wake();
    return id;
}

void NetEngine::cancelTimer(uint64_t id) {
    // Declared before the lock and so destroyed after it: the captures of the function may have
    // destructors that call the engine and take mutex_ again.
    std::shared_ptr<std::function<void()>> function;  // released outside the lock
    std::unique_lock<std::mutex> lock(mutex_);
    auto it = timers_.find(id);
    if (it != timers_.end()) {
        schedule_.erase({it->second.deadline, id});
        function = std::move(it->second.function);
        timers_.erase(it);
    }
    // Checked even when the id was not found, since a one-shot timer leaves timers_ before its
    // function runs. The engine thread does not wait, as it would be waiting for itself. Other
    // callers must not hold a lock that the expiry needs, or both sides block.
    if (runningTimer_ == id && id != 0 && !isEngineThread()) {
        timerDone_.wait(lock, [&] { return runningTimer_ != id; });
    }
    lock.unlock();
}

void NetEngine::fireDueTimers() {
    // Timers made during this pass wait for the next one, so that a timer that keeps making a due
    // successor (a sender that has fallen behind) cannot starve the tasks and the sockets.
    uint64_t newest = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        newest = nextTimerId_;
    }
    for (;;) {
        uint64_t id = 0;
        std::shared_ptr<std::function<void()>> function;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stop_ || schedule_.empty()) {
                return;
            }
            const int64_t now = clock_->nowNs();
            // The set is ordered by deadline, then id. With newest = 8 and now = 500, the entries
            // (100, 9) and (200, 3) make the scan pass timer 9, born in this pass, and fire timer
            // 3.
            auto due = schedule_.begin();
            while (due != schedule_.end() && due->first <= now && due->second >= newest) {
                ++due;
            }
            if (due == schedule_.end() || due->first > now) {
                return;
            }
            const uint64_t timerId = due->second;
            schedule_.erase(due);
            auto it = timers_.find(timerId);
            if (it == timers_.end()) {
                continue;
            }
            Timer& timer = it->second;
            id = timerId;
            // This copy keeps the function alive while it runs, even if it cancels its own timer.
            function = timer.function;
            if (timer.once) {
                timers_.erase(it);
            } else {
                // With a period of 10, a deadline of 100 and now = 135, a real clock fires once
                // and goes on at 145, while a manual clock fires for 100, 110, 120 and 130 and
                // stops with 140 pending.
                int64_t next = timer.deadline + timer.periodNs;
                // A manual clock's jump fires every period it crossed; a late real clock does not
                // catch up in a burst.
                if (!clock_->manual() && next <= now) {
                    next = now + timer.periodNs;
                }
                // The stored deadline and the schedule entry must change together, because
                // cancelTimer finds the entry by this deadline.
                timer.deadline = next;
                schedule_.emplace(next, id);
            }
            // Set under the same lock that took the timer off the schedule, so cancelTimer sees it
            // either as pending or as running, with no gap between.
            runningTimer_ = id;
        }
        if (function) {
            runGuarded(*function, "timer");
        } else if (callback_) {
            runGuarded([&] { callback_->onTimer(id); }, "onTimer");
        }
        // Dropped before runningTimer_ is cleared, so the captures of a one-shot function are gone
        // by the time a waiting cancelTimer returns.
        function.reset();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            runningTimer_ = 0;
        }
        timerDone_.notify_all();
        purgeRetired();
    }
}

int NetEngine::pollTimeoutMs() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stop_ || !tasks_.empty()) {
        return 0;
    }
    if (schedule_.empty()) {
        return -1;
    }
    const int64_t remaining = schedule_.begin()->first - clock_->nowNs();
    if (remaining <= 0) {
        return 0;
    }
    if (clock_->manual()) {
        return -1;  // the clock's waker ends the wait when it moves
    }
    // Rounds up: 1200000 ns left become 2 ms. Rounding down would turn the last part of a
    // millisecond into a timeout of 0 and spin until the deadline.
    return int(std::min<int64_t>((remaining + 999999) / 1000000, INT_MAX));
}

void NetEngine::addHandler(IoHandler* handler) {
    handlers_.push_back(handler);
}

void NetEngine::retireHandler(IoHandler* handler) {
    // A handler that is not in the list is left alone, so it is neither shut down nor queued for
    // deletion twice.
    auto it = std::find(handlers_.begin(), handlers_.end(), handler);
    if (it == handlers_.end()) {
        return;
    }
    handlers_.erase(it);
    handler->released_ = true;
    handler->shutdown();
    // Deletion waits because the call may come from inside this handler's own onIo.
    retired_.push_back(handler);
}

void NetEngine::purgeRetired() {
    while (!retired_.empty()) {
        std::vector<IoHandler*> retired;
        // Swapped out first, since a destructor may retire further handlers; the outer loop then
        // takes those.
        retired.swap(retired_);
        for (IoHandler* handler : retired) {
            delete handler;
        }
    }
}

void NetEngine::dispatchIo() {
    const int timeout = pollTimeoutMs();
    std::vector<IoHandler*> polled;
    pollSet_.clear();
    pollSet_.push_back({wakeFd_, POLLIN, 0});
    for (IoHandler* handler : handlers_) {
        // A handler without a descriptor or wanted events is left out, so polled[i] belongs to
        // pollSet_[i + 1], after the wake descriptor. The separate list also lets callbacks add or
        // retire handlers during the pass.
        if (handler->fd_ >= 0 && handler->events_ != 0) {
            pollSet_.push_back({handler->fd_, handler->events_, 0});
            polled.push_back(handler);
        }
    }
    const int n = ::poll(pollSet_.data(), pollSet_.size(), timeout);
    // A timeout and an interrupted poll look alike here; the loop simply starts its next round.
    if (n <= 0) {
        return;
    }
    if (pollSet_[0].revents & POLLIN) {
        uint64_t count = 0;
        ssize_t ignored = ::read(wakeFd_, &count, sizeof(count));
        (void)ignored;
    }
    for (size_t i = 0; i < polled.size(); ++i) {
        if (stop_) {
            return;
        }
        // A callback may have released this handler or closed its descriptor; it is freed only
        // after the pass.
        IoHandler* handler = polled[i];
        const short revents = pollSet_[i + 1].revents;
        if (revents != 0 && !handler->released_ && handler->fd_ == pollSet_[i + 1].fd) {
            handler->onIo(revents);
        }
    }
}

void NetEngine::loop() {
    threadId_.store(std::this_thread::get_id());
    while (!stop_) {
        fireDueTimers();
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (stop_ || tasks_.empty()) {
                    break;
                }
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            // Timers that fell due before this task was posted fire before it runs.
            fireDueTimers();
            if (stop_) {
                break;
            }
            runGuarded(task, "task");
            // Destroys the captures now, outside the lock, rather than after the coming purge.
            task = nullptr;
            purgeRetired();
        }
        if (stop_) {
            break;
        }
        dispatchIo();
        purgeRetired();
    }
    bool self = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // True when release() ran on this thread. Nobody joins it then, so it must clean up
        // itself; otherwise the releasing thread does so after the join.
        self = selfRelease_;
    }
    if (self) {
        cleanup();
        std::shared_ptr<NetEngine> last = std::move(self_);
        // `last` may free the engine; nothing touches it after this point.
    }
}

void NetEngine::release() {
    if (isEngineThread()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
            selfRelease_ = true;
        }
        // The thread cannot join itself, and destroying a joinable std::thread would end the
        // process. The loop finishes once the current callback has returned.
        thread_.detach();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake();
    if (thread_.joinable()) {
        thread_.join();
    }
    // After the join no other thread runs the loop, so the handler lists can be touched from here.
    cleanup();
    std::shared_ptr<NetEngine> last = std::move(self_);
}

void NetEngine::cleanup() {
    // First of all, so that the clock no longer calls into an engine being taken apart.
    clock_->removeWaker(wakerId_);
    for (IoHandler* handler : handlers_) {
        handler->released_ = true;
        handler->shutdown();
        delete handler;
    }
    handlers_.clear();
    purgeRetired();
    // Swapped into locals because a captured timer handle calls cancelTimer when destroyed, which
    // needs mutex_.
    std::deque<std::function<void()>> tasks;
    std::map<uint64_t, Timer> timers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks.swap(tasks_);
        timers.swap(timers_);
        schedule_.clear();
    }
    // Unrun tasks and timer functions go here, outside the lock; a waiting runTask returns false.
}

IUdpSocket* NetEngine::createUdpSocket(IUdpSocketCallback* callback) {
    UdpSocketImpl* socket = nullptr;
    // Capturing by reference works because runTask waits for the task. The pointer stays null when
    // the engine has already stopped.
    runTask([&] {
        socket = new UdpSocketImpl(this, callback);
        addHandler(socket);
    });
    return socket;
}

void NetEngine::releaseUdpSocket(IUdpSocket* socket) {
    if (!socket) {
        return;
    }
    // On the engine thread this happens inline; from another thread the call returns after the
    // socket has been shut down.
    runTask([&] { retireHandler(static_cast<UdpSocketImpl*>(socket)); });
}

IWebsocketClient* NetEngine::createWebsocketClient(IWebsocketClientCallback* callback) {
    WebsocketClientImpl* client = nullptr;
    runTask([&] {
        client = new WebsocketClientImpl(this, callback);
        addHandler(client);
    });
    return client;
}

void NetEngine::releaseWebsocketClient(IWebsocketClient* client) {
    if (!client) {
        return;
    }
    runTask([&] { retireHandler(static_cast<WebsocketClientImpl*>(client)); });
}

ITcpClient* NetEngine::createTcpClient(ITcpClientCallback* callback) {
    if (refuseTcpClients()) {
        return nullptr;
    }
    TcpClientImpl* client = nullptr;
    runTask([&] {
        client = new TcpClientImpl(this, callback);
        addHandler(client);
    });
    return client;
}

void NetEngine::releaseTcpClient(ITcpClient* client) {
    if (!client) {
        return;
    }
    runTask([&] { retireHandler(static_cast<TcpClientImpl*>(client)); });
}

namespace {

// Shares ownership of the engine, so the cancel in the destructor has a live object to work on
// even after release(); the last handle to go may free the engine.
class TimerHandle final : public ITimerBase {
public:
    TimerHandle(std::shared_ptr<NetEngine> engine, uint64_t id) : engine_(std::move(engine)), id_(id) {}
    ~TimerHandle() override { engine_->cancelTimer(id_); }
    uint64_t id() const override { return id_; }

private:
    std::shared_ptr<NetEngine> engine_;
    uint64_t id_;
};

}  // namespace

std::unique_ptr<ITimerBase> ITimerBase::Create(INetEngine* engine, std::function<void()> function,
                                               uint32_t ms, bool once) {
    if (!engine || !function) {
        return nullptr;
    }
    std::shared_ptr<NetEngine> owner = static_cast<NetEngine*>(engine)->weak_from_this().lock();
    if (!owner) {
        return nullptr;
    }
    const uint64_t id = owner->addFunctionTimer(ms, once, std::move(function));
    // An id of 0 means the engine has stopped, so there is nothing for a handle to cancel.
    if (id == 0) {
        return nullptr;
    }
    return std::make_unique<TimerHandle>(std::move(owner), id);
}

}  // namespace wirefly
