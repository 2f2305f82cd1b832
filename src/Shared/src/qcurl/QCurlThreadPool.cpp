/*
 * Runs attempts on threads that sleep until a queue has work, then take from high, normal and low
 * in that order. Unless the attempt is refused, the thread picks an easy handle suited to its
 * host. After performing it, finishAttempt() queues the task's next attempt or completes the task,
 * callback included, on the same thread. When the queues run dry the handle goes back to the
 * cache. Locks nest in one order, the pool's mutex before a queue's.
 */
#include "qcurl/QCurlThreadPool.h"

#include <QMutexLocker>

#include "qcurl/QCurlAttempt.h"
#include "qcurl/QCurlTaskRunner.h"

namespace QCurl {

QCurlHandle::QCurlHandle() : curl(curl_easy_init()) {}

QCurlHandle::~QCurlHandle() {
    if (curl) {
        curl_easy_cleanup(curl);
    }
}

QString QCurlHandle::host() const {
    QMutexLocker lock(&mutex);
    return servedHost;
}

void QCurlHandle::setHost(const QString& host) {
    QMutexLocker lock(&mutex);
    servedHost = host;
}

void QCurlHandleCache::preallocate(int n) {
    QMutexLocker lock(&mutex);
    for (int i = 0; i < n; ++i) {
        freeList.append(QSharedPointer<QCurlHandle>::create());
    }
}

QSharedPointer<QCurlHandle> QCurlHandleCache::acquire(const QString& host) {
    {
        QMutexLocker lock(&mutex);
        QSharedPointer<QCurlHandle> handle;
        // An idle handle that last served this host comes first, as its connection may still be
        // open. Next comes one from the free list, then the one whose host sorts first, and a new
        // handle only when the cache is empty.
        const auto same = byHost.find(host);
        if (same != byHost.end()) {
            handle = same.value();
            byHost.erase(same);
            return handle;
        }
        if (!freeList.isEmpty()) {
            handle = freeList.takeFirst();
        } else if (!byHost.isEmpty()) {
            handle = byHost.begin().value();
            byHost.erase(byHost.begin());
        }
        if (handle) {
            handle->setHost(host);
            return handle;
        }
    }
    auto handle = QSharedPointer<QCurlHandle>::create();
    handle->setHost(host);
    return handle;
}

void QCurlHandleCache::release(const QSharedPointer<QCurlHandle>& handle) {
    // A thread that performed nothing passes null here; a handle whose curl_easy_init() failed is
    // not kept.
    if (!handle || !handle->easy()) {
        return;
    }
    const QString host = handle->host();
    QMutexLocker lock(&mutex);
    if (host.isEmpty()) {
        freeList.append(handle);
    } else {
        byHost.insert(host, handle);
    }
}

bool QCurlThreadPool::Queue::empty() {
    std::lock_guard<std::mutex> lock(mutex);
    return items.empty();
}

QSharedPointer<QCurlAttempt> QCurlThreadPool::Queue::take() {
    std::lock_guard<std::mutex> lock(mutex);
    if (items.empty()) {
        return {};
    }
    QSharedPointer<QCurlAttempt> first = std::move(items.front());
    items.pop_front();
    return first;
}

QSharedPointer<QCurlThreadPool> QCurlThreadPool::create(QWeakPointer<QCurlTaskPoolCallback> callback) {
    QSharedPointer<QCurlThreadPool> pool(new QCurlThreadPool(std::move(callback)));
    pool->self = pool;
    return pool;
}

QCurlThreadPool::QCurlThreadPool(QWeakPointer<QCurlTaskPoolCallback> callback)
    : poolCallback(std::move(callback)) {}

QCurlThreadPool::~QCurlThreadPool() {
    stop();
}

void QCurlThreadPool::startThreads(int n) {
    for (int i = 0; i < n; ++i) {
        threads.emplace_back(&QCurlThreadPool::run, self);
    }
    handles.preallocate(n);
}

QCurlThreadPool::Queue& QCurlThreadPool::queueFor(int priority) {
    return priority == 2 ? high : priority == 0 ? normal : low;
}

void QCurlThreadPool::enqueue(const QSharedPointer<QCurlAttempt>& attempt, bool atFront) {
    Queue& queue = queueFor(attempt->priority());
    // Held while pushing, so that work cannot arrive between a waiting thread's check of the
    // queues and its sleep, where the wake-up would be lost.
    std::lock_guard<std::mutex> poolLock(mutex);
    {
        std::lock_guard<std::mutex> queueLock(queue.mutex);
        if (atFront) {
            queue.items.push_front(attempt);
        } else {
            queue.items.push_back(attempt);
        }
    }
    wake.notify_one();
}

void QCurlThreadPool::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopped = true;
        wake.notify_all();
    }
    for (std::thread& thread : threads) {
        // Not joined: the last reference may be dropped on one of these threads, and a thread
        // cannot join itself. Clearing the list afterwards lets the destructor call stop() again.
        thread.detach();
    }
    threads.clear();
}

