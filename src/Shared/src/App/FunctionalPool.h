#pragma once

#include <QMutex>

#include <functional>

// Holds the predicate the HTTP transport asks before it retries a failed request.
class FunctionalPool {
public:
    static FunctionalPool* instance();

    void setHttpRetryChecker(std::function<bool()> predicate);
    // False when no predicate is stored. The predicate runs under the pool's mutex.
    bool isHttpRetryEnabled();
    void clear();

private:
    FunctionalPool() = default;

    QMutex mutex;
    std::function<bool()> httpRetryChecker;
};
