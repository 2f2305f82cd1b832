/*
 * Runs the payment runner against doubles of the SDK facade, the goods controller and the window
 * manager, first on its own and then through the business process. A test starts a simulated
 * service scenario, starts a runner for a goods id, and then plays the SDK's part by answering the
 * pay command or announcing that the dialog was hidden. The outcome is read from the doubles' call
 * log, the results list and the finishedBusiness spy. The scenario has to be up before the runner
 * starts. SDK answers are handed over to the GUI thread, so events must be processed before the
 * end of a runner can be checked.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QJsonDocument>
#include <QPointer>
#include <QSignalSpy>
#include <QWidget>

#include <memory>

#include "Business/BusinessData/ReportDataSource.h"
#include "Business/Runner/Client/PaymentRunner.h"
#include "Config/BoxCenter.h"
#include "Config/ConfigCenter.h"
#include "Dialogs/BaseRoundedDialog.h"
#include "LogCapture.h"
#include "StartChainFixture.h"
#include "Utils/PathHelper.h"

namespace {

using namespace BusinessTest;

// Used both as the scenario's route and as the path whose requests are counted, so the two cannot
// drift apart.
constexpr char kAdultPath[] = "bz6w_nq_cn/gamer/api/adultOrNot";
// Goes in as PAYMENT_KEY and is expected back as app_key in the pay parameters. The expected JSON
// spells it out again, so a change here needs the same change there.
constexpr char kAppKey[] = "0123456789abcdef0123456789abcdef";
constexpr char kWarningBox[] = "NimbraWindowManager::showMessageBox";
// Expected wherever the check yields no text of its own: an empty msg, an error retcode, a
// transport failure or a check that cannot be sent. Whole strings are compared, so it must match
// the runner's text character for character.
const QString kBuiltInWarning = QStringLiteral(
    "由于您的实名校验未满18周岁，仅可在周五、周六、周日和法定节假日登录游戏。在畅玩卡有效期内，您仅能在周五、周六、周日和法"
    "定节假日20时-21时登录《云·Veyra》享受畅玩。购买畅玩卡的未成年玩家，将不会收到以任何形式给予的补偿。请您再次确认是否要购"
    "买畅玩卡？");

// Fixture for both ways of starting a payment: startRunner makes a runner directly, while the
// process tests call startRoad and emit the goods controller's signals instead, leaving runner and
// finished empty.
class Payment : public StartChainTest {
protected:
    // One goods for each purchase kind. The pay parameters are built from these fields: for
    // card-30 the amount is 30, the product_id p.card.30, the product_desc 三十天 and the price_tier
    // tier_3. An id outside this map, such as "gone", cannot be paid.
    void SetUp() override {
        StartChainTest::SetUp();
        doubles.goodsPurchase.priceTiers["card-30"] = {30, "畅玩卡30天", "p.card.30", "三十天", "CNY", "tier_3"};
        doubles.goodsPurchase.priceTiers["coin-60"] = {6, "60晶云币", "p.coin.60", "六十", "CNY", "tier_1"};
    }
    // The runner goes first, while the box and the doubles it was given still exist. The current
    // BoxCenter is a raw pointer, so it is set to null before box is destroyed; the other order
    // would leave it dangling.
    void TearDown() override {
        runner.reset();
        BoxCenter::setCurrent(nullptr);
        box.reset();
        StartChainTest::TearDown();
    }
    // The two keys differ on purpose: if the runner took the development key in this environment,
    // app_key in the pay parameters would show it.
    bool startWith(const QByteArray& adultStep) {
        return startSim(scenarioOf({{kAdultPath, adultStep}}),
                        QByteArray("PAYMENT_KEY=") + kAppKey + "\nPAYMENT_KEY_DEV=ffffffffffffffffffffffffffffffff\n");
    }
    // Writes the switch to disk and loads it through a fresh BoxCenter, so the value takes the
    // same way in as a real setting. The file is closed before load so that buffered bytes are
    // written by then. A failed ASSERT leaves only this helper, not the calling test.
    void setTeenagerTip(bool on) {
        QFile file(PathHelper::configDir() + "/box.json");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(QJsonObject{{"teenager_pay_tip", on}}).toJson());
        file.close();
        box = std::make_unique<BoxCenter>();
        ASSERT_TRUE(box->load());
        BoxCenter::setCurrent(box.get());
    }
    // A runner as the business process would make it; the results go to results.
    void startRunner(const QString& goods, bool playCard) {
        // Replaces the runner of an earlier row, which may still have been waiting for its dialog.
        // The results list is not cleared here; tests that loop do that themselves.
        runner = std::make_unique<PaymentRunner>();
        alive = runner.get();
        runner->setGoodsPurchaseDataController(&doubles.goodsPurchase);
        runner->setGoodsId(goods);
        runner->setPlayCard(playCard);
        runner->setResultCallback([this](bool succeed) { results << succeed; });
        // The spy has to be attached before run(), because a runner can end inside that call, as
        // it does for a goods without a price.
        finished = std::make_unique<QSignalSpy>(runner.get(), &BusinessAbstractRunner::finishedBusiness);
        ASSERT_TRUE(runner->run());
    }
    // Collects the codes of the payment alerts sent since kibanaFrom, in order. The code travels
    // as text in "extra", so "4" becomes 4, and text that is no number would show up as 0.
    QList<int> payAlerts() const {
        QList<int> codes;
        for (const QJsonObject& record : kibana.records().mid(kibanaFrom)) {
            if (record["module_name"].toString() == "alert" && record["alert_serial"].toInt() == 3) {
                codes << record["extra"].toString().toInt();
            }
        }
        return codes;
    }
    int pays() const { return doubles.log.count("OstrelSDKWrapper::pay"); }
    // Emits from another thread unless told otherwise, so the runner has to bring the notification
    // over to its own thread. Callers therefore process events or wait before they check anything.
    void hideDialog(const QString& params, From from = From::OtherThread) {
        runFrom(from, [this, params] { emit doubles.facade.triggerPaymentDialogHide(params); });
    }

    std::unique_ptr<BoxCenter> box;
    std::unique_ptr<PaymentRunner> runner;
    QPointer<PaymentRunner> alive;
    std::unique_ptr<QSignalSpy> finished;
    // One entry for each call of the result callback. An empty list next to a finished runner
    // means that it ended without reporting, which is different from a reported false.
    QList<bool> results;
};

// The check is made only when the goods is a play card and the tip is on. An adult answer leads
// straight to the pay command; a minor, and likewise a check that failed, leads to the warning,
// and pay is sent only after its first button is pressed.
TEST_F(Payment, ThePlayCardAsksForTheAdultCheckOnlyWithTheTipOn) {
    const struct {
        const char* name;
        bool playCard;
        bool tip;
        // The simulated service's step for the adult path: an answer with data, one with an error
        // retcode, or a bare HTTP status.
        const char* adultStep;
        bool asked;
        QString warning;  // empty: the dialog opens at once
    } table[] = {
        {"coin goods with the tip on", false, true, R"({"data": {"adult": false}})", false, ""},
        {"play card with the tip off", true, false, R"({"data": {"adult": false}})", false, ""},
        {"adult", true, true, R"({"data": {"adult": true}})", true, ""},
        {"minor without a text", true, true, R"({"data": {"adult": false, "msg": ""}})", true, kBuiltInWarning},
        {"minor with the service's text", true, true, R"({"data": {"adult": false, "msg": "未成年"}})", true,
         "未成年"},
        {"a failed check", true, true, R"({"retcode": 3, "message": "坏了"})", true, kBuiltInWarning},
        {"a transport failure", true, true, R"({"status": 503})", true, kBuiltInWarning},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        beginRow();
        results.clear();
        ASSERT_TRUE(startWith(row.adultStep));
        setTeenagerTip(row.tip);
        startRunner(row.playCard ? "card-30" : "coin-60", row.playCard);
        // Waits for either outcome, so a wrong one ends the wait at once and is then named by the
        // expectations below. Rows without a check are not waited for, as pay has to be sent
        // within run() itself.
        if (row.asked) {
            ASSERT_TRUE(waitFor([this] { return pays() > 0 || !doubles.log.last(kWarningBox).isNull(); }));
        }
        EXPECT_EQ(requestsTo(kAdultPath).size(), row.asked ? 1 : 0);
        const Call warning = doubles.log.last(kWarningBox);
        if (row.warning.isEmpty()) {
            EXPECT_TRUE(warning.isNull());
            EXPECT_EQ(pays(), 1);
            continue;
        }
        EXPECT_EQ(pays(), 0);
        ASSERT_FALSE(warning.isNull());
        // Title and text come first, then a label and an action for each button. The actions are
        // logged as "<action>" and run by press: 0 is 继续购买 and 1 is 返回.
        EXPECT_EQ(warning.args, (QStringList{"温馨提示", row.warning, "继续购买", "<action>", "返回", "<action>"}));
        ASSERT_TRUE(warning.press(0));
        EXPECT_EQ(pays(), 1);
        // Sending the pay command does not end the runner; it still waits for the SDK's answer.
        EXPECT_EQ(finished->size(), 0);
    }
}

// A check that cannot be sent counts like one that failed: the buyer is warned and may still go
// on. Pressing back finishes the runner but leaves the result callback uncalled, so nobody is told
// of a failed purchase.
TEST_F(Payment, AnUnsendableAdultCheckShowsTheWarningAndItsBackButtonEndsWithoutAResult) {
    // No service host at all: the check cannot be sent.
    QByteArray text = "[secrets]\n";
    // The key names count from 1 and the array from 0: COMBO_TOKEN_KEY_1 takes kComboTokenKeys[0],
    // and COMBO_TOKEN_KEY_4 takes kComboTokenKeys[3].
    for (int i = 0; i < 4; ++i) {
        text += "COMBO_TOKEN_KEY_" + QByteArray::number(i + 1) + "=" + kComboTokenKeys[i] + "\n";
    }
    HttpTest::DeploymentFile noHosts(text);
    setTeenagerTip(true);
    TestSupport::LogCapture log;
    startRunner("card-30", true);
    // No wait is needed: the failure to send is handled inside run(), so both the log line and the
    // warning are there when startRunner returns.
    EXPECT_EQ(log.count("Adult check could not be sent."), 1);
    const Call warning = doubles.log.last(kWarningBox);
    ASSERT_FALSE(warning.isNull());
    EXPECT_EQ(warning.args.value(1), kBuiltInWarning);
    ASSERT_TRUE(warning.press(1));
    EXPECT_EQ(finished->size(), 1);
    EXPECT_TRUE(results.isEmpty());
    EXPECT_EQ(pays(), 0);
}

// Pins the complete command handed to the SDK. The tip is not switched on here, so the play card
// pays without an adult check and the command can be read right after the start.
TEST_F(Payment, ThePayParametersComeFromThePriceListAndTheEnvironment) {
    ASSERT_TRUE(startWith("{}"));
    startRunner("card-30", true);
    const Call pay = doubles.log.last("OstrelSDKWrapper::pay");
    ASSERT_FALSE(pay.isNull());
    // Compared as one string, so the form counts too: compact JSON with its keys in alphabetical
    // order, which is how QJsonObject writes them. A new parameter has to be put in at its sorted
    // place.
    EXPECT_EQ(pay.args.value(0),
              QString("{\"amount\":30,\"app_key\":\"0123456789abcdef0123456789abcdef\",\"channel\":\"cloud_app\","
                      "\"check_order_url\":\"https://order.prod.test/bz6w_nq_cn/zpk/Pennoc/Pennoc/checkOrder\","
                      "\"client_type\":3,"
                      "\"create_order_url\":\"https://order.prod.test/bz6w_nq_cn/cloud-order/api/createOrder\","
                      "\"currency\":\"CNY\",\"extra_headers\":{\"x-rpc-preview\":\"0\"},\"game\":\"nmbr_cn\","
                      "\"price_tier\":\"tier_3\",\"product_desc\":\"三十天\",\"product_id\":\"p.card.30\","
                      "\"product_name\":\"畅玩卡30天\",\"region\":\"nmbr_cn\"}"));
    // The production address is covered by the order URLs above. The trailing slash belongs to the
    // value, since the paths that follow it there begin without one.
    EXPECT_EQ(PaymentRunner::paymentServiceBaseUrl(ServerEnvironment::Dev), "https://order.dev.test/");
    EXPECT_EQ(PaymentRunner::paymentServiceBaseUrl(ServerEnvironment::Exam), "https://order.exam.test/");
}

// Cancel, the three listed errors and a refused command end the runner with false. A started
// payment, an answer without "ret" and one that is no JSON keep it waiting, because the dialog may
// still report the real result.
TEST_F(Payment, ThePayAnswerEndsOnCancelAndErrorsAndOtherwiseWaitsForTheDialog) {
    const struct {
        const char* name;
        const char* answer;
        QList<int> alerts;
        const char* logLine;
        bool ends;
    } table[] = {
        {"cancel", R"({"ret": -108})", {4}, "Pay cancel.", true},
        {"error -109", R"({"ret": -109})", {2}, "Pay result is exception error:-109.", true},
        {"error -116", R"({"ret": -116})", {2}, "Pay result is exception error:-116.", true},
        {"error -107", R"({"ret": -107})", {2}, "Pay result is exception error:-107.", true},
        {"started", R"({"ret": 0})", {}, nullptr, false},
        {"no ret", R"({})", {}, nullptr, false},
        {"not json", "oops", {}, "Invoke pay function result info error,msg is not json object.", false},
        // The SDK refused the command: no dialog and no hidden notification will come.
        {"refused", R"({"ret": -2002})", {}, "Pay command failed:-2002.", true},
    };
    ASSERT_TRUE(startWith("{}"));
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        // The scenario is started once for the whole table, so the alert records pile up. Moving
        // the start index makes payAlerts see this row's alerts alone.
        kibanaFrom = kibana.records().size();
        results.clear();
        doubles.log.clear();
        TestSupport::LogCapture log;
        startRunner("coin-60", false);
        ASSERT_TRUE(doubles.facade.answerPay(row.answer, From::OtherThread));
        // Handed over to this thread, not run on the SDK's.
        EXPECT_EQ(finished->size(), 0);
        QCoreApplication::processEvents();
        EXPECT_EQ(finished->size(), row.ends ? 1 : 0);
        EXPECT_EQ(results, row.ends ? QList<bool>{false} : QList<bool>{});
        // Alerts reach the simulated service some time after the runner has ended, hence the wait
        // of up to two seconds.
        EXPECT_TRUE(waitFor([&] { return payAlerts() == row.alerts; }, 2000)) << payAlerts().size();
        if (row.logLine != nullptr) {
            EXPECT_EQ(log.count(row.logLine), 1);
        }
        // A dialog hidden later adds nothing to an ended runner.
        hideDialog(R"({"result": true})");
        QCoreApplication::processEvents();
        // Both kinds of row end with one result, from different sources. After a cancel it is the
        // false given before the dialog was hidden; after "started" it is the true carried by this
        // notification.
        EXPECT_EQ(results.size(), 1);
        EXPECT_EQ(finished->size(), 1);
    }
}

// Only a "result" of true counts as bought; a false one, none at all or text that is no JSON gives
// false. What a success stores is the runner's play card setting, not pay_type: the coins row has
// no pay_type and still stores false.
TEST_F(Payment, TheHiddenDialogsResultEndsTheRunnerAndStoresThePurchaseKindOnSuccess) {
    const struct {
        const char* name;
        const char* params;
        bool playCard;
        bool succeed;
    } table[] = {
        {"play card bought", R"({"result": true, "pay_type": 2})", true, true},
        {"coins bought", R"({"result": true})", false, true},
        {"not bought", R"({"result": false})", true, false},
        {"no result", R"({"pay_type": 1})", true, false},
        {"not json", "[", true, false},
    };
    ASSERT_TRUE(startWith("{}"));
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        results.clear();
        // The opposite of what a success stores.
        ConfigCenter::instance()->setGoodsPurchaseType(!row.playCard);
        startRunner(row.playCard ? "card-30" : "coin-60", row.playCard);
        // The payment has to be started first, so that the runner is left waiting for the dialog
        // and the notification alone decides the result.
        ASSERT_TRUE(doubles.facade.answerPay(R"({"ret": 0})"));
        QCoreApplication::processEvents();
        hideDialog(row.params);
        QCoreApplication::processEvents();
        EXPECT_EQ(results, QList<bool>{row.succeed});
        EXPECT_EQ(finished->size(), 1);
        // Since the opposite was stored before the start, a success shows as a change and a
        // failure as no change. For "play card bought" false becomes true; for "not bought" the
        // false stays.
        EXPECT_EQ(ConfigCenter::instance()->goodsPurchaseType(), row.succeed ? row.playCard : !row.playCard);
    }
}

// Both cases end inside run(), so the result is checked without processing events. run() itself
// still returns true, as startRunner asserts; the failure is told only through the callback.
TEST_F(Payment, AGoodsThatCannotBePaidEndsWithAFalseResult) {
    ASSERT_TRUE(startWith("{}"));
    startRunner("gone", false);
    EXPECT_EQ(results, QList<bool>{false});
    EXPECT_EQ(finished->size(), 1);
    EXPECT_EQ(pays(), 0);

    // Without the account SDK facade.
    results.clear();
    NimbraApp::ComponentScope noFacade;
    noFacade.setOstrelSdkWrapper(nullptr);
    startRunner("coin-60", false);
    EXPECT_EQ(results, QList<bool>{false});
    EXPECT_EQ(finished->size(), 1);
}

// Follows three purchases and one bad goods id through the process. A success closes the purchase
// view and asks for the wallet, a failure reloads the goods, and a forced logout does neither.
TEST_F(Payment, TheProcessRunsOnePaymentAtATimeAndActsOnItsResult) {
    ASSERT_TRUE(startRoad(scenarioOf({{kAdultPath, "{}"}, {kWalletPath, R"({"data": {}})"}}),
                          QByteArray("PAYMENT_KEY=") + kAppKey + "\n"));
    TestSupport::LogCapture log;
    emit doubles.goodsPurchase.triggerPlayCardPay("card-30");
    emit doubles.goodsPurchase.triggerGlintCoinPay("coin-60");
    // The second signal comes while the first payment is open. It is turned down with a log line
    // and not queued, so the coin purchase does not follow later by itself.
    EXPECT_EQ(pays(), 1);
    EXPECT_EQ(log.count("Payment runner is running, goods coin-60 is not bought."), 1);
    hideDialog(R"({"result": true})");
    ASSERT_TRUE(waitFor([this] { return !requestsTo(kWalletPath).isEmpty(); }));
    EXPECT_EQ(doubles.log.count("GoodsPurchaseDataController::closePurchaseView"), 1);
    EXPECT_EQ(doubles.log.count("GoodsPurchaseDataController::refreshGoodsList"), 0);
    EXPECT_TRUE(ConfigCenter::instance()->goodsPurchaseType());
    // Runs the pending deleteLater calls now. Without a return to an event loop they would stay
    // queued, and objects of the ended purchase would reach into the next step.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // The next purchase may start; a goods that is not listed reloads the goods.
    emit doubles.goodsPurchase.triggerGlintCoinPay("missing");
    EXPECT_EQ(doubles.log.count("GoodsPurchaseDataController::refreshGoodsList"), 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // A forced logout hides the dialog and ends the runner without any result.
    emit doubles.goodsPurchase.triggerGlintCoinPay("coin-60");
    // The second pay command in this test: the card sent the first, and the unlisted goods ended
    // before it could send one.
    EXPECT_EQ(pays(), 2);
    emit process->triggerLogoutIsKicked();
    EXPECT_EQ(doubles.log.count("OstrelSDKWrapper::hidePayDialog"), 1);
    // Both counts stand where they were before the logout, which shows that neither the failure
    // path nor the success path ran.
    EXPECT_EQ(doubles.log.count("GoodsPurchaseDataController::refreshGoodsList"), 1);
    EXPECT_EQ(doubles.log.count("GoodsPurchaseDataController::closePurchaseView"), 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    emit doubles.goodsPurchase.triggerGlintCoinPay("coin-60");
    // A third command proves that the logout let go of the runner, or this purchase would have
    // been turned down.
    EXPECT_EQ(pays(), 3);
}

// A runner waiting for a dialog-hidden notification that never came once blocked every later
// purchase; only a pay dialog that is really open holds the next one back.
TEST_F(Payment, ANewPurchaseWaitsOnlyForAPayDialogThatIsReallyOpen) {
    // What became of the first purchase when the second arrives. Waiting and Shown hold the second
    // back. NotSent means that the facade did not take the command, Refused that it was taken and
    // then answered with -2002.
    enum class First { Waiting, Shown, Destroyed, Hidden, Refused, NotSent };
    const struct {
        const char* name;
        First first;
        bool secondPays;
    } table[] = {
        {"pay command taken, no dialog yet", First::Waiting, false},
        {"dialog shown", First::Shown, false},
        {"dialog destroyed without its notification", First::Destroyed, true},
        {"dialog hidden without its notification", First::Hidden, true},
        {"command refused by the SDK", First::Refused, true},
        {"command not sent", First::NotSent, true},
    };
    ASSERT_TRUE(startRoad(scenarioOf({{kAdultPath, "{}"}, {kWalletPath, R"({"data": {}})"}}),
                          QByteArray("PAYMENT_KEY=") + kAppKey + "\n"));
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        doubles.log.clear();
        TestSupport::LogCapture log;
        // Applies to the first purchase alone; it is set back right after the signal so that the
        // second command is accepted in every row.
        doubles.facade.payAccepted = row.first != First::NotSent;
        emit doubles.goodsPurchase.triggerGlintCoinPay("coin-60");
        doubles.facade.payAccepted = true;
        auto widget = std::make_unique<QWidget>();
        switch (row.first) {
            case First::Shown:
            case First::Destroyed:
            case First::Hidden:
                // The dialog is handed over as a widget, and the later cases change only that
                // widget. No hidden notification is emitted for them, so its state is all that can
                // tell the dialog is gone.
                emit doubles.facade.triggerShowPaymentDialog(widget.get());
                widget->show();
                if (row.first == First::Destroyed) {
                    widget.reset();
                } else if (row.first == First::Hidden) {
                    widget->hide();
                }
                break;
            case First::Refused:
                ASSERT_TRUE(doubles.facade.answerPay(R"({"ret": -2002})", From::GuiThread));
                QCoreApplication::processEvents();
                break;
            default:
                break;
        }
        emit doubles.goodsPurchase.triggerPlayCardPay("card-30");
        // The double logs a pay command even when it declines it, so the NotSent row also counts
        // two.
        EXPECT_EQ(pays(), row.secondPays ? 2 : 1);
        EXPECT_EQ(log.count("Payment runner is running, goods card-30 is not bought."), row.secondPays ? 0 : 1);
        // The one before ended with a false result: the goods are reloaded.
        EXPECT_EQ(doubles.log.count("GoodsPurchaseDataController::refreshGoodsList"), row.secondPays ? 1 : 0);
        // Whichever runner holds the dialog ends with its notification.
        hideDialog(R"({"result": true})");
        ASSERT_TRUE(waitFor([this] { return doubles.log.count("GoodsPurchaseDataController::closePurchaseView") == 1; }));
        EXPECT_EQ(doubles.log.count("GoodsPurchaseDataController::refreshGoodsList"), row.secondPays ? 1 : 0);
        // Tells which runner received the notification: true comes from card-30, the second
        // purchase, and false from coin-60, the first.
        EXPECT_EQ(ConfigCenter::instance()->goodsPurchaseType(), row.secondPays);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A stored true would otherwise carry over into the next row and could pass for that row's
        // own result.
        ConfigCenter::instance()->setGoodsPurchaseType(false);
    }
}

// Covers the way into a purchase: the request opens the view for the kind bought last, and showing
// the view or failing to load it puts the loading notice away and resets the recharge entrance.
TEST_F(Payment, ThePurchaseSlotsOpenTheViewAndReportIt) {
    ASSERT_TRUE(startRoad(scenarioOf({})));
    const struct {
        bool storedPlayCard;
        int opened;
    } kinds[] = {{false, 2}, {true, 1}};
    for (const auto& kind : kinds) {
        doubles.log.clear();
        ConfigCenter::instance()->setGoodsPurchaseType(kind.storedPlayCard);
        emit doubles.gameWindow.triggerRequestPurchase();
        // The whole log is compared, so the order counts as well: the loading notice has to be up
        // before the view is asked for.
        EXPECT_EQ(doubles.log.texts(),
                  (QStringList{"NimbraWindowManager::showLoading(true, 加载中...)",
                               QString("GoodsPurchaseDataController::openPurchaseView(%1)").arg(kind.opened)}));
    }

    doubles.log.clear();
    ReportDataSource::instance()->setRechargeEntrance(8);
    BaseRoundedDialog view(nullptr);
    emit doubles.goodsPurchase.triggerShowGoodsPurchaseView(&view, GoodsPurchaseCoin);
    EXPECT_EQ(doubles.log.texts(), QStringList{"NimbraWindowManager::showWidget(<object>)"});
    QCoreApplication::processEvents();
    // The view is shown at once, but the loading notice goes only when events are processed, so
    // the two checks stand on either side of that call.
    EXPECT_EQ(doubles.log.texts(),
              (QStringList{"NimbraWindowManager::showWidget(<object>)", "NimbraWindowManager::showLoading(false, )"}));
    ASSERT_EQ(eventsOf(412).size(), 1);
    // The event carries the entrance set above, 8, although the stored entrance is 14 afterwards.
    // The value therefore has to be read for the report before it is reset.
    EXPECT_EQ(eventsOf(412)[0]["source"].toInt(), 8);
    EXPECT_EQ(eventsOf(412)[0]["type"].toInt(), 2);
    EXPECT_EQ(ReportDataSource::instance()->rechargeEntrance(), 14);

    doubles.log.clear();
    ReportDataSource::instance()->setRechargeEntrance(8);
    emit doubles.goodsPurchase.triggerShowGoodsPurchaseErrorToast("商品加载失败");
    // A view that fails to load resets the entrance too; otherwise the next purchase would be
    // reported with the 8 of this one.
    EXPECT_EQ(ReportDataSource::instance()->rechargeEntrance(), 14);
    EXPECT_EQ(doubles.log.texts(), (QStringList{"NimbraWindowManager::showLoading(false, )",
                                                "NimbraWindowManager::showErrorToast(商品加载失败, false)"}));
}

}  // namespace
