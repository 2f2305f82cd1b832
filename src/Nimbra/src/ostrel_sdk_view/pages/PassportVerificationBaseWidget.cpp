/*
 * Builds the code-entry page and the four variants that differ only in their texts. User actions
 * leave as signals without data, and the receiver reads code() and drives the page through its
 * setters, startCountdown() and reset(). The two optional links share one row, and each change to
 * them ends in fitRow(), which keeps the row, the gap above it and the page height in step. The
 * spacer between the links exists only while both are shown, so hiding one must drop it before the
 * row is fitted.
 */
#include "ostrel_sdk_view/pages/PassportVerificationBaseWidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

#include "ostrel_sdk_view/kit/PassportBuilders.h"
#include "ostrel_sdk_view/kit/PassportPushButton.h"
#include "ostrel_sdk_view/kit/PassportStyle.h"
#include "ostrel_sdk_view/kit/VerificationCodeLineEdit.h"
#include "ostrel_sdk_view/pages/PassportPageParts.h"

namespace OstrelSdkQtView {

namespace {
constexpr int kWidth = 448;
constexpr int kPlainHeight = 268;
// The 44 px over the plain height are the 20 px row gap plus the 24 px fixed height of the link
// row; change these numbers together.
constexpr int kWithLinksHeight = 312;
constexpr int kRowGap = 20;
}  // namespace

PassportVerificationBaseAbstractClass::PassportVerificationBaseAbstractClass(QWidget* parent)
    : PassportBaseWidget(parent) {}

PassportVerificationBaseWidget::PassportVerificationBaseWidget(QWidget* parent)
    : PassportVerificationBaseAbstractClass(parent) {
    // The order matters: initConnections() uses the field and buttons the three calls before it
    // create. Virtual calls in a constructor stop at this class, so an override in a subclass
    // would not run here.
    initUi();
    initBackButton();
    initQuestionButton();
    initConnections();
}

void PassportVerificationBaseWidget::initUi() {
    setBorderRadius(12);
    setFixedSize(kWidth, kPlainHeight);
    // The 40 px side margins leave 368 of the 448 px for the content.
    pageLayout = new QVBoxLayout(this);
    pageLayout->setContentsMargins(40, 48, 40, 32);
    pageLayout->setSpacing(0);

    titleLabel = PageParts::plainLabel(16, VerificationTitleColor, this);
    titleLabel->setText(QStringLiteral("登录新设备需要完成安全验证。"));
    pageLayout->addWidget(titleLabel);
    pageLayout->addSpacing(8);
    descriptionLabel = PageParts::plainLabel(14, VerificationDescriptionColor, this);
    pageLayout->addWidget(descriptionLabel);
    pageLayout->addSpacing(24);

    codeLineEdit = new VerificationCodeLineEdit();
    codeLineEdit->setParent(this);
    codeLineEdit->setSendAreaWidth(106);
    PageParts::styleField(codeLineEdit, QStringLiteral("输入短信验证码"));
    pageLayout->addWidget(codeLineEdit);
    pageLayout->addSpacing(24);

    verifyButton = PageParts::primaryButton(QStringLiteral("EnterGameButton"), QStringLiteral("验证"), this);
    pageLayout->addWidget(verifyButton);
    // The gap belongs to the link row: without links the page is 268 high and has no room for it.
    rowGap = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    // The layout owns the gap item from here on; the page keeps the pointer only so that fitRow()
    // can resize it.
    pageLayout->addItem(rowGap);

    optionWidget = new QWidget(this);
    optionWidget->setFixedHeight(24);
    optionLayout = new QHBoxLayout(optionWidget);
    optionLayout->setSpacing(0);
    optionLayout->setContentsMargins(0, 0, 0, 0);
    optionWidget->hide();
    pageLayout->addWidget(optionWidget);
    // Takes up any height left over, so the content stays packed at the top.
    pageLayout->addStretch();
}

void PassportVerificationBaseWidget::initBackButton() {
    // The guard makes a repeated call harmless to the existing button, which is already connected.
    if (backButton == nullptr) {
        backButton = PageParts::backCorner(this);
    }
}

void PassportVerificationBaseWidget::initQuestionButton() {
    if (questionButton == nullptr) {
        questionButton = PageParts::questionCorner(this);
        // Stays hidden until setQuestionVisible(true).
        questionButton->hide();
    }
}

void PassportVerificationBaseWidget::initConnections() {
    using A = PassportVerificationBaseAbstractClass;
    using W = PassportVerificationBaseWidget;
    connect(this, &PassportBaseWidget::triggerResize, this, &W::triggerResize_slot);
    // Only passes the request on. The countdown does not start with the click but when the
    // receiver calls startCountdown(), for instance once a code has been sent.
    connect(codeLineEdit, &VerificationCodeLineEdit::clickedRequestVerificationCode, this,
            &A::clickedRequestVerificationCode);
    connect(codeLineEdit, &VerificationCodeLineEdit::countdownTimeout, this, &W::countdownTimeout_slot);
    // Return in the code field and the verify button raise the same signal, so receivers need not
    // tell them apart.
    connect(codeLineEdit, &LineEdit::returnPressed, this, &A::clickedVerification);
    connect(verifyButton, &QPushButton::clicked, this, &A::clickedVerification);
    connect(backButton, &QPushButton::clicked, this, &A::clickedBack);
    connect(questionButton, &QPushButton::clicked, this, &A::clickedQuestion);
}

// Clears what belongs to one verification: description, code, countdown state and the switch link.
// Title, placeholder, button text, the other link and the question button keep their state.
void PassportVerificationBaseWidget::reset() {
    descriptionLabel->clear();
    codeLineEdit->reset();
    codeLineEdit->setSendButtonEnabled(true);
    if (switchButton != nullptr) {
        // Hidden now: until the deletion runs it would still hold its place in the row.
        switchButton->hide();
        switchButton->deleteLater();
        switchButton = nullptr;
    }
    // With the switch link gone at most one link is left, and a spacer beside it would push it off
    // its place.
    dropSpacer();
    // No empty link row under the verify button: the row goes with its last shown link.
    fitRow();
}

void PassportVerificationBaseWidget::startCountdown() {
    codeLineEdit->startCountdown();
}

void PassportVerificationBaseWidget::stopCountdown() {
    codeLineEdit->stopCountdown();
}

void PassportVerificationBaseWidget::countdownTimeout_slot() {
    // The send button becomes usable again when the field reports that its countdown has run out.
    codeLineEdit->setSendButtonEnabled(true);
}

void PassportVerificationBaseWidget::setTitle(QString text) {
    titleLabel->setText(text);
}

void PassportVerificationBaseWidget::setDescription(QString text) {
    descriptionLabel->setText(text);
}

void PassportVerificationBaseWidget::setCodeInput(QString placeholder, QPair<QString, QString> buttonTexts) {
    codeLineEdit->setPlaceholderText(placeholder);
    codeLineEdit->setButtonTexts(buttonTexts.first, buttonTexts.second);
}

void PassportVerificationBaseWidget::setButtonText(QString text) {
    verifyButton->setText(text);
}

// Makes a button that looks like bare text, with transparent fills and borders. It is neither
// connected nor in the layout yet; the caller does both.
QPushButton* PassportVerificationBaseWidget::makeLink(const QString& text) {
    const QString none = QStringLiteral("transparent");
    WidgetBuilders::PushButtonBuilder builder;
    builder.setBackgroundColors(none, none, none, none);
    builder.setBorderColors(none, none, none, none);
    builder.setBorderWidth(0);
    builder.setTextColor(VerificationTextButtonColor);
    builder.setFontSize(16);
    QPushButton* button = builder.build(optionWidget);
    button->setText(text);
    return button;
}

void PassportVerificationBaseWidget::dropSpacer() {
    if (spacer != nullptr) {
        // removeItem() only takes the item out and hands it back to the caller, so it must be
        // deleted here. The null pointer tells placeSpacer() that it may insert a new one.
        optionLayout->removeItem(spacer);
        delete spacer;
        spacer = nullptr;
    }
}

namespace {
bool shown(const QPushButton* link) {
    // isHidden() looks at the link's own state. isVisible() would also be false while the row
    // around it is hidden, so the first link could never make fitRow() open the row.
    return link != nullptr && !link->isHidden();
}
}  // namespace

// Both links shown: the spacer between them, in the order switch, spacer, other.
void PassportVerificationBaseWidget::placeSpacer() {
    if (spacer != nullptr || !shown(switchButton) || !shown(otherButton)) {
        return;
    }
    spacer = new QSpacerItem(10, 10, QSizePolicy::Expanding, QSizePolicy::Minimum);
    // With switch at 0 and other at 1, inserting at index 1 gives switch 0, spacer 1, other 2.
    optionLayout->insertItem(optionLayout->indexOf(otherButton), spacer);
}

// The row and the taller page only while a link shows.
void PassportVerificationBaseWidget::fitRow() {
    const bool anyLink = shown(switchButton) || shown(otherButton);
    optionWidget->setVisible(anyLink);
    // A spacer's new size has no effect until its layout is invalidated, hence the call that
    // follows.
    rowGap->changeSize(0, anyLink ? kRowGap : 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    pageLayout->invalidate();
    setFixedSize(kWidth, anyLink ? kWithLinksHeight : kPlainHeight);
}

void PassportVerificationBaseWidget::setSwitchVerificationVisible(bool visible, QString text) {
    if (!visible) {
        if (switchButton != nullptr) {
            // The link is only hidden, so a later call can show the same button with its
            // connection intact.
            switchButton->hide();
        }
        dropSpacer();
        fitRow();
        return;
    }
    if (switchButton == nullptr) {
        // The text is used only when the button is created; showing an existing link again keeps
        // its old text. reset() removes the switch link, so the next call can give it a new one.
        switchButton = makeLink(text);
        connect(switchButton, &QPushButton::clicked, this,
                &PassportVerificationBaseAbstractClass::clickedSwitchVerification);
        if (otherButton != nullptr) {
            // If the other link came first, the switch link goes in front of it, so the order is
            // the same whichever is requested first.
            optionLayout->insertWidget(0, switchButton);
        } else {
            optionLayout->addWidget(switchButton, 0, Qt::AlignCenter);
        }
    }
    // A new child counts as hidden until show(), and both calls below test that state, so this
    // must come before them.
    switchButton->show();
    placeSpacer();
    fitRow();
}

void PassportVerificationBaseWidget::setOtherVerificationVisible(bool visible, QString text) {
    if (!visible) {
        // Mirrors the switch link: hide, drop the spacer, refit. If the switch link still shows,
        // the row and the 312 px height remain.
        if (otherButton != nullptr) {
            otherButton->hide();
        }
        dropSpacer();
        fitRow();
        return;
    }
    if (otherButton == nullptr) {
        otherButton = makeLink(text);
        connect(otherButton, &QPushButton::clicked, this,
                &PassportVerificationBaseAbstractClass::clickedOtherVerification);
        if (switchButton != nullptr) {
            // Appending is enough here, because the switch link already stands to the left.
            optionLayout->addWidget(otherButton);
        } else {
            optionLayout->addWidget(otherButton, 0, Qt::AlignCenter);
        }
    }
    otherButton->show();
    placeSpacer();
    fitRow();
}

void PassportVerificationBaseWidget::setQuestionVisible(bool visible) {
    questionButton->setVisible(visible);
}

QString PassportVerificationBaseWidget::code() const {
    return codeLineEdit->text();
}

void PassportVerificationBaseWidget::triggerResize_slot(QSize newSize, QSize) {
    // Keeps the question button in the right corner when the width changes; the old size is not
    // needed.
    PageParts::toTopRight(questionButton, newSize.width());
}

PassportDeviceVerificationWidget::PassportDeviceVerificationWidget(QWidget* parent)
    : PassportVerificationBaseWidget(parent) {
    setTitle(QStringLiteral("登录新设备需要完成安全验证。"));
    // The pair gives the text for the first send, then the one for sending again.
    setCodeInput(QStringLiteral("输入短信验证码"), {QStringLiteral("获取验证码"), QStringLiteral("重新获取")});
    setButtonText(QStringLiteral("验证"));
}

PassportVerifyMailWidget::PassportVerifyMailWidget(QWidget* parent) : PassportVerificationBaseWidget(parent) {
    setTitle(QStringLiteral("登录新设备需要完成安全验证。"));
    // Differs from the device page only in this placeholder, which asks for the code from the
    // mail.
    setCodeInput(QStringLiteral("输入邮件验证码"), {QStringLiteral("获取验证码"), QStringLiteral("重新获取")});
    setButtonText(QStringLiteral("验证"));
}

PassportSRNGrantPhoneWidget::PassportSRNGrantPhoneWidget(QWidget* parent) : PassportVerificationBaseWidget(parent) {
    // The description is left empty in all four variants; the receiver fills it in, and reset()
    // clears it again.
    setTitle(QStringLiteral("登录新设备需要完成安全验证。"));
    setCodeInput(QStringLiteral("输入短信验证码"), {QStringLiteral("获取验证码"), QStringLiteral("重新获取")});
    setButtonText(QStringLiteral("验证"));
}

PassportSRNGrantMailWidget::PassportSRNGrantMailWidget(QWidget* parent) : PassportVerificationBaseWidget(parent) {
    setTitle(QStringLiteral("登录新设备需要完成安全验证。"));
    setCodeInput(QStringLiteral("输入邮件验证码"), {QStringLiteral("获取验证码"), QStringLiteral("重新获取")});
    setButtonText(QStringLiteral("验证"));
}

}  // namespace OstrelSdkQtView
