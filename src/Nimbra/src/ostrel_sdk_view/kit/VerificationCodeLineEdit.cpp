/*
 * Adds a send button to the inherited field and runs a countdown in the button's text. A click
 * only emits a signal; the page asks for the code and then calls startCountdown. One timer exists
 * per countdown, and a non-null pointer to it marks the countdown as running. Its end, a stop and
 * a reset all go through dropTimer, after which the button shows the send or the resend text.
 */
#include "ostrel_sdk_view/kit/VerificationCodeLineEdit.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QRegExpValidator>

#include "TimerOperator/TickTimer.h"
#include "TimerOperator/TimeSource.h"
#include "ostrel_sdk_view/kit/PassportPushButton.h"

namespace OstrelSdkQtView {

namespace {
constexpr int kTickMs = 1000;
}

VerificationCodeLineEdit::VerificationCodeLineEdit() {
    sendArea = new QWidget(this);
    auto* sendLayout = new QHBoxLayout(sendArea);
    sendLayout->setContentsMargins(0, 12, 0, 12);
    sendLayout->setSpacing(0);
    auto* splitLine = new QFrame(sendArea);
    splitLine->setObjectName(QStringLiteral("SplitLine"));
    splitLine->setFixedSize(1, 12);
    splitLine->setStyleSheet(QStringLiteral("QFrame#SplitLine{background-color:#E4E5EB;}"));

    sendCodeButton = new PassportPushButton(sendArea);
    sendCodeButton->setClickGuard(true, 777);
    sendCodeButton->setCursor(Qt::PointingHandCursor);
    // A click on the button leaves the keyboard focus where it is, so the user can go on typing in
    // the field.
    sendCodeButton->setFocusPolicy(Qt::NoFocus);
    sendCodeButton->setObjectName(QStringLiteral("SendCodeButton"));
    sendCodeButton->setText(sendText);

    sendLayout->addWidget(splitLine);
    sendLayout->addSpacing(16);
    sendLayout->addStretch();
    sendLayout->addWidget(sendCodeButton, 5);
    sendLayout->addStretch();
    sendLayout->addSpacing(4);

    mainLayout->addSpacing(12);
    mainLayout->addWidget(sendArea);
    connect(sendCodeButton, &QPushButton::clicked, this,
            &VerificationCodeLineEdit::SendCodeButton_clicked_slot);

    setValidator(new QRegExpValidator(QRegExp(QStringLiteral("\\d*")), this));
    setMaxLength(6);
    setInputMethodEnabled(false);
}

void VerificationCodeLineEdit::refreshStyle() {
    sendCodeButton->setStyleSheet(
        QStringLiteral(
            "QPushButton#SendCodeButton{background-color:transparent;border:0px solid transparent;"
            "color:#FFDCBC60;font-size:%1px;}QPushButton#SendCodeButton::disabled{background-color:"
            "transparent;border:0px solid transparent;color:#FF999999;font-size:%1px;}")
            .arg(fontSize));
    LineEdit::refreshStyle();
}

void VerificationCodeLineEdit::SendCodeButton_clicked_slot() {
    emit clickedRequestVerificationCode();
}

void VerificationCodeLineEdit::startCountdown() {
    // The field is the context object, so the posted step is dropped if the field is destroyed
    // first.
    QMetaObject::invokeMethod(
        this, [this] { beginCountdown(); }, Qt::QueuedConnection);
}

void VerificationCodeLineEdit::beginCountdown() {
    requested = true;
    // A second request during a countdown neither restarts it nor adds another timer.
    if (countdownTimer != nullptr) {
        return;
    }
    sendCodeButton->setEnabled(false);
    secondsLeft = countdownSeconds;
    countdownTimer = TimerOperator::createTimer(this);
    connect(countdownTimer, &TimerOperator::TickTimer::timeout, this,
            &VerificationCodeLineEdit::CountDown_timeout_slot);
    countdownTimer->start(kTickMs);
    // The first tick is made by hand, so the button changes at once instead of after a second: 61
    // drops to 60 and "60s" appears.
    CountDown_timeout_slot();
}

// Counts down and shows the rest. After the immediate tick, 60 timer ticks lead to "0s", which
// stays for a full second; the next tick gives -1 and ends the countdown.
void VerificationCodeLineEdit::CountDown_timeout_slot() {
    --secondsLeft;
    if (secondsLeft >= 0) {
        sendCodeButton->setText(QStringLiteral("%1s").arg(secondsLeft));
        return;
    }
    // Dropped before the signal goes out, so a listener already finds no countdown running.
    dropTimer();
    sendCodeButton->setText(resendText);
    emit countdownTimeout();
}

// Ends the countdown without emitting countdownTimeout and leaves the button enabled or disabled
// as it was.
void VerificationCodeLineEdit::stopCountdown() {
    dropTimer();
    sendCodeButton->setText(requested ? resendText : sendText);
}

void VerificationCodeLineEdit::reset() {
    clear();
    // Cleared before stopCountdown, which reads the flag to choose between the two texts.
    requested = false;
    stopCountdown();
}

void VerificationCodeLineEdit::setButtonTexts(const QString& send, const QString& resend) {
    sendText = send;
    resendText = resend;
    // Puts the new text on the button at once, which also ends a running countdown.
    stopCountdown();
}

void VerificationCodeLineEdit::setSendButtonEnabled(bool enabled) {
    sendCodeButton->setEnabled(enabled);
}

void VerificationCodeLineEdit::setSendAreaWidth(int width) {
    sendArea->setFixedWidth(width);
}

bool VerificationCodeLineEdit::isCountingDown() const {
    return countdownTimer != nullptr && countdownTimer->isActive();
}

// Later, not at once: the timer may be the one whose tick is running.
void VerificationCodeLineEdit::dropTimer() {
    if (countdownTimer != nullptr) {
        countdownTimer->stop();
        countdownTimer->deleteLater();
        // Cleared at once, though the object is deleted later, so that beginCountdown can create a
        // new timer.
        countdownTimer = nullptr;
    }
}

}  // namespace OstrelSdkQtView
