/*
 * Asks the game window's controller to reconnect and waits for its answer or for a local timeout,
 * whichever comes first. Each of the three outcomes drops a running timer and then raises its own
 * signal.
 */
#include "Business/Operator/Game/ReconnectGameOperator.h"

#include "Business/ViewDataController/GameWindowDataController.h"
#include "TimerOperator/TickTimer.h"
#include "TimerOperator/TimeSource.h"

ReconnectGameOperator::ReconnectGameOperator(QObject* parent) : BusinessAbstractOperator(parent) {}

void ReconnectGameOperator::setGameWindowDataController(GameWindowDataController* controller) {
    // Call this once per controller: Qt keeps repeated connections, so a second call would deliver
    // each result twice. Passing null only clears the pointer.
    gameWindow = controller;
    if (controller == nullptr) {
        return;
    }
    connect(controller, &GameWindowDataController::triggerReconnectGameSucceed, this,
            &ReconnectGameOperator::triggerReconnectGameSucceed_slot);
    connect(controller, &GameWindowDataController::triggerReconnectGameFailed, this,
            &ReconnectGameOperator::triggerReconnectGameFailed_slot);
}

void ReconnectGameOperator::start() {
    // A timer is created on the first start and again after discardRunningTimer() has dropped the
    // old one.
    if (waitTimer.isNull()) {
        waitTimer = TimerOperator::createTimer(this, true);
        connect(waitTimer.data(), &TimerOperator::TickTimer::timeout, this,
                &ReconnectGameOperator::timeout_slot);
    }
    // 25 seconds times 1000 gives 25000 ms. The timer starts before the request, so a missing
    // controller ends in the timeout.
    waitTimer->start(localTimeoutSeconds * 1000);
    if (!gameWindow.isNull()) {
        gameWindow->reconnectGame();
    }
}

bool ReconnectGameOperator::handleRetcode(int, QString) {
    return false;
}

void ReconnectGameOperator::discardRunningTimer() {
    if (!waitTimer.isNull() && waitTimer->isActive()) {
        waitTimer->stop();
        // deleteLater() is used because this can run inside the timer's own timeout signal. An
        // inactive timer is kept for the next start().
        waitTimer->deleteLater();
        waitTimer = nullptr;
    }
}

void ReconnectGameOperator::timeout_slot() {
    LOG_ERROR("Reconnect locally waiting timeout.");
    discardRunningTimer();
    emit triggerLocalClientTimeout();
}

void ReconnectGameOperator::triggerReconnectGameFailed_slot(int code, QString failedMsg) {
    LOG_ERROR("Reconnecting, api failed: {}, {}.", code, failedMsg);
    discardRunningTimer();
    emit triggerReconnectFailed(code);
}

// A result after the local timeout still counts.
void ReconnectGameOperator::triggerReconnectGameSucceed_slot() {
    discardRunningTimer();
    emit operatorSucceed();
}
