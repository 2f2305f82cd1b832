/*
 * Declares the phone sign-in page as an abstract class and the widget that fills it in. The
 * abstract class carries the signals and the calls that drive the page, so a caller can work with
 * it without knowing the fields. The widget keeps its parts as members, set up by the init methods
 * its constructor calls, and lends them out through plain getters.
 */
#pragma once

#include <QSize>
#include <QString>

#include "ostrel_sdk_view/kit/PassportBaseWidget.h"

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace OstrelSdkQtView {

class PhoneNumberLineEdit;
class VerificationCodeLineEdit;
class PassportAgreeProtocolCheckBox;
class PassportPushButton;

// Holds the contract and no widgets of its own. The signals live here, so a listener can connect
// to a pointer of this type.
class PassportPhoneLoginAbstractClass : public PassportBaseWidget {
    Q_OBJECT
public:
    explicit PassportPhoneLoginAbstractClass(QWidget* parent = nullptr);

    virtual void reset() = 0;
    virtual void startCountdown() = 0;
    virtual void stopCountdown() = 0;
    virtual void setAreaCode(int code) = 0;
    // An 11-digit number does not fit a 32-bit int, whose top is 2147483647, so the parameter has
    // to stay 64 bits wide.
    virtual void setPhoneNumber(qint64 number) = 0;
    virtual void setGuestModeVisible(bool visible) = 0;
    virtual void setQRLoginVisible(bool visible) = 0;
    virtual QString phoneNumber() const = 0;
    virtual QString verificationCode() const = 0;
    // Set-up steps, run by the widget's constructor in this order. They are not meant for callers:
    // a second initUI would build a second set of rows.
    virtual void initUI() = 0;
    virtual void initCloseButton() = 0;
    virtual void initConnections() = 0;

signals:
    void clickedRequestVerificationCode();
    void clickedEnterGame();
    void clickedGuestMode();
    void clickedAccountLogin();
    void clickedClose();
    void clickedUserProtocol();
    void clickedPrivacyProtocol();
    // The flag comes straight from the agreement box's clicked signal.
    void agreeProtocolChanged(bool flag);
    void clickedQRLogin();
};

// Sign-in with a phone number and an SMS code. The send-code button is offered only for a full
// number while no countdown runs; the countdown itself starts when the SDK says the code is sent.
class PassportPhoneLoginWidget : public PassportPhoneLoginAbstractClass {
    Q_OBJECT
public:
    explicit PassportPhoneLoginWidget(QWidget* parent = nullptr);

    void reset() override;
    void startCountdown() override;
    void stopCountdown() override;
    void setAreaCode(int code) override;
    void setPhoneNumber(qint64 number) override;
    void setGuestModeVisible(bool visible) override;
    void setQRLoginVisible(bool visible) override;
    QString phoneNumber() const override;
    QString verificationCode() const override;
    void initUI() override;
    void initCloseButton() override;
    void initConnections() override;

    // The page keeps ownership of what these getters return, so a caller must not delete it or
    // hold it longer than the page.
    PhoneNumberLineEdit* phoneField() const { return phoneNumberLineEdit; }
    VerificationCodeLineEdit* codeField() const { return verificationCodeLineEdit; }
    PassportAgreeProtocolCheckBox* agreementBox() const { return agreeProtocolCheckBox; }
    PassportPushButton* enterGameWidget() const { return enterGameButton; }
    QPushButton* accountLoginWidget() const { return accountLoginButton; }
    QPushButton* closeWidget() const { return closeButton; }
    // Null until setGuestModeVisible(true) has run; qrLoginWidget is likewise null until
    // setQRLoginVisible(true).
    QPushButton* guestModeWidget() const { return guestModeButton; }
    QPushButton* qrLoginWidget() const { return qrLoginButton; }
    QHBoxLayout* bottomRow() const { return bottomLayout; }

public slots:
    void triggerResize_slot(QSize newSize, QSize oldSize);
    void verificationCodeLineEdit_countdownTimeout_slot();
    void phoneNumberLineEdit_textChanged_slot(QString text);

private:
    // Plain pointers, as Qt's parent and child tree deletes the objects. The null defaults matter
    // for the three buttons at the end, whose null checks decide whether they still have to be
    // made.
    QLabel* logoLabel = nullptr;
    PhoneNumberLineEdit* phoneNumberLineEdit = nullptr;
    VerificationCodeLineEdit* verificationCodeLineEdit = nullptr;
    PassportAgreeProtocolCheckBox* agreeProtocolCheckBox = nullptr;
    PassportPushButton* enterGameButton = nullptr;
    QPushButton* accountLoginButton = nullptr;
    QHBoxLayout* bottomLayout = nullptr;
    QPushButton* closeButton = nullptr;
    QPushButton* guestModeButton = nullptr;
    QPushButton* qrLoginButton = nullptr;
};

}  // namespace OstrelSdkQtView
