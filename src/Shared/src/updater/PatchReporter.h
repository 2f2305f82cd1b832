#pragma once

#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSharedPointer>
#include <QVariant>

#include <atomic>

class BaseHttpApi;

namespace Shared::Updater {

// Sends the core-patch strategy steps one at a time, in the order they were reported.
class PatchReporter : public QObject {
    Q_OBJECT
public:
    // Made on first use, never deleted; lives on the application's thread.
    static PatchReporter* instance();

    void setStrategyId(int id) { strategyId = id; }
    // Any thread; the request goes out from the reporter's own thread.
    void reportStep(int step);
    QMap<QString, QVariant> reportParams(int step) const;

private:
    struct Pending {
        int step;
        int strategyId;
    };
    PatchReporter() = default;
    QMap<QString, QVariant> paramsFor(int step, int id) const;
    Q_INVOKABLE void sendNext();
    // A reply of either kind frees the queue for the next step.
    void onReplied();

    bool busy = false;
    QSharedPointer<BaseHttpApi> httpApi;
    QMutex mutex;
    QList<Pending> queue;
    std::atomic<int> strategyId{0};
};

}  // namespace Shared::Updater
