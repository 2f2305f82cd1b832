/*
 * Starts a login check for an open game window and ends the game with a notice when the check
 * fails. The operator's failure and the two login slots all end in showLoginInvalidNotice, which
 * asks for logout, stops the core game and then puts up a one-button box. That button destroys the
 * window and finishes the runner. Network errors are only logged, so they leave the game running.
 */
#include "Business/Runner/Game/OnGameCheckLoginStatusRunner.h"

#include "Business/Operator/Game/CheckLoginStatusOperator.h"
#include "Business/ReportWorker/StartGameReportWorker.h"
#include "Business/ViewDataController/GameWindowDataController.h"
#include "NimbraApp.h"
#include "NimbraWindow/GameWindowOverlayController.h"
#include "NimbraWindow/NimbraWindowManager.h"

bool OnGameCheckLoginStatusRunner::check() {
    return !gameWindow.isNull();
}

bool OnGameCheckLoginStatusRunner::buildOperator() {
    return makeOperator<CheckLoginStatusOperator>(false) != nullptr;
}

void OnGameCheckLoginStatusRunner::startOperator() {
    if (businessOperator != nullptr) {
        businessOperator->start();
    }
}

void OnGameCheckLoginStatusRunner::onOperatorSucceed() {}

void OnGameCheckLoginStatusRunner::onOperatorFailed(QString errorMsg) {
    LOG_ERROR("Check login status operator failed: {}.", errorMsg);
    // The player gets this fixed text while errorMsg goes to the log. The qualified name calls
    // this class's own slot even if a subclass overrides it.
    OnGameCheckLoginStatusRunner::hittingAppMaintenance_slot(QStringLiteral("登录态失效,请重新登录。"));
}

void OnGameCheckLoginStatusRunner::onOperatorNetworkError(int networkErrorCode, int statusErrorCode) {
    LOG_ERROR("Check login status network error: {}, {}.", networkErrorCode, statusErrorCode);
}

void OnGameCheckLoginStatusRunner::hittingLoginStateFailed_slot(QString msg) {
    showLoginInvalidNotice(QStringLiteral("登录失效"), msg);
}

void OnGameCheckLoginStatusRunner::hittingAppMaintenance_slot(QString msg) {
    showLoginInvalidNotice(QStringLiteral("登录限制"), msg);
}

void OnGameCheckLoginStatusRunner::showLoginInvalidNotice(const QString& title, const QString& content) {
    if (gameWindow.isNull()) {
        return;
    }
    emit requestLogout();
    // Directly connected slots run inside the emit above and may destroy the window, so it is
    // tested again before use. The notice is shown only once the core game has stopped.
    if (gameWindow.isNull() || !gameWindow->stopCoreGame()) {
        return;
    }
    NimbraWindowManager* windows = NimbraApp::instance()->windowManager();
    GameWindowOverlayController* overlay = windows != nullptr ? windows->gameOverlayController() : nullptr;
    if (overlay == nullptr) {
        return;
    }
    // The runner may be finished and deleted while the notice is up.
    QPointer<GameWindowDataController> window(gameWindow);
    QPointer<OnGameCheckLoginStatusRunner> self(this);
    // Window and runner are guarded separately, so the button still closes the window when the
    // runner is already gone. The runner is tested after destroyGameWindow because that call may
    // delete it.
    overlay->showAlertMessageBox(title, content, QStringLiteral("好的"), [window, self] {
        if (!window.isNull()) {
            QuitGameReportWorker quit;
            quit.setErrorCode(0);
            quit.setReason(6);
            quit.triggerReport();
            window->destroyGameWindow();
        }
        if (!self.isNull()) {
            emit self->finishedBusiness();
        }
    });
}
