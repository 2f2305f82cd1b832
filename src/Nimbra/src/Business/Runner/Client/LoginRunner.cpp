/*
 * Runs the player's login through a LoginOperator and reports the result to the launcher window
 * and to KibanaWorker. Success hides the home panel and emits loginSucceed. A failed or
 * unreachable service asks for a logout on the SDK and shows a box, while the operator's separate
 * loginFailed signal brings the home panel back without one.
 */
#include "Business/Runner/Client/LoginRunner.h"

#include "Business/Operator/Client/LoginOperator.h"
#include "Business/ViewDataController/HomePageDataController.h"
#include "Business/ViewDataController/MainWindowDataController.h"
#include "Kibana/KibanaWorker.h"

bool LoginRunner::check() {
    return !mainWindow.isNull() && !homePage.isNull();
}

bool LoginRunner::buildOperator() {
    // The token is taken when the SDK sign-in succeeds.
    auto* made = makeOperator<LoginOperator>(false);
    if (made == nullptr) {
        return false;
    }
    // loginFailed is not among the outcomes connectOperator() wires up, so it is connected here,
    // before the operator starts.
    connect(made, &LoginOperator::loginFailed, this, &LoginRunner::onLoginFailed);
    return true;
}

void LoginRunner::startOperator() {
    KibanaWorker::OnStartLogin();
    if (businessOperator != nullptr) {
        businessOperator->start();
    }
}

void LoginRunner::onLoginFailed() {
    KibanaWorker::OnLoginFailed();
    if (!mainWindow.isNull()) {
        mainWindow->setHomePanelVisible(true);
    }
    // This slot bypasses the base's outcome slots, so it has to end the step itself.
    emit finishedBusiness();
}

void LoginRunner::onOperatorSucceed() {
    KibanaWorker::OnLoginSuccess();
    if (!mainWindow.isNull()) {
        mainWindow->setHomePanelVisible(false);
    }
    emit loginSucceed();
}

void LoginRunner::showLoginFailedBox(const QString& content) {
    if (mainWindow.isNull()) {
        return;
    }
    mainWindow->showSingleButtonMessageBox(QStringLiteral("登录失败"), content, QStringLiteral("好的"), {},
                                           false);
    // Tested again because the window controller may be gone by the time the box call returns.
    if (!mainWindow.isNull()) {
        mainWindow->setHomePanelVisible(true);
    }
}

void LoginRunner::onOperatorFailed(QString errorMsg) {
    KibanaWorker::OnLoginFailed();
    LOG_ERROR("Login operator failed: {}.", errorMsg);
    // The SDK logout is requested before the box is shown, so it does not wait for the player.
    emit requestLogoutOnSdk();
    showLoginFailedBox(errorMsg);
}

void LoginRunner::onOperatorNetworkError(int networkErrorCode, int statusErrorCode) {
    KibanaWorker::OnLoginFailed();
    emit requestLogoutOnSdk();
    showLoginFailedBox(networkErrorText(networkErrorCode, statusErrorCode));
}
