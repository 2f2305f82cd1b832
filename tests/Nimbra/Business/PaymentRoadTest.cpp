// A purchase end to end, offscreen: the business process's payment runner, the real account SDK
// library driving its cashier over the real launcher window, and tools/service-sim's order service.
// The SDK polls the order on the process's manual clock.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <chrono>
#include <memory>

#include "Config/ConfigCenter.h"
#include "LogCapture.h"
#include "NimbraWindow/NimbraWindowManager.h"
#include "OstrelSDKViewBridge.h"
#include "StartChainFixture.h"
#include "View/MainWindowController.h"
#include "WidgetTestSupport.h"
#include "common/time.h"
#include "ostrel_sdk_view/bridge/OstrelSDKWrapper.h"
#include "ostrel_sdk_view/kit/QRCodeWidget.h"
#include "ostrel_sdk_view/pages/OstrelSDKPayDialogController.h"
#include "ostrel_sdk_view/pages/OstrelSDKPaymentPages.h"

namespace {

using namespace BusinessTest;
using namespace OstrelSdkQtView;

// These paths have no leading slash because they are joined to an origin that ends in one, as in
// the expected order addresses. The order paths also pick requests out of the simulator's record.
constexpr char kCreateOrderPath[] = "bz6w_nq_cn/cloud-order/api/createOrder";
constexpr char kCheckOrderPath[] = "bz6w_nq_cn/zpk/Pennoc/Pennoc/checkOrder";
constexpr char kAdultPath[] = "bz6w_nq_cn/gamer/api/adultOrNot";
// start() hands this to the simulator as a PAYMENT_KEY line, and the first test searches the
// request record for the same bytes.
constexpr char kPaymentKey[] = "0123456789abcdef0123456789abcdef";

// Each test calls start() with the order states it wants, opens the cashier with purchase(), then
// moves time by hand with advanceOrderClock(), so polls come due only when the test says so.
class PaymentRoad : public StartChainTest {
protected:
    void SetUp() override {
        StartChainTest::SetUp();
        // Before the SDK is made: its thread keeps its delays on the clock of its start.
        common::setTimeSource(clock);
        orderServiceAtSim = true;
        // The first test follows these values through: 3000 is sent as the order's amount and
        // shown as 30.00, so the price is in hundredths of the currency unit. The name,
        // description, product id, currency and tier go into the order unchanged.
        doubles.goodsPurchase.priceTiers["card-30"] = {3000,     "畅玩卡30天", "p.card.30",
                                                       "三十天", "CNY",        "tier_3"};
    }
    void TearDown() override {
        // The one dialog goes back to its owner, the SDK view layer, before the launcher goes.
        if (OstrelSDKPayDialogController* cashier = dialog()) {
            cashier->hide();
            QCoreApplication::processEvents();
        }
        process.reset();
        launcher.reset();
        StartChainTest::TearDown();
        common::setTimeSource(nullptr);
    }

