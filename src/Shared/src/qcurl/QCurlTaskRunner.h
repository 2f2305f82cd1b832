#pragma once

#include <QList>
#include <QMutex>
#include <QSharedPointer>
#include <QWeakPointer>

#include "qcurl/QCurlTypes.h"

namespace QCurl {

class QCurlAttempt;

// A task and the attempts of it not yet queued.
class QCurlTaskRunner {
public:
    static QSharedPointer<QCurlTaskRunner> create();

    // Builds the attempt list; with a refusal the list is one attempt that is never performed.
    void setTask(const QSharedPointer<QCurlTask>& task, const QString& refusal = QString());
    QSharedPointer<QCurlAttempt> nextAttempt() const;
    void popAttempt();
    QSharedPointer<QCurlTask> takeTask();
    // True when the task was aborted or the runner holds no task.
    bool isAborted() const;

private:
    QCurlTaskRunner() = default;

    mutable QMutex mutex;
    QWeakPointer<QCurlTaskRunner> self;
    QSharedPointer<QCurlTask> currentTask;
    QList<QSharedPointer<QCurlAttempt>> attempts;
};

}  // namespace QCurl
