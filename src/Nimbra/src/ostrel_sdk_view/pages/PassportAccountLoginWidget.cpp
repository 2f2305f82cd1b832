/*
 * Builds the account and password sign-in page out of kit fields and the shared PageParts helpers,
 * then turns clicks on its widgets into the signals of the abstract page. The constructor creates
 * the form and the two corner buttons first and connects them last. The third-party and QR buttons
 * are made later, on the first request for them, and are connected at that moment. The page checks
 * no input itself: a listener gets a signal and reads account() and password(). When the page is
 * resized, only the corner buttons are placed again by hand, as they are outside the layout.
 */
#include "ostrel_sdk_view/pages/PassportAccountLoginWidget.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "ostrel_sdk_view/kit/LineEdit.h"
#include "ostrel_sdk_view/kit/PassportBuilders.h"
#include "ostrel_sdk_view/kit/PassportProtocolCheckBox.h"
#include "ostrel_sdk_view/kit/PassportPushButton.h"
#include "ostrel_sdk_view/kit/PassportStyle.h"
#include "ostrel_sdk_view/kit/PasswordLineEdit.h"
#include "ostrel_sdk_view/pages/PassportPageParts.h"

namespace OstrelSdkQtView {

using PageParts::iconButton;

namespace {

const QString kThirdPartyLogo = QStringLiteral(":/passport/passport_third_party_logo.png");

}  // namespace

PassportAccountLoginAbstractWidget::PassportAccountLoginAbstractWidget(QWidget* parent)
    : PassportBaseWidget(parent) {}

// The order matters: initCloseButton needs the width set in initUI, and initConnections
// dereferences widgets made by all three calls before it. These are virtual functions called from
// a constructor, so this class's versions run even if a subclass overrides them.
PassportAccountLoginWidget::PassportAccountLoginWidget(QWidget* parent) : PassportAccountLoginAbstractWidget(parent) {
    initUI();
    initBackButton();
    initCloseButton();
    initConnections();
}

void PassportAccountLoginWidget::initUI() {
    setBorderRadius(12);
    // With side margins of 40 the layout has 448 - 40 - 40 = 368 left, exactly the fixed width
    // that styleField gives the fields and primaryButton gives the main button. Change these
    // numbers together.
    setFixedSize(448, 400);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 32, 40, 32);
    layout->setSpacing(0);

    logoLabel = PageParts::logo(this);
    layout->addWidget(logoLabel, 0, Qt::AlignCenter);
    layout->addSpacing(24);

    accountLineEdit = new LineEdit();
    accountLineEdit->setParent(this);
    PageParts::styleField(accountLineEdit, QStringLiteral("输入手机号/邮箱"));
    accountLineEdit->setMaxLength(50);
    accountLineEdit->setInputMethodEnabled(false);
    layout->addWidget(accountLineEdit);
    layout->addSpacing(12);

    passwordLineEdit = new PasswordLineEdit();
    passwordLineEdit->setParent(this);
    PageParts::styleField(passwordLineEdit, QStringLiteral("输入密码"));
    passwordLineEdit->setMaxLength(15);
    layout->addWidget(passwordLineEdit);
    layout->addSpacing(12);

    auto* linkRow = new QHBoxLayout();
    linkRow->setContentsMargins(0, 0, 0, 0);
    linkRow->setSpacing(0);
    registerButton = PageParts::textButton(QStringLiteral("立即注册"), TextButtonColor, 14, this);
    forgetPasswordButton = PageParts::textButton(QStringLiteral("忘记密码"), TextButtonColor, 14, this);
    linkRow->addWidget(registerButton);
    // The only stretch in the row takes all spare width, which pushes the register link to the
    // left edge and the password link to the right.
    linkRow->addStretch(2);
    linkRow->addWidget(forgetPasswordButton);
    layout->addLayout(linkRow);
    layout->addSpacing(12);

    // std::tie assigns by position, so the targets must follow the order in which addSignInRows
    // returns its parts. The row layout is kept because setThirdPartyLoginVisible inserts into it
    // later.
    std::tie(agreeProtocolCheckBox, enterGameButton, bottomLayout, phoneLoginButton) =
        PageParts::addSignInRows(layout, QStringLiteral("手机短信"), AccountLoginMethodIcon, this);
}

void PassportAccountLoginWidget::initBackButton() {
    // The null check lets the method run again without stacking a second button on the first.
    if (backButton == nullptr) {
        backButton = PageParts::backCorner(this);
    }
}

