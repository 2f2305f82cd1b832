#include "Business/ViewDataController/CurrencyDetailPageDataController.h"

#include "Business/ViewDataController/ViewDataTypes.h"
#include "Logging/Logging.h"

CurrencyDetailPageDataController::CurrencyDetailPageDataController(QObject* parent) : QObject(parent) {
    ViewDataTypes::registerMetaTypes();
}

void CurrencyDetailPageDataController::openCostDetail() {
    LOG_VIEW_CALL();
}

void CurrencyDetailPageDataController::openGratisTimeLengthDetail() {
    LOG_VIEW_CALL();
}
