/*
 * Shows goods cards in one horizontal row that scrolls by drag or wheel, without visible scroll
 * bars, and keeps one of them selected. Cards enter through the add methods and join an exclusive
 * button group; cardOfButton leads from a toggled button back to its card. Adding selects nothing:
 * restoreSelection() checks the remembered goods or else the first card, and the toggle slot then
 * announces it. clear() keeps the remembered id, so a refill runs clear(), the add calls, then
 * restoreSelection().
 */
#include "View/GoodsListView.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollBar>
#include <QScroller>
#include <QWheelEvent>

#include <cstdlib>

#include "View/GoodsListItemView.h"

GoodsListView::GoodsListView(QWidget* parent) : QScrollArea(parent) {
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QScrollArea{background-color:transparent;border:0px;}"));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    setContentsMargins(0, 0, 0, 0);

    contentWidget = new QWidget(this);
    contentWidget->setObjectName(QStringLiteral("ContentList"));
    contentWidget->setStyleSheet(
        QStringLiteral("QWidget#ContentList{background-color:transparent;border:0px;}"));
    contentLayout = new QHBoxLayout(contentWidget);
    const int spacing = 12;
    // The zero-width spacer at the end of the row is preceded by one spacing, so the right margin
    // is reduced by that amount: (leftMargin - 12) + 12 gives the same gap on both sides.
    contentLayout->setContentsMargins(leftMargin, 0, leftMargin - spacing, 0);
    contentLayout->setSpacing(spacing);
    trailingSpacer = new QWidget(contentWidget);
    trailingSpacer->setFixedWidth(0);
    contentLayout->addWidget(trailingSpacer);
    setWidget(contentWidget);

    buttonGroup = new QButtonGroup(this);
    buttonGroup->setExclusive(true);
    connect(buttonGroup, QOverload<QAbstractButton*, bool>::of(&QButtonGroup::buttonToggled), this,
            &GoodsListView::ButtomGroup_buttonToggled_slot);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this,
            &GoodsListView::horizontalScrollBar_valueChanged_slot);
    QScroller::grabGesture(viewport(), QScroller::LeftMouseButtonGesture);
}

// New cards go in front of the trailing spacer, which stays last. A limit or regular price of 0 or
// less becomes an empty text; for the limit, that hides the badge.
GoodsListItemView* GoodsListView::addGoodsItem(const QString& goodsId, int purchaseLimit, qint64 price,
                                               int amount, qint64 regularPrice, const QString& symbol,
                                               const QString& regularSymbol) {
    auto* card = new GoodsListItemView(contentWidget);
    card->goodsId = goodsId;
    card->price = price;
    card->amount = amount;
    card->symbol = symbol;
    card->setTopTip(purchaseLimit > 0 ? QStringLiteral("限购%1次").arg(purchaseLimit) : QString());
    card->setPriceText(goodsPriceText(price, true));
    card->setAmountText(QStringLiteral("%1").arg(amount));
    card->setSymbolText(symbol);
    card->setRegularPriceText(regularPrice > 0 ? regularSymbol + goodsPriceText(regularPrice, true)
                                               : QString());
    contentLayout->insertWidget(contentLayout->indexOf(trailingSpacer), card);
    buttonGroup->addButton(card->button());
    cardOfButton.insert(card->button(), card);
    // Size 1 means the map was empty before this insert, so this is the first card since the start
    // or the last clear().
    if (cardOfButton.size() == 1) {
        firstCard = card;
    }
    return card;
}

GoodsListItemView* GoodsListView::addPlayCardItem(const QString& goodsId, int purchaseLimit, qint64 price,
                                                  int days, qint64 regularPrice, const QString& symbol,
                                                  const QString& regularSymbol) {
    GoodsListItemView* card =
        addGoodsItem(goodsId, purchaseLimit, price, days, regularPrice, symbol, regularSymbol);
    card->setUnitText(QStringLiteral("日"));
    // A card of no days has no price per day.
    if (days > 0) {
        // 1990 for 30 days is 19.9 / 30 = 0.66, shown with one decimal as 0.7.
        card->setPriceTag(QStringLiteral("%1元/天").arg(double(price) / 100.0 / days, 0, 'f', 1));
    }
    return card;
}

