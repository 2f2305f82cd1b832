/*
 * Counts down by one on each tick of a timer that exists only from start() until the count ends or
 * is stopped. Both ways of ending go through stop(), which restores the start value and releases
 * the timer.
 */
#include "TimerOperator/CountTimer.h"

#include "TimerOperator/TickTimer.h"

namespace TimerOperator {

CountTimer::CountTimer(QObject* parent) : QObject(parent) {}

void CountTimer::setCount(int count) {
    totalCount = count;
    remainingCount = count;
}

void CountTimer::setUnit(const QString& text) {
    unit = text;
}

bool CountTimer::isCounting() const {
    return timer && timer->isActive() && remainingCount > 0;
}

void CountTimer::start() {
    if (!timer) {
        timer = TickTimer::create(this);
        connect(timer, &TickTimer::timeout, this, &CountTimer::timer_timeout_slot);
    }
    if (timer->isActive()) {
        return;
    }
    // Makes up for the tick run by hand on the next line. With a count of 3 it goes to 4 and back
    // to 3, so "3s" is reported at once, "2s" and "1s" follow, and countOut comes after three
    // seconds.
    ++remainingCount;
    timer_timeout_slot();
    // The first tick may already have run the count out and released the timer.
    if (timer) {
        timer->start(1000);
    }
}

void CountTimer::stop() {
    if (timer) {
        timer->stop();
    }
    remainingCount = totalCount;
    releaseTimer();
}

void CountTimer::timer_timeout_slot() {
    --remainingCount;
    if (remainingCount <= 0) {
        // Reset comes before the signal, so a slot of countOut can call start() again.
        stop();
        emit countOut();
        return;
    }
    emit countTextChanged(countText());
}

QString CountTimer::countText() const {
    return QString::number(remainingCount) + unit;
}

void CountTimer::releaseTimer() {
    if (timer) {
        // Deferred, because this can run inside the timer's own timeout signal.
        timer->deleteLater();
        timer = nullptr;
    }
}

}  // namespace TimerOperator
