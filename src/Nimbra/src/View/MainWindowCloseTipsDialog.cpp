/*
 * Builds the dialog that asks whether closing hides the launcher to the tray or quits it, and
 * hands back the answer in one signal. The constructor makes two exclusive radio buttons, a
 * confirm button and a separate check box; the caller presets both radio buttons before showing
 * it. Confirming emits closeTipsResult with all three states as they stand, and storing or acting
 * on them is left to the receiver.
 */
#include "View/MainWindowCloseTipsDialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include "WidgetBuilders/CheckBoxBuilder.h"
#include "WidgetBuilders/RadioButtonBuilder.h"

namespace {

// Both choices must get the same parent: auto-exclusive radio buttons exclude each other only
// among siblings, and that is what makes checking one uncheck the other.
QRadioButton* choice(QWidget* parent, const QString& text) {
    WidgetBuilders::RadioButtonBuilder builder;
    builder.setTextColors(QStringLiteral("#393b40"), QString(), QString(), QString(), QString());
    builder.setFontSize(14).setFontWeight(400).setSpacing(8).setPadding(0, 0, 0, 0);
    builder.setIndicatorSize(QSize(14, 14));
    builder.setIndicatorImages(QStringLiteral(":/images/radio_button_unchecked_normal.png"),
                               QStringLiteral(":/images/radio_button_unchecked_hover.png"),
                               QStringLiteral(":/images/radio_button_checked_normal.png"),
                               QStringLiteral(":/images/radio_button_checked_hover.png"));
    QRadioButton* button = builder.build(parent);
    button->setText(text);
    button->setAutoExclusive(true);
    return button;
}

}  // namespace

MainWindowCloseTipsDialog::MainWindowCloseTipsDialog(QWidget* parent) : BasePopupDialog(parent, 1) {
    // The side margins of 15 leave 280 - 30 = 250 px, the exact width of the confirm button.
    setFixedSize(280, 245);
    mainLayout->setContentsMargins(15, 20, 15, 16);
    mainLayout->setSpacing(0);

    topWidget->setFixedHeight(16);
    titleLabel = addTitleLabel(QStringLiteral("关闭提示"), QStringLiteral("QLabel{font-size: 16px;color: #1E1F20;}"));

    auto* content = new QVBoxLayout(centerWidget);
    content->setContentsMargins(5, 0, 5, 0);
    content->setSpacing(0);
    contentLabel = new QLabel(QStringLiteral("请选择关闭按钮时的默认操作"), centerWidget);
    contentLabel->setStyleSheet(QStringLiteral("QLabel{font-size: 14px;color: #393b40;line-height:22px;}"));
    contentLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    minimizeRadio = choice(centerWidget, QStringLiteral("最小化到系统托盘"));
    exitAppRadio = choice(centerWidget, QStringLiteral("退出%1").arg(QStringLiteral("云·Veyra")));
    content->addSpacing(20);
    content->addWidget(contentLabel);
    content->addSpacing(10);
    content->addWidget(minimizeRadio);
    content->addSpacing(10);
    content->addWidget(exitAppRadio);
    content->addSpacing(20);

    confirm = addGrayDarkButton(QStringLiteral("确认"), QSize(250, 40), [this] { clickConfirm_slot(); }, true, 14);

    WidgetBuilders::CheckBoxBuilder checkBuilder;
    checkBuilder.setTextColors(QStringLiteral("#FF999999"), QString(), QString(), QString(), QString());
    checkBuilder.setFontSize(12).setFontWeight(400).setIndicatorSize(QSize(14, 14));
    checkBuilder.setIndicatorImages(QStringLiteral(":/images/checkbox_uncheck_normal.png"),
                                    QStringLiteral(":/images/checkbox_uncheck_hover.png"),
                                    QStringLiteral(":/images/checkbox_checked_normal.png"),
                                    QStringLiteral(":/images/checkbox_checked_hover.png"));
    // The check box is a child of the dialog and gets a row of its own at the end of mainLayout,
    // apart from the two choices.
    neverTipsCheck = checkBuilder.build(this);
    neverTipsCheck->setText(QStringLiteral("不再提醒"));
    auto* neverRow = new QHBoxLayout();
    neverRow->setSpacing(0);
    neverRow->setContentsMargins(0, 15, 0, 0);
    neverRow->addWidget(neverTipsCheck, 0, Qt::AlignHCenter);
    mainLayout->addLayout(neverRow);

    const QString close = QStringLiteral(":/images/close_dialog.png");
    setCloseButton(QSize(16, 16), close, close, close, 10, 10);
}

namespace {

// An auto-exclusive button that is the checked one cannot be unchecked as it is.
void setRadioChecked(QRadioButton* button, bool checked) {
    // Exclusivity is off just for the change and on again afterwards, so a player's click still
    // moves the mark. While it is off, checking this button does not clear the other one.
    button->setAutoExclusive(false);
    button->setChecked(checked);
    button->setAutoExclusive(true);
}

}  // namespace

// Sets this radio button alone, so call it together with setExitAppChecked and with the opposite
// value; true for both would leave both marked.
void MainWindowCloseTipsDialog::setMinimizeChecked(bool checked) {
    setRadioChecked(minimizeRadio, checked);
}

void MainWindowCloseTipsDialog::setExitAppChecked(bool checked) {
    setRadioChecked(exitAppRadio, checked);
}

void MainWindowCloseTipsDialog::clickConfirm_slot() {
    // For quitting with the box ticked this sends false, true, true.
    emit closeTipsResult(minimizeRadio->isChecked(), exitAppRadio->isChecked(), neverTipsCheck->isChecked());
}