    // The simulator with the order states and routes, the launcher window, the SDK and the process.
    bool start(const QJsonArray& states, QJsonObject routes = QJsonObject()) {
        // insert() replaces an existing key, so a test cannot override the wallet or adult routes
        // through the routes argument. Other paths, such as createOrder, pass through untouched.
        routes.insert(kWalletPath, QJsonObject{{"data", QJsonObject()}});
        routes.insert(kAdultPath, QJsonObject{{"data", QJsonObject{{"adult", true}}}});
        const QJsonObject scenario{{"order", QJsonObject{{"states", states}}}, {"routes", routes}};
        if (!startSim(QJsonDocument(scenario).toJson(QJsonDocument::Compact),
                      QByteArray("PAYMENT_KEY=") + kPaymentKey + "\n")) {
            return false;
        }
        launcher = std::make_unique<MainWindowController>();
        launcher->setLaunchScreenVisible(false);
        sdkScope.setMainWindowController(launcher.get())
            .setWindowManager(&manager)
            .setOstrelSdkWrapper(&wrapper);
        manager.showMainWindow();
        // Failures here are reported with ADD_FAILURE and a false return, since ASSERT macros need
        // a void function. Callers therefore wrap start() in ASSERT_TRUE.
        if (!QTest::qWaitForWindowExposed(launcher.get(), 5000)) {
            ADD_FAILURE() << "the launcher window did not come up";
            return false;
        }
        if (!wrapper.loadSdk(0, "bz6w_cn", "zh-cn", "device-e2e", QStringLiteral(OSTREL_SDK_DIR), QString(),
                             QStringLiteral("云·Veyra"), QStringLiteral("ostrel"), homePath() + "/sdk-config",
                             9)) {
            ADD_FAILURE() << "the account SDK did not load";
            return false;
        }
        // The process is made last, when the window is exposed, the SDK is loaded and the bridge
        // is connected.
        bridge.connectTo(&wrapper);
        makeProcess();
        return true;
    }
    // Finds the cashier only while it is a child of the launcher. Once it is closed and its parent
    // is null, this returns null even though the dialog may still exist.
    OstrelSDKPayDialogController* dialog() const {
        return launcher ? launcher->findChild<OstrelSDKPayDialogController*>() : nullptr;
    }
    // The purchase of the play card from the goods view; true once the cashier is over the launcher.
    OstrelSDKPayDialogController* purchase() {
        emit doubles.goodsPurchase.triggerPlayCardPay("card-30");
        OstrelSDKPayDialogController* cashier = nullptr;
        waitFor([&] {
            cashier = dialog();
            return cashier != nullptr && cashier->isVisible();
        });
        EXPECT_TRUE(cashier != nullptr && cashier->isVisible())
            << "the cashier did not come up over the launcher";
        return cashier != nullptr && cashier->isVisible() ? cashier : nullptr;
    }
    // The code on the information page once it is made.
    bool codeShown(OstrelSDKPayDialogController* cashier) {
        QRCodeWidget* code = cashier->informationPage()->qrCode();
        return waitFor([code] {
            return !code->isLoading() && code->codeLabel() != nullptr &&
                   !code->codeLabel()->pixmap(Qt::ReturnByValue).isNull();
        });
    }
    // Everything the SDK's thread had to do before now, and every poll already due, has been done.
    void sdkBarrier() {
        auto answered = std::make_shared<std::atomic<bool>>(false);
        wrapper.setEnvironment(0, "bz6w_cn", [answered](const char*) { answered->store(true); });
        ASSERT_TRUE(waitFor([&] { return answered->load(); }));
        QCoreApplication::processEvents();
    }
    void advanceOrderClock(int ms) {
        clock->advance(std::chrono::milliseconds(ms));
        sdkBarrier();
    }
    void savePicture(const QString& name) {
        WidgetTest::settle(launcher.get());
        const QString folder = QStringLiteral(NIMBRA_BINARY_DIR "/test-artifacts");
        QDir().mkpath(folder);
        EXPECT_TRUE(launcher->grab().save(folder + "/" + name + ".png"));
    }
    QStringList optionNames(OstrelSDKPayDialogController* cashier) const {
        QStringList names;
        // The cast is unchecked, so every button in this group must be an
        // OstrelSDKPayOptionButton. Names come in the order the group holds its buttons, which the
        // caller's list comparison depends on.
        for (QAbstractButton* button : cashier->informationPage()->optionGroup()->buttons()) {
            names << static_cast<OstrelSDKPayOptionButton*>(button)->nameLabel()->text();
        }
        return names;
    }

