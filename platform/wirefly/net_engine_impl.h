#pragma once

// Inside libwirefly: the engine behind INetEngine and the base of its sockets and clients.

#include <poll.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "wirefly/net_engine.h"

namespace common {
class TimeSource;
}

namespace wirefly {

class NetEngine;

// A file descriptor the engine polls. Touched only on the engine thread.
class IoHandler {
public:
    explicit IoHandler(NetEngine* engine) : engine_(engine) {}
    virtual ~IoHandler();
    virtual void onIo(short revents) = 0;
    // Closes the descriptor; called once, when released or when the engine ends.
    virtual void shutdown() = 0;

    int fd() const { return fd_; }
    short events() const { return events_; }
    // False once released or once the engine stops: a handler checks it after each callback.
    bool alive() const;

protected:
    NetEngine* engine_;
    int fd_ = -1;
    // Written on the engine thread, and by handlers that send from other threads.
    std::atomic<short> events_{0};
    bool released_ = false;

    friend class NetEngine;
};

// Kept alive by shared pointers: the engine's own (dropped by release) and those of timer
// handles, so a handle that outlives the engine still cancels safely.
class NetEngine final : public INetEngine, public std::enable_shared_from_this<NetEngine> {
public:
    static std::shared_ptr<NetEngine> create(INetEngineCallback* callback);
    explicit NetEngine(INetEngineCallback* callback);
    ~NetEngine() override;

    void postTask(std::function<void()> task) override;
    bool runTask(std::function<void()> task) override;
    bool isEngineThread() const override;
    uint64_t addTimer(uint32_t ms, uint32_t flags, bool once) override;
    void cancelTimer(uint64_t id) override;
    IUdpSocket* createUdpSocket(IUdpSocketCallback* callback) override;
    void releaseUdpSocket(IUdpSocket* socket) override;
    IWebsocketClient* createWebsocketClient(IWebsocketClientCallback* callback) override;
    void releaseWebsocketClient(IWebsocketClient* client) override;
    ITcpClient* createTcpClient(ITcpClientCallback* callback) override;
    void releaseTcpClient(ITcpClient* client) override;

    // A timer that calls `function` instead of the engine callback.
    uint64_t addFunctionTimer(uint32_t ms, bool once, std::function<void()> function);
    int64_t nowNs() const;
    bool stopping() const { return stop_; }
    // Any thread: the loop polls again with the handlers' current events.
    void wakeUp() { wake(); }

    // Engine thread only.
    void addHandler(IoHandler* handler);
    // Stops polling the handler and frees it at the end of the current pass.
    void retireHandler(IoHandler* handler);

    void release();

private:
    bool start();

    struct Timer {
        int64_t deadline;
        int64_t periodNs;
        bool once;
        std::shared_ptr<std::function<void()>> function;  // null: INetEngineCallback::onTimer
    };

    void loop();
    void wake();
    void fireDueTimers();
    int pollTimeoutMs();
    void dispatchIo();
    void purgeRetired();
    void cleanup();

    INetEngineCallback* callback_;
    std::shared_ptr<common::TimeSource> clock_;
    uint64_t wakerId_ = 0;
    int wakeFd_ = -1;
    std::thread thread_;
    std::atomic<std::thread::id> threadId_{};
    std::shared_ptr<NetEngine> self_;

    std::mutex mutex_;
    std::condition_variable timerDone_;
    std::deque<std::function<void()>> tasks_;
    std::map<uint64_t, Timer> timers_;
    std::set<std::pair<int64_t, uint64_t>> schedule_;  // (deadline, id)
    uint64_t nextTimerId_ = 1;
    uint64_t runningTimer_ = 0;
    std::atomic<bool> stop_{false};
    bool selfRelease_ = false;

    std::vector<IoHandler*> handlers_;
    std::vector<IoHandler*> retired_;
    std::vector<pollfd> pollSet_;
};

}  // namespace wirefly

namespace wirefly {

inline bool IoHandler::alive() const {
    return !released_ && !engine_->stopping();
}

}  // namespace wirefly
