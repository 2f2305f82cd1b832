/*
 * Formats prices held in hundredths and draws one goods card around a checkable button. The card's
 * content, except for the top badge, consists of children of that button that let the mouse
 * through, so a click on them reaches the button. The button's own style shows the checked frame,
 * while setSelected() restyles the price tag to match; the owner has to call it when the button
 * toggles. The public data fields are not read here, they only travel with the card.
 */
#include "View/GoodsListItemView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "WidgetBuilders/LabelBuilder.h"
#include "WidgetBuilders/WidgetBuilder.h"

// Works on the magnitude and puts the sign back at the end. 1990 gives units 19 and cents 90, then
// 19.9; 2005 gives 20.05; 2000 gives 20; -1990 gives -19.9. With keepSubUnitDecimals 50 gives
// 0.50, without it 0.5.
QString goodsPriceText(qint64 hundredths, bool keepSubUnitDecimals) {
    const bool negative = hundredths < 0;
    // Unsigned, so that the smallest 64-bit value has a magnitude too.
    const quint64 magnitude = negative ? quint64(0) - quint64(hundredths) : quint64(hundredths);
    const quint64 units = magnitude / 100;
    const quint64 cents = magnitude % 100;
    QString text = QString::number(units);
    // This branch also takes a price of zero, which reads 0.00 here and plain 0 when the flag is
    // off.
    if (units == 0 && keepSubUnitDecimals) {
        text += QStringLiteral(".%1").arg(cents, 2, 10, QLatin1Char('0'));
    } else if (cents != 0) {
        // Padding to two digits keeps 5 hundredths from reading as .5. One chop is enough: cents
        // is not 0 here, so at most the last digit is a zero.
        QString decimals = QStringLiteral("%1").arg(cents, 2, 10, QLatin1Char('0'));
        if (decimals.endsWith(QLatin1Char('0'))) {
            decimals.chop(1);
        }
        text += QLatin1Char('.') + decimals;
    }
    return negative ? QLatin1Char('-') + text : text;
}

namespace {

// A height of 0 or less leaves the label's height to the layout.
QLabel* itemLabel(QWidget* parent, int fontSize, const QString& color, int height, Qt::Alignment alignment) {
    WidgetBuilders::LabelBuilder builder = WidgetBuilders::plainLabelBuilder(fontSize, color, alignment);
    QLabel* label = builder.build(parent);
    label->setTextFormat(Qt::PlainText);
    if (height > 0) {
        label->setFixedHeight(height);
    }
    return label;
}

}  // namespace

GoodsListItemView::GoodsListItemView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("GoodsListItemView"));
    // 7 pixels above the 122 pixel button make 129; the top badge starts in that strip and covers
    // the button's first 14 rows (21 - 7).
    setFixedSize(122, 129);

    cardButton = new QPushButton(this);
    cardButton->setObjectName(QStringLiteral("ContentContainer"));
    // Checkable but not exclusive by itself: several cards need a common button group for that.
    cardButton->setCheckable(true);
    cardButton->setFocusPolicy(Qt::NoFocus);
    cardButton->setCursor(Qt::PointingHandCursor);
    cardButton->setFixedSize(122, 122);
    cardButton->move(0, 7);
    // The five-argument arg() fills all markers in one pass. The checked rule changes the fill and
    // the border colour but keeps the border width, so selecting a card does not shift its
    // content.
    cardButton->setStyleSheet(
        QStringLiteral(
            "QPushButton#%1{background-color: transparent;border: %2px solid %3;border-radius: %5px;"
            "outline: none;}QPushButton#%1:checked{background-color: #1ADBBC60;border: %2px solid %4;}")
            .arg(cardButton->objectName(), QString::number(borderWidth), normalBorderColor,
                 checkedBorderColor, QString::number(borderRadius)));

    auto* layout = new QVBoxLayout(cardButton);
    layout->setContentsMargins(0, 24, 0, 0);
    layout->setSpacing(0);

    auto* amountRow = new QHBoxLayout();
    amountRow->setSpacing(0);
    amountRow->addStretch();
    WidgetBuilders::IconWidgetBuilder iconBuilder;
    iconBuilder.setIconImages(QStringLiteral(":/images/goods_purchase_icon_card.png"), QString(), QString(),
                              QString(), QString());
    iconBuilder.setBackgroundColors(QStringLiteral("transparent"), QStringLiteral("transparent"), QString(),
                                    QString());
    iconBuilder.setFixedSize(QSize(19, 19));
    iconWidget = iconBuilder.build(cardButton);
    // The name changes after build(), so the style is applied again under the new name; setIcon()
    // later uses the same name.
    iconWidget->setObjectName(QStringLiteral("iconWidget"));
    iconBuilder.applyTo(iconWidget, iconWidget->objectName());
    iconWidget->setAttribute(Qt::WA_TransparentForMouseEvents);
    amountRow->addWidget(iconWidget, 0, Qt::AlignVCenter);
    amountRow->addSpacing(4);
    amountLabel = itemLabel(cardButton, 21, QStringLiteral("#BA933D"), 21, Qt::AlignCenter);
    amountRow->addWidget(amountLabel);
    unitLabel = itemLabel(cardButton, 15, QStringLiteral("#BA933D"), 21, Qt::AlignBottom | Qt::AlignHCenter);
    amountRow->addWidget(unitLabel);
    amountRow->addStretch();
    layout->addLayout(amountRow);
    layout->addSpacing(5);

    auto* priceRow = new QHBoxLayout();
    priceRow->setSpacing(0);
    priceRow->addStretch();
    symbolLabel =
        itemLabel(cardButton, 12, QStringLiteral("#020202"), 25, Qt::AlignBottom | Qt::AlignHCenter);
    priceRow->addWidget(symbolLabel);
    priceLabel = itemLabel(cardButton, 25, QStringLiteral("#020202"), 25, Qt::AlignCenter);
    priceRow->addWidget(priceLabel);
    priceRow->addStretch();
    layout->addLayout(priceRow);
    layout->addSpacing(5);

    regularPriceLabel = new QLabel(cardButton);
    regularPriceLabel->setTextFormat(Qt::PlainText);
    regularPriceLabel->setStyleSheet(
        QStringLiteral("QLabel{color: #C8C7C0;font-size: 12px;text-decoration: line-through;}"));
    // The fixed height stays even when the text is empty, so cards without a regular price keep
    // the same spacing.
    regularPriceLabel->setFixedHeight(12);
    regularPriceLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(regularPriceLabel);
    layout->addStretch();

    // The stretch above pushes the tag to the bottom. It is as wide as the button and stays hidden
    // until setPriceTag() gets a text.
    priceTagContainer = new QWidget(cardButton);
    priceTagContainer->setObjectName(QStringLiteral("PriceLabelContainer"));
    priceTagContainer->setAttribute(Qt::WA_StyledBackground);
    priceTagContainer->setFixedSize(122, 26);
    priceTagLabel = new QLabel(priceTagContainer);
    priceTagLabel->setObjectName(QStringLiteral("PriceLabel"));
    priceTagLabel->setTextFormat(Qt::PlainText);
    priceTagLabel->setFixedSize(122, 26);
    priceTagLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(priceTagContainer, 0, Qt::AlignHCenter);
    priceTagContainer->hide();

    // findChildren() searches at every depth, so the labels, the icon and the tag are all covered.
    // It has to run after they are built: a child added to the button later would need the
    // attribute set separately.
    for (QWidget* child : cardButton->findChildren<QWidget*>()) {
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    // Child of the card, not of the button, and created after it, so it lies above the button's
    // edge.
    topTipLabel = new QLabel(this);
    topTipLabel->setObjectName(QStringLiteral("TopTipLabel"));
    topTipLabel->setTextFormat(Qt::PlainText);
    topTipLabel->setFixedSize(63, 21);
    topTipLabel->move(0, 0);
    topTipLabel->setAlignment(Qt::AlignCenter);
    topTipLabel->setStyleSheet(
        QStringLiteral(
            "QLabel#%1{border-image: url(:/images/goods_purchase_item_top_tip_bk.png);color: #FFFFFF;"
            "font-size: 12px;}")
            .arg(topTipLabel->objectName()));
    topTipLabel->hide();

    // Gives the tag its first style; it needs the container and the label from above.
    setSelected(false);
}

