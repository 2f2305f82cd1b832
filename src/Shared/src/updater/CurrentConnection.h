#pragma once

#include <QObject>

namespace Shared::Updater::Detail {

// Connects a signal of a download task or MD5 worker, queued, to a slot of its controller that runs
// only while stillCurrent() holds: results still on their way from a replaced object are dropped.
template <typename Object, typename Receiver, typename StillCurrent, typename... Args>
void connectCurrent(Object* object, void (Object::*signal)(Args...), Receiver* receiver,
                    void (Receiver::*slot)(Args...), StillCurrent stillCurrent) {
    QObject::connect(
        object, signal, receiver,
        [receiver, slot, stillCurrent](Args... args) {
            if (stillCurrent()) {
                (receiver->*slot)(args...);
            }
        },
        Qt::QueuedConnection);
}

}  // namespace Shared::Updater::Detail
