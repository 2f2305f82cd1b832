#include "Business/ViewDataController/CoinsQueueChooseDialogDataController.h"

#include "Business/ViewDataController/ViewDataTypes.h"
#include "Logging/Logging.h"

CoinsQueueChooseDialogDataController::CoinsQueueChooseDialogDataController(QObject* parent)
    : QObject(parent) {
    ViewDataTypes::registerMetaTypes();
}

void CoinsQueueChooseDialogDataController::showDialog(int, int) {
    LOG_VIEW_CALL();
}

void CoinsQueueChooseDialogDataController::closeDialog() {
    LOG_VIEW_CALL();
}
