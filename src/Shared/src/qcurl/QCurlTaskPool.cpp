/*
 * Hands each request to one of four workers, which own a thread pool and a map of runners.
 * submit() builds the task, addTask() registers its runner and queues the first attempt, and the
 * thread pool then moves from attempt to attempt until it reports back through
 * onPoolTaskFinished(). The map holds the lasting strong reference to a runner, as attempts know
 * theirs only weakly.
 */
#include "qcurl/QCurlTaskPool.h"

#include <QEnableSharedFromThis>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>

#include <climits>

#include <curl/curl.h>

#include "qcurl/QCurlAttempt.h"
#include "qcurl/QCurlTaskRunner.h"
#include "qcurl/QCurlThreadPool.h"

namespace QCurl {

// The runners of one pool's unfinished tasks.
class QCurlTaskPoolWorker : public QCurlTaskPoolCallback, public QEnableSharedFromThis<QCurlTaskPoolWorker> {
public:
    ~QCurlTaskPoolWorker() override {
        // Threads asleep in the pool hold strong references to it, so dropping this one would not
        // end them; stop() has to wake them.
        if (threadPool) {
            threadPool->stop();
        }
    }

    void start(int threadCount) {
        threadPool = QCurlThreadPool::create(sharedFromThis().staticCast<QCurlTaskPoolCallback>());
        threadPool->startThreads(threadCount);
    }

    void addTask(const QSharedPointer<QCurlTask>& task, const QString& refusal = QString()) {
        QSharedPointer<QCurlTaskRunner> runner = QCurlTaskRunner::create();
        runner->setTask(task, refusal);
        {
            // Registered before queueing: a pool thread could otherwise finish the task first,
            // find nothing to remove, and leave the runner in the map for good.
            QMutexLocker lock(&mutex);
            runners.insert(task->id, runner);
        }
        if (QSharedPointer<QCurlAttempt> first = runner->nextAttempt()) {
            runner->popAttempt();
            threadPool->enqueue(first, first->isRefused());
        }
    }

    void onPoolTaskFinished(qint64 taskId) override {
        QMutexLocker lock(&mutex);
        runners.remove(taskId);
    }

private:
    QSharedPointer<QCurlThreadPool> threadPool;
    QMutex mutex;
    QMap<qint64, QSharedPointer<QCurlTaskRunner>> runners;
};

QCurlTaskPool* QCurlTaskPool::instance() {
    static QCurlTaskPool* pool = new QCurlTaskPool();  // never destroyed: its threads live with the process
    return pool;
}

QCurlTaskPool::QCurlTaskPool() {
    // Comes first because start() already creates easy handles, and libcurl wants its global setup
    // done before that.
    curl_global_init(CURL_GLOBAL_ALL);
    const std::pair<int, int> threadCounts[] = {{0, 4}, {1, 2}, {2, 1}, {3, 2}};
    for (const auto& [type, threads] : threadCounts) {
        auto worker = QSharedPointer<QCurlTaskPoolWorker>::create();
        worker->start(threads);
        pools[type] = worker;
    }
}

qint32 QCurlTaskPool::takeId() {
    qint32 id = nextId.load();
    // A failed exchange reloads id and tries again, so two callers cannot take the same turn.
    // After 2147483647 the counter goes back to 1000001.
    while (!nextId.compare_exchange_weak(id, id == INT_MAX ? kFirstTaskId : id + 1)) {
    }
    return id;
}

QSharedPointer<QCurlTask> QCurlTaskPool::submit(QSharedPointer<QCurlRequestOptions> options,
                                                QSharedPointer<QCurlTaskCallback> callback) {
    if (!options) {
        return {};
    }
    auto task = QSharedPointer<QCurlTask>::create();
    task->options = options;
    task->result = QSharedPointer<QCurlTaskResult>::create();
    task->id = takeId();
    task->callback = std::move(callback);
    const auto worker = pools.find(options->poolType);
    // An unknown type, say 7, gives a non-empty refusal, so worker is dereferenced below only when
    // it was found.
    const QString refusal = worker == pools.end()
                                ? QStringLiteral("pool type %1 does not exist").arg(options->poolType)
                                : refusalReason(*options);
    if (refusal.isEmpty()) {
        worker->second->addTask(task);
    } else {
        // Ahead of all waiting work of the largest pool, so the failure is not held up.
        pools.at(0)->addTask(task, refusal);
    }
    return task;
}

}  // namespace QCurl
