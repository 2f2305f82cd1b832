#pragma once

#include <QObject>

#include "Business/ViewDataController/ViewDataTypes.h"

// The queue dialog of a queued dispatch.
class QueueingDialogDataController : public QObject {
    Q_OBJECT
public:
    explicit QueueingDialogDataController(QObject* parent = nullptr);

    // Creates the dialog once and refreshes it; queueState is the state the dialog shows.
    virtual void showQueueInfo(dispatcher::DispatchQueueInfo info, int& queueState);
    virtual void closeDialog();

signals:
    void clickedExitQueue();
    void clickedBuyFreePlayCard();
};
