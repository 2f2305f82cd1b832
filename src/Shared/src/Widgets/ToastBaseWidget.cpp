#include "Widgets/ToastBaseWidget.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include "TimerOperator/TickTimer.h"

ToastBaseWidget::ToastBaseWidget(QWidget* parent) : BaseRoundedDialog(parent) {
    QCoreApplication::instance()->installEventFilter(this);
    setBackgroundColor(QStringLiteral("#B3000000"));
    setBorderRadius(5);
    setMaskEnabled(false);
}

ToastBaseWidget::~ToastBaseWidget() {
    releaseDisplayTimer();
}

void ToastBaseWidget::setDisplayTime(int milliseconds) {
    displayTime = milliseconds;
}

void ToastBaseWidget::setAutoClose(bool enabled) {
    autoClose = enabled;
}

void ToastBaseWidget::setClickToClose(bool enabled) {
    clickToClose = enabled;
    if (enabled) {
        QCoreApplication::instance()->installEventFilter(this);
    } else {
        QCoreApplication::instance()->removeEventFilter(this);
    }
}

void ToastBaseWidget::show() {
    if (autoClose && !displayTimer) {
        displayTimer = TimerOperator::TickTimer::create(this);
        connect(displayTimer, &TimerOperator::TickTimer::timeout, this, &ToastBaseWidget::Timer_timeout_slot);
        displayTimer->start(displayTime);
    }
    QWidget::show();
}

void ToastBaseWidget::Timer_timeout_slot() {
    releaseDisplayTimer();
    closeDialog();
}

bool ToastBaseWidget::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (clickToClose && (type == QEvent::MouseButtonRelease || type == QEvent::WindowActivate) &&
        watched != this) {
        closeDialog();
        return false;
    }
    return BaseRoundedDialog::eventFilter(watched, event);
}

void ToastBaseWidget::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->ignore();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ToastBaseWidget::releaseDisplayTimer() {
    if (displayTimer) {
        if (displayTimer->isActive()) {
            displayTimer->stop();
        }
        displayTimer->deleteLater();
        displayTimer = nullptr;
    }
}
