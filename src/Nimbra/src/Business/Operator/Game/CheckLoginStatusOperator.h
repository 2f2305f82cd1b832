#pragma once

#include "Business/Operator/BusinessAbstractOperator.h"

// The player service's login again, to learn whether the running game's login is still valid.
class CheckLoginStatusOperator : public BusinessAbstractOperator {
    Q_OBJECT
public:
    explicit CheckLoginStatusOperator(QObject* parent);

    void start() override;
    bool handleRetcode(int retcode, QString msg) override;
    // 100003 counts as a success.
    bool onApiError(int retcode, QString msg) override;

protected:
    // Nothing reached the server, so nothing is known about the login: a transport failure.
    void onRequestNotSent() override;
};