    std::shared_ptr<common::ManualClock> clock = std::make_shared<common::ManualClock>();
    std::unique_ptr<MainWindowController> launcher;
    // Members are destroyed in reverse order, so sdkScope, which is given pointers to the manager
    // and the wrapper, goes before both, and the bridge goes before the wrapper it is connected
    // to.
    NimbraWindowManager manager;
    OstrelSDKWrapper wrapper;
    OstrelSDKViewBridge bridge;
    NimbraApp::ComponentScope sdkScope;
};

TEST_F(PaymentRoad, APaidOrderShowsTheSuccessPageAndBackToGameStoresThePurchaseAndRefreshesTheWallet) {
    // The first poll is answered "paying" and the second "paid", so the success page needs exactly
    // two intervals.
    ASSERT_TRUE(start({"paying", "paid"}));
    // The spy is set before the purchase so that an early hide signal would be counted too.
    QSignalSpy hidden(&wrapper, &OstrelSDKWrapper::triggerPaymentDialogHide);
    OstrelSDKPayDialogController* cashier = purchase();
    ASSERT_NE(cashier, nullptr);
    EXPECT_EQ(cashier->parentWidget(), launcher.get());
    EXPECT_TRUE(cashier->isShowing());
    OstrelSDKPaymentInformationWidget* page = cashier->informationPage();
    EXPECT_EQ(cashier->currentPage(), 1);
    EXPECT_EQ(page->titleLabel()->text(), "支付");
    EXPECT_EQ(page->productLabel()->text(), "商品：畅玩卡30天");
    EXPECT_EQ(page->currencyLabel()->text(), "￥");
    EXPECT_EQ(page->amountLabel()->text(), "30.00");
    EXPECT_EQ(page->tipsLabel()->text(), "支付完成后，商品将在游戏内发放");
    EXPECT_EQ(optionNames(cashier), (QStringList{"支付渠道一", "支付渠道二"}));
    // The checked option 0 comes back as pay_type 0 in the order and again in the closing result.
    EXPECT_EQ(page->checkedPayOption(), 0);
    EXPECT_EQ(page->hintLabel()->text(), "请使用支付渠道一扫码支付");
    ASSERT_TRUE(codeShown(cashier));
    savePicture("passport-payment");

    // The order carries the runner's pay parameters and the channel; the key never reaches the record.
    const QList<QJsonObject> orders = bodiesTo(kCreateOrderPath);
    ASSERT_EQ(orders.size(), 1);
    const QString origin = QStringLiteral("http://127.0.0.1:%1/").arg(sim().port());
    // The whole body is compared, so an added, missing or changed field fails the test.
    EXPECT_EQ(orders[0], (QJsonObject{{"amount", 3000},
                                      {"app_key", "***"},
                                      {"channel", "cloud_app"},
                                      {"check_order_url", origin + kCheckOrderPath},
                                      {"client_type", 3},
                                      {"create_order_url", origin + kCreateOrderPath},
                                      {"currency", "CNY"},
                                      {"extra_headers", QJsonObject{{"x-rpc-preview", "0"}}},
                                      {"game", "nmbr_cn"},
                                      {"pay_type", 0},
                                      {"price_tier", "tier_3"},
                                      {"product_desc", "三十天"},
                                      {"product_id", "p.card.30"},
                                      {"product_name", "畅玩卡30天"},
                                      {"region", "nmbr_cn"}}));
    QFile record(sim().folder() + "/requests.jsonl");
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    EXPECT_FALSE(record.readAll().contains(kPaymentKey));

    // Nothing is asked before the interval; then one poll per interval until the order is paid.
    advanceOrderClock(kOrderPollMs - 1);
    EXPECT_TRUE(requestsTo(kCheckOrderPath).isEmpty());
    advanceOrderClock(1);
    EXPECT_EQ(bodiesTo(kCheckOrderPath), (QList<QJsonObject>{QJsonObject{{"order_id", "sim-order-1"}}}));
    EXPECT_EQ(cashier->currentPage(), 1);
    advanceOrderClock(kOrderPollMs);
    ASSERT_TRUE(waitFor([&] { return cashier->currentPage() == 3; }));
    OstrelSDKPaySucceedWidget* done = cashier->succeededPage();
    EXPECT_EQ(done->titleLabel()->text(), "支付");
    EXPECT_EQ(done->resultLabel()->text(), "支付成功");
    EXPECT_EQ(done->tipsLabel()->text(), "请在游戏内查收商品");
    EXPECT_EQ(done->backButton()->text(), "返回游戏");
    EXPECT_TRUE(cashier->backButtonWidget()->isHidden());
    savePicture("passport-pay-succeeded");
    // Three more intervals leave the count at two, so polling ends with the paid answer. The
    // cashier also stays open until the player clicks.
    advanceOrderClock(3 * kOrderPollMs);
    EXPECT_EQ(requestsTo(kCheckOrderPath).size(), 2);
    EXPECT_EQ(hidden.count(), 0);

    ticks.advance(800);
    QTest::mouseClick(done->backButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return hidden.count() == 1; }));
    EXPECT_EQ(hidden[0][0].toString(), R"({"pay_type":0,"result":true})");
    EXPECT_FALSE(cashier->isShowing());
    EXPECT_EQ(cashier->parentWidget(), nullptr);
    ASSERT_TRUE(waitFor([this] { return !requestsTo(kWalletPath).isEmpty(); }));
    EXPECT_TRUE(ConfigCenter::instance()->goodsPurchaseType());
    // A purchase closes the goods view without refreshing the list; the cancel test expects the
    // reverse.
    EXPECT_EQ(doubles.log.count("GoodsPurchaseDataController::closePurchaseView"), 1);
    EXPECT_EQ(doubles.log.count("GoodsPurchaseDataController::refreshGoodsList"), 0);
    // Gives a second hide signal the chance to arrive before the count is checked again.
    sdkBarrier();
    EXPECT_EQ(hidden.count(), 1);
}

