/*
 * Builds the page that binds a phone number before the game and passes its clicks on as signals.
 * The constructor does all of it in one go: rows, back button, then connections. As on the phone
 * sign-in page, the send button needs a full number and no running countdown, and two slots keep
 * that up to date. The receiver of a bind click reads phoneNumber and code, then starts the
 * countdown or resets the page through the public calls.
 */
#include "ostrel_sdk_view/pages/PassportSafePhoneWidget.h"

#include <QLabel>
#include <QMetaObject>
#include <QPointer>
#include <QVBoxLayout>

#include "ostrel_sdk_view/kit/PassportBuilders.h"
#include "ostrel_sdk_view/kit/PassportPushButton.h"
#include "ostrel_sdk_view/kit/PassportStyle.h"
#include "ostrel_sdk_view/kit/PhoneNumberLineEdit.h"
#include "ostrel_sdk_view/kit/VerificationCodeLineEdit.h"
#include "ostrel_sdk_view/pages/PassportPageParts.h"

namespace OstrelSdkQtView {

namespace {
// A length in characters; the digits themselves are not checked here.
constexpr int kSafePhoneLength = 11;
}

PassportSafePhoneWidget::PassportSafePhoneWidget(QWidget* parent) : PassportBaseWidget(parent) {
    setBorderRadius(12);
    // Height 296 less margins of 80 leaves 216. The fields, the button and the gaps take 24 + 44 +
    // 12 + 44 + 24 + 44 = 192, which leaves 24 for the title, enough for one line of 16 px text.
    setFixedSize(448, 296);
    pageLayout = new QVBoxLayout(this);
    pageLayout->setContentsMargins(40, 48, 40, 32);
    pageLayout->setSpacing(0);

    titleLabel = PageParts::plainLabel(16, VerificationTitleColor, this);
    titleLabel->setText(QStringLiteral("进入游戏前请先绑定手机"));
    pageLayout->addWidget(titleLabel);
    pageLayout->addSpacing(24);

    phoneNumberLineEdit = new PhoneNumberLineEdit();
    phoneNumberLineEdit->setParent(this);
    PageParts::styleField(phoneNumberLineEdit, QStringLiteral("输入手机号"));
    pageLayout->addWidget(phoneNumberLineEdit);
    pageLayout->addSpacing(12);

    verificationCodeLineEdit = new VerificationCodeLineEdit();
    verificationCodeLineEdit->setParent(this);
    verificationCodeLineEdit->setSendAreaWidth(106);
    PageParts::styleField(verificationCodeLineEdit, QStringLiteral("输入短信验证码"));
    // Set by hand, because the text slot runs only on a change and the number field starts out
    // empty.
    verificationCodeLineEdit->setSendButtonEnabled(false);
    pageLayout->addWidget(verificationCodeLineEdit);
    pageLayout->addSpacing(24);

    bindButton = PageParts::primaryButton(QStringLiteral("VerificationButton"), QStringLiteral("验证"), this);
    pageLayout->addWidget(bindButton);

    backButton = new PassportPushButton(this);
    backButton->setObjectName(QStringLiteral("BackButton"));
    WidgetBuilders::IconButtonBuilder back;
    back.setFixedSize(QSize(24, 24));
    back.setIconImages(BackButtonImage, BackButtonHoverImage, BackButtonPressedImage, BackButtonPressedImage,
                       BackButtonImage);
    back.applyTo(backButton, QStringLiteral("BackButton"));
    // Outside the layout and fixed to the left corner, so this page needs no slot to move it on a
    // resize.
    backButton->move(12, 12);

    using W = PassportSafePhoneWidget;
    connect(verificationCodeLineEdit, &VerificationCodeLineEdit::clickedRequestVerificationCode, this,
            &W::clickedRequestVerificationCode);
    connect(verificationCodeLineEdit, &VerificationCodeLineEdit::countdownTimeout, this,
            &W::verificationCodeLineEdit_countdownTimeout_slot);
    connect(phoneNumberLineEdit, &LineEdit::textChanged, this, &W::phoneNumberLineEdit_textChanged_slot);
    // Return in the code field and the bind button lead to the same signal, whatever the fields
    // hold.
    connect(verificationCodeLineEdit, &LineEdit::returnPressed, this, &W::clickedBind);
    connect(bindButton, &QPushButton::clicked, this, &W::clickedBind);
    connect(backButton, &QPushButton::clicked, this, &W::clickedBack);
}

// During the countdown the button is not touched; once it ends, the timeout slot tests the number
// again.
void PassportSafePhoneWidget::phoneNumberLineEdit_textChanged_slot(QString text) {
    if (!verificationCodeLineEdit->isCountingDown()) {
        verificationCodeLineEdit->setSendButtonEnabled(text.length() == kSafePhoneLength);
    }
}

// Makes up for edits skipped meanwhile: a number shortened to 10 characters keeps the button off,
// one completed to 11 turns it on.
void PassportSafePhoneWidget::verificationCodeLineEdit_countdownTimeout_slot() {
    verificationCodeLineEdit->setSendButtonEnabled(phoneNumberLineEdit->text().length() == kSafePhoneLength);
}

// If a number was entered, clearing it runs the text slot too, which turns the send button off
// when no countdown is running.
void PassportSafePhoneWidget::reset() {
    verificationCodeLineEdit->reset();
    phoneNumberLineEdit->clear();
}

// The focus waits for the event loop, so it is set after the caller's own handler is done. The
// QPointer guards against a field deleted in between.
void PassportSafePhoneWidget::startCountdown() {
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

void PassportSafePhoneWidget::setTitle(const QString& text) {
    titleLabel->setText(text);
}

// The pair's two texts are handed on in their order, so swapping them swaps their roles in the
// field.
void PassportSafePhoneWidget::setCodeInput(const QString& placeholder, const QPair<QString, QString>& buttonTexts) {
    verificationCodeLineEdit->setPlaceholderText(placeholder);
    verificationCodeLineEdit->setButtonTexts(buttonTexts.first, buttonTexts.second);
}

void PassportSafePhoneWidget::setButtonText(const QString& text) {
    bindButton->setText(text);
}

QString PassportSafePhoneWidget::phoneNumber() const {
    return phoneNumberLineEdit->text();
}

// The text as typed; an empty field gives an empty string.
QString PassportSafePhoneWidget::code() const {
    return verificationCodeLineEdit->text();
}

}  // namespace OstrelSdkQtView
