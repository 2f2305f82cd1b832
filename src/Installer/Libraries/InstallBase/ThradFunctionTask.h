#pragma once

#include <QObject>
#include <QRunnable>
#include <QString>

#include <functional>

// One installer job on the pool: a callable returning 0 for success. The pool deletes the task
// right after run, so a queued continuation must use a context object of its own.
class ThradFunctionTask : public QObject, public QRunnable {
    Q_OBJECT
public:
    ThradFunctionTask();

    void setFunction(std::function<int()> function) { callable = std::move(function); }
    QString id() const { return taskId; }

    void run() override;

signals:
    void finsihed(QString id, int result);

private:
    std::function<int()> callable;
    const QString taskId;
};
