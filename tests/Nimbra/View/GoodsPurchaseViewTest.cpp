// The purchase view's cards, pages and tabs, filled as the purchase controller fills them.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QWheelEvent>

#include "Business/BusinessData/BusinessDataSource.h"
#include "View/GlintCoinPurchasePage.h"
#include "View/GoodsListItemView.h"
#include "View/GoodsListView.h"
#include "View/GoodsPurchaseTabBar.h"
#include "View/GoodsPurchaseView.h"
#include "View/PlaycardPurchasePage.h"
#include "Widgets/CustomTooltip.h"
#include "wallet/wallet.pb.h"

namespace {

// Deferred deletes are sent explicitly because processEvents() alone leaves a deleteLater() from
// outside an event loop pending. The rounds are repeated since handling one event may post
// another.
void flush() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// Writes the process-wide data source. With 0 days an empty card is stored, which stands for no
// card at all; 2 days set the expiry 172800 seconds from now. The factor is widened to 64 bits
// before it is multiplied, so a large number of days cannot overflow an int.
void setPlayCardDaysLeft(int days) {
    wallet::PlayCardItem card;
    if (days > 0) {
        card.set_expire(QDateTime::currentSecsSinceEpoch() + qint64(days) * 86400);
        card.set_msg("畅玩卡剩余天数");
    }
    BusinessDataSource::instance()->setPlayCardItem(card);
}

void setCoins(qint64 coins) {
    wallet::CoinItem item;
    item.set_coin_num(coins);
    BusinessDataSource::instance()->setCoinItem(item);
}

// Each case fills the view the same way: clear the old goods, add the new ones one by one, then
// restore the selection. Card and coin holdings live in the shared data source, so they are reset
// both before and after a case.
class PurchaseView : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the view is built, so it starts from an empty account whatever ran earlier in
        // the process.
        setPlayCardDaysLeft(0);
        setCoins(0);
        view = new GoodsPurchaseView();
    }
    void TearDown() override {
        // Either pointer may already be null: the view can delete itself, and not every case has a
        // host. Deleting the view before its host keeps it from being deleted twice.
        delete view.data();
        delete host.data();
        flush();
        setPlayCardDaysLeft(0);
        setCoins(0);
    }
    GoodsListView* coinList() const { return view->glintCoinPage()->goodsList(); }
    GoodsListView* cardList() const { return view->playCardPage()->goodsList(); }
    // A row of coin cards wider than the view, shown in a host window.
    void showWideRow(int cards) {
        for (int i = 0; i < cards; ++i) {
            view->addGlintCoinGoods(QStringLiteral("coin-%1").arg(i), 0, 600, 600, -1, "¥", "¥");
        }
        view->restoreGlintCoinSelection();
        host = new QWidget();
        host->resize(1080, 620);
        // setParent() hides a widget, so the view needs its own show() after the host's.
        view->setParent(host);
        host->show();
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.data()));
        flush();
    }

    QPointer<GoodsPurchaseView> view;
    QPointer<QWidget> host;
};

TEST_F(PurchaseView, PricesOnTheCardAndThePayButtonComeFromTheHundredths) {
    // Prices are in hundredths. Both places drop trailing zeros, 1990 giving 19.9 and 2000 giving
    // 20, but below one whole unit the card keeps two digits: 50 is 0.50 on the card and 0.5 on
    // the button. The last row does not fit in 32 bits, so the price has to stay 64 bits wide all
    // the way.
    const struct {
        qint64 price;
        const char* card;
        const char* button;
    } table[] = {
        {1990, "19.9", "立即支付¥19.9"},
        {2000, "20", "立即支付¥20"},
        {50, "0.50", "立即支付¥0.5"},
        {5, "0.05", "立即支付¥0.05"},
        {1234567, "12345.67", "立即支付¥12345.67"},
        {2005, "20.05", "立即支付¥20.05"},
        {100000000000, "1000000000", "立即支付¥1000000000"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.price);
        view->clearGoods();
        view->addGlintCoinGoods("coin", 0, row.price, 60, -1, "¥", "¥");
        // No card is clicked in this case, so the selection the pay button relies on comes from
        // this call.
        view->restoreGlintCoinSelection();
        const QList<GoodsListItemView*> cards = coinList()->cards();
        ASSERT_EQ(cards.size(), 1);
        EXPECT_EQ(cards[0]->priceTextLabel()->text(), QString::fromUtf8(row.card));
        EXPECT_EQ(cards[0]->symbolTextLabel()->text(), "¥");
        EXPECT_EQ(view->glintCoinPage()->payButton()->text(), QString::fromUtf8(row.button));
        EXPECT_TRUE(view->glintCoinPage()->payButton()->isEnabled());
        flush();
    }
}

