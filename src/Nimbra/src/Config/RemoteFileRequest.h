#pragma once

#include <QSharedPointer>

class BaseHttpApi;

// The request object of a remote configuration file and whether it is in flight.
struct RemoteFileRequest {
    QSharedPointer<BaseHttpApi> api;
    bool inFlight = false;

    // Sends unless a request is in flight. One that cannot be sent is not left in flight.
    void send();
};
