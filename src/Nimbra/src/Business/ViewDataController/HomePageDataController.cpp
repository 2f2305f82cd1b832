#include "Business/ViewDataController/HomePageDataController.h"

#include "Business/ViewDataController/ViewDataTypes.h"
#include "Logging/Logging.h"

HomePageDataController::HomePageDataController(QObject* parent) : QObject(parent) {
    ViewDataTypes::registerMetaTypes();
}

void HomePageDataController::refreshFunctionShield() {
    LOG_VIEW_CALL();
}

void HomePageDataController::refreshWalletBoard() {
    LOG_VIEW_CALL();
}

void HomePageDataController::resetHomePage() {
    LOG_VIEW_CALL();
}

void HomePageDataController::setAnnouncementIcon(int, const QString&) {
    LOG_VIEW_CALL();
    announcementTipsShown = true;
}

void HomePageDataController::showAnnouncementTips(const QString&, int) {
    LOG_VIEW_CALL();
    announcementTipsShown = true;
}

void HomePageDataController::clearAnnouncementTips() {
    LOG_VIEW_CALL();
    announcementTipsShown = false;
}

void HomePageDataController::setAnnouncementRedDotVisible(bool) {
    LOG_VIEW_CALL();
}