TEST_F(PurchaseView, RegularPriceBadgeAndPriceTagOfTheCards) {
    // The tag of a play card is the price per day: 3000 over 30 days is 1.0, and 1990 over 7 is
    // 2.8. With 0 days there is nothing to divide by and the tag is hidden. Coins show minutes at
    // ten coins each, rounded down, so 605 gives 60 and 9 gives 0. A regular price of 0 or -1
    // shows no text, and a limit of 0 shows no badge.
    const struct {
        const char* name;
        bool playCard;
        int limit;
        qint64 price;
        int amount;
        qint64 regular;
        const char* regularText;
        const char* badge;  // empty: hidden
        const char* tag;    // empty: hidden
    } table[] = {
        {"30-day card with a regular price", true, 0, 3000, 30, 4500, "$45", "", "1.0元/天"},
        {"7-day card, limit 1", true, 1, 1990, 7, 0, "", "限购1次", "2.8元/天"},
        {"0-day card", true, 3, 1000, 0, -1, "", "限购3次", ""},
        {"600 coins", false, 0, 600, 600, -1, "", "", "60分钟"},
        {"605 coins", false, 0, 605, 605, 0, "", "", "60分钟"},
        {"9 coins", false, 2, 9, 9, 1200, "$12", "限购2次", "0分钟"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        view->clearGoods();
        if (row.playCard) {
            // The two symbols differ on purpose: the last one belongs to the regular price, and a
            // mix-up would show in its text.
            view->addPlayCardGoods("goods", row.limit, row.price, row.amount, row.regular, "¥", "$");
        } else {
            view->addGlintCoinGoods("goods", row.limit, row.price, row.amount, row.regular, "¥", "$");
        }
        const QList<GoodsListItemView*> cards = (row.playCard ? cardList() : coinList())->cards();
        ASSERT_EQ(cards.size(), 1);
        GoodsListItemView* card = cards[0];
        EXPECT_EQ(card->amountTextLabel()->text(), QString::number(row.amount));
        EXPECT_EQ(card->unitTextLabel()->text(), row.playCard ? "日" : "");
        EXPECT_EQ(card->regularPriceTextLabel()->text(), QString::fromUtf8(row.regularText));
        // Compares the first character, since an empty string in the table means the badge must be
        // hidden.
        EXPECT_EQ(card->topTipTextLabel()->isHidden(), *row.badge == '\0');
        if (*row.badge != '\0') {
            EXPECT_EQ(card->topTipTextLabel()->text(), QString::fromUtf8(row.badge));
        }
        EXPECT_EQ(card->priceTagBox()->isHidden(), *row.tag == '\0');
        if (*row.tag != '\0') {
            EXPECT_EQ(card->priceTagTextLabel()->text(), QString::fromUtf8(row.tag));
        }
        flush();
    }
}

TEST_F(PurchaseView, ARefillSelectsTheSameGoodsWhileOfferedElseTheFirstCard) {
    // The signal's first argument is the goods id, so the spy shows what would be paid for and not
    // just which card looks selected.
    QSignalSpy pays(view.data(), &GoodsPurchaseView::triggerGlintCoinPay);
    for (const char* id : {"coin-60", "coin-300", "coin-980"}) {
        view->addGlintCoinGoods(id, 0, 600, 60, -1, "¥", "¥");
    }
    view->restoreGlintCoinSelection();
    // Nothing was chosen before, so the first card is taken.
    EXPECT_EQ(coinList()->currentGoodsId(), "coin-60");
    coinList()->cards()[1]->button()->click();
    EXPECT_EQ(coinList()->currentGoodsId(), "coin-300");
    EXPECT_TRUE(coinList()->cards()[1]->button()->isChecked());

    // Still offered: the same goods again, at its new place.
    view->clearGoods();
    for (const char* id : {"coin-980", "coin-300"}) {
        view->addGlintCoinGoods(id, 0, 900, 90, -1, "¥", "¥");
    }
    view->restoreGlintCoinSelection();
    // The list is read again because the refill replaced the cards; pointers from before
    // clearGoods() must not be used.
    QList<GoodsListItemView*> cards = coinList()->cards();
    ASSERT_EQ(cards.size(), 2);
    EXPECT_FALSE(cards[0]->button()->isChecked());
    EXPECT_TRUE(cards[1]->button()->isChecked());
    // Paying without another click shows that the restored selection also reaches the pay button,
    // not only the card's checked state.
    view->glintCoinPage()->payButton()->click();
    ASSERT_EQ(pays.size(), 1);
    EXPECT_EQ(pays[0][0].toString(), "coin-300");

    // Gone: the first card of the new fill.
    view->clearGoods();
    for (const char* id : {"coin-1", "coin-2"}) {
        view->addGlintCoinGoods(id, 0, 900, 90, -1, "¥", "¥");
    }
    view->restoreGlintCoinSelection();
    // coin-300 is no longer offered, so the choice falls back to the first card, and the payment
    // below follows it.
    cards = coinList()->cards();
    EXPECT_TRUE(cards[0]->button()->isChecked());
    EXPECT_EQ(coinList()->currentGoodsId(), "coin-1");
    view->glintCoinPage()->payButton()->click();
    EXPECT_EQ(pays.last()[0].toString(), "coin-1");
}

TEST_F(PurchaseView, AHoldingOverTheLimitDisablesOnlyThatPagesPayButton) {
    // The two limits differ at the edge: 150000 coins already block the coin page, while the card
    // page blocks above 180 days. The card rows use 179 and 181 because the days left are counted
    // from the current time, and exactly 180 would depend on the seconds that pass during the
    // case.
    const struct {
        const char* name;
        int cardDays;
        qint64 coins;
        bool cardPayable;
        bool coinPayable;
    } table[] = {
        {"nothing held", 0, 0, true, true},          {"a card of 179 days", 179, 0, true, true},
        {"a card of 181 days", 181, 0, false, true}, {"149999 coins", 0, 149999, true, true},
        {"150000 coins", 0, 150000, true, false},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        // The holdings are set before the refill, so the buttons checked below are filled with
        // them in place.
        setPlayCardDaysLeft(row.cardDays);
        setCoins(row.coins);
        view->clearGoods();
        view->addPlayCardGoods("card-30", 0, 3000, 30, -1, "¥", "¥");
        view->addGlintCoinGoods("coin-60", 0, 600, 60, -1, "¥", "¥");
        view->restorePlayCardSelection();
        view->restoreGlintCoinSelection();
        // Both buttons are checked in each row, so a limit that also blocked the other page would
        // be noticed.
        QPushButton* card = view->playCardPage()->payButton();
        QPushButton* coin = view->glintCoinPage()->payButton();
        EXPECT_EQ(card->isEnabled(), row.cardPayable);
        EXPECT_EQ(card->text(), row.cardPayable ? "立即支付¥30" : "畅玩卡有效期大于180天，暂不可购买");
        EXPECT_EQ(coin->isEnabled(), row.coinPayable);
        EXPECT_EQ(coin->text(), row.coinPayable ? "立即支付¥6" : "晶云币数量大于等于150000个，暂不可购买");
        flush();
    }
}

TEST_F(PurchaseView, TabsSwitchThePagesAndReportTheirKind) {
    GoodsPurchaseTabBar* tabs = view->tabBar();
    EXPECT_EQ(tabs->tab(0)->text(), "畅玩卡");
    EXPECT_EQ(tabs->tab(1)->text(), "晶云币");
    // The view opens on the coin page, although the play card tab comes first in the bar.
    EXPECT_EQ(tabs->currentId(), 1);
    EXPECT_EQ(view->stack()->currentWidget(), view->glintCoinPage());
    EXPECT_EQ(view->width(), 540);
    QSignalSpy changes(view.data(), &GoodsPurchaseView::triggerTabPageChanged);
    tabs->tab(0)->click();
    EXPECT_EQ(view->stack()->currentWidget(), view->playCardPage());
    view->setCurrentTab(1);
    // There is no tab 7, so the call is ignored. The click and the switch back to tab 1 account
    // for the two signals counted below.
    view->setCurrentTab(7);
    ASSERT_EQ(changes.size(), 2);
    EXPECT_EQ(changes[0][0].value<GoodsPurchaseType>(), GoodsPurchasePlayCard);
    EXPECT_EQ(changes[1][0].value<GoodsPurchaseType>(), GoodsPurchaseCoin);
    // Hiding the play card tab must leave the coin tab in place.
    view->setPlayCardTabVisible(false);
    EXPECT_TRUE(tabs->tab(0)->isHidden());
    EXPECT_FALSE(tabs->tab(1)->isHidden());
}

TEST_F(PurchaseView, TheHeaderShowsThePlayCardStateAndTheCoinCount) {
    // The text handed to setPlayCardState() is laid out by the holding in the data source, so the
    // holding is set first. With days left, the text is put in brackets, coloured, and joined by
    // the state label.
    setPlayCardDaysLeft(2);
    view->setPlayCardState("剩余2天");
    EXPECT_EQ(view->playCardPage()->tipLabel()->text(), "（剩余2天）");
    EXPECT_FALSE(view->playCardPage()->stateLabel()->isHidden());
    EXPECT_TRUE(view->playCardPage()->tipLabel()->styleSheet().contains("#FB9947"));
    // Without a card, the same call shows its text unchanged and hides the state label.
    setPlayCardDaysLeft(0);
    view->setPlayCardState("畅玩卡：未开通");
    EXPECT_EQ(view->playCardPage()->tipLabel()->text(), "畅玩卡：未开通");
    EXPECT_TRUE(view->playCardPage()->stateLabel()->isHidden());
    view->setGlintCoinTitle("晶云币：");
    view->setGlintCoinCount("1200");
    EXPECT_EQ(view->glintCoinPage()->tipLabel()->text(), "晶云币：");
    EXPECT_EQ(view->glintCoinPage()->valueLabel()->text(), "1200");
}

// The darkest pixel of a label as it is drawn on its page: the colour of its text's strokes.
QColor darkest(QWidget* label) {
    QWidget* window = label->window();
    // The whole window is grabbed and cut down to the label's area, so the label is seen over the
    // backgrounds really behind it and not on its own.
    const QImage image = window->grab(QRect(label->mapTo(window, QPoint()), label->size())).toImage();
    // The search starts from white, which is also the result when no pixel is darker.
    QColor found(Qt::white);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            // Compares by grey value, so pixels of different hues can be ordered.
            if (qGray(colour.rgb()) < qGray(found.rgb())) {
                found = colour;
            }
        }
    }
    return found;
}

