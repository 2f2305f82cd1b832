/*
 * Builds two identity pages, the first entry and the repeat with a warning row, from one set of
 * helpers. addIdentityRows lays out the name, the number and the finish button for both, and
 * connectIdentity ties them to the signals of the abstract class it is given. Both constructors
 * make the rows, then the back and question buttons, and connect last, because connectIdentity
 * fetches those widgets through the page's getters. The entered texts are not sent with the
 * signals; they are read through name and idNumber.
 */
#include "ostrel_sdk_view/pages/PassportRealNameWidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRegExpValidator>
#include <QVBoxLayout>

#include "ostrel_sdk_view/kit/LineEdit.h"
#include "ostrel_sdk_view/kit/PassportPushButton.h"
#include "ostrel_sdk_view/kit/PassportStyle.h"
#include "ostrel_sdk_view/pages/PassportPageParts.h"

namespace OstrelSdkQtView {

namespace {

// The text both pages start with, until setNotice replaces it.
const QString kAntiAddictionNotice =
    QStringLiteral("根据《关于防止未成年人沉迷网络游戏的通知》，游戏用户需要使用有效身份证件进行实名认证。");

// The name has a length limit but no validator, so any characters are taken, up to 30.
LineEdit* nameEntry(QWidget* page) {
    auto* field = new LineEdit();
    field->setParent(page);
    PageParts::styleField(field, QStringLiteral("输入身份证姓名"));
    field->setMaxLength(30);
    return field;
}

LineEdit* numberEntry(QWidget* page) {
    auto* field = new LineEdit();
    field->setParent(page);
    PageParts::styleField(field, QStringLiteral("输入身份证号"));
    field->setMaxLength(18);
    // Takes digits, x and X at any of the 18 places; neither the place of the x nor a check digit
    // is tested. A run of 17 digits counts as unfinished and can still be typed on, while another
    // letter is refused. The field is the validator's parent and deletes it.
    field->setValidator(new QRegExpValidator(QRegExp(QStringLiteral("[0-9xX]{18}")), field));
    // Digits and x need no input method, unlike the name, whose field is left with its default.
    field->setInputMethodEnabled(false);
    return field;
}

// The wrap lets the long notice run over several lines within the 368 the page margins leave; the
// pages differ in the colour they pass.
QLabel* noticeEntry(const QString& color, QWidget* page) {
    QLabel* label = PageParts::plainLabel(16, color, page);
    label->setWordWrap(true);
    label->setText(kAntiAddictionNotice);
    return label;
}

// Carries the new widgets back to initUi, which copies them into the page's members. It owns
// nothing: the page is their parent.
struct IdentityRows {
    LineEdit* name;
    LineEdit* number;
    PassportPushButton* finish;
};

// The two fields and the finish button, under the notice.
IdentityRows addIdentityRows(QVBoxLayout* layout, QWidget* page) {
    IdentityRows rows{};
    rows.name = nameEntry(page);
    layout->addWidget(rows.name);
    layout->addSpacing(12);
    rows.number = numberEntry(page);
    layout->addWidget(rows.number);
    layout->addSpacing(24);
    rows.finish = PageParts::primaryButton(QStringLiteral("FinishedButton"), QStringLiteral("绑定"), page);
    layout->addWidget(rows.finish);
    return rows;
}

// The buttons as the page's signals, A being its abstract class.
template <typename A, typename Page>
void connectIdentity(Page* page) {
    // The page's getters must already return real widgets here. Page is deduced from the argument,
    // while A has to be named by the caller, since both abstract classes declare their own signals
    // of the same names.
    QObject::connect(page, &PassportBaseWidget::triggerResize, page, &Page::triggerResize_slot);
    // Return finishes the entry from the number field, the last one; in the name field it is not
    // connected.
    QObject::connect(page->numberField(), &LineEdit::returnPressed, page, &A::clickedFinished);
    // The click is passed on whatever the fields hold, so a receiver has to expect an empty name
    // or a number shorter than 18.
    QObject::connect(page->finishWidget(), &QPushButton::clicked, page, &A::clickedFinished);
    QObject::connect(page->backWidget(), &QPushButton::clicked, page, &A::clickedBack);
    QObject::connect(page->questionWidget(), &QPushButton::clicked, page, &A::clickedQuestion);
}

}  // namespace

PassportRealNameAbstractClass::PassportRealNameAbstractClass(QWidget* parent) : PassportBaseWidget(parent) {}

PassportSecondRealNameAbstractClass::PassportSecondRealNameAbstractClass(QWidget* parent)
    : PassportBaseWidget(parent) {}

PassportRealNameWidget::PassportRealNameWidget(QWidget* parent) : PassportRealNameAbstractClass(parent) {
    initUi();
    initBackButton();
    initQuestionButton();
    initConnections();
}

void PassportRealNameWidget::initUi() {
    setBorderRadius(12);
    // Of the 320, the margins take 48 + 32 = 80 and the rows and gaps under the notice 24 + 44 +
    // 12 + 44 + 24 + 44 = 192. That leaves 48 for the notice, so a larger font or a longer text
    // needs a taller page.
    setFixedSize(448, 320);
    pageLayout = new QVBoxLayout(this);
    // The top margin of 48 clears the corner buttons, which end at 12 + 24 = 36.
    pageLayout->setContentsMargins(40, 48, 40, 32);
    pageLayout->setSpacing(0);
    noticeLabel = noticeEntry(RealNameNoticeColor, this);
    pageLayout->addWidget(noticeLabel);
    pageLayout->addSpacing(24);
    const IdentityRows rows = addIdentityRows(pageLayout, this);
    nameLineEdit = rows.name;
    idNumberLineEdit = rows.number;
    finishedButton = rows.finish;
    // Takes up the height a short notice leaves over, so the rows stay together at the top.
    pageLayout->addStretch();
}

void PassportRealNameWidget::initBackButton() {
    if (backButton == nullptr) {
        backButton = PageParts::backCorner(this);
    }
}

void PassportRealNameWidget::initQuestionButton() {
    if (questionButton == nullptr) {
        questionButton = PageParts::questionCorner(this);
        // questionCorner hands the button over hidden, so without this call it would not appear.
        questionButton->show();
    }
}

void PassportRealNameWidget::initConnections() {
    connectIdentity<PassportRealNameAbstractClass>(this);
}

// Empties the entries only; the notice, the placeholders and the button text keep what was last
// set.
void PassportRealNameWidget::reset() {
    nameLineEdit->clear();
    idNumberLineEdit->clear();
}

// Replaces the default notice and has the label measure itself again for the new text; the page
// itself keeps its fixed height.
void PassportRealNameWidget::setNotice(QString text) {
    noticeLabel->setText(text);
    noticeLabel->adjustSize();
    update();
}

void PassportRealNameWidget::setPlaceholders(QString namePlaceholder, QString numberPlaceholder) {
    nameLineEdit->setPlaceholderText(namePlaceholder);
    idNumberLineEdit->setPlaceholderText(numberPlaceholder);
}

void PassportRealNameWidget::setButtonText(QString text) {
    finishedButton->setText(text);
    update();
}

QString PassportRealNameWidget::name() const {
    return nameLineEdit->text();
}

QString PassportRealNameWidget::idNumber() const {
    return idNumberLineEdit->text();
}

// Only the question button depends on the width; the back button keeps its place in the left
// corner.
void PassportRealNameWidget::triggerResize_slot(QSize newSize, QSize) {
    PageParts::toTopRight(questionButton, newSize.width());
}

PassportSecondRealNameWidget::PassportSecondRealNameWidget(QWidget* parent)
    : PassportSecondRealNameAbstractClass(parent) {
    initUi();
    initBackButton();
    initQuestionButton();
    initConnections();
}

void PassportSecondRealNameWidget::initUi() {
    setBorderRadius(12);
    // The page is 28 taller than the first one, to fit the warning row. Margins of 80 and fixed
    // rows and gaps of 200 leave 68 for the notice and the warning together.
    setFixedSize(448, 348);
    pageLayout = new QVBoxLayout(this);
    pageLayout->setContentsMargins(40, 48, 40, 32);
    pageLayout->setSpacing(0);
    noticeLabel = noticeEntry(SecondRealNameNoticeColor, this);
    pageLayout->addWidget(noticeLabel);
    pageLayout->addSpacing(8);

    // A widget of its own, so that the icon and the text count as a single row in the page's
    // layout.
    warningRow = new QWidget(this);
    auto* rowLayout = new QHBoxLayout(warningRow);
    rowLayout->setSpacing(0);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    iconLabel = new QLabel(warningRow);
    iconLabel->setFixedSize(16, 16);
    iconLabel->setScaledContents(true);
    iconLabel->setPixmap(QPixmap(SecondRealNameAlertImage));
    warningLabel = PageParts::plainLabel(14, SecondRealNameErrorColor, warningRow);
    warningLabel->setText(QStringLiteral("您上次提供的证件信息有误，请重新填写。"));
    rowLayout->addWidget(iconLabel);
    rowLayout->addSpacing(4);
    // The label is the one item here with a stretch factor, so it gets the width beside the icon
    // and the gap: 368 - 16 - 4 = 348. Any factor above 0 would do the same.
    rowLayout->addWidget(warningLabel, 5);
    pageLayout->addWidget(warningRow);
    pageLayout->addSpacing(24);

    const IdentityRows rows = addIdentityRows(pageLayout, this);
    nameLineEdit = rows.name;
    idNumberLineEdit = rows.number;
    finishedButton = rows.finish;
}

void PassportSecondRealNameWidget::initBackButton() {
    if (backButton == nullptr) {
        backButton = PageParts::backCorner(this);
    }
}

void PassportSecondRealNameWidget::initQuestionButton() {
    if (questionButton == nullptr) {
        questionButton = PageParts::questionCorner(this);
        questionButton->show();
    }
}

// Naming the other abstract class here is what sends the clicks to this page's own signals.
void PassportSecondRealNameWidget::initConnections() {
    connectIdentity<PassportSecondRealNameAbstractClass>(this);
}

void PassportSecondRealNameWidget::reset() {
    nameLineEdit->clear();
    idNumberLineEdit->clear();
}

// Both texts are set together, so a caller who wants to change one has to pass the other again.
void PassportSecondRealNameWidget::setNotice(QString notice, QString warning) {
    noticeLabel->setText(notice);
    noticeLabel->adjustSize();
    warningLabel->setText(warning);
    warningLabel->adjustSize();
    update();
}

void PassportSecondRealNameWidget::setPlaceholders(QString namePlaceholder, QString numberPlaceholder) {
    nameLineEdit->setPlaceholderText(namePlaceholder);
    idNumberLineEdit->setPlaceholderText(numberPlaceholder);
}

void PassportSecondRealNameWidget::setButtonText(QString text) {
    finishedButton->setText(text);
    update();
}

QString PassportSecondRealNameWidget::name() const {
    return nameLineEdit->text();
}

QString PassportSecondRealNameWidget::idNumber() const {
    return idNumberLineEdit->text();
}

void PassportSecondRealNameWidget::triggerResize_slot(QSize newSize, QSize) {
    PageParts::toTopRight(questionButton, newSize.width());
}

}  // namespace OstrelSdkQtView
