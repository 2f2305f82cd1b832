/*
 * Arms a one-shot timer with a randomly drawn number of seconds, emits triggerBusiness when it
 * runs out and then draws anew. The timer comes into being with the first setEnabled(true); until
 * then arming and stopping have no effect. The random source is shared by the triggers of the
 * whole process, so a mutex guards it.
 */
#include "Business/Triggers/BusinessBaseTrigger.h"

#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QRandomGenerator64>

#include "Logging/Logging.h"
#include "TimerOperator/TickTimer.h"
#include "TimerOperator/TimeSource.h"

namespace {

QMutex randomMutex;
BusinessBaseTrigger::RandomSource randomSource;

quint32 nextRandom() {
    {
        // The source runs with the lock held, so it must not call setRandomSource, which takes the
        // same non-recursive mutex.
        QMutexLocker lock(&randomMutex);
        if (randomSource) {
            return randomSource();
        }
    }
    return static_cast<quint32>(QRandomGenerator64::global()->generate());
}

}  // namespace

void BusinessBaseTrigger::setRandomSource(RandomSource source) {
    QMutexLocker lock(&randomMutex);
    randomSource = std::move(source);
}

BusinessBaseTrigger::BusinessBaseTrigger(QObject* parent) : QObject(parent) {}

void BusinessBaseTrigger::setRange(int minimum, int maximum) {
    minimumInterval = minimum;
    maximumInterval = maximum;
}

void BusinessBaseTrigger::setEnabled(bool enabled) {
    if (!enabled) {
        stopPolling();
        return;
    }
    if (pollingTimer == nullptr) {
        pollingTimer = TimerOperator::createTimer(this, true);
        connect(pollingTimer, &TimerOperator::TickTimer::timeout, this,
                &BusinessBaseTrigger::pollingTimer_timeout_slot);
    }
    startPolling();
}

void BusinessBaseTrigger::pause(bool pause, QObject* holder) {
    if (pause) {
        pauseHolder = holder;
        stopPolling();
        paused = true;
        return;
    }
    // While a holder is recorded, another object cannot resume; after a pause with a null holder,
    // any caller can.
    if (pauseHolder != nullptr && pauseHolder != holder) {
        return;
    }
    pauseHolder = nullptr;
    startPolling();
    paused = false;
}

int BusinessBaseTrigger::drawInterval(quint32 random) const {
    // Scales the 32-bit value onto the span: for 50 and 70, the value 2147483648 is half the range
    // and gives 10, so 60 s, while the largest value gives 69. The 64-bit span keeps the product
    // from overflowing. The maximum must not lie below the minimum, or the unsigned cast turns the
    // difference into a huge span.
    const quint64 span = static_cast<quint32>(maximumInterval - minimumInterval);
    return minimumInterval + static_cast<int>((span * random) >> 32);
}

void BusinessBaseTrigger::startPolling() {
    if (pollingTimer == nullptr) {
        return;
    }
    const int interval = drawInterval(nextRandom());
    LOG_INFO("Polling {} time interval: {}.", metaObject()->className(), interval);
    pollingTimer->start(interval * 1000);
}

void BusinessBaseTrigger::stopPolling() {
    if (pollingTimer == nullptr || !pollingTimer->isActive()) {
        return;
    }
    pollingTimer->stop();
    LOG_INFO("Polling timer stopped.");
}

void BusinessBaseTrigger::pollingTimer_timeout_slot() {
    // A handler may delete the trigger (a logout stops the triggers).
    QPointer<BusinessBaseTrigger> self(this);
    emit triggerBusiness();
    if (self) {
        startPolling();
    }
}
