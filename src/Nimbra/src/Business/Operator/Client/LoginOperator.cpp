/*
 * Logs in in two stages: start() only opens the SDK's sign-in, and the SDK's success signal sends
 * the service's login request. operatorSucceed therefore means that both stages passed, while
 * loginFailed covers the SDK stage alone; errors of the request take the base class's signals.
 */
#include "Business/Operator/Client/LoginOperator.h"

#include "Apis/Gamer/Login.h"
#include "Business/BusinessData/BusinessDataSource.h"
#include "NimbraApp.h"
#include "ostrel_sdk_view/bridge/OstrelSDKWrapper.h"

LoginOperator::LoginOperator(QObject* parent) : BusinessAbstractOperator(parent) {
    OstrelSDKWrapper* sdk = NimbraApp::instance()->ostrelSdkWrapper();
    if (sdk == nullptr) {
        return;
    }
    connect(sdk, &OstrelSDKWrapper::triggerLoginSucceed, this,
            &LoginOperator::passportViewer_triggerLoginSucceed_slot);
    connect(sdk, &OstrelSDKWrapper::triggerLoginFailed, this,
            &LoginOperator::passportViewer_triggerLoginFailed_slot);
    connect(sdk, &OstrelSDKWrapper::triggerAbortLogin, this,
            &LoginOperator::passportViewer_triggerAbortLogin_slot);
}

void LoginOperator::start() {
    if (OstrelSDKWrapper* sdk = NimbraApp::instance()->ostrelSdkWrapper()) {
        sdk->login();
    }
}

bool LoginOperator::handleRetcode(int retcode, QString msg) {
    return emitHitting(retcode, msg, {100, 100002, 100005, 104999});
}

void LoginOperator::passportViewer_triggerLoginSucceed_slot() {
    sdkLoggedIn = true;
    // Must come before sendRequest, which copies the member into the request.
    setComboToken(BusinessDataSource::instance()->comboToken());
    auto* request = new Apis::Gamer::Login();
    // new_user is not used.
    sendRequest(request, [this](const Apis::Gamer::Login&) { emit operatorSucceed(); });
}

void LoginOperator::passportViewer_triggerLoginFailed_slot() {
    emit loginFailed();
}

void LoginOperator::passportViewer_triggerAbortLogin_slot() {
    // After a successful sign-in an abort is ignored, because the login request already sent
    // reports the outcome itself.
    if (!sdkLoggedIn) {
        emit loginFailed();
    }
}
