/*
 * Keeps a task and its remaining attempts under one mutex, as the submitting thread fills the
 * runner and pool threads drain it. Callers look with nextAttempt() and then remove with
 * popAttempt(); takeTask() ends the task's stay here.
 */
#include "qcurl/QCurlTaskRunner.h"

#include <QMutexLocker>

#include "qcurl/QCurlAttempt.h"

namespace QCurl {

QSharedPointer<QCurlTaskRunner> QCurlTaskRunner::create() {
    QSharedPointer<QCurlTaskRunner> runner(new QCurlTaskRunner());
    // Weak, so the runner does not keep itself alive; setTask() passes it on to the attempts.
    runner->self = runner;
    return runner;
}

void QCurlTaskRunner::setTask(const QSharedPointer<QCurlTask>& task, const QString& refusal) {
    const QList<QSharedPointer<QCurlAttempt>> list =
        refusal.isEmpty()
            ? QCurlAttempt::buildList(*task->options, self)
            : QList<QSharedPointer<QCurlAttempt>>{QCurlAttempt::refused(*task->options, refusal, self)};
    QMutexLocker lock(&mutex);
    currentTask = task;
    attempts = list;
}

QSharedPointer<QCurlAttempt> QCurlTaskRunner::nextAttempt() const {
    QMutexLocker lock(&mutex);
    return attempts.isEmpty() ? QSharedPointer<QCurlAttempt>() : attempts.first();
}

void QCurlTaskRunner::popAttempt() {
    QMutexLocker lock(&mutex);
    if (!attempts.isEmpty()) {
        attempts.removeFirst();
    }
}

QSharedPointer<QCurlTask> QCurlTaskRunner::takeTask() {
    QMutexLocker lock(&mutex);
    // The first caller gets the task and later ones get null, so it cannot be finished twice;
    // isAborted() is true from here on.
    return std::exchange(currentTask, QSharedPointer<QCurlTask>());
}

bool QCurlTaskRunner::isAborted() const {
    QMutexLocker lock(&mutex);
    return !currentTask || currentTask->aborted.load();
}

}  // namespace QCurl
