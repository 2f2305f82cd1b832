/*
 * Caps Qt's global thread pool at five threads when the singleton is first asked for, then queues
 * tasks on that pool at priority 0.
 */
#include "QThreadPoolManager.h"

#include <QThreadPool>

#include "ThradFunctionTask.h"

namespace {
constexpr int kMaxThreads = 5;
}

Q_GLOBAL_STATIC(QThreadPoolManager, poolManager)

QThreadPoolManager::QThreadPoolManager() : QObject(nullptr) {
    QThreadPool::globalInstance()->setMaxThreadCount(kMaxThreads);
}

QThreadPoolManager* QThreadPoolManager::instance() {
    return poolManager();
}

void QThreadPoolManager::start(ThradFunctionTask* task) {
    QThreadPool::globalInstance()->start(task, 0);
}