bool QCurlThreadPool::allEmpty() {
    return high.empty() && normal.empty() && low.empty();
}

QSharedPointer<QCurlAttempt> QCurlThreadPool::takeNext() {
    if (auto attempt = high.take()) {
        return attempt;
    }
    if (auto attempt = normal.take()) {
        return attempt;
    }
    return low.take();
}

void QCurlThreadPool::run(QWeakPointer<QCurlThreadPool> weakPool) {
    for (;;) {
        {
            // This reference lasts through the wait, so the pool cannot be destroyed under a
            // sleeping thread.
            QSharedPointer<QCurlThreadPool> pool = weakPool.toStrongRef();
            if (!pool) {
                return;
            }
            std::unique_lock<std::mutex> lock(pool->mutex);
            pool->wake.wait(lock, [&] { return pool->stopped || !pool->allEmpty(); });
        }
        QSharedPointer<QCurlThreadPool> pool = weakPool.toStrongRef();
        if (!pool) {
            return;
        }
        {
            std::lock_guard<std::mutex> lock(pool->mutex);
            if (pool->stopped) {
                return;
            }
        }
        QSharedPointer<QCurlHandle> current;
        // The wait reserves nothing, so another thread may have taken the attempt already; null
        // then just leads back to waiting.
        while (QSharedPointer<QCurlAttempt> attempt = pool->takeNext()) {
            if (attempt->isRefused()) {
                attempt->perform(nullptr);
            } else {
                current = pool->handleFor(current, *attempt);
                attempt->perform(current->easy());
            }
            pool->finishAttempt(attempt);
        }
        pool->handles.release(current);
    }
}

QSharedPointer<QCurlHandle> QCurlThreadPool::handleFor(QSharedPointer<QCurlHandle> current,
                                                       const QCurlAttempt& attempt) {
    const QString host = attempt.host();
    if (current && current->host() == host) {
        return current;
    }
    // Acquired before the release: with an empty cache, releasing the handle of host a first would
    // hand that same handle back, relabelled for host b, and leave none for a.
    QSharedPointer<QCurlHandle> acquired = handles.acquire(host);
    if (current) {
        handles.release(current);
    }
    return acquired;
}

void QCurlThreadPool::finishAttempt(const QSharedPointer<QCurlAttempt>& attempt) {
    const QSharedPointer<QCurlTaskRunner> runner = attempt->runner().toStrongRef();
    if (!runner) {
        return;
    }
    // A failed attempt gives way to the next one, at the front of its priority's queue. An abort
    // or an empty list makes this attempt's outcome the final one.
    if (attempt->failed() && !runner->isAborted()) {
        if (QSharedPointer<QCurlAttempt> next = runner->nextAttempt()) {
            runner->popAttempt();
            enqueue(next, true);
            return;
        }
    }
    const QSharedPointer<QCurlTask> task = runner->takeTask();
    if (!task) {
        return;
    }
    // Deregistered before the callback runs; the local runner pointer keeps the object alive until
    // this method returns.
    if (const QSharedPointer<QCurlTaskPoolCallback> worker = poolCallback.toStrongRef()) {
        worker->onPoolTaskFinished(task->id);
    }
    if (task->callback) {
        attempt->fillResult(*task->result);
        task->callback->onTaskFinished();
    }
}

}  // namespace QCurl
