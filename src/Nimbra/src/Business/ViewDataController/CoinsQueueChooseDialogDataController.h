#pragma once

#include <QObject>
#include <QString>

#include "App/ReplaceableFactory.h"

class CoinsQueueChooseDialog;

// The choice between the coin queue and the ordinary queue; the dispatch runner makes it (through
// create) as its child.
class CoinsQueueChooseDialogDataController : public QObject {
    Q_OBJECT
public:
    using Factory = ReplaceableFactory<CoinsQueueChooseDialogDataController, QObject*>;
    static CoinsQueueChooseDialogDataController* create(QObject* parent) { return Factory::create(parent); }

    explicit CoinsQueueChooseDialogDataController(QObject* parent = nullptr);

    // Ignored while a dialog is shown.
    virtual void showDialog(int coinQueueLength, int ordinaryQueueLength);
    virtual void closeDialog();

    // The shown dialog, for tests.
    CoinsQueueChooseDialog* shownDialog() const { return dialog; }

signals:
    // "coin" or "normal".
    void currentQueueTypeChanged(QString queueType);
    void abortQueueTypeChoose();

private slots:
    void clickedCoinsTypeButton_slot();
    void clickedOrdinaryTypeButton_slot();

private:
    CoinsQueueChooseDialog* dialog = nullptr;
};