// coins / 10 is an integer division that drops the rest: 105 coins show 10 minutes, 9 coins show
// 0.
GoodsListItemView* GoodsListView::addGlintCoinItem(const QString& goodsId, int purchaseLimit, qint64 price,
                                                   int coins, qint64 regularPrice, const QString& symbol,
                                                   const QString& regularSymbol) {
    GoodsListItemView* card =
        addGoodsItem(goodsId, purchaseLimit, price, coins, regularPrice, symbol, regularSymbol);
    card->setIcon(QStringLiteral(":/images/icon_glint_cloud_coin.png"));
    // Ten coins buy one minute.
    card->setPriceTag(QStringLiteral("%1分钟").arg(coins / 10));
    return card;
}

// Checking a button runs the toggle slot, which selects and announces the card; a button already
// checked emits nothing. An id that matches no card falls back on the first one, and an empty list
// is left alone.
void GoodsListView::restoreSelection() {
    bool matched = false;
    for (auto it = cardOfButton.constBegin(); it != cardOfButton.constEnd(); ++it) {
        if (it.value()->goodsId == currentId) {
            it.key()->setChecked(true);
            matched = true;
        }
    }
    if (!matched && !firstCard.isNull()) {
        firstCard->button()->setChecked(true);
    }
}

// deleteLater() leaves the cards alive until the event loop runs, so each is first taken out of
// the group and the layout and hidden. For the same reason firstCard is cleared by hand: it would
// still point to a living card.
void GoodsListView::clear() {
    for (GoodsListItemView* card : qAsConst(cardOfButton)) {
        buttonGroup->removeButton(card->button());
        contentLayout->removeWidget(card);
        card->hide();
        card->deleteLater();
    }
    cardOfButton.clear();
    firstCard.clear();
}

// Walks the layout, since it holds the display order while the map is keyed by button. The cast
// filters out the trailing spacer.
QList<GoodsListItemView*> GoodsListView::cards() const {
    QList<GoodsListItemView*> ordered;
    for (int i = 0; i < contentLayout->count(); ++i) {
        if (auto* card = qobject_cast<GoodsListItemView*>(contentLayout->itemAt(i)->widget())) {
            ordered << card;
        }
    }
    return ordered;
}

// Runs twice for a change of selection: once for the button that goes off, once for the one that
// goes on. Only the latter is announced and remembered.
void GoodsListView::ButtomGroup_buttonToggled_slot(QAbstractButton* button, bool flag) {
    GoodsListItemView* card = cardOfButton.value(button, nullptr);
    if (card == nullptr) {
        return;
    }
    card->setSelected(flag);
    if (!flag) {
        return;
    }
    emit triggerGoodsItemCurrentChanged(card->goodsId, card->price, card->symbol);
    // Scrolls only if no part of the card shows, and puts the card leftMargin from the left edge;
    // the scroll bar clamps a value outside its range.
    if (card->visibleRegion().isEmpty()) {
        horizontalScrollBar()->setValue(card->x() - leftMargin);
    }
    currentId = card->goodsId;
}

// The mask goes away only at the far end: with a maximum of 200, value 200 hides it and 199 shows
// it. At value 0 it is requested in any case.
void GoodsListView::horizontalScrollBar_valueChanged_slot(int value) {
    const int maximum = horizontalScrollBar()->maximum();
    emit triggerMaskVisible(!(value != 0 && maximum != 0 && value == maximum));
}

void GoodsListView::wheelEvent(QWheelEvent* event) {
    const QPoint angle = event->angleDelta();
    if (std::abs(angle.x()) >= std::abs(angle.y())) {
        QCoreApplication::sendEvent(horizontalScrollBar(), event);
        return;
    }
    QScrollBar* vertical = verticalScrollBar();
    // Here the vertical part is the larger one. The event goes to the vertical bar if it also has
    // a sideways part or if there is something to scroll vertically.
    if (angle.x() != 0 || vertical->minimum() != 0 || vertical->maximum() != 0) {
        QCoreApplication::sendEvent(vertical, event);
        return;
    }
    const QPoint pixels = event->pixelDelta();
    // A plain vertical turn is replayed with its axes swapped, (0, -120) becoming (-120, 0), so an
    // ordinary wheel moves the row.
    QWheelEvent turned(event->position(), event->globalPosition(), QPoint(pixels.y(), pixels.x()),
                       QPoint(angle.y(), angle.x()), event->buttons(), event->modifiers(), event->phase(),
                       event->inverted(), event->source());
    QCoreApplication::sendEvent(horizontalScrollBar(), &turned);
    // The copy's answer is passed back, so that Qt can offer an unhandled event to the parent.
    event->setAccepted(turned.isAccepted());
}
