#include "Business/ViewDataController/MainWindowDataController.h"

#include "Business/ViewDataController/ViewDataTypes.h"
#include "Logging/Logging.h"
#include "NimbraApp.h"
#include "View/MainWindowController.h"

MainWindowDataController::MainWindowDataController(QObject* parent) : QObject(parent) {
    ViewDataTypes::registerMetaTypes();
}

void MainWindowDataController::showLoading(bool, QString) {
    LOG_VIEW_CALL();
}

void MainWindowDataController::hideLoading() {
    LOG_VIEW_CALL();
}

void MainWindowDataController::showMessageBox(QString, QString, QString, std::function<void()>, QString,
                                              std::function<void()>, bool) {
    LOG_VIEW_CALL();
}

void MainWindowDataController::showSingleButtonMessageBox(QString, QString, QString, std::function<void()>,
                                                          bool) {
    LOG_VIEW_CALL();
}

void MainWindowDataController::closeMessageBox() {
    LOG_VIEW_CALL();
}

void MainWindowDataController::showToast(QString, bool, int) {
    LOG_VIEW_CALL();
}

void MainWindowDataController::showInformationDialog(QString, QString) {
    LOG_VIEW_CALL();
}

void MainWindowDataController::showSettings(bool) {
    LOG_VIEW_CALL();
}

void MainWindowDataController::setHomePanelVisible(bool) {
    LOG_VIEW_CALL();
}

void MainWindowDataController::setContentLoadingVisible(bool) {
    LOG_VIEW_CALL();
}

void MainWindowDataController::setLaunchScreenVisible(bool visible) {
    if (MainWindowController* launcher = NimbraApp::instance()->mainWindowController()) {
        launcher->setLaunchScreenVisible(visible);
    }
}

void MainWindowDataController::setBackgroundPicture(QString path) {
    if (MainWindowController* launcher = NimbraApp::instance()->mainWindowController()) {
        launcher->setBackgroundPicture(path);
    }
}

void MainWindowDataController::showBetaTip() {
    LOG_VIEW_CALL();
}

void MainWindowDataController::triggerLogoutIsKicked_slot() {
    showSettings(false);
    hideLoading();
}
