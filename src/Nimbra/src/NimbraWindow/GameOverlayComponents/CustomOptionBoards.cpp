/*
 * Builds titled boards of pill-shaped options and reports choices by key. addOption puts a button
 * into a hash, an exclusive button group and the flow layout, and these three have to stay in
 * step. A click or setOptionChecked changes the button, the group signals the toggle, and the slot
 * finds the button's key in the hash and emits optionToggled. The radio button paints itself
 * through the style sheet.
 */
#include "NimbraWindow/GameOverlayComponents/CustomOptionBoards.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionButton>

#include "WidgetBuilders/PushButtonBuilder.h"
#include "Widgets/CustomFlowLayout.h"

namespace {

const QString kOptionSheet = QStringLiteral(
    "QRadioButton#IndicatorButton::unchecked{background: #EFF1F4;border-radius: 15px;font-size: 14px;color: "
    "#3C4044;}QRadioButton#IndicatorButton::unchecked::hover{background: #f2f4f6;border-radius: "
    "15px;font-size: "
    "14px;color: #3C4044;}QRadioButton#IndicatorButton::checked{background: #D06B33;border-radius: "
    "15px;font-size: 14px;color: #FFFFFF;}QRadioButton#IndicatorButton::checked::hover{background: "
    "#d9895c;border-radius: 15px;font-size: 14px;color: #FFFFFF;}");

}  // namespace

CustomOptionBaseBoard::CustomOptionBaseBoard(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout();
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(7);
    titleLabel = new QLabel(this);
    titleLabel->setObjectName(QStringLiteral("DescribeLabel"));
    titleLabel->setStyleSheet(QStringLiteral("QLabel#DescribeLabel{font-size: 16px;color: #1E1F20;}"));
    titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    WidgetBuilders::IconButtonBuilder help;
    const QString icon = QStringLiteral(":/images/icon_illustrate_gray.png");
    help.setIconImages(icon, icon, icon, icon, icon);
    help.setFixedSize(QSize(14, 14));
    helpButton = help.build(this);
    connect(helpButton, &QPushButton::clicked, this, &CustomOptionBaseBoard::clickedHelpButton);
    header->addWidget(titleLabel);
    header->addWidget(helpButton);
    header->addStretch();
    column->addLayout(header);

    column->addSpacing(15);
    flowLayout = new CustomFlowLayout(0, 12, 15);
    column->addLayout(flowLayout, 5);
    helpButton->hide();
}

void CustomOptionBaseBoard::setTitle(const QString& title) {
    titleLabel->setText(title);
    titleLabel->adjustSize();
}

void CustomOptionBaseBoard::setHelpButtonVisible(bool visible) {
    helpButton->setVisible(visible);
}

CustomOptionButtonBoard::CustomOptionButtonBoard(QWidget* parent) : CustomOptionBaseBoard(parent) {
    buttonGroup = new QButtonGroup(this);
    // In an exclusive group one change gives two toggles, the earlier choice going off and the new
    // one coming on, so listeners get optionToggled for both.
    buttonGroup->setExclusive(true);
    connect(buttonGroup, qOverload<QAbstractButton*, bool>(&QButtonGroup::buttonToggled), this,
            &CustomOptionButtonBoard::buttonGroup_buttonToggled_slot);
}

// The new button starts unchecked, so replacing the chosen option leaves nothing chosen until a
// click or setOptionChecked.
void CustomOptionButtonBoard::addOption(const QString& text, const QString& key) {
    if (QAbstractButton* earlier = options.take(key)) {
        // Left in place it would stay on screen as a choice that reports nothing.
        buttonGroup->removeButton(earlier);
        flowLayout->removeWidget(earlier);
        earlier->setParent(nullptr);
        delete earlier;
    }
    auto* button = new CustomRadioButton(this);
    button->setCursor(Qt::PointingHandCursor);
    button->setText(text);
    // A height of 31 with the sheet's 15 pixel radius gives almost fully round ends.
    button->setFixedSize(96, 31);
    button->setObjectName(QStringLiteral("IndicatorButton"));
    button->setStyleSheet(kOptionSheet);
    options.insert(key, button);
    buttonGroup->addButton(button);
    flowLayout->addWidget(button);
}

// Each button leaves the group and the layout before it is deleted; the hash is emptied after the
// loop, because the loop still walks it.
void CustomOptionButtonBoard::clearOptions() {
    for (QAbstractButton* button : qAsConst(options)) {
        buttonGroup->removeButton(button);
        flowLayout->removeWidget(button);
        button->setParent(nullptr);
        delete button;
    }
    options.clear();
}

// This goes through the button, so a real change emits optionToggled just as a click does, while
// setting the present state again emits nothing. False for the chosen option has no effect: Qt
// keeps the checked button of an exclusive group checked.
void CustomOptionButtonBoard::setOptionChecked(const QString& key, bool checked) {
    if (QAbstractButton* button = options.value(key, nullptr)) {
        button->setChecked(checked);
    }
}

// The group passes on just the button, so its key is searched by value; a button missing from
// options reports nothing.
void CustomOptionButtonBoard::buttonGroup_buttonToggled_slot(QAbstractButton* button, bool checked) {
    for (auto entry = options.cbegin(); entry != options.cend(); ++entry) {
        if (entry.value() == button) {
            emit optionToggled(entry.key(), checked);
        }
    }
}

void CustomRadioButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOptionButton option;
    option.initFrom(this);
    option.text = text();
    // initFrom does not fill in the check state, which the checked and unchecked rules of the
    // sheet depend on.
    option.state |= isChecked() ? QStyle::State_On : QStyle::State_Off;
    if (isDown()) {
        option.state |= QStyle::State_Sunken;
    }
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    style()->drawControl(QStyle::CE_PushButtonLabel, &option, &painter, this);
}
