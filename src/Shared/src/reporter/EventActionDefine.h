#pragma once

#include <QObject>

// The action ids of the event records; the record names an id by its key.
class EventActionDefine {
    Q_GADGET
public:
    enum EventActionEnum {
        unknown = 0,
        playerAppClose = 105,
    };
    Q_ENUM(EventActionEnum)
};
