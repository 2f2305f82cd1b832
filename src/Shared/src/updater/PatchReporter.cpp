#include "updater/PatchReporter.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMutexLocker>
#include <QThread>

#include "Config/ConfigHeader.h"
#include "Logging/Logging.h"
#include "network/BaseHttpApi.h"
#include "updater/UpdateService.h"

namespace Shared::Updater {

PatchReporter* PatchReporter::instance() {
    static PatchReporter* reporter = [] {
        auto* made = new PatchReporter();
        // The replies must reach a thread with an event loop, whoever reported first.
        if (QCoreApplication::instance()) {
            made->moveToThread(QCoreApplication::instance()->thread());
        }
        return made;
    }();
    return reporter;
}

QMap<QString, QVariant> PatchReporter::reportParams(int step) const {
    return paramsFor(step, strategyId);
}

QMap<QString, QVariant> PatchReporter::paramsFor(int step, int id) const {
    if (id == 0) {
        LOG_ERROR("StrategyId should be set before repoprt.");
    }
    QMap<QString, QVariant> params = Service::releaseQuery(currentServerEnvironment());
    params.insert(QStringLiteral("patch_strategy_id"), id);
    params.insert(QStringLiteral("step"), step);
    params.insert(QStringLiteral("time"), QDateTime::currentSecsSinceEpoch());
    return params;
}

void PatchReporter::reportStep(int step) {
    {
        QMutexLocker lock(&mutex);
        // The strategy of its time: a later check may set another before the step goes out.
        queue.append(Pending{step, strategyId});
    }
    if (QThread::currentThread() == thread()) {
        sendNext();
    } else {
        QMetaObject::invokeMethod(this, "sendNext", Qt::QueuedConnection);
    }
}

void PatchReporter::sendNext() {
    for (;;) {
        Pending pending{};
        {
            QMutexLocker lock(&mutex);
            if (busy || queue.isEmpty()) {
                return;
            }
            pending = queue.takeFirst();
            busy = true;
        }
        const int step = pending.step;
        if (!httpApi) {
            httpApi = BaseHttpApi::create();
            connect(httpApi.data(), &BaseHttpApi::apiSucceed, this, &PatchReporter::onReplied);
            connect(httpApi.data(), &BaseHttpApi::apiFailed, this, &PatchReporter::onReplied);
        }
        // Host and device id as they are now: the reporter outlives settings and sources.
        Service::prepare(*httpApi, 1, QString::fromLatin1(Config::REPORT_PATCH_STRATEGY_PATH));
        httpApi->setParams(paramsFor(step, pending.strategyId));
        if (httpApi->request()) {
            return;
        }
        // Nothing went out, so no reply will free the queue: the step is dropped like a failed one.
        LOG_ERROR("Patch strategy report {} not sent.", step);
        QMutexLocker lock(&mutex);
        busy = false;
    }
}

void PatchReporter::onReplied() {
    {
        QMutexLocker lock(&mutex);
        busy = false;
    }
    sendNext();
}

}  // namespace Shared::Updater
