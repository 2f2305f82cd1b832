#include "Business/ViewDataController/QueueingDialogDataController.h"

#include "Logging/Logging.h"

QueueingDialogDataController::QueueingDialogDataController(QObject* parent) : QObject(parent) {
    ViewDataTypes::registerMetaTypes();
}

void QueueingDialogDataController::showQueueInfo(dispatcher::DispatchQueueInfo, int&) {
    LOG_VIEW_CALL();
}

void QueueingDialogDataController::closeDialog() {
    LOG_VIEW_CALL();
}
