#pragma once

#include "ostrel_sdk_view/kit/LineEdit.h"

class QFrame;

namespace TimerOperator {
class TickTimer;
}

namespace OstrelSdkQtView {

class PassportPushButton;

// A six-digit code with a send-code button that counts down from 60 s to 0 s after each request.
// The button is not enabled again by the field itself: the page decides when a new request may go.
class VerificationCodeLineEdit : public LineEdit {
    Q_OBJECT
public:
    VerificationCodeLineEdit();

    // Posted: the countdown starts one event-loop turn later, after the caller has returned.
    void startCountdown();
    void stopCountdown();
    // Empties the field and forgets that a code was requested.
    void reset();
    void setButtonTexts(const QString& sendText, const QString& resendText);
    void setSendButtonEnabled(bool enabled);
    void setSendAreaWidth(int width);
    bool isCountingDown() const;
    PassportPushButton* sendButton() const { return sendCodeButton; }
    void refreshStyle() override;

signals:
    void clickedRequestVerificationCode();
    void countdownTimeout();

public slots:
    void SendCodeButton_clicked_slot();
    void CountDown_timeout_slot();

private:
    void beginCountdown();
    void dropTimer();

    QWidget* sendArea = nullptr;
    PassportPushButton* sendCodeButton = nullptr;
    // From the shared time source, so tests step it.
    TimerOperator::TickTimer* countdownTimer = nullptr;
    int countdownSeconds = 61;
    int secondsLeft = 0;
    bool requested = false;
    QString sendText = QStringLiteral("获取验证码");
    QString resendText = QStringLiteral("重新获取");
};

}  // namespace OstrelSdkQtView
