#include "Business/ViewDataController/GameWindowDataController.h"

#include "Business/ViewDataController/ViewDataTypes.h"
#include "Logging/Logging.h"

GameWindowDataController::GameWindowDataController(QObject* parent) : QObject(parent) {
    ViewDataTypes::registerMetaTypes();
}

bool GameWindowDataController::startGame(QString, QString, QPair<QString, QString>) {
    LOG_VIEW_CALL();
    return false;
}

void GameWindowDataController::stopGame() {
    LOG_VIEW_CALL();
}

bool GameWindowDataController::stopCoreGame() {
    LOG_VIEW_CALL();
    return false;
}

void GameWindowDataController::reconnectGame() {
    LOG_VIEW_CALL();
}

void GameWindowDataController::clearReconnecting() {
    LOG_VIEW_CALL();
}

void GameWindowDataController::destroyGameWindow() {
    LOG_VIEW_CALL();
}

void GameWindowDataController::sendDeviceStatsInfo() {
    LOG_VIEW_CALL();
}
