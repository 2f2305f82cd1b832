/*
 * Runs transfer attempts on a set of threads and passes curl handles between them through a cache.
 * The pool has to come from create(), which sets the self reference that startThreads() gives to
 * each thread; after that, attempts can be enqueued until stop(). Threads keep only a weak
 * reference between rounds and a strong one while they wait or work. The callback is held weakly
 * too, so an owner that is also the callback makes no cycle.
 */
#pragma once

#include <QList>
#include <QMultiMap>
#include <QMutex>
#include <QSharedPointer>
#include <QString>
#include <QWeakPointer>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <curl/curl.h>

#include "qcurl/QCurlTypes.h"

namespace QCurl {

class QCurlAttempt;

// An easy handle and the host it last served.
class QCurlHandle {
public:
    QCurlHandle();
    ~QCurlHandle();
    // A copy would clean up the same easy handle twice.
    QCurlHandle(const QCurlHandle&) = delete;
    QCurlHandle& operator=(const QCurlHandle&) = delete;

    CURL* easy() const { return curl; }
    QString host() const;
    void setHost(const QString& host);

private:
    CURL* curl;
    mutable QMutex mutex;
    QString servedHost;
};

// Easy handles kept by the host they served, so a host's connections stay open.
class QCurlHandleCache {
public:
    void preallocate(int n);
    QSharedPointer<QCurlHandle> acquire(const QString& host);
    void release(const QSharedPointer<QCurlHandle>& handle);

private:
    QMutex mutex;
    QList<QSharedPointer<QCurlHandle>> freeList;
    // Keyed by the handle's own host at release; one host can have several idle handles.
    QMultiMap<QString, QSharedPointer<QCurlHandle>> byHost;
};

// Worker threads taking attempts by priority from three queues.
class QCurlThreadPool {
public:
    static QSharedPointer<QCurlThreadPool> create(QWeakPointer<QCurlTaskPoolCallback> callback);
    ~QCurlThreadPool();

    void startThreads(int n);
    void enqueue(const QSharedPointer<QCurlAttempt>& attempt, bool atFront);
    void stop();

private:
    struct Queue {
        std::mutex mutex;
        std::deque<QSharedPointer<QCurlAttempt>> items;
        bool empty();
        QSharedPointer<QCurlAttempt> take();
    };

    explicit QCurlThreadPool(QWeakPointer<QCurlTaskPoolCallback> callback);
    static void run(QWeakPointer<QCurlThreadPool> pool);
    Queue& queueFor(int priority);
    bool allEmpty();
    QSharedPointer<QCurlAttempt> takeNext();
    QSharedPointer<QCurlHandle> handleFor(QSharedPointer<QCurlHandle> current, const QCurlAttempt& attempt);
    void finishAttempt(const QSharedPointer<QCurlAttempt>& attempt);

    QWeakPointer<QCurlThreadPool> self;
    QWeakPointer<QCurlTaskPoolCallback> poolCallback;
    // Guarded by mutex, and never set back to false.
    bool stopped = false;
    // A std::mutex because std::condition_variable waits on no other kind; enqueue() and stop()
    // hold it when they signal wake.
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<std::thread> threads;
    QCurlHandleCache handles;
    Queue low;
    Queue normal;
    Queue high;
};

}  // namespace QCurl
