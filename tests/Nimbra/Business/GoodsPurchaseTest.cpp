// The goods list against tools/service-sim: the two requests, the join, the failures, the switches,
// the tabs and the payment through the business process.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QJsonDocument>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

#include <memory>

#include "Business/BusinessData/BusinessDataSource.h"
#include "Business/ViewDataController/GoodsPurchaseDataController.h"
#include "Model/GoodsPurchaseModel.h"
#include "StartChainFixture.h"
#include "View/GlintCoinPurchasePage.h"
#include "View/GoodsListItemView.h"
#include "View/GoodsListView.h"
#include "View/GoodsPurchaseTabBar.h"
#include "View/GoodsPurchaseView.h"
#include "View/MainWindowController.h"
#include "View/PlaycardPurchasePage.h"
#include "Widgets/CustomTooltip.h"
#include "wallet/wallet.pb.h"

namespace {

using namespace BusinessTest;

// Both paths are spelled without a leading slash because the tests compare them directly with the
// strings from requestedPaths(). They also key the scenario, so a changed path has to change here
// for the requests and the prepared answers to meet.
constexpr char kTierPath[] = "bz6w_nq_cn/zpk/shopwindow/shopwindow/listPriceTier";
constexpr char kItemPath[] = "bz6w_nq_cn/cloud_item/item/list";

// Runs the queued work a test has caused. DeferredDelete events are sent explicitly because
// processEvents() does not deliver them when no event loop is running, and without that a QPointer
// to a view closed with deleteLater() would stay set. Three rounds let work posted by one round,
// such as a deletion that posts further events, be handled by the next.
void flush() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// The value is put inside JSON quotes, so a test can pass a number beyond the int range, such as
// 2147483648, or a negative one. It counts hundredths of the currency: "1990" ends up as ¥19.9 on
// the pay button.
QByteArray price(const char* value, const char* symbol = "¥", const char* currency = "CNY") {
    return QByteArray(R"({"price": ")") + value + R"(", "symbol": ")" + symbol + R"(", "currency": ")" +
           currency + R"(", "country": "CN", "enable": 1})";
}

// The tiers of most cases: a (a second tier of that id never counts), b, and one without a price.
QByteArray tiersStep() {
    // tier_a holds 1990 and then 1, and a later tier_a holds 7. A join that took the last price,
    // or let the second tier replace the first, would therefore give 1 or 7 where the tests expect
    // 1990.
    return R"({"data": {"tiers": [)"
           R"({"tier_id": "tier_a", "t_price": [)" +
           price("1990") + "," + price("1") +
           R"(]},)"
           R"({"tier_id": "tier_b", "t_price": [)" +
           price("2990", "$", "USD") +
           R"(]},)"
           R"({"tier_id": "tier_a", "t_price": [)" +
           price("7") +
           R"(]},)"
           R"({"tier_id": "tier_empty", "t_price": []}]}})";
}

QByteArray item(const char* id, const char* type, int amount, const char* tier, const char* originalTier,
                int limit = 0) {
    // The arg() calls must stay in this order, since each fills the lowest placeholders still
    // left: id and type take %1 and %2, amount %3, the two tiers %4 and %5, the limit %6. %1
    // occurs twice, so "coin-60" also gives the name "名称 coin-60".
    return QStringLiteral(R"({"item_id": "%1", "name": "名称 %1", "type": "%2", "amount": %3, "tier": "%4", )"
                          R"("original_tier": "%5", "purchase_limit_num": %6})")
        .arg(id, type)
        .arg(amount)
        .arg(tier, originalTier)
        .arg(limit)
        .toUtf8();
}

// Wraps the items in the answer of the item request, keeping their order, which the join tests
// rely on. The comma goes before every item but the first, so an empty list still gives valid JSON
// with an empty array.
QByteArray itemsStep(const QList<QByteArray>& items) {
    QByteArray text = R"({"data": {"items": [)";
    for (int i = 0; i < items.size(); ++i) {
        text += (i == 0 ? "" : ",") + items[i];
    }
    return text + "]}}";
}

const char kCoin[] = "ITEM_TYPE_COIN";
const char kCard[] = "ITEM_TYPE_PLAY_CARD";

