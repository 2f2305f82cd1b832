/*
 * Drops mouse presses for an interval after a click by keeping a flag that a timer clears.
 */
#include "ostrel_sdk_view/kit/PassportPushButton.h"

#include <QMouseEvent>

#include "TimerOperator/TickTimer.h"
#include "TimerOperator/TimeSource.h"

namespace OstrelSdkQtView {

PassportPushButton::PassportPushButton(QWidget* parent) : QPushButton(parent) {
    connect(this, &QPushButton::clicked, this, &PassportPushButton::clicked_slot);
}

void PassportPushButton::setClickGuard(bool enabled, int intervalMs) {
    guardEnabled = enabled;
    blockInterval = intervalMs;
}

void PassportPushButton::blockClicks() {
    startBlocking();
}

void PassportPushButton::clicked_slot() {
    // A keyboard or programmatic click during the interval still goes out but does not prolong the
    // blocking.
    if (!guardEnabled || blocked) {
        return;
    }
    startBlocking();
}

void PassportPushButton::startBlocking() {
    // Created once on first use, so timeout is connected only once.
    if (blockTimer == nullptr) {
        blockTimer = TimerOperator::createTimer(this, true);
        connect(blockTimer, &TimerOperator::TickTimer::timeout, this, [this] { blocked = false; });
    }
    blocked = true;
    blockTimer->start(blockInterval);
}

void PassportPushButton::mousePressEvent(QMouseEvent* event) {
    if (blocked) {
        // The base class never sees the press, so the button does not go down and the release
        // yields no click; accepting it keeps it from the parent.
        event->accept();
        return;
    }
    QPushButton::mousePressEvent(event);
}

}  // namespace OstrelSdkQtView
