/*
 * Shows short messages over a window and closes them by timer, by a click elsewhere or at the end
 * of an animation. Each path starts in afterShowOperation(), which arms the timer or starts the
 * animation, and ends in closeDialog(). Clicks reach the base toast through an event filter on the
 * whole application, so the application object must exist before a toast is built. The message
 * toast keeps the timer and click behaviour, while the login toast switches both off and lets its
 * animation sequence decide when to close.
 */
#include "ostrel_sdk_view/pages/PassportToasts.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QParallelAnimationGroup>
#include <QPixmap>
#include <QSequentialAnimationGroup>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "TimerOperator/TickTimer.h"
#include "TimerOperator/TimeSource.h"

namespace OstrelSdkQtView {

ToastBaseWidget::ToastBaseWidget(QWidget* parent) : BaseRoundedDialog(parent) {
    // clickToClose starts out true, so the filter has to be in place without a call to
    // setClickToClose().
    QCoreApplication::instance()->installEventFilter(this);
    setBackgroundColor(QStringLiteral("#B3000000"));
    setBorderRadius(5);
    setMaskEnabled(false);
}

ToastBaseWidget::~ToastBaseWidget() {
    // A toast destroyed before its time is up still owns a pending timer. Timer_timeout_slot()
    // nulls the pointer after its own cleanup, so a timer is not released twice.
    if (displayTimer != nullptr) {
        displayTimer->stop();
        displayTimer->deleteLater();
    }
}

void ToastBaseWidget::setAutoClose(bool on) {
    // Read only when the toast is shown: switching it off later does not stop a countdown that has
    // already begun.
    autoClose = on;
}

void ToastBaseWidget::setClickToClose(bool on) {
    clickToClose = on;
    if (on) {
        // Qt moves a filter that is already installed instead of adding it twice, so repeated
        // calls do not make the toast see an event more than once through the application.
        QCoreApplication::instance()->installEventFilter(this);
    } else {
        QCoreApplication::instance()->removeEventFilter(this);
    }
}

void ToastBaseWidget::afterShowOperation() {
    // The null check lets a countdown that is already pending keep its first deadline if this runs
    // again.
    if (autoClose && displayTimer == nullptr) {
        displayTimer = TimerOperator::createTimer(this, true);
        connect(displayTimer, &TimerOperator::TickTimer::timeout, this, &ToastBaseWidget::Timer_timeout_slot);
        displayTimer->start(displayTimeMs);
    }
    BaseRoundedDialog::afterShowOperation();
}

void ToastBaseWidget::Timer_timeout_slot() {
    if (displayTimer != nullptr) {
        if (displayTimer->isActive()) {
            displayTimer->stop();
        }
        // This slot runs from the timer's own signal, so the timer must not be deleted on the
        // spot. Nulling the pointer lets the next show create a new one.
        displayTimer->deleteLater();
        displayTimer = nullptr;
    }
    closeDialog();
}

void ToastBaseWidget::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Escape stays unaccepted, so Qt can offer it to the parent widget. Other keys go straight
        // to QWidget, past any key handling in the dialog base.
        event->ignore();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool ToastBaseWidget::eventFilter(QObject* watched, QEvent* event) {
    bool dismissing = event->type() == QEvent::WindowActivate && watched != this;
    if (event->type() == QEvent::MouseButtonRelease) {
        // The same release passes the top-level QWindow first and, unaccepted, bubbles on to the
        // parents, so the receiver cannot tell; where it happened can: on the toast's own panel
        // (its text counts as another widget) it stays.
        const QPoint local = mapFromGlobal(static_cast<QMouseEvent*>(event)->globalPos());
        // For a visible message toast, a release at local (5, 5) lies in the 20 by 10 margin:
        // inside the rect with no child there, so the toast stays. Over the label childAt() finds
        // a widget and the toast closes.
        dismissing = !isVisible() || !rect().contains(local) || childAt(local) != nullptr;
    }
    if (clickToClose && dismissing) {
        // One release can pass here several times, and an already hidden toast must not be closed
        // again. Returning false lets the event travel on, so the dismissing click still reaches
        // its target.
        if (isVisible()) {
            closeDialog();
        }
        return false;
    }
    // As the application's filter the toast also sees its own and its parent's events, which the
    // dialog base handles the same way each time.
    return BaseRoundedDialog::eventFilter(watched, event);
}

PassportMessageToast::PassportMessageToast(QWidget* parent) : ToastBaseWidget(parent) {
    auto* row = new QHBoxLayout();
    row->setContentsMargins(20, 10, 20, 10);
    row->setSpacing(0);
    label = new QLabel(this);
    label->setStyleSheet(QStringLiteral("QLabel{font-size: 14px;color: #FFFFFF;}"));
    label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    row->addWidget(label, 5, Qt::AlignCenter);
    mainLayout->addLayout(row);
}

void PassportMessageToast::setText(const QString& text) {
    label->setText(text);
    // The label is fitted to the new text first, then the toast around it.
    label->adjustSize();
    adjustSize();
}

namespace {

constexpr int kStepMs = 300;
constexpr int kStayMs = 1000;

// The type of the end values decides the interpolation: 0.0 to 1.0 runs in doubles for opacity, 0
// to 100 in whole pixels. Being linear, a step is halfway after 150 of its 300 ms.
QVariantAnimation* animation(QObject* owner, const QVariant& from, const QVariant& to) {
    auto* step = new QVariantAnimation(owner);
    step->setDuration(kStepMs);
    step->setEasingCurve(QEasingCurve::Linear);
    step->setStartValue(from);
    step->setEndValue(to);
    return step;
}

}  // namespace

PassportLoginSuccessToast::PassportLoginSuccessToast(QWidget* parent) : ToastBaseWidget(parent) {
    // The sequence closes this toast, so the timer must not cut it short; the next call also takes
    // out the application filter the base constructor installed.
    setAutoClose(false);
    setClickToClose(false);
    setBackgroundColor(QStringLiteral("#F9FAFC"));
    setBorderRadius(12);

    auto* row = new QHBoxLayout();
    row->setContentsMargins(20, 16, 20, 16);
    row->setSpacing(0);
    icon = new QLabel(this);
    icon->setFixedSize(24, 24);
    icon->setScaledContents(true);
    row->addWidget(icon);
    row->addSpacing(8);
    label = new QLabel(this);
    label->setStyleSheet(QStringLiteral("QLabel{font-size:14px;color: #222224;}"));
    label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    row->addWidget(label, 5, Qt::AlignCenter);
    mainLayout->addLayout(row);
    hide();

    opacity = new QGraphicsOpacityEffect(this);
    setGraphicsEffect(opacity);
    QVariantAnimation* fadeIn = animation(this, 0.0, 1.0);
    QVariantAnimation* slideDown = animation(this, 0, 100);
    QVariantAnimation* fadeOut = animation(this, 1.0, 0.0);
    QVariantAnimation* slideUp = animation(this, 100, 0);
    for (QVariantAnimation* fade : {fadeIn, fadeOut}) {
        connect(fade, &QVariantAnimation::valueChanged, this,
                [this](const QVariant& value) { opacity->setOpacity(value.toDouble()); });
    }
    for (QVariantAnimation* slide : {slideDown, slideUp}) {
        // Only y is animated. x is read again at each step, so a horizontal position set from
        // outside is kept.
        connect(slide, &QVariantAnimation::valueChanged, this,
                [this](const QVariant& value) { move(x(), value.toInt()); });
    }
    auto* entering = new QParallelAnimationGroup(this);
    entering->addAnimation(fadeIn);
    entering->addAnimation(slideDown);
    auto* leaving = new QParallelAnimationGroup(this);
    leaving->addAnimation(fadeOut);
    leaving->addAnimation(slideUp);
    // Plays 300 ms in, 1000 ms still and 300 ms out, 1600 ms in all. Adding an animation to a
    // group hands its ownership to that group.
    sequenceGroup = new QSequentialAnimationGroup(this);
    sequenceGroup->addAnimation(entering);
    sequenceGroup->addPause(kStayMs);
    sequenceGroup->addAnimation(leaving);
    // Qt emits finished only when the end is reached, not on stop(), so a restart reports nothing.
    // The ended flag keeps toastEnd() to one emission even if the toast is shown again.
    connect(sequenceGroup, &QAbstractAnimation::finished, this, [this] {
        if (!ended) {
            ended = true;
            emit toastEnd();
        }
        closeDialog();
    });
}

PassportLoginSuccessToast::~PassportLoginSuccessToast() {
    // The animation steps move this widget and set its opacity, so they are stopped while the
    // toast is still whole.
    if (sequenceGroup->state() == QAbstractAnimation::Running) {
        sequenceGroup->stop();
    }
}

void PassportLoginSuccessToast::setIcon(const QString& imagePath) {
    if (imagePath.isEmpty()) {
        icon->hide();
        return;
    }
    icon->setPixmap(QPixmap(imagePath));
    icon->show();
}

void PassportLoginSuccessToast::setText(const QString& text) {
    label->setText(text);
    label->adjustSize();
    adjustSize();
}

void PassportLoginSuccessToast::afterShowOperation() {
    // start() does nothing on a running animation, so a repeated show must stop it first to play
    // from the beginning.
    if (sequenceGroup->state() == QAbstractAnimation::Running) {
        sequenceGroup->stop();
    }
    sequenceGroup->start();
    ToastBaseWidget::afterShowOperation();
}

}  // namespace OstrelSdkQtView
