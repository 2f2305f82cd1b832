#include "Business/ViewDataController/CostTipsDialogDataController.h"

#include "Business/ViewDataController/ViewDataTypes.h"
#include "Config/ConfigCenter.h"
#include "Logging/Logging.h"

CostTipsDialogDataController::CostTipsDialogDataController(QObject* parent) : QObject(parent) {
    ViewDataTypes::registerMetaTypes();
}

bool CostTipsDialogDataController::isCostTipsVisible() {
    return ConfigCenter::instance()->displayCostTips();
}

void CostTipsDialogDataController::showCostTips(QString, QString, QPair<QString, QString>) {
    LOG_VIEW_CALL();
}
