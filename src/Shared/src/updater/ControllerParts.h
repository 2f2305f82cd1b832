#pragma once

#include <QObject>
#include <QSharedPointer>

#include "7z/MD5Worker.h"
#include "network/BaseDownloadTask.h"
#include "network/BaseHttpApi.h"
#include "updater/UpdateService.h"

// What both update controllers do alike with their request object, download task and MD5 worker.
// Controller names the controller's class, whose slots of the same names receive the results.
namespace Shared::Updater::Detail {

// Connects a signal of a download task or MD5 worker, queued, to a slot of its controller that runs
// only while the object is the controller's current one: results still on their way from a
// replaced object are dropped.
template <typename Object, typename Receiver, typename... Args>
void connectCurrent(Object* object, void (Object::*signal)(Args...), Receiver* receiver,
                    void (Receiver::*slot)(Args...), const quint64& generation) {
    QObject::connect(
        object, signal, receiver,
        [receiver, slot, &generation, connected = generation](Args... args) {
            if (connected == generation) {
                (receiver->*slot)(args...);
            }
        },
        Qt::QueuedConnection);
}

// The previous request object is silenced and aborted; the new one asks the query on the path.
template <typename Controller>
void setQueryApi(Controller* controller, QSharedPointer<BaseHttpApi>& current,
                 const QSharedPointer<BaseHttpApi>& next, const char* path) {
    if (current) {
        QObject::disconnect(current.data(), nullptr, controller, nullptr);
        current->abort();
    }
    current = next;
    if (!current) {
        return;
    }
    Service::prepare(*current, 0, QString::fromLatin1(path));
    current->setParams(Service::releaseQuery(currentServerEnvironment()));
    QObject::connect(current.data(), &BaseHttpApi::apiFailed, controller, &Controller::onRequestFailed);
    QObject::connect(current.data(), &BaseHttpApi::apiSucceed, controller, &Controller::onReqeustSucceed);
}

// The previous task is silenced and aborted; the new one's outcome goes to the controller.
template <typename Controller>
void setDownloadTask(Controller* controller, QSharedPointer<Network::BaseDownloadTask>& current,
                     const QSharedPointer<Network::BaseDownloadTask>& next, QString& filePath,
                     quint64& generation) {
    ++generation;
    if (current) {
        QObject::disconnect(current.data(), nullptr, controller, nullptr);
        current->abort();
    }
    current = next;
    filePath = next ? next->filePath() : QString();
    if (!next) {
        return;
    }
    using Network::BaseDownloadTask;
    connectCurrent(next.data(), &BaseDownloadTask::succeed, controller, &Controller::onDownloadSucceed,
                   generation);
    connectCurrent(next.data(), &BaseDownloadTask::failed, controller, &Controller::onDownloadFailed,
                   generation);
}

// Deletes the previous worker and makes the next one, whose digest goes to the controller.
template <typename Controller>
void renewMD5Worker(Controller* controller, MD5Worker*& current, quint64& generation) {
    ++generation;
    delete current;
    current = controller->createMD5Worker();
    if (current) {
        connectCurrent(current, &MD5Worker::calcFinished, controller, &Controller::onMD5CalcFinished,
                       generation);
    }
}

}  // namespace Shared::Updater::Detail
