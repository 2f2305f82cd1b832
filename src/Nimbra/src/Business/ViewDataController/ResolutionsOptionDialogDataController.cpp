#include "Business/ViewDataController/ResolutionsOptionDialogDataController.h"

#include "Business/ViewDataController/ViewDataTypes.h"
#include "Logging/Logging.h"

ResolutionsOptionDialogDataController::ResolutionsOptionDialogDataController(QObject* parent)
    : QObject(parent) {
    ViewDataTypes::registerMetaTypes();
}

void ResolutionsOptionDialogDataController::showDialog() {
    LOG_VIEW_CALL();
}

void ResolutionsOptionDialogDataController::triggerLogoutIsKicked_slot() {
    LOG_VIEW_CALL();
}
