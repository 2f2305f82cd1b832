/*
 * Runs one business step and turns the outcomes of its operator into signals for whoever started
 * it. run() goes through the subclass's check and build hooks, connects the operator and starts
 * it, so the outcome may arrive after run() has returned true. Each outcome lands in a slot that
 * calls a subclass hook or forwards the message and then ends the step. The flags must be set
 * before the outcome arrives, since the slots read them at that moment.
 */
#include "Business/Runner/BusinessAbstractRunner.h"

BusinessAbstractRunner::BusinessAbstractRunner(QObject*) : QObject(nullptr) {}

bool BusinessAbstractRunner::run() {
    // metaObject() is virtual, so the log names the concrete runner although the code sits in the
    // base.
    const char* name = metaObject()->className();
    if (!check()) {
        LOG_ERROR("Business runner pointer check failed: {}.", name);
        return false;
    }
    if (!buildOperator()) {
        LOG_ERROR("Business runner operator build failed: {}.", name);
        return false;
    }
    // Connecting comes before starting so that an outcome emitted from within startOperator()
    // still reaches the slots.
    connectOperator();
    startOperator();
    LOG_INFO("Business runner start BusinessOperator: {}.", name);
    return true;
}

bool BusinessAbstractRunner::buildOperator() {
    return false;
}

void BusinessAbstractRunner::connectOperator() {
    // Runners whose buildOperator() returns true without making an operator, such as the launch
    // screen, pass through here with nothing to connect.
    if (businessOperator == nullptr) {
        return;
    }
    BusinessAbstractOperator* op = businessOperator;
    connect(op, &BusinessAbstractOperator::operatorSucceed, this,
            &BusinessAbstractRunner::operatorSucceed_slot);
    connect(op, &BusinessAbstractOperator::hittingLoginStateFailed, this,
            &BusinessAbstractRunner::hittingLoginStateFailed_slot);
    connect(op, &BusinessAbstractOperator::hittingAppMaintenance, this,
            &BusinessAbstractRunner::hittingAppMaintenance_slot);
    connect(op, &BusinessAbstractOperator::hittingGlobalApplicationMaintenance, this,
            &BusinessAbstractRunner::hittingGlobalApplicationMaintenance_slot);
    connect(op, &BusinessAbstractOperator::hittingRegisterLimit, this,
            &BusinessAbstractRunner::hittingRegisterLimit_slot);
    connect(op, &BusinessAbstractOperator::operatorFailed, this,
            &BusinessAbstractRunner::operatorFailed_slot);
    connect(op, &BusinessAbstractOperator::operatorNetworkError, this,
            &BusinessAbstractRunner::operatorNetworkError_slot);
}

QString BusinessAbstractRunner::networkErrorText(int networkErrorCode, int statusErrorCode) {
    // The zero test wins over the 429 test: codes 0 and 429 give the lost-connection text, 5 and
    // 429 the congestion text, 5 and 500 the general one.
    if (networkErrorCode == 0 || statusErrorCode == 0) {
        return QStringLiteral("似乎与网络失去了连接");
    }
    if (isTooManyRequests(statusErrorCode)) {
        return QStringLiteral("前方拥堵，请稍后再试");
    }
    return QStringLiteral("网络不给力，请稍后再试");
}

bool BusinessAbstractRunner::isTooManyRequests(int statusErrorCode) {
    return statusErrorCode == 429;
}

void BusinessAbstractRunner::handleGameMaintenance(QString title, QString content) {
    LOG_INFO("Handle hitting game maintenance.");
    emit hittingGameMaintenance(title, content);
    emit finishedBusiness();
}

void BusinessAbstractRunner::operatorSucceed_slot() {
    // The hook runs before finishedBusiness, so signals a subclass emits in it arrive ahead of the
    // end of the step.
    onOperatorSucceed();
    if (finishOnOperatorSucceed) {
        emit finishedBusiness();
    }
}

void BusinessAbstractRunner::hittingLoginStateFailed_slot(QString msg) {
    // The flag mutes only the message. The step ends either way, as in the other forwarding slots
    // below.
    if (forwardLoginStateFailed) {
        emit hittingLoginStateFailed(msg);
    }
    emit finishedBusiness();
}

void BusinessAbstractRunner::hittingAppMaintenance_slot(QString msg) {
    if (forwardAppMaintenance) {
        emit hittingAppMaintenance(msg);
    }
    emit finishedBusiness();
}

void BusinessAbstractRunner::hittingGlobalApplicationMaintenance_slot(QString msg) {
    if (forwardGlobalAppMaintenance) {
        emit hittingGloalAppMaintenance(msg);
    }
    emit finishedBusiness();
}

void BusinessAbstractRunner::hittingRegisterLimit_slot(QString msg) {
    if (forwardRegisterLimit) {
        emit hittingRegisterLimit(msg);
    }
    emit finishedBusiness();
}

void BusinessAbstractRunner::operatorFailed_slot(QString errorMsg) {
    onOperatorFailed(errorMsg);
    emit finishedBusiness();
}

void BusinessAbstractRunner::operatorNetworkError_slot(int networkErrorCode, int statusErrorCode) {
    onOperatorNetworkError(networkErrorCode, statusErrorCode);
    emit finishedBusiness();
}
