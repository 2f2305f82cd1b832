#pragma once

#include <QByteArray>
#include <QSharedPointer>
#include <QString>

#include "Config/SerialJobs.h"

class BaseHttpApi;

// The request object of a remote configuration file, whether it is in flight, and the jobs that
// store its replies one after another.
struct RemoteFileRequest {
    QSharedPointer<BaseHttpApi> api;
    bool inFlight = false;
    SerialJobs updates;

    // Sends unless a request is in flight. One that cannot be sent is not left in flight.
    void send();

    // Ends the request in flight. A non-empty reply is given to the store's update() on the jobs,
    // and the store reloaded when that succeeded.
    template <typename Store>
    void finish(const QSharedPointer<Store>& store, const QByteArray& data) {
        inFlight = false;
        if (data.isEmpty()) {
            return;
        }
        updates.start([store, data] {
            if (store->update(QString::fromUtf8(data))) {
                store->load();
            }
        });
    }
};
