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

constexpr int kRealNameCornerMargin = 12;
const QString kNoticeText =
    QStringLiteral("根据《关于防止未成年人沉迷网络游戏的通知》，游戏用户需要使用有效身份证件进行实名认证。");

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
    field->setValidator(new QRegExpValidator(QRegExp(QStringLiteral("[0-9xX]{18}")), field));
    field->setInputMethodEnabled(false);
    return field;
}

QLabel* noticeEntry(const QString& color, QWidget* page) {
    QLabel* label = PageParts::plainLabel(16, color, page);
    label->setWordWrap(true);
    label->setText(kNoticeText);
    return label;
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
    setFixedSize(448, 320);
    pageLayout = new QVBoxLayout(this);
    pageLayout->setContentsMargins(40, 48, 40, 32);
    pageLayout->setSpacing(0);
    noticeLabel = noticeEntry(RealNameNoticeColor, this);
    pageLayout->addWidget(noticeLabel);
    pageLayout->addSpacing(24);
    nameLineEdit = nameEntry(this);
    pageLayout->addWidget(nameLineEdit);
    pageLayout->addSpacing(12);
    idNumberLineEdit = numberEntry(this);
    pageLayout->addWidget(idNumberLineEdit);
    pageLayout->addSpacing(24);
    finishedButton = PageParts::primaryButton(QStringLiteral("FinishedButton"), QStringLiteral("绑定"), this);
    pageLayout->addWidget(finishedButton);
    pageLayout->addStretch();
}

void PassportRealNameWidget::initBackButton() {
    if (backButton == nullptr) {
        backButton = PageParts::iconButton(QSize(24, 24), BackButtonImage, BackButtonHoverImage,
                                           BackButtonPressedImage, this);
        backButton->move(kRealNameCornerMargin, kRealNameCornerMargin);
    }
}

void PassportRealNameWidget::initQuestionButton() {
    if (questionButton == nullptr) {
        questionButton = PageParts::iconButton(QSize(24, 24), QuestionButtonImage, QuestionButtonHoverImage,
                                               QuestionButtonPressedImage, this);
        questionButton->move(width() - questionButton->width() - kRealNameCornerMargin,
                             kRealNameCornerMargin);
        questionButton->show();
    }
}

void PassportRealNameWidget::initConnections() {
    using A = PassportRealNameAbstractClass;
    connect(this, &PassportBaseWidget::triggerResize, this, &PassportRealNameWidget::triggerResize_slot);
    connect(idNumberLineEdit, &LineEdit::returnPressed, this, &A::clickedFinished);
    connect(finishedButton, &QPushButton::clicked, this, &A::clickedFinished);
    connect(backButton, &QPushButton::clicked, this, &A::clickedBack);
    connect(questionButton, &QPushButton::clicked, this, &A::clickedQuestion);
}

void PassportRealNameWidget::reset() {
    nameLineEdit->clear();
    idNumberLineEdit->clear();
}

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

void PassportRealNameWidget::triggerResize_slot(QSize newSize, QSize) {
    questionButton->move(newSize.width() - questionButton->width() - kRealNameCornerMargin,
                         kRealNameCornerMargin);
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
    setFixedSize(448, 348);
    pageLayout = new QVBoxLayout(this);
    pageLayout->setContentsMargins(40, 48, 40, 32);
    pageLayout->setSpacing(0);
    noticeLabel = noticeEntry(SecondRealNameNoticeColor, this);
    pageLayout->addWidget(noticeLabel);
    pageLayout->addSpacing(8);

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
    rowLayout->addWidget(warningLabel, 5);
    pageLayout->addWidget(warningRow);
    pageLayout->addSpacing(24);

    nameLineEdit = nameEntry(this);
    pageLayout->addWidget(nameLineEdit);
    pageLayout->addSpacing(12);
    idNumberLineEdit = numberEntry(this);
    pageLayout->addWidget(idNumberLineEdit);
    pageLayout->addSpacing(24);
    finishedButton = PageParts::primaryButton(QStringLiteral("FinishedButton"), QStringLiteral("绑定"), this);
    pageLayout->addWidget(finishedButton);
}

void PassportSecondRealNameWidget::initBackButton() {
    if (backButton == nullptr) {
        backButton = PageParts::iconButton(QSize(24, 24), BackButtonImage, BackButtonHoverImage,
                                           BackButtonPressedImage, this);
        backButton->move(kRealNameCornerMargin, kRealNameCornerMargin);
    }
}

void PassportSecondRealNameWidget::initQuestionButton() {
    if (questionButton == nullptr) {
        questionButton = PageParts::iconButton(QSize(24, 24), QuestionButtonImage, QuestionButtonHoverImage,
                                               QuestionButtonPressedImage, this);
        questionButton->move(width() - questionButton->width() - kRealNameCornerMargin,
                             kRealNameCornerMargin);
        questionButton->show();
    }
}

void PassportSecondRealNameWidget::initConnections() {
    using A = PassportSecondRealNameAbstractClass;
    connect(this, &PassportBaseWidget::triggerResize, this, &PassportSecondRealNameWidget::triggerResize_slot);
    connect(idNumberLineEdit, &LineEdit::returnPressed, this, &A::clickedFinished);
    connect(finishedButton, &QPushButton::clicked, this, &A::clickedFinished);
    connect(backButton, &QPushButton::clicked, this, &A::clickedBack);
    connect(questionButton, &QPushButton::clicked, this, &A::clickedQuestion);
}

void PassportSecondRealNameWidget::reset() {
    nameLineEdit->clear();
    idNumberLineEdit->clear();
}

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
    questionButton->move(newSize.width() - questionButton->width() - kRealNameCornerMargin,
                         kRealNameCornerMargin);
}

}  // namespace OstrelSdkQtView
