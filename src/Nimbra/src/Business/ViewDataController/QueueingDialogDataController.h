#pragma once

#include <QObject>
#include <QPointer>

#include "Business/ViewDataController/ViewDataTypes.h"

class QueueingDialog;

// The queue dialog of a queued dispatch.
class QueueingDialogDataController : public QObject {
    Q_OBJECT
public:
    explicit QueueingDialogDataController(QObject* parent = nullptr);

    // Creates the dialog once and refreshes it; queueState is the state the dialog shows (only read).
    virtual void showQueueInfo(dispatcher::DispatchQueueInfo info, int& queueState);
    virtual void closeDialog();

    // The shown dialog, for tests.
    QueueingDialog* shownDialog() const;

signals:
    void clickedExitQueue();
    void clickedBuyFreePlayCard();

private:
    bool dialogCreated = false;
    // Guarded: the launcher window may delete the dialog with itself.
    QPointer<QueueingDialog> dialog;
};
