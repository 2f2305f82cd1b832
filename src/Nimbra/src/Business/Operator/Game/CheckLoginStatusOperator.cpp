/*
 * Repeats the login request with the current combo token and turns the answer into success, a
 * handled code or a network error.
 */
#include "Business/Operator/Game/CheckLoginStatusOperator.h"

#include "Apis/Gamer/Login.h"
#include "Business/BusinessData/BusinessDataSource.h"

CheckLoginStatusOperator::CheckLoginStatusOperator(QObject* parent) : BusinessAbstractOperator(parent) {}

void CheckLoginStatusOperator::start() {
    // The token is read again at each start, so a check uses the current one.
    setComboToken(BusinessDataSource::instance()->comboToken());
    sendRequest(new Apis::Gamer::Login(), [this](const Apis::Gamer::Login&) { emit operatorSucceed(); });
}

bool CheckLoginStatusOperator::handleRetcode(int retcode, QString msg) {
    return emitHitting(retcode, msg, {100, 100002, 100005, 104999});
}

bool CheckLoginStatusOperator::onApiError(int retcode, QString msg) {
    // Caught before the base class sees it, so this code ends in success instead of an error.
    if (retcode == 100003) {
        emit operatorSucceed();
        return true;
    }
    return BusinessAbstractOperator::onApiError(retcode, msg);
}

void CheckLoginStatusOperator::onRequestNotSent() {
    LOG_ERROR("Check login status request could not be sent.");
    emit operatorNetworkError(0, 0);
}
