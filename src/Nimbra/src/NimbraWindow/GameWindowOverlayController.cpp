#include "NimbraWindow/GameWindowOverlayController.h"

#include "Business/ViewDataController/ViewDataTypes.h"
#include "Logging/Logging.h"

GameWindowOverlayController::GameWindowOverlayController(QObject* parent) : QObject(parent) {}

void GameWindowOverlayController::showAlertMessageBox(QString, QString, QString, std::function<void()>) {
    LOG_VIEW_CALL();
}

void GameWindowOverlayController::showMessageBox(QString, QString, QString, std::function<void()>, QString,
                                                 std::function<void()>, QString, QString, QString) {
    LOG_VIEW_CALL();
}

void GameWindowOverlayController::closeMessageBox() {
    LOG_VIEW_CALL();
}

void GameWindowOverlayController::showLoading(bool, QString, int) {
    LOG_VIEW_CALL();
}

void GameWindowOverlayController::hideLoading() {
    LOG_VIEW_CALL();
}

void GameWindowOverlayController::showMessageToast(QString, std::function<void()>, std::function<void()>,
                                                   QString, int, QString, std::function<void()>, QString,
                                                   QString) {
    LOG_VIEW_CALL();
}

void GameWindowOverlayController::refreshVideoQualityOptions() {
    LOG_VIEW_CALL();
}

void GameWindowOverlayController::refreshHoverBoardWallet() {
    LOG_VIEW_CALL();
}
