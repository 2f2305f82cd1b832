/*
 * Builds one record row and its three variants. The base constructor creates the labels, the icon
 * and the layout, and each variant then sets its icon, unit and texts. CurrencyDetailList writes
 * the record's values straight into the public labels afterwards, so those labels must exist once
 * construction ends.
 */
#include "View/CurrencyDetail/CurrencyDetailListItem.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "WidgetBuilders/LabelBuilder.h"

namespace {

// Record names come from callers, so plain text format keeps any markup in them from being
// interpreted.
QLabel* makeDetailLabel(QWidget* parent, const QString& color, int fontSize, Qt::Alignment alignment) {
    WidgetBuilders::LabelBuilder builder = WidgetBuilders::plainLabelBuilder(fontSize, color, alignment);
    QLabel* label = builder.build(parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

CurrencyDetailListItem::CurrencyDetailListItem(QWidget* parent, const QString& iconUrl) : QWidget(parent) {
    setObjectName(QStringLiteral("GameSpentListItem"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#%1{background-color: transparent;}").arg(objectName()));

    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
    titleLabel = makeDetailLabel(this, QStringLiteral("#1E1F20"), 14, left);
    durationLabel = makeDetailLabel(this, QStringLiteral("#999999"), 12, left);
    timeLabel = makeDetailLabel(this, QStringLiteral("#999999"), 12, left);
    // Qt reads eight hex digits with alpha first, so this is the opaque colour DEBC60.
    amountLabel = makeDetailLabel(this, QStringLiteral("#FFDEBC60"), 16, left);
    unitLabel = makeDetailLabel(this, QStringLiteral("#C8C7C0"), 12, Qt::AlignRight | Qt::AlignVCenter);
    iconWidget = new QWidget(this);
    iconWidget->setObjectName(QStringLiteral("glintCoinsIcon"));
    iconWidget->setFixedSize(16, 16);
    // iconUrl must carry its own url(...) wrapper, as it is inserted unchanged as the style value.
    iconWidget->setStyleSheet(QStringLiteral("QWidget#%1{border-image: %2;}").arg(iconWidget->objectName(), iconUrl));

    auto* leftColumn = new QVBoxLayout();
    leftColumn->setContentsMargins(0, 0, 0, 0);
    leftColumn->setSpacing(2);
    // Equal stretches above and below keep the texts centred vertically, even when the duration
    // label is hidden.
    leftColumn->addStretch();
    leftColumn->addWidget(titleLabel);
    leftColumn->addSpacing(1);
    leftColumn->addWidget(durationLabel);
    leftColumn->addWidget(timeLabel);
    leftColumn->addStretch();

    auto* amountLine = new QHBoxLayout();
    amountLine->setContentsMargins(0, 0, 0, 0);
    amountLine->setSpacing(0);
    // Pushes the amount and icon to the right edge, so amounts of different lengths line up there.
    amountLine->addStretch();
    amountLine->addWidget(amountLabel);
    amountLine->addWidget(iconWidget);

    auto* rightColumn = new QVBoxLayout();
    rightColumn->setContentsMargins(0, 0, 0, 0);
    rightColumn->setSpacing(0);
    rightColumn->addStretch();
    rightColumn->addLayout(amountLine);
    rightColumn->addSpacing(4);
    rightColumn->addWidget(unitLabel, 0, Qt::AlignRight);
    rightColumn->addStretch();

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addLayout(leftColumn);
    row->addStretch();
    row->addLayout(rightColumn);
}

// The icon and unit mark this kind; addCostDetailItem overwrites the other four texts.
CostDetailListItem::CostDetailListItem(QWidget* parent)
    : CurrencyDetailListItem(parent, QStringLiteral("url(:/images/icon_glint_cloud_coin.png)")) {
    unitLabel->setText(QStringLiteral("晶云币"));
    titleLabel->setText(QStringLiteral("游戏消耗"));
    durationLabel->setText(QStringLiteral("游戏时间：80分钟"));
    timeLabel->setText(QStringLiteral("开始游戏：2020-12-13 20:18"));
    amountLabel->setText(QStringLiteral("-150"));
}

// Counts in minutes rather than coins, hence the other icon and unit.
GratisTimeLengthDetailListItem::GratisTimeLengthDetailListItem(QWidget* parent)
    : CurrencyDetailListItem(parent, QStringLiteral("url(:/images/icon_free_times.png)")) {
    unitLabel->setText(QStringLiteral("分钟"));
    titleLabel->setText(QStringLiteral("游戏消耗"));
    durationLabel->setText(QStringLiteral("游戏时间：80分钟"));
    timeLabel->setText(QStringLiteral("开始游戏：2020-12-13 20:18"));
    amountLabel->setText(QStringLiteral("-15"));
}

GiftDetailListItem::GiftDetailListItem(QWidget* parent)
    : CurrencyDetailListItem(parent, QStringLiteral("url(:/images/icon_free_times.png)")) {
    unitLabel->setText(QStringLiteral("分钟"));
    titleLabel->setText(QStringLiteral("每日赠送"));
    // The layout skips a hidden widget, so title and time close up without a gap.
    durationLabel->hide();
    timeLabel->setText(QStringLiteral("获取时间：2020-12-13 20:18"));
    amountLabel->setText(QStringLiteral("+15"));
}
