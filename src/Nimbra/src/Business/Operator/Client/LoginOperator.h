#pragma once

#include "Business/Operator/BusinessAbstractOperator.h"

// The account SDK's sign-in, then the player service's login for the signed-in account.
class LoginOperator : public BusinessAbstractOperator {
    Q_OBJECT
public:
    // Connected to the facade's sign-in signals when the application has one.
    explicit LoginOperator(QObject* parent);

    // The SDK's login pages.
    void start() override;
    bool handleRetcode(int retcode, QString msg) override;

signals:
    // The SDK sign-in failed or was abandoned before it succeeded.
    void loginFailed();

public slots:
    void passportViewer_triggerLoginSucceed_slot();
    void passportViewer_triggerLoginFailed_slot();
    void passportViewer_triggerAbortLogin_slot();

private:
    bool sdkLoggedIn = false;
};