TEST_F(PurchaseView, TheCoinHeaderIsDrawnInItsGreyTwelvePixelStyleLikeThePlayCardOne) {
    showWideRow(1);
    view->setGlintCoinTitle("晶云币：");
    view->setPlayCardState("畅玩卡：未开通");
    // The label has to be on the current page, or there would be no drawn text to measure.
    view->setCurrentTab(1);
    flush();
    struct Case {
        const char* name;
        QLabel* label;
    };
    for (const Case& c : {Case{"coin page", view->glintCoinPage()->tipLabel()},
                          Case{"play-card page", view->playCardPage()->tipLabel()}}) {
        SCOPED_TRACE(c.name);
        // Style sheets are applied when a widget is polished, which normally happens when it is
        // first shown. The play card page is not the current one, so its font and palette could
        // otherwise still be the defaults.
        c.label->ensurePolished();
        EXPECT_EQ(c.label->font().pixelSize(), 12);
        EXPECT_EQ(c.label->palette().color(QPalette::WindowText), QColor("#999999"));
    }
    QLabel* coinTip = view->glintCoinPage()->tipLabel();
    ASSERT_TRUE(coinTip->isVisible());
    // Antialiased strokes are never darker than the text colour.
    EXPECT_GE(qGray(darkest(coinTip).rgb()), qGray(QColor("#999999").rgb()) - 8);
}

