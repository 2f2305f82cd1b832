/*
 * Builds the phone sign-in page and passes its clicks on as the signals of the abstract class. The
 * constructor lays out the rows, places the close button and then connects the signals, in that
 * order because the connections need the widgets. Whether a code may be requested depends on two
 * things, the length of the number and a running countdown; the text slot and the timeout slot
 * apply that rule between them. The guest and QR buttons are made on first demand and connected at
 * that moment.
 */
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
constexpr int kPhoneLoginCornerMargin = 12;
// Compared with the length of the field's text, in characters: 10 or 12 leave the send button off,
// 11 turns it on.
constexpr int kPhoneLength = 11;
const QString kGuestIcon = QStringLiteral(":/passport/passport_guest.png");
}  // namespace

PassportPhoneLoginAbstractClass::PassportPhoneLoginAbstractClass(QWidget* parent) : PassportBaseWidget(parent) {}

// The three init methods are virtual, but a call made from a constructor stops at this class, so
// an override in a subclass would not run here.
PassportPhoneLoginWidget::PassportPhoneLoginWidget(QWidget* parent) : PassportPhoneLoginAbstractClass(parent) {
    initUI();
    initCloseButton();
    initConnections();
}

// The layout's own spacing is 0, so the gaps between rows are the addSpacing calls. The width of
// 448 less a margin of 40 on both sides leaves 368, just the width of a styled field.
void PassportPhoneLoginWidget::initUI() {
    setBorderRadius(12);
    setFixedSize(448, 368);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 32, 40, 32);
    layout->setSpacing(0);

    logoLabel = new QLabel(this);
    logoLabel->setFixedSize(115, 40);
    logoLabel->setScaledContents(true);
    logoLabel->setPixmap(QPixmap(PassportLogoImage));
    layout->addWidget(logoLabel, 0, Qt::AlignCenter);
    layout->addSpacing(24);

    phoneNumberLineEdit = new PhoneNumberLineEdit();
    // From here on the page owns the field and deletes it with itself.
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

    agreeProtocolCheckBox = new PassportAgreeProtocolCheckBox(this);
    layout->addWidget(agreeProtocolCheckBox);
    layout->addSpacing(24);

    enterGameButton = PageParts::primaryButton(QStringLiteral("EnterGameButton"), QStringLiteral("进入游戏"), this);
    layout->addWidget(enterGameButton);
    layout->addSpacing(24);

    // Kept as a member because setGuestModeVisible adds to this row later. The stretches at both
    // ends hold the row in the middle with one button or two.
    bottomLayout = new QHBoxLayout();
    bottomLayout->setSpacing(34);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    accountLoginButton = PageParts::textButton(QStringLiteral("帐号密码"), LoginMethodButtonTextColor, 14, this);
    accountLoginButton->setIcon(QIcon(LoginMethodIcon));
    accountLoginButton->setIconSize(QSize(20, 20));
    bottomLayout->addStretch();
    bottomLayout->addWidget(accountLoginButton);
    bottomLayout->addStretch();
    layout->addLayout(bottomLayout);

    // The field starts empty: no request before a full number.
    verificationCodeLineEdit->setSendButtonEnabled(false);
}

// The button floats above the layout, so its place is worked out by hand: on a 448 wide page a 24
// wide button goes to x = 448 - 24 - 12 = 412. With the button already made, a second call just
// places and shows it again.
void PassportPhoneLoginWidget::initCloseButton() {
    if (closeButton == nullptr) {
        closeButton = PageParts::iconButton(QSize(24, 24), CloseButtonImage, CloseButtonHoverImage,
                                            CloseButtonPressedImage, this);
    }
    closeButton->move(width() - closeButton->width() - kPhoneLoginCornerMargin, kPhoneLoginCornerMargin);
    closeButton->show();
}

// Must run once, after initUI and initCloseButton. A second run would add every connection again,
// and one click would then emit its signal twice.
void PassportPhoneLoginWidget::initConnections() {
    using A = PassportPhoneLoginAbstractClass;
    using W = PassportPhoneLoginWidget;
    connect(this, &PassportBaseWidget::triggerResize, this, &W::triggerResize_slot);
    connect(verificationCodeLineEdit, &VerificationCodeLineEdit::clickedRequestVerificationCode, this,
            &A::clickedRequestVerificationCode);
    connect(verificationCodeLineEdit, &VerificationCodeLineEdit::countdownTimeout, this,
            &W::verificationCodeLineEdit_countdownTimeout_slot);
    // Return in the code field emits the same signal as the enter button. The page passes both on
    // without looking at the number, the code or the agreement box.
    connect(verificationCodeLineEdit, &LineEdit::returnPressed, this, &A::clickedEnterGame);
    connect(enterGameButton, &QPushButton::clicked, this, &A::clickedEnterGame);
    connect(accountLoginButton, &QPushButton::clicked, this, &A::clickedAccountLogin);
    connect(closeButton, &QPushButton::clicked, this, &A::clickedClose);
    connect(phoneNumberLineEdit, &LineEdit::textChanged, this, &W::phoneNumberLineEdit_textChanged_slot);
    connect(agreeProtocolCheckBox, &PassportAgreeProtocolCheckBox::clickedUserProtocol, this,
            &A::clickedUserProtocol);
    connect(agreeProtocolCheckBox, &PassportAgreeProtocolCheckBox::clickedPrivacyProtocol, this,
            &A::clickedPrivacyProtocol);
    connect(agreeProtocolCheckBox, &PassportProtocolCheckBox::clicked, this, &A::agreeProtocolChanged);
}

