/*
 * Keeps one process-wide retry predicate behind a mutex, so that it can be set, asked and cleared
 * from different threads.
 */
#include "App/FunctionalPool.h"

#include <QMutexLocker>

FunctionalPool* FunctionalPool::instance() {
    static FunctionalPool* pool = new FunctionalPool();  // never destroyed: pool threads may ask late
    return pool;
}

void FunctionalPool::setHttpRetryChecker(std::function<bool()> predicate) {
    QMutexLocker lock(&mutex);
    httpRetryChecker = std::move(predicate);
}

bool FunctionalPool::isHttpRetryEnabled() {
    QMutexLocker lock(&mutex);
    // QMutex is not recursive by default, so a predicate that calls back into the pool deadlocks.
    return httpRetryChecker ? httpRetryChecker() : false;
}

void FunctionalPool::clear() {
    QMutexLocker lock(&mutex);
    httpRetryChecker = nullptr;
}
