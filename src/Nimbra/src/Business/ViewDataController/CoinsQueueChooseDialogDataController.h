#pragma once

#include <QObject>
#include <QString>

#include "App/ReplaceableFactory.h"

// The choice between the coin queue and the ordinary queue; the dispatch runner makes it (through
// create) as its child.
class CoinsQueueChooseDialogDataController : public QObject {
    Q_OBJECT
public:
    using Factory = ReplaceableFactory<CoinsQueueChooseDialogDataController, QObject*>;
    static CoinsQueueChooseDialogDataController* create(QObject* parent) { return Factory::create(parent); }

    explicit CoinsQueueChooseDialogDataController(QObject* parent = nullptr);

    virtual void showDialog(int coinQueueLength, int ordinaryQueueLength);
    virtual void closeDialog();

signals:
    // "coin" or "normal".
    void currentQueueTypeChanged(QString queueType);
    void abortQueueTypeChoose();
};