// An edit during the countdown is left alone, so typing a full number cannot bring the send button
// back early. The timeout slot catches up with it later.
void PassportPhoneLoginWidget::phoneNumberLineEdit_textChanged_slot(QString text) {
    if (verificationCodeLineEdit->isCountingDown()) {
        return;
    }
    verificationCodeLineEdit->setSendButtonEnabled(text.length() == kPhoneLength);
}

// Reads the number as it is now, not as it was when the countdown began. If it was cut from 11
// characters to 10 meanwhile, the button stays off; if it is still 11, a new code can be
// requested.
void PassportPhoneLoginWidget::verificationCodeLineEdit_countdownTimeout_slot() {
    verificationCodeLineEdit->setSendButtonEnabled(phoneNumberLineEdit->text().length() == kPhoneLength);
}

// Clearing a filled number field also sets off the text slot. With no countdown running, that slot
// turns the send button off, since a length of 0 is not 11. The guest and QR buttons stay as they
// are.
void PassportPhoneLoginWidget::reset() {
    verificationCodeLineEdit->reset();
    phoneNumberLineEdit->clear();
    agreeProtocolCheckBox->setChecked(false);
}

// The focus moves through a queued call, so it happens once control is back in the event loop,
// after the handler that called this has finished. Qt drops the call if the page is gone by then,
// and the QPointer reads null if the field is.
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

// The first true call builds the button with its split line. The null check stops a later one from
// adding a second pair, and a false call leaves the row as it is.
void PassportPhoneLoginWidget::setGuestModeVisible(bool visible) {
    if (!visible || guestModeButton != nullptr) {
        return;
    }
    guestModeButton = PageParts::textButton(QStringLiteral("快速游戏"), LoginMethodButtonTextColor, 14, this);
    guestModeButton->setIcon(QIcon(kGuestIcon));
    guestModeButton->setIconSize(QSize(20, 20));
    auto* splitLine = new QFrame(this);
    splitLine->setObjectName(QStringLiteral("SplitLine"));
    splitLine->setFixedSize(1, 12);
    splitLine->setStyleSheet(QStringLiteral("QFrame#SplitLine{background-color:#E4E5EB;}"));
    // The row holds a stretch at 0, the account button at 1 and a stretch at 2. So at is 1, the
    // split line goes in at 2, the guest button at 3, and the last stretch moves to 4.
    const int at = bottomLayout->indexOf(accountLoginButton);
    bottomLayout->insertWidget(at + 1, splitLine);
    bottomLayout->insertWidget(at + 2, guestModeButton);
    connect(guestModeButton, &QPushButton::clicked, this, &PassportPhoneLoginAbstractClass::clickedGuestMode);
}

// The button is made and connected once, then only hidden and shown, so repeated calls do not pile
// up connections. Hiding before it was ever made does nothing.
void PassportPhoneLoginWidget::setQRLoginVisible(bool visible) {
    if (visible) {
        if (qrLoginButton == nullptr) {
            qrLoginButton = PageParts::iconButton(QSize(32, 32), QRLoginButtonImage, QRLoginButtonHoverImage,
                                                  QRLoginButtonPressedImage, this);
            connect(qrLoginButton, &QPushButton::clicked, this, &PassportPhoneLoginAbstractClass::clickedQRLogin);
        }
        // A child made after its parent is on screen stays hidden until it is shown, and no layout
        // does that for this button.
        qrLoginButton->show();
        qrLoginButton->move(kPhoneLoginCornerMargin, kPhoneLoginCornerMargin);
    } else if (qrLoginButton != nullptr) {
        qrLoginButton->hide();
    }
}

// The field's text as it stands; the area code from setAreaCode is not added here.
QString PassportPhoneLoginWidget::phoneNumber() const {
    return phoneNumberLineEdit->text();
}

QString PassportPhoneLoginWidget::verificationCode() const {
    return verificationCodeLineEdit->text();
}

// No layout moves the corner buttons, so a new width has to be followed here. The close button
// exists before this slot is connected, while the QR button may not have been asked for yet.
void PassportPhoneLoginWidget::triggerResize_slot(QSize newSize, QSize) {
    closeButton->move(newSize.width() - closeButton->width() - kPhoneLoginCornerMargin,
                      kPhoneLoginCornerMargin);
    if (qrLoginButton != nullptr) {
        qrLoginButton->move(kPhoneLoginCornerMargin, kPhoneLoginCornerMargin);
    }
}

}  // namespace OstrelSdkQtView
