/*
 * Declares a page that gathers input and reports button presses. Its signals carry no data, so a
 * receiver that needs the number or the SMS code reads phoneNumber() and code() when a signal
 * arrives.
 */
#pragma once

#include <QPair>
#include <QString>

#include "ostrel_sdk_view/kit/PassportBaseWidget.h"

class QLabel;
class QVBoxLayout;

namespace OstrelSdkQtView {

// The page holds these as pointers, so names suffice here; code that calls into a widget got from
// an accessor must include that widget's own header.
class PhoneNumberLineEdit;
class VerificationCodeLineEdit;
class PassportPushButton;

// Binding a safety phone before the game: a number, the SMS code sent to it and the bind button.
class PassportSafePhoneWidget : public PassportBaseWidget {
    Q_OBJECT
public:
    explicit PassportSafePhoneWidget(QWidget* parent = nullptr);

    void reset();
    void startCountdown();
    void setTitle(const QString& text);
    void setCodeInput(const QString& placeholder, const QPair<QString, QString>& buttonTexts);
    void setButtonText(const QString& text);
    QString phoneNumber() const;
    QString code() const;

    QLabel* titleWidget() const { return titleLabel; }
    PhoneNumberLineEdit* phoneField() const { return phoneNumberLineEdit; }
    VerificationCodeLineEdit* codeField() const { return verificationCodeLineEdit; }
    PassportPushButton* bindWidget() const { return bindButton; }
    PassportPushButton* backWidget() const { return backButton; }

signals:
    void clickedRequestVerificationCode();
    void clickedBind();
    void clickedBack();

public slots:
    void verificationCodeLineEdit_countdownTimeout_slot();
    void phoneNumberLineEdit_textChanged_slot(QString text);

private:
    // The child pointers start null, so an accessor used before its widget has been assigned
    // returns null.
    QVBoxLayout* pageLayout = nullptr;
    QLabel* titleLabel = nullptr;
    PhoneNumberLineEdit* phoneNumberLineEdit = nullptr;
    VerificationCodeLineEdit* verificationCodeLineEdit = nullptr;
    PassportPushButton* bindButton = nullptr;
    PassportPushButton* backButton = nullptr;
};

}  // namespace OstrelSdkQtView