// Restyles the price tag only and does not check the button. GoodsListView calls it from the
// toggle signal with the new state.
void GoodsListItemView::setSelected(bool selected) {
    priceTagContainer->setStyleSheet(
        QStringLiteral("QWidget#PriceLabelContainer{background-color: %1;border-top-left-radius: 0px;"
                       "border-top-right-radius: 0px;border-bottom-right-radius: 5px;"
                       "border-bottom-left-radius: 5px;}")
            .arg(selected ? QStringLiteral("#E2B145") : QStringLiteral("#EEEFEF")));
    // The label's side and bottom borders continue the card's frame over the tag, so they take the
    // same width and colours as the button's style.
    priceTagLabel->setStyleSheet(
        QStringLiteral("QLabel#%1{color: %5;border-left: %2px solid %3;border-right: %2px solid %3;"
                       "border-bottom: %2px solid %3;font-size: 14px;border-bottom-right-radius: %4px;"
                       "border-bottom-left-radius: %4px;}")
            .arg(priceTagLabel->objectName(), QString::number(borderWidth),
                 selected ? checkedBorderColor : normalBorderColor, QString::number(borderRadius),
                 selected ? QStringLiteral("#FFFFFF") : QStringLiteral("#999999")));
}

void GoodsListItemView::setTopTip(const QString& text) {
    topTipLabel->setText(text);
    topTipLabel->setVisible(!text.isEmpty());
}

// Hiding the container hides the label in it; an empty text thus removes the whole tag.
void GoodsListItemView::setPriceTag(const QString& text) {
    priceTagLabel->setText(text);
    priceTagContainer->setVisible(!text.isEmpty());
}

// Repeats the transparent background and the 19 by 19 size from the constructor, because the new
// builder knows nothing of the earlier one.
void GoodsListItemView::setIcon(const QString& icon) {
    WidgetBuilders::IconWidgetBuilder iconBuilder;
    iconBuilder.setIconImages(icon, QString(), QString(), QString(), QString());
    iconBuilder.setBackgroundColors(QStringLiteral("transparent"), QStringLiteral("transparent"), QString(),
                                    QString());
    iconBuilder.setFixedSize(QSize(19, 19));
    iconBuilder.applyTo(iconWidget, iconWidget->objectName());
}

void GoodsListItemView::setAmountText(const QString& text) {
    amountLabel->setText(text);
}

void GoodsListItemView::setUnitText(const QString& text) {
    unitLabel->setText(text);
}

void GoodsListItemView::setSymbolText(const QString& text) {
    symbolLabel->setText(text);
}

void GoodsListItemView::setPriceText(const QString& text) {
    priceLabel->setText(text);
}

void GoodsListItemView::setRegularPriceText(const QString& text) {
    regularPriceLabel->setText(text);
}
