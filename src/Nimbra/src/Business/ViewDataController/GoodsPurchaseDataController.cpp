#include "Business/ViewDataController/GoodsPurchaseDataController.h"

#include "Logging/Logging.h"

GoodsPurchaseDataController::GoodsPurchaseDataController(QObject* parent) : QObject(parent) {
    ViewDataTypes::registerMetaTypes();
}

void GoodsPurchaseDataController::openPurchaseView(int) {
    LOG_VIEW_CALL();
}

void GoodsPurchaseDataController::closePurchaseView() {
    LOG_VIEW_CALL();
}

void GoodsPurchaseDataController::refreshGoodsList() {
    LOG_VIEW_CALL();
}

bool GoodsPurchaseDataController::findPriceTier(const QString&, int&, QString&, QString&, QString&, QString&,
                                                QString&) {
    LOG_VIEW_CALL();
    return false;
}

void GoodsPurchaseDataController::triggerLogoutIsKicked_slot() {
    closePurchaseView();
}