void PassportAccountLoginWidget::initCloseButton() {
    if (closeButton == nullptr) {
        closeButton =
            iconButton(QSize(24, 24), CloseButtonImage, CloseButtonHoverImage, CloseButtonPressedImage, this);
        // The button is not in the layout, so its place is worked out from the page width as it is
        // now; triggerResize_slot repeats this when the width changes.
        PageParts::toTopRight(closeButton, width());
        closeButton->show();
    }
}

// Must run once only, since connecting again would make each click emit its signal twice. The
// third-party and QR buttons are still null here, so their connections are made in the methods
// that create them.
void PassportAccountLoginWidget::initConnections() {
    connect(this, &PassportBaseWidget::triggerResize, this, &PassportAccountLoginWidget::triggerResize_slot);
    connect(backButton, &QPushButton::clicked, this, &PassportAccountLoginAbstractWidget::clickedBack);
    // Return in the password field and a click on the button end in the same signal, so a listener
    // cannot tell them apart.
    connect(passwordLineEdit, &LineEdit::returnPressed, this, &PassportAccountLoginAbstractWidget::clickedEnterGame);
    connect(enterGameButton, &QPushButton::clicked, this, &PassportAccountLoginAbstractWidget::clickedEnterGame);
    connect(registerButton, &QPushButton::clicked, this, &PassportAccountLoginAbstractWidget::clickedRegister);
    connect(forgetPasswordButton, &QPushButton::clicked, this,
            &PassportAccountLoginAbstractWidget::clickedForgretPassword);
    connect(closeButton, &QPushButton::clicked, this, &PassportAccountLoginAbstractWidget::clickedClose);
    connect(phoneLoginButton, &QPushButton::clicked, this, &PassportAccountLoginAbstractWidget::clickedPhoneLogin);
    PageParts::connectAgreement<PassportAccountLoginAbstractWidget>(agreeProtocolCheckBox, this);
}

// Brings the form back to its empty state, including a password that was switched to readable
// text. The optional buttons and the corner buttons keep their current state.
void PassportAccountLoginWidget::reset() {
    accountLineEdit->clear();
    passwordLineEdit->clear();
    passwordLineEdit->hidePassword();
    agreeProtocolCheckBox->setChecked(false);
}

void PassportAccountLoginWidget::setAccount(QString account) {
    accountLineEdit->lineEdit()->setText(account);
}

void PassportAccountLoginWidget::focusAccount() {
    accountLineEdit->setFocus(Qt::OtherFocusReason);
}

void PassportAccountLoginWidget::focusPassword() {
    passwordLineEdit->setFocus(Qt::OtherFocusReason);
}

void PassportAccountLoginWidget::setThirdPartyLoginVisible(bool visible) {
    // The first call with true creates the button; the null check keeps a repeated call from
    // adding a second button and divider to the row.
    if (!visible || thirdPartyLoginButton != nullptr) {
        return;
    }
    // phoneLoginButton marks the insert position, so the new entry lands to its right and inside
    // the row's two stretches, which keeps the pair centred.
    thirdPartyLoginButton = PageParts::addSignInMethod(bottomLayout, phoneLoginButton,
                                                       QStringLiteral("其他平台"), kThirdPartyLogo, this);
    connect(thirdPartyLoginButton, &QPushButton::clicked, this,
            &PassportAccountLoginAbstractWidget::clickedThirdPartyLogin);
}

void PassportAccountLoginWidget::setQRLoginVisible(bool visible) {
    // The helper returns true only in the call that creates the button. Connecting on that result
    // alone keeps one connection, however often the button is hidden and shown again.
    if (PageParts::showQRCorner(&qrLoginButton, visible, this)) {
        connect(qrLoginButton, &QPushButton::clicked, this,
                &PassportAccountLoginAbstractWidget::clickedQRLogin);
    }
    // The back button and the QR button occupy the same top-left spot, so exactly one of them may
    // be visible.
    backButton->setVisible(!visible);
}

QString PassportAccountLoginWidget::account() const {
    return accountLineEdit->text();
}

QString PassportAccountLoginWidget::password() const {
    return passwordLineEdit->text();
}

// The back button needs no move because its top-left position does not depend on the width. The QR
// button may still be null here, which placeSignInCorners accepts.
void PassportAccountLoginWidget::triggerResize_slot(QSize newSize, QSize) {
    PageParts::placeSignInCorners(closeButton, qrLoginButton, newSize.width());
}

}  // namespace OstrelSdkQtView
