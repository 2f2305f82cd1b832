/*
 * Closes a toast when its display timer fires or when a click or window activation happens
 * elsewhere in the application. show() arms the timer, and the event filter watches either the
 * whole application or just the toast, depending on click-to-close. The closed flag follows the
 * toast's own show and close events, so a toast shown again can be closed again.
 */
#include "Widgets/ToastBaseWidget.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include "TimerOperator/TickTimer.h"

ToastBaseWidget::ToastBaseWidget(QWidget* parent) : BaseRoundedDialog(parent) {
    // Matches the initial clickToClose; the two must change together, as in setClickToClose().
    watchApplication(true);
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
    watchApplication(enabled);
}

void ToastBaseWidget::watchApplication(bool enabled) {
    // The application's filter sees the toast's own events too; filtering them a second time on
    // the toast would report every show and close twice.
    if (enabled) {
        removeEventFilter(this);
        QCoreApplication::instance()->installEventFilter(this);
    } else {
        QCoreApplication::instance()->removeEventFilter(this);
        installEventFilter(this);
    }
}

// Hides the non-virtual QWidget::show(): a call through a QWidget pointer shows the toast without
// arming the timer. A second call while a timer exists does not extend the time.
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
    if (watched == this && (type == QEvent::Show || type == QEvent::Close)) {
        closed = type == QEvent::Close;
    }
    // Once closed, the clicks and activations still on their way neither close it nor tell its
    // owner again.
    if (clickToClose && !closed && (type == QEvent::MouseButtonRelease || type == QEvent::WindowActivate) &&
        watched != this) {
        closeDialog();
        // False lets the click go on to the widget it was meant for.
        return false;
    }
    return BaseRoundedDialog::eventFilter(watched, event);
}

void ToastBaseWidget::keyPressEvent(QKeyEvent* event) {
    // Escape is left unhandled, so it does not close the toast.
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
        // Timer_timeout_slot() runs inside this timer's own signal, so the timer must outlive the
        // call. The null pointer lets the next show() arm a new one.
        displayTimer->deleteLater();
        displayTimer = nullptr;
    }
}
