/*
 * Lets the user pick between two cards, one for a single overall network indicator and one for
 * detailed figures. A click goes from the card through the button group's idClicked to
 * selectionChanges, which restyles both cards and then emits netStatusSwitched. setSimple takes
 * the same restyling path but stays silent, so outside state can be loaded without an echo. Which
 * card looks chosen rests on each card's own selected flag, not on Qt's checked state.
 */
#include "NimbraWindow/GameOverlayComponents/NetStatusSwitches.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QLabel>
#include <QPainter>
#include <QStyleOption>

NetStatusOptionButton::NetStatusOptionButton(QWidget* parent, bool selected) : QAbstractButton(parent) {
    setFixedSize(154, 94);
    auto* column = new QVBoxLayout(this);
    column->setSpacing(0);
    column->setContentsMargins(12, 0, 0, 0);
    column->addSpacing(12);
    titleLabel = new QLabel(this);
    titleLabel->setFixedHeight(14);
    column->addWidget(titleLabel);
    column->addSpacing(7);
    auto* lines = new QWidget(this);
    lines->setFixedSize(130, 32);
    auto* linesLayout = new QVBoxLayout(lines);
    linesLayout->setContentsMargins(0, 0, 0, 0);
    linesLayout->setSpacing(0);
    // The loop variable is a reference to the pointer, so each new label lands in
    // descriptionLabels; a plain pointer copy would leave the members null for setTexts.
    for (QLabel*& line : descriptionLabels) {
        line = new QLabel(lines);
        line->setFixedHeight(16);
        line->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        linesLayout->addWidget(line);
    }
    column->addWidget(lines);
    column->addStretch();

    // The mark stays out of the layout and is placed by hand: 126 + 20 = 146 of 154 leaves 8 px at
    // the right, and 64 + 20 = 84 of 94 leaves 10 px below. A change of the card size needs new
    // numbers here.
    indicator = new QWidget(this);
    indicator->setAttribute(Qt::WA_StyledBackground);
    indicator->setFixedSize(20, 20);
    indicator->move(126, 64);

    setTexts(QStringLiteral("简洁"), QStringLiteral("显示当前网络综合状态"), QString());
    setSelected(selected);
}

void NetStatusOptionButton::setTexts(const QString& title, const QString& firstLine,
                                     const QString& secondLine) {
    titleLabel->setText(title);
    descriptionLabels[0]->setText(firstLine);
    descriptionLabels[1]->setText(secondLine);
}

void NetStatusOptionButton::setSelected(bool value) {
    // selected starts as false, so without styledOnce the constructor's setSelected(false) would
    // return here and leave the card with no style at all.
    if (styledOnce && value == selected) {
        return;
    }
    styledOnce = true;
    selected = value;
    if (selected) {
        setStyleSheet(
            QStringLiteral("NetStatusOptionButton{background: rgba(219, 188, 96, 0.1);border-radius: "
                           "10px;border: 1px solid #FFDEBC60;}"));
        titleLabel->setStyleSheet(QStringLiteral("QLabel{font-size: 14px;color: #FFDEBC60;}"));
        for (QLabel* line : descriptionLabels) {
            line->setStyleSheet(QStringLiteral("QLabel{font-size: 12px;color: #5F6364;}"));
        }
        indicator->setStyleSheet(
            QStringLiteral("QWidget{border-image:  url(:/images/icon_light_status_select_selected.png);}"));
    } else {
        setStyleSheet(QStringLiteral(
            "NetStatusOptionButton{background: transparent;border-radius: 10px;border: 1px solid #DBDBDC;}"));
        titleLabel->setStyleSheet(QStringLiteral("QLabel{font-size: 14px;color: #393B40;}"));
        for (QLabel* line : descriptionLabels) {
            line->setStyleSheet(QStringLiteral("QLabel{font-size: 12px;color: #999999;}"));
        }
        indicator->setStyleSheet(
            QStringLiteral("QWidget{border-image:  url(:/images/icon_light_status_select_unselected.png);}"));
    }
}

void NetStatusOptionButton::mouseReleaseEvent(QMouseEvent* event) {
    QAbstractButton::mouseReleaseEvent(event);
}

// QAbstractButton leaves painting to its subclasses. Drawing PE_Widget is what brings out the
// background and border set in setSelected.
void NetStatusOptionButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

NetStatusSwitchButton::NetStatusSwitchButton(QWidget* parent) : SwitchButton(parent) {
    setKnobColor(QStringLiteral("#FFFFFF"));
    setBackgroundColors(QStringLiteral("#8592A3"), QStringLiteral("#D06B33"));
}

// The two cards are 154 px wide each, so the width must be at least 308; the stretch takes the
// rest, for example a 12 px gap at 320.
NetStatusSwitchGroup::NetStatusSwitchGroup(int width, int height, QWidget* parent) : QWidget(parent) {
    setFixedSize(width, height);
    auto* row = new QHBoxLayout(this);
    row->setSpacing(0);
    row->setContentsMargins(0, 0, 0, 0);
    simpleButton = new NetStatusOptionButton(this, true);
    detailedButton = new NetStatusOptionButton(this, false);
    simpleButton->setCursor(Qt::PointingHandCursor);
    detailedButton->setCursor(Qt::PointingHandCursor);
    row->addWidget(simpleButton);
    row->addStretch();
    row->addWidget(detailedButton);
    detailedButton->setTexts(QStringLiteral("详细"), QStringLiteral("显示当前网络延迟、宽"),
                             QStringLiteral("带、帧率"));

    buttonGroup = new QButtonGroup(this);
    buttonGroup->setExclusive(true);
    // The ids are the contract with selectionChanges: 0 is simple, 1 is detailed.
    buttonGroup->addButton(simpleButton, 0);
    buttonGroup->addButton(detailedButton, 1);
    connect(buttonGroup, &QButtonGroup::idClicked, this, &NetStatusSwitchGroup::selectionChanges);
}

// A click on the card already chosen restyles nothing but still emits, so receivers must cope with
// the same value twice.
void NetStatusSwitchGroup::selectionChanges(int id) {
    if (id == 0) {
        simpleButton->setSelected(true);
        detailedButton->setSelected(false);
        emit netStatusSwitched(true);
    } else if (id == 1) {
        simpleButton->setSelected(false);
        detailedButton->setSelected(true);
        emit netStatusSwitched(false);
    }
}

void NetStatusSwitchGroup::setSimple(bool simple) {
    simpleButton->setSelected(simple);
    detailedButton->setSelected(!simple);
}