// Fixture that puts a real GoodsPurchaseDataController into the start chain and records what it
// asks of the outside. A usual test calls start() with the two answers and connectSpies(), then
// open(), and reads shows, toasts and logins. Tests that loop over rows replace the controller and
// must connect the spies again, because the old connections die with the old controller.
class GoodsPurchase : public StartChainTest {
protected:
    void SetUp() override {
        StartChainTest::SetUp();
        // The base fixture sets itself up first; after that the pointer names the controller under
        // test. It does not own it, so it has to be set again whenever a test replaces the
        // controller.
        realGoodsPurchase = controller.get();
    }
    void TearDown() override {
        // The process is destroyed while the controller still exists, and the controller before
        // the base fixture is torn down. The flush in between carries out deletions that these two
        // left in the queue.
        process.reset();
        controller.reset();
        flush();
        StartChainTest::TearDown();
    }
    // Each step is the answer to one path. A step that is a JSON array gives successive answers to
    // successive requests, which is how a test lets the first list succeed and a later one fail or
    // differ.
    bool start(const QByteArray& tiers, const QByteArray& items) {
        return startRoad(scenarioOf({{kTierPath, tiers}, {kItemPath, items}}));
    }
    // Opens for the kind and waits until the view is handed over or a toast is asked for.
    void open(int type) {
        // Clearing first ties the result to this call. connectSpies() must have run before, as the
        // wait below ends only through the recorded signals. A failed ASSERT leaves just this
        // helper, not the calling test, so tests check shows or the view afterwards.
        shows.clear();
        toasts.clear();
        controller->openPurchaseView(type);
        ASSERT_TRUE(waitFor([this] { return !shows.isEmpty() || !toasts.isEmpty(); }));
        flush();
    }
    QList<GoodsListItemView*> cards(bool playCard) const {
        GoodsPurchaseView* view = controller->purchaseView();
        // No view is open before the first list or after a close; an empty result lets a waitFor
        // condition poll this without a crash.
        if (view == nullptr) {
            return {};
        }
        return playCard ? view->playCardPage()->goodsList()->cards()
                        : view->glintCoinPage()->goodsList()->cards();
    }
    QStringList cardIds(bool playCard) const {
        QStringList ids;
        for (GoodsListItemView* card : cards(playCard)) {
            ids << card->goodsId;
        }
        return ids;
    }
    // Reads the texts that reached the window manager double, whereas the toasts member holds
    // those the controller signalled. Comparing both shows that the request was passed on and not
    // just emitted.
    QStringList errorToasts() const {
        QStringList texts;
        for (const Call& call : doubles.log.calls()) {
            if (call.name == "NimbraWindowManager::showErrorToast") {
                texts << call.args.value(0);
            }
        }
        return texts;
    }
    // Collects the codes of the alerts with serial 3, looking only at records from kibanaFrom on.
    // A test that wants to leave out earlier alerts moves kibanaFrom to the current record count
    // first, as the failure table does.
    QList<int> payAlerts() const {
        QList<int> codes;
        for (const QJsonObject& record : kibana.records().mid(kibanaFrom)) {
            if (record["module_name"].toString() == "alert" && record["alert_serial"].toInt() == 3) {
                codes << record["extra"].toString().toInt();
            }
        }
        return codes;
    }
    // Connects the recorders to the present controller. Call it once per controller: a second call
    // would connect the lambdas again and record every signal twice. With context as the receiver,
    // the connections also end when the fixture's context is destroyed.
    void connectSpies() {
        shows.clear();
        toasts.clear();
        logins.clear();
        QObject::connect(controller.get(), &GoodsPurchaseDataController::triggerShowGoodsPurchaseView,
                         &context, [this](BaseRoundedDialog*, GoodsPurchaseType type) { shows << type; });
        QObject::connect(controller.get(), &GoodsPurchaseDataController::triggerShowGoodsPurchaseErrorToast,
                         &context, [this](const QString& text) { toasts << text; });
        QObject::connect(controller.get(), &GoodsPurchaseDataController::triggerLoginRequired, &context,
                         [this](const QString& text) { logins << text; });
    }

    // The real launcher window on the screen, where the window manager puts the purchase view.
    std::unique_ptr<MainWindowController> showLauncher() {
        auto launcher = std::make_unique<MainWindowController>();
        scope.setMainWindowController(launcher.get());
        launcher->setLaunchScreenVisible(false);
        launcher->show();
        doubles.windowManager.window = launcher.get();
        // The lambda keeps this raw pointer, so the caller has to hold the returned launcher for
        // as long as a view may still be handed over.
        MainWindowController* window = launcher.get();
        QObject::connect(controller.get(), &GoodsPurchaseDataController::triggerShowGoodsPurchaseView, &context,
                         [window](BaseRoundedDialog* view) {
                             // Dropping the Qt::Window flag makes the dialog a child drawn inside
                             // the launcher instead of a window of its own. setParent() hides a
                             // widget, so show() must follow it, and raise() puts the view above
                             // its siblings.
                             view->setParent(window, view->windowFlags() & ~Qt::Window);
                             view->show();
                             view->raise();
                         });
        return launcher;
    }