TEST_F(PaymentRoad, BackOnTheCashierCancelsThePaymentAndEndsTheRunnerWithoutAPurchase) {
    ASSERT_TRUE(start({"paying"}));
    TestSupport::LogCapture log;
    QSignalSpy hidden(&wrapper, &OstrelSDKWrapper::triggerPaymentDialogHide);
    OstrelSDKPayDialogController* cashier = purchase();
    ASSERT_NE(cashier, nullptr);
    ASSERT_TRUE(codeShown(cashier));
    // The clock has not moved yet, so no poll has come due before the cancel.
    QTest::mouseClick(cashier->backButtonWidget(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !cashier->isShowing() && hidden.count() == 1; }));
    EXPECT_EQ(hidden[0][0].toString(), R"({"pay_type":0,"result":false})");
    EXPECT_EQ(log.count("Pay cancel."), 1);
    EXPECT_EQ(doubles.log.count("GoodsPurchaseDataController::refreshGoodsList"), 1);
    EXPECT_EQ(doubles.log.count("GoodsPurchaseDataController::closePurchaseView"), 0);
    EXPECT_FALSE(ConfigCenter::instance()->goodsPurchaseType());
    // The cancelled order is not asked about any more.
    advanceOrderClock(3 * kOrderPollMs);
    EXPECT_TRUE(requestsTo(kCheckOrderPath).isEmpty());
}

TEST_F(PaymentRoad, ARefusedOrderShowsTheFailureAndRefreshAsksForANewOne) {
    // The entries answer the createOrder calls in turn: the first is refused with retcode -4003,
    // the second sets no error and lets the order go through.
    QJsonObject routes{{kCreateOrderPath, QJsonArray{QJsonObject{{"retcode", -4003}, {"message", "refused"}},
                                                     QJsonObject{{"delay_ms", 0}}}}};
    ASSERT_TRUE(start({"paying"}, routes));
    OstrelSDKPayDialogController* cashier = purchase();
    ASSERT_NE(cashier, nullptr);
    OstrelSDKPaymentInformationWidget* page = cashier->informationPage();
    ASSERT_TRUE(waitFor([&] { return page->hintLabel()->text() == "二维码加载失败，请刷新重试"; }));
    EXPECT_EQ(cashier->currentPage(), 1);
    EXPECT_FALSE(cashier->backButtonWidget()->isHidden());
    QPushButton* refresh = page->qrCode()->refreshButton();
    ASSERT_NE(refresh, nullptr);
    // Over the placeholder code, once that is made.
    ASSERT_TRUE(waitFor([&] { return refresh->isVisible(); }));
    // The refused request left no order to ask about, so three intervals bring no poll.
    advanceOrderClock(3 * kOrderPollMs);
    EXPECT_TRUE(requestsTo(kCheckOrderPath).isEmpty());

    QTest::mouseClick(refresh, Qt::LeftButton);
    ASSERT_TRUE(waitFor([this] { return requestsTo(kCreateOrderPath).size() == 2; }));
    sdkBarrier();
    ASSERT_TRUE(codeShown(cashier));
    EXPECT_FALSE(refresh->isVisible());
    EXPECT_EQ(page->hintLabel()->text(), "请使用支付渠道一扫码支付");
    // The interval counts from the new order: one interval gives one poll, and the time spent on
    // the refused order adds none.
    advanceOrderClock(kOrderPollMs);
    EXPECT_EQ(requestsTo(kCheckOrderPath).size(), 1);
}

}  // namespace
