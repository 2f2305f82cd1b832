/*
 * Declares the account sign-in page in two layers: an abstract class with the signals and the
 * operations a caller needs, and a concrete class that owns the widgets. Code that drives the page
 * can work through the abstract type alone, connecting to its signals and reading the account and
 * password when one arrives. The concrete class adds accessors for the individual widgets and a
 * slot that follows size changes.
 */
#pragma once

#include <QSize>
#include <QString>

#include "ostrel_sdk_view/kit/PassportBaseWidget.h"

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace OstrelSdkQtView {

class LineEdit;
class PasswordLineEdit;
class PassportAgreeProtocolCheckBox;
class PassportPushButton;

class PassportAccountLoginAbstractWidget : public PassportBaseWidget {
    Q_OBJECT
public:
    explicit PassportAccountLoginAbstractWidget(QWidget* parent = nullptr);

    virtual void reset() = 0;
    virtual void setAccount(QString account) = 0;
    virtual void focusAccount() = 0;
    virtual void focusPassword() = 0;
    virtual void setThirdPartyLoginVisible(bool visible) = 0;
    virtual void setQRLoginVisible(bool visible) = 0;
    virtual QString account() const = 0;
    virtual QString password() const = 0;
    // The four init steps are called by the concrete class's constructor. The abstract constructor
    // cannot call them, because a derived version is not reachable while the base is being built.
    virtual void initUI() = 0;
    virtual void initBackButton() = 0;
    virtual void initCloseButton() = 0;
    virtual void initConnections() = 0;

signals:
    // The signals belong to the abstract class, so the concrete page connects its buttons directly
    // to them and adds none of its own.
    void clickedBack();
    void clickedEnterGame();
    void clickedRegister();
    void clickedForgretPassword();
    void clickedClose();
    void clickedPhoneLogin();
    void clickedThirdPartyLogin();
    void clickedUserProtocol();
    void clickedPrivacyProtocol();
    void agreeProtocolChanged(bool flag);
    void clickedQRLogin();
};

// Sign-in with account name and password: the form only collects, the SDK judges.
class PassportAccountLoginWidget : public PassportAccountLoginAbstractWidget {
    Q_OBJECT
public:
    explicit PassportAccountLoginWidget(QWidget* parent = nullptr);

    void reset() override;
    void setAccount(QString account) override;
    void focusAccount() override;
    void focusPassword() override;
    void setThirdPartyLoginVisible(bool visible) override;
    void setQRLoginVisible(bool visible) override;
    QString account() const override;
    QString password() const override;
    void initUI() override;
    void initBackButton() override;
    void initCloseButton() override;
    void initConnections() override;

    LineEdit* accountField() const { return accountLineEdit; }
    PasswordLineEdit* passwordField() const { return passwordLineEdit; }
    PassportAgreeProtocolCheckBox* agreementBox() const { return agreeProtocolCheckBox; }
    PassportPushButton* enterGameWidget() const { return enterGameButton; }
    QPushButton* backWidget() const { return backButton; }
    QPushButton* closeWidget() const { return closeButton; }
    // Returns null until setQRLoginVisible(true) has been called once; after that the same button
    // is returned, hidden or not.
    QPushButton* qrLoginWidget() const { return qrLoginButton; }
    // Returns null until setThirdPartyLoginVisible(true) has been called.
    QPushButton* thirdPartyButton() const { return thirdPartyLoginButton; }
    QPushButton* registerWidget() const { return registerButton; }
    QPushButton* forgetPasswordWidget() const { return forgetPasswordButton; }
    QPushButton* phoneLoginWidget() const { return phoneLoginButton; }

public slots:
    // Only the new width is used; the old size is there to match the signal's arguments.
    void triggerResize_slot(QSize newSize, QSize oldSize);

private:
    // Plain pointers to children of the page: Qt's parent ownership frees them, so nothing here
    // may delete them.
    QLabel* logoLabel = nullptr;
    LineEdit* accountLineEdit = nullptr;
    PasswordLineEdit* passwordLineEdit = nullptr;
    QPushButton* registerButton = nullptr;
    QPushButton* forgetPasswordButton = nullptr;
    PassportAgreeProtocolCheckBox* agreeProtocolCheckBox = nullptr;
    PassportPushButton* enterGameButton = nullptr;
    QPushButton* phoneLoginButton = nullptr;
    // The row that holds the sign-in methods, kept so that another method can be inserted after
    // the page is built.
    QHBoxLayout* bottomLayout = nullptr;
    QPushButton* backButton = nullptr;
    QPushButton* closeButton = nullptr;
    // This pointer and qrLoginButton stay null after construction, and the null state is what
    // tells the setters that the button has still to be made.
    QPushButton* thirdPartyLoginButton = nullptr;
    QPushButton* qrLoginButton = nullptr;
};

}  // namespace OstrelSdkQtView