TEST_F(PurchaseView, AVerticalWheelScrollsTheRowSidewaysAndTheMaskHidesAtItsRightEnd) {
    showWideRow(8);
    GoodsListView* list = coinList();
    QScrollBar* bar = list->horizontalScrollBar();
    // Everything below needs a row that can really scroll, so the case stops here if eight cards
    // happen to fit.
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), 0);
    QWidget* mask = view->glintCoinPage()->mask();
    EXPECT_TRUE(mask->isVisible());
    // The mask is flush with the right edge of the page, where the row is cut off.
    EXPECT_EQ(mask->x() + mask->width(), view->glintCoinPage()->width());

    const QPoint at(list->width() / 2, list->height() / 2);
    // An angle of -120 is one notch of an ordinary wheel turned towards the user. The horizontal
    // part is 0, so any sideways movement comes from the list turning the vertical one into it.
    QWheelEvent down(at, list->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    // Sent to the viewport because that is where a scroll area receives its wheel events.
    QCoreApplication::sendEvent(list->viewport(), &down);
    EXPECT_GT(bar->value(), 0);
    EXPECT_TRUE(down.isAccepted());
    EXPECT_TRUE(mask->isVisible());
    const int turned = bar->value();
    QWheelEvent up(at, list->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(list->viewport(), &up);
    EXPECT_LT(bar->value(), turned);

    // The mask is hidden only at the very end: one step below the maximum is enough to bring it
    // back.
    bar->setValue(bar->maximum());
    EXPECT_FALSE(mask->isVisible());
    bar->setValue(bar->maximum() - 1);
    EXPECT_TRUE(mask->isVisible());
}

TEST_F(PurchaseView, TheMaskStaysWhileTheRowCannotScroll) {
    // Two cards fit, so the scroll range is empty and the value 0 equals the maximum. That must
    // not be taken for the right end of a long row, which is where the mask would hide.
    showWideRow(2);
    QScrollBar* bar = coinList()->horizontalScrollBar();
    EXPECT_EQ(bar->maximum(), 0);
    // Called directly, since a bar with no range never changes its value and so never sends the
    // signal.
    coinList()->horizontalScrollBar_valueChanged_slot(0);
    EXPECT_TRUE(view->glintCoinPage()->mask()->isVisible());
}

TEST_F(PurchaseView, PrivilegeTooltipsMoveToTheViewsParentAndGoWithTheView) {
    view->addPlayCardPrivilege("无限畅玩", ":/images/goods_purchase_icon_game.png", "畅玩卡有效期内无限畅玩");
    view->addGlintCoinPrivilege("快速通道", ":/images/goods_purchase_icon_quick.png", "排队时可走快速通道");
    QList<CustomTooltip*> tips = view->privilegeTooltips();
    ASSERT_EQ(tips.size(), 2);
    // The view has no parent yet, so there is no widget for its tooltips to move to.
    EXPECT_EQ(tips[0]->parentWidget(), nullptr);
    host = new QWidget();
    view->setParent(host);
    flush();
    for (CustomTooltip* tip : tips) {
        // The tooltips become siblings of the view, not its children, so Qt would not delete them
        // along with it; the rest of the case checks that the view does so itself.
        EXPECT_EQ(tip->parentWidget(), host.data());
        EXPECT_TRUE(tip->isHidden());
    }
    QPointer<CustomTooltip> first(tips[0]);
    // Privileges and their tooltips are cleared by separate calls, and the flush after them lets a
    // deferred delete finish.
    view->clearPrivileges();
    view->clearPrivilegeTooltips();
    flush();
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(view->privilegeTooltips().isEmpty());
    view->addGlintCoinPrivilege("快速通道", ":/images/goods_purchase_icon_quick.png", "排队时可走快速通道");
    // This tooltip is made after the view got its parent, so it has to find the host without
    // another parent change.
    QPointer<CustomTooltip> late(view->privilegeTooltips().value(0));
    ASSERT_FALSE(late.isNull());
    EXPECT_EQ(late->parentWidget(), host.data());
    // The host stays alive here, so the tooltip's end can only come from the view and not from its
    // parent widget.
    delete view.data();
    flush();
    EXPECT_TRUE(late.isNull());
}

TEST_F(PurchaseView, TheCloseButtonOnTheTabBarClosesAndDeletesTheView) {
    EXPECT_EQ(view->closeTabButton()->parentWidget(), view->tabBar());
    // The click alone need not delete the view at once; the flush carries out a deferred delete.
    // TearDown then finds a null pointer and has nothing left to free.
    view->closeTabButton()->click();
    flush();
    EXPECT_TRUE(view.isNull());
}

}  // namespace