    // Created with the fixture, so it exists before SetUp() stores its address. Table tests assign
    // a new one per row to start without a list or an open view.
    std::unique_ptr<GoodsPurchaseDataController> controller = std::make_unique<GoodsPurchaseDataController>();
    QObject context;
    // The kinds handed over with the view, in order: 1 is the play card, 2 the coin. These are not
    // the tab ids, which are 0 and 1.
    QList<int> shows;
    QStringList toasts;
    QStringList logins;
};

// Six items go in and four come out. coin-lost names a tier that is not in the list and coin-empty
// one without a price, so both are dropped. A missing or priceless original tier does not drop an
// item; it just leaves the regular price at 0.
TEST_F(GoodsPurchase, TheModelAsksForTheTiersThenTheItemsAndJoinsThemInItemOrder) {
    ASSERT_TRUE(start(tiersStep(), itemsStep({
                                       item("card-30", kCard, 30, "tier_b", "tier_none"),
                                       item("coin-60", kCoin, 60, "tier_a", ""),
                                       item("coin-lost", kCoin, 60, "tier_none", ""),
                                       item("coin-empty", kCoin, 60, "tier_empty", "tier_a"),
                                       item("coin-300", kCoin, 300, "tier_a", "tier_b", 2),
                                       item("card-7", kCard, 7, "tier_a", "tier_empty"),
                                   })));
    // Without this check the header comparison further down could pass with two empty strings.
    ASSERT_FALSE(BusinessDataSource::instance()->comboToken().isEmpty());
    // The returned paths are not needed. Together with the clear, this puts the requests of the
    // start chain aside, so that exactly one tier request is left to count below.
    requestedPaths();
    seenRequests.clear();
    GoodsPurchaseModel model;
    QSignalSpy done(&model, &GoodsPurchaseModel::triggerRequestAvailableGoodsListSucceed);
    QSignalSpy failed(&model, &GoodsPurchaseModel::triggerRequestAvailableGoodsListFailed);
    ASSERT_TRUE(model.requestAvailableGoodsList());
    // Waits for either outcome, so a failed request is reported at once by the next line and not
    // by a timeout.
    ASSERT_TRUE(waitFor([&] { return done.size() + failed.size() > 0; }));
    ASSERT_EQ(failed.size(), 0);

    // Only the two goods paths are kept, since other requests of the running process may fall in
    // between. Their relative order is what the test checks: tiers first, then items.
    QStringList goodsPaths;
    for (const QString& path : requestedPaths()) {
        if (path == kTierPath || path == kItemPath) {
            goodsPaths << path;
        }
    }
    EXPECT_EQ(goodsPaths, (QStringList{kTierPath, kItemPath}));
    const QList<QJsonObject> tierRequests = requestsTo(kTierPath);
    ASSERT_EQ(tierRequests.size(), 1);
    EXPECT_EQ(tierRequests[0]["method"].toString(), "GET");
    const QUrlQuery query(tierRequests[0]["query"].toString());
    EXPECT_EQ(query.queryItemValue("currency"), "CNY");
    // queryItemValue() gives an empty string for a missing key as well as for an empty one, so
    // this accepts both forms.
    EXPECT_EQ(query.queryItemValue("country"), "");
    for (const QJsonObject& request : tierRequests + requestsTo(kItemPath)) {
        EXPECT_EQ(request["headers"]["x-rpc-combo_token"].toString(),
                  BusinessDataSource::instance()->comboToken());
    }
    EXPECT_EQ(requestsTo(kItemPath)[0]["method"].toString(), "GET");

    const auto list = done[0][0].value<QSharedPointer<AvailableGoodsList>>();
    ASSERT_FALSE(list.isNull());
    const struct {
        const char* id;
        qint64 price;
        const char* currency;
        qint64 regular;
        const char* regularSymbol;
    } expected[] = {
        {"card-30", 2990, "USD", 0, ""},  // a regular tier that does not exist
        {"coin-60", 1990, "CNY", 0, ""},  // no regular tier
        {"coin-300", 1990, "CNY", 2990, "$"},
        {"card-7", 1990, "CNY", 0, ""},  // a regular tier without a price
    };
    // ASSERT rather than EXPECT, because the loop below reads four entries by index.
    ASSERT_EQ(list->size(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(expected[i].id);
        const AvailableGoods& goods = list->at(i);
        EXPECT_EQ(goods.item.item_id(), expected[i].id);
        EXPECT_EQ(goods.price.price(), expected[i].price);
        EXPECT_EQ(goods.price.currency(), expected[i].currency);
        EXPECT_EQ(goods.regularPrice.price(), expected[i].regular);
        EXPECT_EQ(goods.regularPrice.symbol(), expected[i].regularSymbol);
    }
    EXPECT_EQ(list->at(2).item.purchase_limit_num(), 2);
}

// Every row first opens the view with a good answer and then lets a refresh fail. The toast text
// is the same in all rows and does not carry the service's message; retcodes -100 and 100
// additionally ask for a login, and there the message is passed on.
TEST_F(GoodsPurchase, AFailureOfEitherRequestClosesTheViewAndShowsTheToast) {
    const struct {
        const char* name;
        const char* path;  // null: the hosts point at a closed port
        const char* step;
        bool alert;
        bool login;
    } table[] = {
        {"tiers: login expired", kTierPath, R"({"retcode": -100, "message": "登录失效"})", true, true},
        {"items: login expired", kItemPath, R"({"retcode": 100, "message": "登录失效"})", true, true},
        {"tiers: another service code", kTierPath, R"({"retcode": 5, "message": "忙"})", true, false},
        {"tiers: HTTP 503", kTierPath, R"({"status": 503})", true, false},
        {"items: HTTP 503", kItemPath, R"({"status": 503})", true, false},
        {"tiers: not json", kTierPath, R"({"body": "not json"})", true, false},
        {"items: not json", kItemPath, R"({"body": "not json"})", true, false},
        {"closed port", nullptr, "", true, false},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        beginRow();
        // The new controller must be in place, with its pointer and spies, before startRoad()
        // brings up the process that works with it.
        controller = std::make_unique<GoodsPurchaseDataController>();
        realGoodsPurchase = controller.get();
        logins.clear();
        connectSpies();
        // The first request to the path gets {} and the second the failing step, so open()
        // succeeds and refreshGoodsList() fails. The row without a path gets a plain {} and loses
        // its host later.
        const QByteArray failing = QByteArray("[{}, ") + row.step + "]";
        ASSERT_TRUE(startRoad(scenarioOf({{row.path != nullptr ? row.path : kTierPath,
                                           row.path != nullptr ? failing : QByteArray("{}")}})));
        open(2);
        ASSERT_EQ(shows, QList<int>{2});
        QPointer<GoodsPurchaseView> view(controller->purchaseView());
        ASSERT_FALSE(view.isNull());
        // The port is closed only after the view is open; earlier, the first list would fail and
        // there would be no view whose closing could be checked.
        if (row.path == nullptr) {
            pointAtClosedPort();
        }
        // Both marks are moved just before the refresh, so that alerts and toasts from starting
        // and opening do not count.
        kibanaFrom = kibana.records().size();
        doubles.log.clear();
        controller->refreshGoodsList();
        ASSERT_TRUE(waitFor([this] { return !toasts.isEmpty(); }));
        flush();
        EXPECT_EQ(toasts, QStringList{"拉取商品失败"});
        EXPECT_EQ(errorToasts(), QStringList{"拉取商品失败"});
        // The QPointer turns null only when the view object is really destroyed, which is a
        // stronger check than a null purchaseView(). It depends on the flush above.
        EXPECT_TRUE(view.isNull());
        // 0 means that no purchase is open.
        EXPECT_EQ(controller->purchaseType(), 0);
        EXPECT_EQ(payAlerts(), row.alert ? QList<int>{1} : QList<int>{});
        EXPECT_EQ(logins, row.login ? QStringList{"登录失效"} : QStringList{});
        int amount = 0;
        QString name, id, description, currency, tier;
        EXPECT_FALSE(controller->findPriceTier("coin_60", amount, name, id, description, currency, tier));
    }
}

TEST_F(GoodsPurchase, AFailureWithCodeZeroGivesTheToastOnly) {
    connectSpies();
    ASSERT_TRUE(start("{}", "{}"));
    // The slot is called directly, because the table above produces failures through the service
    // and none of them is expected to carry code 0. The given text is not shown: the toast has its
    // fixed wording, and neither alert nor login follows.
    controller->triggerRequestAvailableGoodsListFailed_slot(0, "no code");
    EXPECT_EQ(toasts, QStringList{"拉取商品失败"});
    EXPECT_TRUE(logins.isEmpty());
    EXPECT_TRUE(payAlerts().isEmpty());
}

TEST_F(GoodsPurchase, AListRequestThatCannotBeStartedHidesTheLoadingWithTheToast) {
    connectSpies();
    // No service host at all: nothing can be sent.
    QByteArray text = "[secrets]\n";
    for (int i = 0; i < 4; ++i) {
        // The keys are numbered from 1 in the file but from 0 in the array: COMBO_TOKEN_KEY_1
        // takes kComboTokenKeys[0]. The section is written out without any host beside it.
        text += "COMBO_TOKEN_KEY_" + QByteArray::number(i + 1) + "=" + kComboTokenKeys[i] + "\n";
    }
    HttpTest::DeploymentFile noHosts(text);
    makeProcess();
    doubles.log.clear();
    emit doubles.homePage.requestChargeCoin();
    // A flush is enough here, with no waitFor: the failure has to come from the attempt to start
    // the request, not from a network answer.
    flush();
    EXPECT_EQ(toasts, QStringList{"拉取商品失败"});
    EXPECT_EQ(errorToasts(), QStringList{"拉取商品失败"});
    // Only the last call counts. Whatever was shown on the way, the loading must end up hidden, or
    // the player would be left with it after the toast.
    EXPECT_EQ(doubles.log.last("NimbraWindowManager::showLoading").args.value(0), "false");
    EXPECT_TRUE(payAlerts().isEmpty());
    EXPECT_EQ(controller->purchaseView(), nullptr);
}

// The list holds a single play card. When a switch takes cards off sale nothing is left to sell,
// so the outcome is the failure toast and no view, the same as for a list that could not be
// fetched.
TEST_F(GoodsPurchase, PlayCardsAreOnSaleOnlyWithChargeAndPlayCardOn) {
    const struct {
        const char* name;
        QList<int> off;
        // False sets the switch centre to null, which has to count as cards not being on sale.
        bool centre;
        bool shown;
    } table[] = {
        {"both on", {}, true, true},
        {"charge off", {1}, true, false},
        {"play card off", {7}, true, false},
        {"no switch centre", {}, false, false},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        beginRow();
        controller = std::make_unique<GoodsPurchaseDataController>();
        realGoodsPurchase = controller.get();
        connectSpies();
        for (int id : row.off) {
            switches.shielded.insert(id);
        }
        scope.setFunctionSwitchCenter(row.centre ? &switches : nullptr);
        ASSERT_TRUE(start(tiersStep(), itemsStep({item("card-30", kCard, 30, "tier_a", "")})));
        open(1);
        EXPECT_EQ(shows.size(), row.shown ? 1 : 0);
        EXPECT_EQ(toasts, row.shown ? QStringList{} : QStringList{"拉取商品失败"});
        EXPECT_EQ(controller->purchaseView() != nullptr, row.shown);
        // The centre is put back before the next row, since scope is shared by all rows of the
        // test.
        scope.setFunctionSwitchCenter(&switches);
        controller->closePurchaseView();
        flush();
    }
}

// The kind asked for and the tab shown can differ. With coins only, opening for kind 1 (card)
// still reports kind 1, but the view stands on tab 1 (coins), and the notice names the missing
// kind. Opening for the kind that exists gives no notice.
TEST_F(GoodsPurchase, AMissingKindHidesItsTabAndTellsThePlayerAfterTheViewWasShown) {
    const struct {
        const char* name;
        const char* type;
        int opened;
        int tab;
        bool cardTab;
        bool coinTab;
        const char* notice;  // null: none
    } table[] = {
        {"coins only, opened for a card", kCoin, 1, 1, false, true, "畅玩卡暂未上架，敬请期待"},
        {"coins only, opened for coins", kCoin, 2, 1, false, true, nullptr},
        {"cards only, opened for coins", kCard, 2, 0, true, false, "晶云币功能当前维护中，敬请期待"},
        {"cards only, opened for a card", kCard, 1, 0, true, false, nullptr},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        beginRow();
        controller = std::make_unique<GoodsPurchaseDataController>();
        realGoodsPurchase = controller.get();
        connectSpies();
        ASSERT_TRUE(start(tiersStep(), itemsStep({item("goods", row.type, 30, "tier_a", "")})));
        doubles.log.clear();
        // open() is not used here because it flushes, and the check that no toast has come yet
        // must run before that.
        controller->openPurchaseView(row.opened);
        ASSERT_TRUE(waitFor([this] { return !shows.isEmpty(); }));
        // The notice is posted: the view is handed over first.
        EXPECT_TRUE(toasts.isEmpty());
        flush();
        // One snapshot of the call log serves both searches, so the two indexes can be compared:
        // the toast has to stand after showWidget.
        const QStringList order = calls();
        const int shown = order.indexOf(QRegularExpression("^NimbraWindowManager::showWidget.*"));
        ASSERT_GE(shown, 0);
        GoodsPurchaseView* view = controller->purchaseView();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(shows, QList<int>{row.opened});
        EXPECT_EQ(view->tabBar()->currentId(), row.tab);
        EXPECT_EQ(view->tabBar()->tab(0)->isHidden(), !row.cardTab);
        EXPECT_EQ(view->tabBar()->tab(1)->isHidden(), !row.coinTab);
        if (row.notice == nullptr) {
            EXPECT_TRUE(toasts.isEmpty());
        } else {
            // The off-shelf notice is the built-in text of its key.
            EXPECT_EQ(toasts, QStringList{QString::fromUtf8(row.notice)});
            const int toast = order.indexOf(QRegularExpression("^NimbraWindowManager::showErrorToast.*"));
            EXPECT_GT(toast, shown);
        }
        controller->closePurchaseView();
        flush();
    }
}

// The items step is an array: the first opening gets one coin goods, the second gets coin-300
// placed before coin-60. The changed position shows whether the selection follows the goods id or
// the card's index.
TEST_F(GoodsPurchase, OpeningAgainRefillsTheOpenViewInPlaceAndKeepsItsTab) {
    connectSpies();
    wallet::CoinItem coins;
    coins.set_coin_num(1234);
    ASSERT_TRUE(start(tiersStep(), "[" +
                                       itemsStep({item("card-30", kCard, 30, "tier_a", ""),
                                                  item("coin-60", kCoin, 60, "tier_a", "")}) +
                                       "," +
                                       itemsStep({item("card-30", kCard, 30, "tier_a", ""),
                                                  item("coin-300", kCoin, 300, "tier_a", "tier_b"),
                                                  item("coin-60", kCoin, 60, "tier_a", "")}) +
                                       "]"));
    BusinessDataSource::instance()->setCoinItem(coins);
    open(1);
    QPointer<GoodsPurchaseView> view(controller->purchaseView());
    ASSERT_FALSE(view.isNull());
    EXPECT_EQ(view->tabBar()->currentId(), 0);
    EXPECT_EQ(view->glintCoinPage()->valueLabel()->text(), "1234");
    EXPECT_EQ(view->glintCoinPage()->tipLabel()->text(), "晶云币：");
    // The recorder just notes the hand-over and shows nothing, so the test makes the view visible
    // itself.
    view->show();
    view->setCurrentTab(1);
    cards(false)[0]->button()->click();
    const int privileges = view->privilegeTooltips().size();
    EXPECT_EQ(privileges, 3);

    controller->openPurchaseView(1);
    // The wait looks at the cards because a view that is already visible is not handed over again;
    // open() would wait for a signal that does not come.
    ASSERT_TRUE(waitFor([this] { return cardIds(false).size() == 2; }));
    flush();
    EXPECT_EQ(controller->purchaseView(), view.data());
    EXPECT_EQ(view->tabBar()->currentId(), 1);
    EXPECT_EQ(shows.size(), 1);  // shown already: not handed over again
    EXPECT_EQ(cardIds(false), (QStringList{"coin-300", "coin-60"}));
    // coin-60 was picked as card 0 and is now card 1, still checked.
    EXPECT_TRUE(cards(false)[1]->button()->isChecked());
    // tier_b is 2990 in USD: divided by 100, with the trailing zero dropped, it reads $29.9.
    EXPECT_EQ(cards(false)[0]->regularPriceTextLabel()->text(), "$29.9");
    // The refill must not build the privilege tooltips a second time beside the existing three.
    EXPECT_EQ(view->privilegeTooltips().size(), privileges);
    EXPECT_EQ(view->glintCoinPage()->payButton()->text(), "立即支付¥19.9");
}

TEST_F(GoodsPurchase, ATabSwitchIsReportedOnlyWhileTheViewIsVisible) {
    connectSpies();
    ASSERT_TRUE(start(tiersStep(), itemsStep({item("card-30", kCard, 30, "tier_a", ""),
                                              item("coin-60", kCoin, 60, "tier_a", "")})));
    open(2);
    GoodsPurchaseView* view = controller->purchaseView();
    ASSERT_NE(view, nullptr);
    eventsFrom = events.records().size();
    // The view has been handed over but not shown, so this switch from coins to cards changes the
    // tab without a report.
    view->tabBar()->tab(0)->click();
    EXPECT_TRUE(eventsOf(412).isEmpty());
    view->show();
    // The hidden click left the card tab current, so coins come first to make both clicks real
    // switches. The reported type is the kind, not the tab id: tab 1 gives 2, tab 0 gives 1.
    view->tabBar()->tab(1)->click();
    view->tabBar()->tab(0)->click();
    const QList<QJsonObject> reports = eventsOf(412);
    ASSERT_EQ(reports.size(), 2);
    EXPECT_EQ(reports[0]["source"].toInt(), 13);
    EXPECT_EQ(reports[0]["type"].toInt(), 2);
    EXPECT_EQ(reports[1]["source"].toInt(), 13);
    EXPECT_EQ(reports[1]["type"].toInt(), 1);
}

// A list price can exceed the int that findPriceTier() fills. 2147483647 is the largest accepted
// value; 2147483648 and -1 make the call return false, as does an unknown id, or having no list
// before opening or after closing.
TEST_F(GoodsPurchase, FindPriceTierAnswersFromTheListUntilTheViewCloses) {
    ASSERT_TRUE(start(
        R"({"data": {"tiers": [{"tier_id": "tier_a", "t_price": [)" + price("1990") +
            R"(]}, {"tier_id": "tier_big", "t_price": [)" + price("2147483648") +
            R"(]}, {"tier_id": "tier_max", "t_price": [)" + price("2147483647") +
            R"(]}, {"tier_id": "tier_neg", "t_price": [)" + price("-1") + R"(]}]}})",
        itemsStep({item("coin-60", kCoin, 60, "tier_a", ""), item("coin-big", kCoin, 60, "tier_big", ""),
                   item("coin-max", kCoin, 60, "tier_max", ""),
                   item("coin-neg", kCoin, 60, "tier_neg", "")})));
    connectSpies();
    int amount = -5;
    QString name, id, description, currency, tier;
    EXPECT_FALSE(controller->findPriceTier("coin-60", amount, name, id, description, currency, tier));
    open(2);
    ASSERT_TRUE(controller->findPriceTier("coin-60", amount, name, id, description, currency, tier));
    EXPECT_EQ(amount, 1990);
    EXPECT_EQ(name, "名称 coin-60");
    EXPECT_EQ(description, "名称 coin-60");
    EXPECT_EQ(id, "coin-60");
    EXPECT_EQ(currency, "CNY");
    EXPECT_EQ(tier, "tier_a");
    ASSERT_TRUE(controller->findPriceTier("coin-max", amount, name, id, description, currency, tier));
    EXPECT_EQ(amount, 2147483647);
    // The successful call above changed amount, so the marker is set again. Finding -5 after three
    // refusals shows that a failed lookup leaves the amount untouched.
    amount = -5;
    EXPECT_FALSE(controller->findPriceTier("coin-big", amount, name, id, description, currency, tier));
    EXPECT_FALSE(controller->findPriceTier("coin-neg", amount, name, id, description, currency, tier));
    EXPECT_FALSE(controller->findPriceTier("coin-none", amount, name, id, description, currency, tier));
    EXPECT_EQ(amount, -5);
    controller->closePurchaseView();
    flush();
    EXPECT_EQ(controller->purchaseView(), nullptr);
    EXPECT_FALSE(controller->findPriceTier("coin-60", amount, name, id, description, currency, tier));
}

TEST_F(GoodsPurchase, ThePayButtonReachesThePaymentWithTheGoodsValues) {
    // startRoad() is called directly since start() has no way to pass the extra PAYMENT_KEY
    // setting. card-30 comes first with another tier, so taking the wrong goods would show up as
    // 2990 in USD.
    ASSERT_TRUE(startRoad(scenarioOf({{kTierPath, tiersStep()},
                                      {kItemPath, itemsStep({item("card-30", kCard, 30, "tier_b", ""),
                                                             item("coin-60", kCoin, 60, "tier_a", "")})}}),
                          "PAYMENT_KEY=0123456789abcdef0123456789abcdef\n"));
    connectSpies();
    emit doubles.homePage.requestChargeCoin();
    ASSERT_TRUE(waitFor([this] { return !shows.isEmpty(); }));
    GoodsPurchaseView* view = controller->purchaseView();
    ASSERT_NE(view, nullptr);
    doubles.log.clear();
    // No card is clicked before, so the payment takes the coin goods that the page has selected by
    // itself, here the only one.
    view->glintCoinPage()->payButton()->click();
    ASSERT_TRUE(waitFor([this] { return doubles.log.count("OstrelSDKWrapper::pay") > 0; }));
    const Call pay = doubles.log.last("OstrelSDKWrapper::pay");
    ASSERT_FALSE(pay.isNull());
    const QJsonObject params = QJsonDocument::fromJson(pay.args.value(0).toUtf8()).object();
    EXPECT_EQ(params["amount"].toInt(), 1990);
    EXPECT_EQ(params["product_name"].toString(), "名称 coin-60");
    EXPECT_EQ(params["product_id"].toString(), "coin-60");
    EXPECT_EQ(params["product_desc"].toString(), "名称 coin-60");
    EXPECT_EQ(params["currency"].toString(), "CNY");
    EXPECT_EQ(params["price_tier"].toString(), "tier_a");

    // A goods id that the list does not hold pays nothing.
    doubles.log.clear();
    // The signal is emitted directly because the page's button can offer only goods from the list.
    emit controller->triggerGlintCoinPay("coin-none");
    flush();
    EXPECT_EQ(doubles.log.count("OstrelSDKWrapper::pay"), 0);
}

TEST_F(GoodsPurchase, AListThatArrivesAfterThePurchaseWasClosedOpensNothing) {
    ASSERT_TRUE(start(tiersStep(), itemsStep({item("coin-60", kCoin, 60, "tier_a", "")})));
    std::unique_ptr<MainWindowController> launcher = showLauncher();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(launcher.get()));
    connectSpies();
    // Spying on the model tells when the late list has really arrived, even though the controller
    // must then do nothing visible with it.
    QSignalSpy arrived(controller->goodsModel(), &GoodsPurchaseModel::triggerRequestAvailableGoodsListSucceed);
    const struct {
        const char* name;
        bool viewOpen;  // the view is up while the list is asked for again
    } rows[] = {
        {"the player closes the view while the refresh after a cancelled payment is out", true},
        {"a logout while the first list is on its way", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        shows.clear();
        arrived.clear();
        emit doubles.homePage.requestChargeCoin();
        if (row.viewOpen) {
            ASSERT_TRUE(waitFor([this] { return !shows.isEmpty(); }));
            flush();
            QPointer<GoodsPurchaseView> view(controller->purchaseView());
            ASSERT_FALSE(view.isNull());
            ASSERT_TRUE(view->isVisible());
            // The first opening has filled both recorders; they are emptied so that only the
            // refresh is counted from here on.
            shows.clear();
            arrived.clear();
            eventsFrom = events.records().size();
            controller->refreshGoodsList();
            QPushButton* close = view->closeTabButton();
            // The click goes to the launcher's native window at the button's mapped position, so
            // it passes through normal mouse delivery. That is why the window had to be exposed
            // first, and why something covering the button would make the test fail.
            QTest::mouseClick(launcher->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                              close->mapTo(launcher.get(), close->rect().center()));
            flush();
            ASSERT_TRUE(view.isNull()) << "the click closes the view";
        } else {
            eventsFrom = events.records().size();
            // The logout follows the request directly, with no event processing in between, so the
            // list is still on its way.
            emit process->triggerLogoutIsKicked();
        }
        // Without waiting for the arrival, the checks below could pass simply because the late
        // answer had not come yet.
        ASSERT_TRUE(waitFor([&arrived] { return arrived.count() == 1; }));
        flush();
        EXPECT_TRUE(shows.isEmpty());
        EXPECT_EQ(controller->purchaseView(), nullptr);
        EXPECT_EQ(controller->purchaseType(), 0);
        // Looks for a view left under the launcher that the controller no longer knows about.
        EXPECT_TRUE(launcher->findChildren<GoodsPurchaseView*>().isEmpty());
        EXPECT_TRUE(eventsOf(412).isEmpty());
        int amount = 0;
        QString name, id, description, currency, tier;
        EXPECT_FALSE(controller->findPriceTier("coin-60", amount, name, id, description, currency, tier));
    }
}

TEST_F(GoodsPurchase, ScreenshotOfTheLauncherWithThePurchaseViewOnTheCoinTab) {
    wallet::CoinItem coins;
    coins.set_coin_num(2350);
    BusinessDataSource::instance()->setCoinItem(coins);
    ASSERT_TRUE(start(
        R"({"data": {"tiers": [{"tier_id": "t6", "t_price": [)" + price("600") +
            R"(]}, {"tier_id": "t30", "t_price": [)" + price("2990") +
            R"(]}, {"tier_id": "t30r", "t_price": [)" + price("3500") +
            R"(]}, {"tier_id": "t98", "t_price": [)" + price("9800") +
            R"(]}, {"tier_id": "t198", "t_price": [)" + price("19800") + R"(]}]}})",
        itemsStep({item("card-30", kCard, 30, "t30", "t30r"), item("coin-60", kCoin, 60, "t6", ""),
                   item("coin-300", kCoin, 300, "t30", "t30r", 1), item("coin-980", kCoin, 980, "t98", ""),
                   item("coin-1980", kCoin, 1980, "t198", "")})));
    std::unique_ptr<MainWindowController> launcher = showLauncher();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(launcher.get()));
    // showLauncher() connected first and Qt calls slots in connection order, so the view is
    // already inside the launcher and shown when open() sees the hand-over.
    connectSpies();
    open(2);
    GoodsPurchaseView* view = controller->purchaseView();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->isVisible());
    flush();
    EXPECT_EQ(view->tabBar()->currentId(), 1);
    // The first coin goods is selected on opening: 600 hundredths read as ¥6, without decimals.
    EXPECT_EQ(view->glintCoinPage()->payButton()->text(), "立即支付¥6");
    EXPECT_EQ(view->privilegeTooltips().size(), 3);
    for (CustomTooltip* tip : view->privilegeTooltips()) {
        // The tooltips must belong to the launcher, not to the purchase view, to be able to reach
        // beyond the view's edges.
        EXPECT_EQ(tip->parentWidget(), launcher.get());
    }
    const QImage shot = launcher->grab().toImage();
    // grab() returns device pixels, so this size holds at a device pixel ratio of 1.
    EXPECT_EQ(shot.size(), QSize(1080, 620));
    const QString folder = QStringLiteral(NIMBRA_BINARY_DIR "/test-artifacts");
    // mkpath() also succeeds when the folder exists, so repeated runs overwrite the same picture.
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(shot.save(folder + QStringLiteral("/launcher-goods-purchase.png")));
    controller->closePurchaseView();
    flush();
}

}  // namespace
