#pragma once

#include <QString>

#include "Business/Operator/BusinessAbstractOperator.h"

// Trades the login's channel token for the account's web cookie token at the account service.
class GetCookieOperator : public BusinessAbstractOperator {
    Q_OBJECT
public:
    explicit GetCookieOperator(QObject* parent) : BusinessAbstractOperator(parent) {}

    void start() override;
    // No business code is known here: each one ends in operatorFailed with the server's message.
    bool handleRetcode(int, QString) override { return false; }

    QString accountId() const { return accountIdText; }
    QString cookieToken() const { return cookieTokenText; }

private:
    QString accountIdText;
    QString cookieTokenText;
};
