#pragma once

#include <QPair>
#include <QSize>
#include <QString>

#include "ostrel_sdk_view/kit/PassportBaseWidget.h"

class QHBoxLayout;
class QLabel;
class QPushButton;
class QSpacerItem;
class QVBoxLayout;

namespace OstrelSdkQtView {

class VerificationCodeLineEdit;
class PassportPushButton;

class PassportVerificationBaseAbstractClass : public PassportBaseWidget {
    Q_OBJECT
public:
    explicit PassportVerificationBaseAbstractClass(QWidget* parent = nullptr);

    virtual void reset() = 0;
    virtual void startCountdown() = 0;
    virtual void stopCountdown() = 0;
    virtual void setTitle(QString text) = 0;
    virtual void setDescription(QString text) = 0;
    // The pair: the send text, then the resend text.
    virtual void setCodeInput(QString placeholder, QPair<QString, QString> buttonTexts) = 0;
    virtual void setButtonText(QString text) = 0;
    virtual void setSwitchVerificationVisible(bool visible, QString text) = 0;
    virtual void setOtherVerificationVisible(bool visible, QString text) = 0;
    virtual void setQuestionVisible(bool visible) = 0;
    virtual QString code() const = 0;
    virtual void initUi() = 0;
    virtual void initBackButton() = 0;
    virtual void initQuestionButton() = 0;
    virtual void initConnections() = 0;

signals:
    void clickedRequestVerificationCode();
    void clickedVerification();
    void clickedBack();
    void clickedQuestion();
    void clickedSwitchVerification();
    void clickedOtherVerification();
};

// The code-entry page: title, description, code field with its countdown, verify button, back button,
// a hidden question button and a row of up to two link buttons below (268 high without, 312 with).
class PassportVerificationBaseWidget : public PassportVerificationBaseAbstractClass {
    Q_OBJECT
public:
    explicit PassportVerificationBaseWidget(QWidget* parent = nullptr);

    void reset() override;
    void startCountdown() override;
    void stopCountdown() override;
    void setTitle(QString text) override;
    void setDescription(QString text) override;
    void setCodeInput(QString placeholder, QPair<QString, QString> buttonTexts) override;
    void setButtonText(QString text) override;
    void setSwitchVerificationVisible(bool visible, QString text) override;
    void setOtherVerificationVisible(bool visible, QString text) override;
    void setQuestionVisible(bool visible) override;
    QString code() const override;
    void initUi() override;
    void initBackButton() override;
    void initQuestionButton() override;
    void initConnections() override;

    QLabel* titleWidget() const { return titleLabel; }
    QLabel* descriptionWidget() const { return descriptionLabel; }
    VerificationCodeLineEdit* codeField() const { return codeLineEdit; }
    PassportPushButton* verifyWidget() const { return verifyButton; }
    QPushButton* backWidget() const { return backButton; }
    QPushButton* questionWidget() const { return questionButton; }
    QWidget* optionRow() const { return optionWidget; }
    QPushButton* switchLinkWidget() const { return switchButton; }
    QPushButton* otherLinkWidget() const { return otherButton; }

public slots:
    void countdownTimeout_slot();
    void triggerResize_slot(QSize newSize, QSize oldSize);

private:
    QPushButton* makeLink(const QString& text);
    void dropSpacer();
    void placeSpacer();
    void fitRow();

    QVBoxLayout* pageLayout = nullptr;
    QLabel* titleLabel = nullptr;
    QLabel* descriptionLabel = nullptr;
    VerificationCodeLineEdit* codeLineEdit = nullptr;
    PassportPushButton* verifyButton = nullptr;
    QWidget* optionWidget = nullptr;
    QHBoxLayout* optionLayout = nullptr;
    QPushButton* switchButton = nullptr;
    QPushButton* otherButton = nullptr;
    QSpacerItem* spacer = nullptr;
    QSpacerItem* rowGap = nullptr;  // 20 px above the link row while it shows
    QPushButton* backButton = nullptr;
    QPushButton* questionButton = nullptr;
};

// A new device's sign-in confirmed with a code by SMS.
class PassportDeviceVerificationWidget : public PassportVerificationBaseWidget {
    Q_OBJECT
public:
    explicit PassportDeviceVerificationWidget(QWidget* parent = nullptr);
};

// A new device's sign-in confirmed with a code sent to the account's mail address.
class PassportVerifyMailWidget : public PassportVerificationBaseWidget {
    Q_OBJECT
public:
    explicit PassportVerifyMailWidget(QWidget* parent = nullptr);
};

// The codes of the steps before a second identity entry, to the account's phone or mail.
class PassportSRNGrantPhoneWidget : public PassportVerificationBaseWidget {
    Q_OBJECT
public:
    explicit PassportSRNGrantPhoneWidget(QWidget* parent = nullptr);
};

class PassportSRNGrantMailWidget : public PassportVerificationBaseWidget {
    Q_OBJECT
public:
    explicit PassportSRNGrantMailWidget(QWidget* parent = nullptr);
};

}  // namespace OstrelSdkQtView
