#include "Business/ViewDataController/ReciveCurrencyComponentsDataController.h"

#include "Business/ViewDataController/ViewDataTypes.h"
#include "Logging/Logging.h"

ReciveCurrencyComponentsDataController::ReciveCurrencyComponentsDataController(QObject* parent)
    : QObject(parent) {
    ViewDataTypes::registerMetaTypes();
}

void ReciveCurrencyComponentsDataController::parseNotification(const QString&) {
    LOG_VIEW_CALL();
}

void ReciveCurrencyComponentsDataController::showOnGame() {
    LOG_VIEW_CALL();
}

void ReciveCurrencyComponentsDataController::showOnHomePage() {
    LOG_VIEW_CALL();
}
