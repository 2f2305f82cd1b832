#include "Business/ViewDataController/NetworkStatusDialogDataController.h"

#include "Business/ViewDataController/ViewDataTypes.h"
#include "Logging/Logging.h"

NetworkStatusDialogDataController::NetworkStatusDialogDataController(QObject* parent) : QObject(parent) {
    ViewDataTypes::registerMetaTypes();
}

void NetworkStatusDialogDataController::showDialog(NetworkValue, NetworkValue, NetworkValue) {
    LOG_VIEW_CALL();
}

void NetworkStatusDialogDataController::triggerLogoutIsKicked_slot() {
    LOG_VIEW_CALL();
}
