/*
 * Fetches the account's cookies through an operator and stores them in the account SDK wrapper for
 * its web views. The base class drives it: check() wants the wrapper, the operator is built and
 * started, and on success two cookies are written for the configured domain. A failure is only
 * logged, and the base then ends the step.
 */
#include "Business/Runner/Client/GetCookieRunner.h"

#include "Business/Operator/Client/GetCookieOperator.h"
#include "Config/Deployment.h"
#include "NimbraApp.h"
#include "ostrel_sdk_view/bridge/OstrelSDKWrapper.h"

QString GetCookieRunner::cookieDomain() {
    return Deployment::instance()->value(QStringLiteral("client"), QStringLiteral("ACCOUNT_COOKIE_DOMAIN"));
}

bool GetCookieRunner::check() {
    return NimbraApp::instance()->ostrelSdkWrapper() != nullptr;
}

bool GetCookieRunner::buildOperator() {
    // The operator reads the combo token itself when it starts.
    return makeOperator<GetCookieOperator>(false) != nullptr;
}

void GetCookieRunner::startOperator() {
    if (businessOperator != nullptr) {
        businessOperator->start();
    }
}

void GetCookieRunner::onOperatorSucceed() {
    auto* op = qobject_cast<GetCookieOperator*>(businessOperator);
    OstrelSDKWrapper* sdk = NimbraApp::instance()->ostrelSdkWrapper();
    // The wrapper is looked up again because the answer can come long after check(). Returning
    // here sets no cookie, yet the base slot still goes on to finish the step.
    if (op == nullptr || sdk == nullptr) {
        return;
    }
    const QString domain = cookieDomain();
    const QString path = QStringLiteral("/");
    // Both cookies share one domain and path.
    sdk->setWebViewCookie(QStringLiteral("account_id"), op->accountId(), domain, path, QString(), QString());
    sdk->setWebViewCookie(QStringLiteral("cookie_token"), op->cookieToken(), domain, path, QString(),
                          QString());
}

void GetCookieRunner::onOperatorFailed(QString errorMsg) {
    LOG_ERROR("Get cookie operator failed: {}.", errorMsg);
}

void GetCookieRunner::onOperatorNetworkError(int networkErrorCode, int statusErrorCode) {
    LOG_ERROR("Get cookie operator network error: {}, {}.", networkErrorCode, statusErrorCode);
}
