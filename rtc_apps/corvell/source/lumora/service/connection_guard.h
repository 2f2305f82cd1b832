#pragma once

#include <mutex>

#include "rivulet/rtc_engine.h"

namespace corvell {

// The current connection as threads other than the engine thread reach it. The engine thread
// alone sets and releases connections; it takes the connection out of the guard before releasing
// it, which waits for a send that is using it, so no sender holds a released connection.
class ConnectionGuard {
public:
    void set(rivulet::IConnection* connection) {
        std::lock_guard<std::mutex> lock(mutex_);
        connection_ = connection;
    }
    // After it returns no sender uses the connection any more.
    void clear() { set(nullptr); }

    bool has() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return connection_ != nullptr;
    }

    // Calls fn with the connection while it cannot be released; `fallback` without one.
    template <class Fn, class R>
    R with(Fn&& fn, R fallback) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return connection_ ? fn(connection_) : fallback;
    }

private:
    mutable std::mutex mutex_;
    rivulet::IConnection* connection_ = nullptr;
};

}  // namespace corvell
