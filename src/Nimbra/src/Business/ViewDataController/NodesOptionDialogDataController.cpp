#include "Business/ViewDataController/NodesOptionDialogDataController.h"

#include "Logging/Logging.h"

NodesOptionDialogDataController::NodesOptionDialogDataController(QObject* parent) : QObject(parent) {
    ViewDataTypes::registerMetaTypes();
}

void NodesOptionDialogDataController::setWaitSeconds(int seconds) {
    if (seconds != 0) {
        wait = seconds;
    }
}

void NodesOptionDialogDataController::showDialog(QList<dispatcher::NodeInfo>) {
    LOG_VIEW_CALL();
}

void NodesOptionDialogDataController::closeDialog() {
    LOG_VIEW_CALL();
}

void NodesOptionDialogDataController::triggerLogoutIsKicked_slot() {
    closeDialog();
}
