#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "wirefly/wirefly_export.h"

namespace wirefly {

class ITcpClient;
class ITcpClientCallback;
class IUdpSocket;
class IUdpSocketCallback;
class IWebsocketClient;
class IWebsocketClientCallback;

class WIREFLY_API INetEngineCallback {
public:
    virtual ~INetEngineCallback();
    // Expiry of a timer made with addTimer, on the engine thread.
    virtual void onTimer(uint64_t timerId) = 0;
};

// An engine is one thread that runs posted tasks, timers on the time source, and the callbacks
// of its sockets and clients. Objects made by an engine are released through it.
class WIREFLY_API INetEngine {
public:
    static INetEngine* createNetEngine(INetEngineCallback* callback);
    // Stops the thread and releases what is left (sockets, clients, timers, pending tasks)
    // without calling any callback. Called on the engine's own thread, the engine ends after
    // the task that called it.
    static void releaseNetEngine(INetEngine* engine);

    // Runs the task later on the engine thread, in posting order.
    virtual void postTask(std::function<void()> task) = 0;
    // Runs the task on the engine thread and returns when it has run; inline when called there.
    // False when the engine stopped before the task could run.
    virtual bool runTask(std::function<void()> task) = 0;
    virtual bool isEngineThread() const = 0;

    // Expiries come as INetEngineCallback::onTimer(id); `flags` is reserved and 0. 0 = no timer.
    virtual uint64_t addTimer(uint32_t ms, uint32_t flags, bool once) = 0;
    // After it returns the timer does not fire again, and a running expiry has ended (unless
    // called from that expiry itself).
    virtual void cancelTimer(uint64_t id) = 0;

    virtual IUdpSocket* createUdpSocket(IUdpSocketCallback* callback) = 0;
    virtual void releaseUdpSocket(IUdpSocket* socket) = 0;
    virtual IWebsocketClient* createWebsocketClient(IWebsocketClientCallback* callback) = 0;
    // May be called inside the client's own callback; the client is freed after it returns.
    virtual void releaseWebsocketClient(IWebsocketClient* client) = 0;
    // Null when the engine refuses a client.
    virtual ITcpClient* createTcpClient(ITcpClientCallback* callback) = 0;
    // May be called inside the client's own callback; no callback follows its return.
    virtual void releaseTcpClient(ITcpClient* client) = 0;

protected:
    virtual ~INetEngine();
};

// A timer that calls a function on the engine thread; destroying the handle cancels it.
class WIREFLY_API ITimerBase {
public:
    // Null without an engine or a function.
    static std::unique_ptr<ITimerBase> Create(INetEngine* engine, std::function<void()> function, uint32_t ms,
                                              bool once);
    virtual ~ITimerBase();
    virtual uint64_t id() const = 0;
};

}  // namespace wirefly
