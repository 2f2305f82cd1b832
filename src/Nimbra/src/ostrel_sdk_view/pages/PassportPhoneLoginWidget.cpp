#include "ostrel_sdk_view/pages/PassportPhoneLoginWidget.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMetaObject>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "ostrel_sdk_view/kit/PassportProtocolCheckBox.h"
#include "ostrel_sdk_view/kit/PassportPushButton.h"
#include "ostrel_sdk_view/kit/PassportStyle.h"
#include "ostrel_sdk_view/kit/PhoneNumberLineEdit.h"
#include "ostrel_sdk_view/kit/VerificationCodeLineEdit.h"
#include "ostrel_sdk_view/pages/PassportPageParts.h"

namespace OstrelSdkQtView {

namespace {
constexpr int kPhoneLength = 11;
const QString kGuestIcon = QStringLiteral(":/passport/passport_guest.png");
}  // namespace

PassportPhoneLoginAbstractClass::PassportPhoneLoginAbstractClass(QWidget* parent) : PassportBaseWidget(parent) {}

PassportPhoneLoginWidget::PassportPhoneLoginWidget(QWidget* parent) : PassportPhoneLoginAbstractClass(parent) {
    initUI();
    initCloseButton();
    initConnections();
}

void PassportPhoneLoginWidget::initUI() {
    setBorderRadius(12);
    setFixedSize(448, 368);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 32, 40, 32);
    layout->setSpacing(0);

    logoLabel = PageParts::logo(this);
    layout->addWidget(logoLabel, 0, Qt::AlignCenter);
    layout->addSpacing(24);

    phoneNumberLineEdit = new PhoneNumberLineEdit();
    phoneNumberLineEdit->setParent(this);
    PageParts::styleField(phoneNumberLineEdit, QStringLiteral("输入手机号"));
    layout->addWidget(phoneNumberLineEdit);
    layout->addSpacing(12);

    verificationCodeLineEdit = new VerificationCodeLineEdit();
    verificationCodeLineEdit->setParent(this);
    verificationCodeLineEdit->setSendAreaWidth(106);
    PageParts::styleField(verificationCodeLineEdit, QStringLiteral("输入短信验证码"));
    layout->addWidget(verificationCodeLineEdit);
    layout->addSpacing(12);

    std::tie(agreeProtocolCheckBox, enterGameButton, bottomLayout, accountLoginButton) =
        PageParts::addSignInRows(layout, QStringLiteral("帐号密码"), LoginMethodIcon, this);

    // The field starts empty: no request before a full number.
    verificationCodeLineEdit->setSendButtonEnabled(false);
}

void PassportPhoneLoginWidget::initCloseButton() {
    if (closeButton == nullptr) {
        closeButton = PageParts::iconButton(QSize(24, 24), CloseButtonImage, CloseButtonHoverImage,
                                            CloseButtonPressedImage, this);
    }
    PageParts::toTopRight(closeButton, width());
    closeButton->show();
}

void PassportPhoneLoginWidget::initConnections() {
    using A = PassportPhoneLoginAbstractClass;
    using W = PassportPhoneLoginWidget;
    connect(this, &PassportBaseWidget::triggerResize, this, &W::triggerResize_slot);
    connect(verificationCodeLineEdit, &VerificationCodeLineEdit::clickedRequestVerificationCode, this,
            &A::clickedRequestVerificationCode);
    connect(verificationCodeLineEdit, &VerificationCodeLineEdit::countdownTimeout, this,
            &W::verificationCodeLineEdit_countdownTimeout_slot);
    connect(verificationCodeLineEdit, &LineEdit::returnPressed, this, &A::clickedEnterGame);
    connect(enterGameButton, &QPushButton::clicked, this, &A::clickedEnterGame);
    connect(accountLoginButton, &QPushButton::clicked, this, &A::clickedAccountLogin);
    connect(closeButton, &QPushButton::clicked, this, &A::clickedClose);
    connect(phoneNumberLineEdit, &LineEdit::textChanged, this, &W::phoneNumberLineEdit_textChanged_slot);
    PageParts::connectAgreement<A>(agreeProtocolCheckBox, this);
}

void PassportPhoneLoginWidget::phoneNumberLineEdit_textChanged_slot(QString text) {
    if (verificationCodeLineEdit->isCountingDown()) {
        return;
    }
    verificationCodeLineEdit->setSendButtonEnabled(text.length() == kPhoneLength);
}

void PassportPhoneLoginWidget::verificationCodeLineEdit_countdownTimeout_slot() {
    verificationCodeLineEdit->setSendButtonEnabled(phoneNumberLineEdit->text().length() == kPhoneLength);
}

void PassportPhoneLoginWidget::reset() {
    verificationCodeLineEdit->reset();
    phoneNumberLineEdit->clear();
    agreeProtocolCheckBox->setChecked(false);
}

void PassportPhoneLoginWidget::startCountdown() {
    verificationCodeLineEdit->startCountdown();
    QPointer<VerificationCodeLineEdit> field = verificationCodeLineEdit;
    QMetaObject::invokeMethod(
        this,
        [field] {
            if (field) {
                field->setFocus(Qt::OtherFocusReason);
            }
        },
        Qt::QueuedConnection);
}

void PassportPhoneLoginWidget::stopCountdown() {
    verificationCodeLineEdit->stopCountdown();
}

void PassportPhoneLoginWidget::setAreaCode(int code) {
    phoneNumberLineEdit->setRegionCode(code);
}

void PassportPhoneLoginWidget::setPhoneNumber(qint64 number) {
    phoneNumberLineEdit->setNumber(number);
}

void PassportPhoneLoginWidget::setGuestModeVisible(bool visible) {
    if (!visible || guestModeButton != nullptr) {
        return;
    }
    guestModeButton = PageParts::addSignInMethod(bottomLayout, accountLoginButton, QStringLiteral("快速游戏"),
                                                 kGuestIcon, this);
    connect(guestModeButton, &QPushButton::clicked, this, &PassportPhoneLoginAbstractClass::clickedGuestMode);
}

void PassportPhoneLoginWidget::setQRLoginVisible(bool visible) {
    if (PageParts::showQRCorner(&qrLoginButton, visible, this)) {
        connect(qrLoginButton, &QPushButton::clicked, this, &PassportPhoneLoginAbstractClass::clickedQRLogin);
    }
}

QString PassportPhoneLoginWidget::phoneNumber() const {
    return phoneNumberLineEdit->text();
}

QString PassportPhoneLoginWidget::verificationCode() const {
    return verificationCodeLineEdit->text();
}

void PassportPhoneLoginWidget::triggerResize_slot(QSize newSize, QSize) {
    PageParts::placeSignInCorners(closeButton, qrLoginButton, newSize.width());
}

}  // namespace OstrelSdkQtView
