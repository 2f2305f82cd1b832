/*
 * Asks the player to pick the coin queue or the ordinary queue and passes the answer on as a
 * signal. One dialog exists at a time: showDialog builds it, wires its buttons and fills in both
 * queue lengths. The buttons only emit the chosen type here; closing the dialog is a separate call
 * to closeDialog.
 */
#include "Business/ViewDataController/CoinsQueueChooseDialogDataController.h"

#include "Business/ViewDataController/ViewDataTypes.h"
#include "Config/TextCenter.h"
#include "NimbraApp.h"
#include "View/CoinsQueueChooseDialog.h"
#include "View/MainWindowController.h"

CoinsQueueChooseDialogDataController::CoinsQueueChooseDialogDataController(QObject* parent)
    : QObject(parent) {
    ViewDataTypes::registerMetaTypes();
}

void CoinsQueueChooseDialogDataController::showDialog(int coinQueueLength, int ordinaryQueueLength) {
    if (dialog != nullptr) {
        return;
    }
    NimbraApp* app = NimbraApp::instance();
    auto* shown = new CoinsQueueChooseDialog(app != nullptr ? app->mainWindowController() : nullptr);
    dialog = shown;
    // Frees the slot for the next showDialog once the dialog is really gone. The comparison keeps
    // the late end of an older dialog from clearing the pointer to a newer one.
    connect(shown, &QObject::destroyed, this, [this, shown] {
        if (dialog == shown) {
            dialog = nullptr;
        }
    });
    connect(shown, &CoinsQueueChooseDialog::clickedCoinsTypeButton, this,
            &CoinsQueueChooseDialogDataController::clickedCoinsTypeButton_slot);
    connect(shown, &CoinsQueueChooseDialog::clickedOrdinaryTypeButton, this,
            &CoinsQueueChooseDialogDataController::clickedOrdinaryTypeButton_slot);
    // Signal to signal: closing the dialog by its close button counts as giving up the choice.
    connect(shown, &BaseRoundedDialog::clickedClose, this, &CoinsQueueChooseDialogDataController::abortQueueTypeChoose);

    shown->setTitle(uiText(QStringLiteral("coins_queue_choose_dialog_title")));
    shown->setContent(uiText(QStringLiteral("coins_queue_choose_dialog_content")));
    QString priorityText = uiText(QStringLiteral("coins_queue_choose_dialog_priority_button"));
    QString ordinaryText = uiText(QStringLiteral("coins_queue_choose_dialog_ordinary_button"));
    // The texts carry the placeholder literally, so with a length of 12 each "%d" in the priority
    // text becomes "12"; a text without it stays as it is.
    priorityText.replace(QStringLiteral("%d"), QString::number(coinQueueLength));
    ordinaryText.replace(QStringLiteral("%d"), QString::number(ordinaryQueueLength));
    shown->setButtonTexts(priorityText, ordinaryText);
    shown->show();
    shown->adjustDialog();
}

void CoinsQueueChooseDialogDataController::closeDialog() {
    if (dialog != nullptr) {
        dialog->closeDialog();
    }
}

void CoinsQueueChooseDialogDataController::clickedCoinsTypeButton_slot() {
    emit currentQueueTypeChanged(QStringLiteral("coin"));
}

void CoinsQueueChooseDialogDataController::clickedOrdinaryTypeButton_slot() {
    emit currentQueueTypeChanged(QStringLiteral("normal"));
}
