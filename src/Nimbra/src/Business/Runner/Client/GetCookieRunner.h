#pragma once

#include "Business/Runner/BusinessAbstractRunner.h"

// Hands the account's web cookies to the account SDK's web views, after every login and about
// once a day.
class GetCookieRunner : public BusinessAbstractRunner {
    Q_OBJECT
public:
    using BusinessAbstractRunner::BusinessAbstractRunner;

    bool check() override;
    bool buildOperator() override;
    void startOperator() override;
    void onOperatorSucceed() override;
    void onOperatorFailed(QString errorMsg) override;
    void onOperatorNetworkError(int networkErrorCode, int statusErrorCode) override;

    // The web domain the cookies are set for: [client] ACCOUNT_COOKIE_DOMAIN of the deployment.
    static QString cookieDomain();
};
