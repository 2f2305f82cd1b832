/*
 * Drives the launcher's start-game chain against scripted server answers and doubles: status
 * check, environment check, wallet, display mode, ping, node list, dispatch. A typical row calls
 * beginRow, sets switches and settings, hands the answers to startRoad, starts a runner and waits
 * for the end of the chain. What happened is then read from the shared call log, the requests the
 * server received and the reported events. Tests on the ping and node steps enter at
 * startPingServer and so leave the earlier steps out. The last fixture puts real dialogs and a
 * real window in place of some doubles.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QSignalSpy>

#include <functional>

#include "Business/BusinessData/BusinessDataOperator.h"
#include "Business/BusinessData/BusinessDataSource.h"
#include "Business/BusinessData/ReportDataSource.h"
#include "Business/Runner/Game/StartGameRunner.h"
#include "Business/Triggers/BusinessBaseTrigger.h"
#include "Config/ConfigCenter.h"
#include "LogCapture.h"
#include "StartChainFixture.h"
#include "View/MainWindowController.h"
#include "View/NetworkStatusDialog.h"
#include "View/NodeInformationItem.h"
#include "View/NodesInformationWidget.h"
#include "View/NodesOptionDialog.h"
#include "Widgets/CountButton.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

namespace {

using namespace BusinessTest;

// A play card that runs until 2100.
const QByteArray kValidCard = R"("play_card": {"expire": "4102444800"})";

// Gives the whole log text of the box, so title, button label, missing action and last flag are
// compared along with the content. Changing one of them in the launcher breaks each row that uses
// this helper.
QString failureBox(const QString& content) {
    return QStringLiteral(
               "MainWindowDataController::showSingleButtonMessageBox(启动游戏失败, %1, 好的, <none>, false)")
        .arg(content);
}

// Differs from failureBox in the title's word order: 游戏启动失败 here, 启动游戏失败 there. The ping and node
// steps use this title, so the two helpers can't be merged.
QString pingFailureBox(const QString& content) {
    return QStringLiteral(
               "MainWindowDataController::showSingleButtonMessageBox(游戏启动失败, %1, 好的, <none>, false)")
        .arg(content);
}

// The members are pasted in as raw JSON text, so the caller supplies the commas between them. With
// kValidCard alone the result is {"data": {"play_card": {"expire": "4102444800"}}}.
QByteArray dataStep(const QByteArray& members) {
    return R"({"data": {)" + members + "}}";
}

// Holds the start and the end checks that the tests below share. The helpers read the call log
// afresh at each use, so they show the state at that moment.
class StartGame : public StartChainTest {
protected:
    // Starts the chain as the start button's self-update answer does, and waits for its end.
    void runChain() {
        // The popup is checked before the event loop gets to run the rest of the chain, so showing
        // it has to be the first logged call and has to happen inside this call.
        process->startStartGameRunner();
        EXPECT_EQ(indexOf("MainWindowDataController::showLoading(true, 正在检测网络环境)"), 0);
        EXPECT_TRUE(process->refreshWalletTrigger->isPaused()) << "paused from the start-game runner on";
        // An ASSERT in a helper leaves just the helper. After a timeout the test goes on to its
        // own expectations, which then fail as well; the printed call log shows how far the chain
        // came.
        ASSERT_TRUE(waitForChainEnd()) << calls().join("\n").toStdString();
    }
    // Every end of the chain takes the launcher's loading popup down and lets the wallet poll again.
    void expectEndedCleanly() {
        // Needed on good and bad ends alike: a popup left up would block the launcher, and a pause
        // left on would stop the wallet from being polled.
        EXPECT_FALSE(loadingUp(doubles.log)) << calls().join("\n").toStdString();
        EXPECT_FALSE(process->refreshWalletTrigger->isPaused());
        EXPECT_EQ(ticks.activeTimers(), 3) << "the three triggers poll";
    }
    // Matches the full text with its arguments; calledStartingWith serves where the arguments
    // don't matter.
    bool called(const QString& call) const { return calls().contains(call); }
    bool calledStartingWith(const QString& prefix) const {
        for (const QString& call : calls()) {
            if (call.startsWith(prefix)) {
                return true;
            }
        }
        return false;
    }
};

// The patch tip outranks the notice: the last row sends the same complete notice as the first, yet
// reports no failure reason. A notice without content doesn't count as one, so the start goes on
// past it.
TEST_F(StartGame, TheStatusStepEndsOnANoticeOrThePatchTipAndOtherwiseChecksTheEnvironment) {
    const QByteArray notice =
        R"({"data": {"maintenance_info": {"title": "停服维护", "content": "十点开服"}}})";
    const struct {
        const char* name;
        QByteArray status;
        // Ids of features switched off for the row. With 15 in the set the graphics check is
        // skipped, but the wallet is still asked.
        QSet<int> shielded;
        bool patchPending;
        // Expected both as reported failure reasons and as failure alerts; an empty list means
        // that neither was sent.
        QList<int> reasons;
        int graphicsChecks;
        bool walletAsked;
    } table[] = {
        {"complete notice", notice, {}, false, {9}, 0, false},
        {"title only", R"({"data": {"maintenance_info": {"title": "停服维护"}}})", {}, false, {}, 1, true},
        {"environment check shielded", "{}", {15}, false, {}, 0, true},
        {"patch tip due", notice, {}, true, {}, 0, false},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        beginRow();
        switches.shielded = row.shielded;
        // Written on each row, false included, because the data source is one shared instance and
        // would carry a pending tip into the next row.
        BusinessDataSource::instance()->setPatchUpdateAlertPending(row.patchPending);
        // The scenario replaces the status answer; the steps it doesn't name answer in a way that
        // lets the chain go on.
        ASSERT_TRUE(startRoad(scenarioOf({{kStatusCheckPath, row.status}})));
        TestSupport::LogCapture log;
        runChain();

        EXPECT_EQ(failureReasons(), row.reasons);
        EXPECT_EQ(failureAlerts(), row.reasons);
        // A notice or a patch tip has to end the chain before the graphics check, hence a count of
        // 0 there.
        EXPECT_EQ(doubles.log.count("NimbraSDKWrapper::initPrismet"), row.graphicsChecks);
        EXPECT_EQ(requestsTo(kWalletPath).size(), row.walletAsked ? 1 : 0);
        if (row.patchPending) {
            // The restart offer takes over before the notice is read; its box is the offer's own.
            EXPECT_EQ(doubles.log.count("MainWindowDataController::showSingleButtonMessageBox"), 1);
            const BusinessTest::Call offer = doubles.log.last("MainWindowDataController::showSingleButtonMessageBox");
            ASSERT_EQ(offer.args.size(), 5);
            // Skips the title and the content, which belong to the offer, and pins the button, its
            // action and the last flag.
            EXPECT_EQ(offer.args.mid(2), QStringList({"重新启动", "<action>", "true"}));
            // Making the offer uses up the pending flag, so the same tip isn't due again at the
            // next start.
            EXPECT_FALSE(BusinessDataSource::instance()->isPatchUpdateAlertPending());
            EXPECT_FALSE(process->refreshWalletTrigger->isPaused());
            // This branch has checked the pause itself and leaves out the shared end check.
            continue;
        }
        if (!row.reasons.isEmpty()) {
            // hittingGameMaintenance reached the process, which shows the notice.
            EXPECT_TRUE(
                called(QStringLiteral("MainWindowDataController::showSingleButtonMessageBox(停服维护, "
                                      "十点开服, 好的, <none>, false)")));
            EXPECT_EQ(log.count("Handle hitting game maintenance."), 1);
        } else {
            EXPECT_TRUE(calledStartingWith("BusinessProcess::startDispatch")) << "the start went on";
        }
        expectEndedCleanly();
    }
}

// Code 1 passes. -1026 and -1027 have a text and a reason of their own (24 and 25); other codes
// share one text and reason 0. That text carries the code twice, once in the sentence and once in
// the closing line.
TEST_F(StartGame, EnvironmentCodesGoOnOrEndWithTheirTextAndReason) {
    const struct {
        const char* name;
        int code;
        bool bridge;
        // Empty for the row that passes; the checks below use this to tell going on from ending.
        QString content;
        QList<int> reasons;
    } table[] = {
        {"passed", 1, true, QString(), {}},
        {"old driver",
         -1026,
         true,
         QStringLiteral("当前设备无法启动游戏，请更新至最新版本驱动后重试\n错误码：-1026"),
         {24}},
        {"unsupported device",
         -1027,
         true,
         QStringLiteral("当前设备无法启动游戏，如有疑问请联系客服\n错误码：-1027"),
         {25}},
        {"other code",
         -1029,
         true,
         QStringLiteral("游戏运行环境检查异常，错误码：-1029，请联系客服解决。\n错误码：-1029"),
         {0}},
        {"no core bridge",
         0,
         false,
         QStringLiteral("游戏运行环境检查异常，错误码：-1025，请联系客服解决。\n错误码：-1025"),
         {0}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        beginRow();
        doubles.coreBridge.prismetResult = row.code;
        ASSERT_TRUE(startRoad(QByteArray()));
        // Lives in the loop body, so it is destroyed at the end of each row, and the bridge is
        // taken away after startRoad has returned.
        NimbraApp::ComponentScope bridge;
        if (!row.bridge) {
            bridge.setNimbraSdkWrapper(nullptr);
        }
        TestSupport::LogCapture log;
        // In the row without a bridge the code 0 from the table isn't used: initPrismet isn't
        // called, and the runner puts -1025 into the box itself.
        runChain();

        EXPECT_EQ(failureReasons(), row.reasons);
        EXPECT_EQ(failureAlerts(), row.reasons);
        if (row.content.isEmpty()) {
            EXPECT_EQ(requestsTo(kWalletPath).size(), 1);
            EXPECT_EQ(log.count("Check Nimbra run environment finised, code:1"), 1);
        } else {
            EXPECT_TRUE(called(failureBox(row.content))) << calls().join("\n").toStdString();
            // A failed environment check ends the start before the wallet is asked.
            EXPECT_TRUE(requestsTo(kWalletPath).isEmpty());
        }
        if (!row.bridge) {
            // The runner logs the check before it finds the bridge gone, so this line appears
            // although no check took place.
            EXPECT_EQ(log.count("Check Nimbra run environment."), 1);
            EXPECT_EQ(doubles.log.count("NimbraSDKWrapper::initPrismet"), 0);
        }
        expectEndedCleanly();
    }
}

// A reason depends on the code and, for codes without a meaning of their own, on the step: 100006
// gives 17 at the status check and 5 at the wallet. A valid card covers an empty balance (status 4
// goes on to the ping) but not owed coins: coin_num -1 ends with reason 18 even though status is 0
// and the card is valid.
TEST_F(StartGame, WalletAndBalanceAnswersEndTheStartWithTheirReasonOrGoOn) {
    // Stop ends the chain before the ping, Ping expects one ping-server request, and Dialog
    // expects the display-mode dialog, which the test leaves for the home page.
    enum class Next { Stop, Ping, Dialog };
    const struct {
        const char* name;
        Routes routes;
        bool closedPort;
        // Brings the display-mode dialog into play and clears the stored window size, since a kept
        // size would skip the dialog.
        bool resolutions;
        QList<int> reasons;
        QString call;  // a call the end must have made
        Next next;
    } table[] = {
        {"coins owed with a valid card",
         {{kWalletPath, dataStep(R"("coin": {"coin_num": "-1"}, "status": {"status": 0}, )" + kValidCard)}},
         false,
         false,
         {18},
         failureBox(QStringLiteral("您的晶云币目前为负数，无法启动游戏")),
         Next::Stop},
        {"balance zero without a card",
         {{kWalletPath,
           dataStep(R"("coin": {"coin_num": "0"}, "status": {"status": 4, "msg": "余额不足"})")}},
         false,
         false,
         {4},
         QStringLiteral(
             "MainWindowDataController::showMessageBox(游戏时间已耗尽, 余额不足, 前往购买, <action>, 取消, "
             "<none>, false)"),
         Next::Stop},
        {"balance zero with a valid card",
         {{kWalletPath, dataStep(R"("status": {"status": 4, "msg": "余额不足"}, )" + kValidCard)}},
         false,
         false,
         {},
         QString(),
         Next::Ping},
        {"no window size yet",
         {},
         false,
         true,
         {},
         QStringLiteral("ResolutionsOptionDialogDataController::showDialog()"),
         Next::Dialog},
        {"insufficient game time",
         {{kWalletPath, R"({"retcode": 110003, "message": "时长不足"})"}},
         false,
         false,
         {4},
         failureBox(QStringLiteral("时长不足")),
         Next::Stop},
        {"coin owed code",
         {{kStatusCheckPath, R"({"retcode": 110008, "message": "欠费"})"}},
         false,
         false,
         {18},
         failureBox(QStringLiteral("欠费")),
         Next::Stop},
        {"login required",
         {{kWalletPath, R"({"retcode": 100, "message": "请重新登录"})"}},
         false,
         false,
         {22},
         QStringLiteral("MainWindowDataController::showSingleButtonMessageBox(登录失效, 请重新登录, 好的, "
                        "<none>, false)"),
         Next::Stop},
        {"other code at the status check",
         {{kStatusCheckPath, R"({"retcode": 100006, "message": "忙"})"}},
         false,
         false,
         {17},
         failureBox(QStringLiteral("忙")),
         Next::Stop},
        {"other code at the wallet",
         {{kWalletPath, R"({"retcode": 100006, "message": "忙"})"}},
         false,
         false,
         {5},
         failureBox(QStringLiteral("忙")),
         Next::Stop},
        {"too many requests",
         {{kStatusCheckPath, R"({"status": 429})"}},
         false,
         false,
         {23},
         failureBox(QStringLiteral("前方拥堵，请稍后再试")),
         Next::Stop},
        {"closed port",
         {},
         true,
         false,
         {19},
         failureBox(QStringLiteral("似乎与网络失去了连接")),
         Next::Stop},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        beginRow();
        withResolutions = row.resolutions;
        if (row.resolutions) {
            // A default QSize is invalid (-1 by -1), which stands for no size chosen yet.
            ConfigCenter::instance()->setGameWindowSize(QSize());
        }
        if (row.closedPort) {
            startRoadAtClosedPort();
        } else {
            ASSERT_TRUE(startRoad(scenarioOf(row.routes)));
        }
        // Not runChain, because that waits for the end at once, and the dialog row doesn't end
        // until the dialog has been answered.
        process->startStartGameRunner();
        if (row.next == Next::Dialog) {
            ASSERT_TRUE(waitFor([&] { return called(row.call); }));
            EXPECT_TRUE(process->refreshWalletTrigger->isPaused()) << "the runner waits for the dialog";
            // Plays the player's choice to go back to the home page. The runner ends with the
            // popup taken down as its last call and without a failure reason, as leaving isn't a
            // failure.
            emit doubles.resolutions.requestEnterHomePage();
            ASSERT_TRUE(waitForChainEnd());
            EXPECT_EQ(doubles.log.names().last(), "MainWindowDataController::hideLoading");
        } else {
            ASSERT_TRUE(waitForChainEnd()) << calls().join("\n").toStdString();
        }

        EXPECT_EQ(failureReasons(), row.reasons);
        EXPECT_EQ(failureAlerts(), row.reasons);
        if (!row.call.isEmpty()) {
            EXPECT_TRUE(called(row.call)) << calls().join("\n").toStdString();
        }
        // Guards both ways: a stopped or abandoned start mustn't reach the ping, and a start that
        // goes on must ask for the servers once.
        EXPECT_EQ(requestsTo(kPingServerPath).size(), row.next == Next::Ping ? 1 : 0);
        // Keyed on the row's name, so renaming the row means changing this text too.
        if (QByteArray(row.name) == "login required") {
            const int logout = indexOf("OstrelSDKWrapper::logoutWithoutConfirm()");
            // Proves that the logout was logged before its position is compared; a negative
            // position would count as earlier than the box.
            EXPECT_GE(logout, 0);
            EXPECT_LT(logout, indexOf(row.call));
        }
        expectEndedCleanly();
    }
}

// Both roads have to meet again at the ping step: the dialog's choice and a stored size of 1280 by
// 720 each give one ping request and a dispatch.
TEST_F(StartGame, TheDisplayModeDialogsChoiceGoesOnToThePingStepAndAKeptSizeSkipsIt) {
    for (const bool keptSize : {false, true}) {
        SCOPED_TRACE(keptSize ? "kept size" : "no size");
        beginRow();
        withResolutions = true;
        ConfigCenter::instance()->setGameWindowSize(keptSize ? QSize(1280, 720) : QSize());
        ASSERT_TRUE(startRoad(QByteArray()));
        process->startStartGameRunner();
        if (!keptSize) {
            // The dialog has to be up before it is answered; until then the runner isn't waiting
            // for its signal.
            ASSERT_TRUE(
                waitFor([&] { return called("ResolutionsOptionDialogDataController::showDialog()"); }));
            emit doubles.resolutions.requestEnterGame();
        }
        ASSERT_TRUE(waitForChainEnd());
        EXPECT_EQ(doubles.log.count("ResolutionsOptionDialogDataController::showDialog"), keptSize ? 0 : 1);
        EXPECT_EQ(requestsTo(kPingServerPath).size(), 1);
        EXPECT_TRUE(calledStartingWith("BusinessProcess::startDispatch"));
        expectEndedCleanly();
    }
}

// The stored purchase kind picks the view the first button opens: play cards open view 1, coins
// view 2. With charge shielded (id 1) the box has a plain OK and no purchase action.
TEST_F(StartGame, AnExhaustedWalletOffersThePurchaseOfTheStoredKindOrOnlyOkWithChargeShielded) {
    const struct {
        const char* name;
        bool chargeShielded;
        bool playCards;
        QString box;
        // Null where the box offers no purchase; the first button isn't pressed then.
        const char* opened;
    } table[] = {
        {"play cards", false, true,
         QStringLiteral(
             "MainWindowDataController::showMessageBox(游戏时间已耗尽, 已耗尽, 前往购买, <action>, 取消, "
             "<none>, false)"),
         "GoodsPurchaseDataController::openPurchaseView(1)"},
        {"coins", false, false,
         QStringLiteral(
             "MainWindowDataController::showMessageBox(游戏时间已耗尽, 已耗尽, 前往购买, <action>, 取消, "
             "<none>, false)"),
         "GoodsPurchaseDataController::openPurchaseView(2)"},
        {"charge shielded", true, true,
         QStringLiteral("MainWindowDataController::showMessageBox(游戏时间已耗尽, 已耗尽, 好的, <none>, , "
                        "<none>, false)"),
         nullptr},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        beginRow();
        if (row.chargeShielded) {
            switches.shielded = {1};
        }
        // True stores play cards as the kind to buy, false stores coins.
        ConfigCenter::instance()->setGoodsPurchaseType(row.playCards);
        ASSERT_TRUE(
            startRoad(scenarioOf({{kWalletPath, dataStep(R"("status": {"status": 4, "msg": "已耗尽"})")}})));
        process->startStartGameRunner();
        ASSERT_TRUE(waitForChainEnd());
        ASSERT_TRUE(called(row.box)) << calls().join("\n").toStdString();
        EXPECT_EQ(failureReasons(), QList<int>{4});
        // Taken from the log because the recorded call holds the button actions too, so the test
        // can press them after the chain has ended.
        const Call box = doubles.log.last("MainWindowDataController::showMessageBox");
        TestSupport::LogCapture log;
        if (row.opened != nullptr) {
            ASSERT_TRUE(box.press(0));
            // Pressing the button also records where the recharge was entered from, for the
            // reports.
            EXPECT_EQ(ReportDataSource::instance()->rechargeEntrance(), 10);
            // Counts exact texts, so a wrong view number or a second opening fails.
            EXPECT_EQ(doubles.log.texts().count(row.opened), 1);
        }
        EXPECT_FALSE(box.press(1)) << "the second button has no action";
        expectEndedCleanly();
    }
}

// The runner is built by hand here, apart from the process, so that the test owns its two
// controllers and can delete one in mid-run. The runner still has to finish, without touching the
// deleted controller or the one left, and without a failure reason.
TEST_F(StartGame, AControllerGoneBeforeTheWalletAnswersEndsTheRunner) {
    for (const bool homePageGone : {true, false}) {
        SCOPED_TRACE(homePageGone ? "home page gone" : "main window gone");
        beginRow();
        // The 300 ms hold the wallet's answer back long enough for the deletion to fall between
        // request and answer.
        ASSERT_TRUE(startRoad(scenarioOf({{kWalletPath, R"({"delay_ms": 300})"}})));
        // Both controllers are on the heap because one is deleted while the runner waits and the
        // other at the end of the row.
        auto* mainWindow = new MainWindowDataControllerDouble(doubles.log);
        auto* homePage = new HomePageDataControllerDouble(doubles.log);
        StartGameRunner runner;
        runner.setMainWindowDataController(mainWindow);
        runner.setHomePageDataController(homePage);
        // The spies are connected before run, so a signal sent from inside run would be counted as
        // well.
        QSignalSpy finished(&runner, &BusinessAbstractRunner::finishedBusiness);
        QSignalSpy ping(&runner, &StartGameRunner::requestPingServer);
        ASSERT_TRUE(runner.run());
        // The request has to have reached the server first; deleting earlier would test a
        // different step of the runner.
        ASSERT_TRUE(waitFor([&] { return requestsTo(kWalletPath).size() == 1; }));
        // The casts give both branches one type, which the conditional operator needs. Deleting
        // through QObject works because its destructor is virtual.
        delete (homePageGone ? static_cast<QObject*>(homePage) : static_cast<QObject*>(mainWindow));
        ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }));
        // No ping may be asked for: the start is dropped, not carried on without its controller.
        EXPECT_EQ(ping.count(), 0);
        EXPECT_EQ(doubles.log.count("HomePageDataController::refreshWalletBoard"), 0);
        EXPECT_TRUE(failureReasons().isEmpty());
        // Deletes the controller that survived the run; the runner itself goes after both, at the
        // end of the loop body.
        delete (homePageGone ? static_cast<QObject*>(mainWindow) : static_cast<QObject*>(homePage));
    }
}

// Three servers measured by the core on a thread of its own; the third answers fastest.
void measureThreeServers(FakeCore& core) {
    // Reaches the nodes request as 12.5, that is divided by 1,000,000.
    core.bandwidth = 12500000;
    // The last four numbers are round trip, jitter, loss rate and out-of-order rate; the JSON puts
    // loss before jitter. Servers 2 and 3 are close on purpose: cut to whole milliseconds both
    // 20.6 and 20.4 become 20, and the second would wrongly stay the fastest.
    core.records = {
        pingRecord(1, "上海", "sh", "node-sh", 310000, 1, 35.4f, 2.5f, 0.25f, 0.0f),
        pingRecord(2, "北京", "bj", "node-bj", 110000, 2, 20.6f, 1.5f, 0.0f, 0.125f),
        pingRecord(3, "广州", "gz", "node-gz", 440000, 3, 20.4f, 0.5f, 0.0f, 0.0f),
    };
}

// Follows one measurement from end to end: the server list goes to the core, the core's records
// come back from its thread, and the nodes request carries them as text.
TEST_F(StartGame, TheCoreMeasuresTheServersOnItsThreadAndTheNodesRequestCarriesItsRecords) {
    measureThreeServers(core);
    QList<bool> pausedAtPing;
    // Notes the pause at the moment of the ping, because by the end of the chain it has been
    // lifted again.
    core.onStartPing = [&] { pausedAtPing << process->refreshWalletTrigger->isPaused(); };
    ASSERT_TRUE(startRoad(QByteArray()));
    process->startStartGameRunner();
    ASSERT_TRUE(waitForChainEnd());
    // The core delivers from its own thread, so the test waits for that to finish before it reads
    // what was recorded.
    EXPECT_TRUE(core.waitDelivered());

    const QList<QJsonObject> nodes = bodiesTo(kNodesInfoPath);
    ASSERT_EQ(nodes.size(), 1);
    EXPECT_EQ(nodes[0]["biz_key"].toString(), "bz6w_cn");
    // Compared character by character, so key order and number format count. A float widened to
    // double would print 35.4 with extra digits, and the province has to be a string although the
    // record holds a number.
    const char* expected =
        R"({"bandwidth":12.5,"ping_results":[)"
        R"({"ping_server_id":1,"display_name":"上海","region_id":"sh","province_id":"310000","isp_type":1,)"
        R"("rtt":35.4,"loss_rate":0.25,"jitter":2.5,"out_of_order":0,"node_id":"node-sh"},)"
        R"({"ping_server_id":2,"display_name":"北京","region_id":"bj","province_id":"110000","isp_type":2,)"
        R"("rtt":20.6,"loss_rate":0,"jitter":1.5,"out_of_order":0.125,"node_id":"node-bj"},)"
        R"({"ping_server_id":3,"display_name":"广州","region_id":"gz","province_id":"440000","isp_type":3,)"
        R"("rtt":20.4,"loss_rate":0,"jitter":0.5,"out_of_order":0,"node_id":"node-gz"}]})";
    // The node member is itself JSON kept in a string, not a nested object.
    EXPECT_EQ(nodes[0]["node"].toString().toStdString(), expected);
    EXPECT_EQ(ReportDataSource::instance()->pingNodeId(), "node-gz");

    // The ping-server list went to the core unchanged, after the device statistics.
    const QList<QJsonObject> pingServers = requestsTo(kPingServerPath);
    ASSERT_EQ(pingServers.size(), 1);
    // Compared as a parsed object, so here the order of the keys is free.
    EXPECT_EQ(QJsonDocument::fromJson(pingServers[0]["body"].toString().toUtf8()).object(),
              (QJsonObject{{"ext_data", "xxx"}, {"biz_key", "bz6w_cn"}}));
    const Call ping = doubles.log.last("ICorvell::startPing");
    ASSERT_FALSE(ping.isNull());
    EXPECT_FALSE(ping.args.value(0).isEmpty());
    EXPECT_EQ(ping.args.value(1), "10000");
    // The core has to have received the very text that the log shows for startPing.
    EXPECT_EQ(core.pingServers(), ping.args.value(0).toStdString());
    EXPECT_EQ(core.deviceStats(), BusinessDataOperator::getDeviceStatsInfo());
    // The order is fixed: clear the old ping results, give the core the device statistics, then
    // start the ping. Clearing later could drop records of the new measurement.
    const int stats = doubles.log.names().indexOf("ICorvell::setDeviceStatsInfo");
    EXPECT_GE(stats, 0);
    EXPECT_LT(stats, doubles.log.names().indexOf("ICorvell::startPing"));
    EXPECT_LT(doubles.log.names().indexOf("NimbraEventHandler::clearPingResults"), stats);
    // One entry means one ping, and true means that the wallet's polling rested while it ran.
    EXPECT_EQ(pausedAtPing, QList<bool>{true}) << "the ping runner holds the wallet trigger's pause";
    expectEndedCleanly();
}

// Guards the choice's edge cases. A round trip of -1 means no answer and mustn't win as the
// smallest number. 0.3 has to count as a real value: rounded to 0 and taken for "none yet", it
// would lose to 12.
TEST_F(StartGame, TheFastestServerIsTheAnsweringOneWithTheSmallestRoundTrip) {
    const struct {
        const char* name;
        // Round trips in server order; the place in the list plus one gives the node's name, so
        // the second entry is node-2.
        QList<float> rtts;
        const char* fastest;
    } table[] = {
        {"falling", {35.4f, 20.6f, 20.4f}, "node-3"},
        {"a first one under half a millisecond stays", {0.3f, 12.0f}, "node-1"},
        {"a silent server is never taken", {-1.0f, 40.0f, -1.0f}, "node-2"},
        {"nobody answered", {-1.0f}, "unknown"},
        {"a tie keeps the first", {7.0f, 7.0f}, "node-1"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        beginRow();
        // The core is shared by the rows, so the records of the row before have to go first.
        core.records.clear();
        for (int i = 0; i < row.rtts.size(); ++i) {
            const QByteArray node = "node-" + QByteArray::number(i + 1);
            core.records << pingRecord(i + 1, "s", "r", node.constData(), 0, 0, row.rtts[i], 0, 0, 0);
        }
        ASSERT_TRUE(startRoad(QByteArray()));
        // Enters at the ping step, as the choice doesn't depend on the status, environment or
        // wallet answers.
        process->startPingServer();
        ASSERT_TRUE(waitForChainEnd());
        EXPECT_EQ(ReportDataSource::instance()->pingNodeId(), row.fastest);
        // The nodes request goes out even when no server answered; the fastest node is then
        // "unknown".
        EXPECT_EQ(bodiesTo(kNodesInfoPath).size(), 1);
    }
}

// A missing measurement isn't a failure: the request goes with bandwidth 0 and no results, and the
// server decides. An empty server list is one, and ends the start with a box.
TEST_F(StartGame, WithoutAMeasurementTheNodesRequestGoesAtOnceAndAnEmptyServerListEndsTheStart) {
    enum class Missing { Nothing, Core, Handler, Bridge, PingServers };
    const struct {
        const char* name;
        // What the core returns from startPing: 1 means started, while 0 and -5 both mean that no
        // results will come.
        int startPing;
        Missing missing;
    } table[] = {
        {"ping refused", 0, Missing::Nothing},  {"ping failed", -5, Missing::Nothing},
        {"no core", 1, Missing::Core},          {"no event handler", 1, Missing::Handler},
        {"no core bridge", 1, Missing::Bridge}, {"empty server list", 1, Missing::PingServers},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        beginRow();
        // Records are ready in each row, so an empty result list in the request shows that they
        // weren't used, not that there were none.
        measureThreeServers(core);
        core.startPingResult = row.startPing;
        Routes routes;
        if (row.missing == Missing::PingServers) {
            routes[kPingServerPath] = R"({"data": {"sdk_param": ""}})";
        }
        ASSERT_TRUE(startRoad(scenarioOf(routes)));
        NimbraApp::ComponentScope bridge;
        // Holds a second reference, so the handler outlives the reset below and can be put back
        // after the row.
        const QSharedPointer<NimbraEventHandlerDouble> handler = doubles.coreBridge.handler;
        if (row.missing == Missing::Core) {
            doubles.coreBridge.coreObject = nullptr;
        } else if (row.missing == Missing::Handler) {
            doubles.coreBridge.handler.reset();
        } else if (row.missing == Missing::Bridge) {
            bridge.setNimbraSdkWrapper(nullptr);
        }
        TestSupport::LogCapture log;
        process->startPingServer();
        ASSERT_TRUE(waitForChainEnd());
        // Put back as soon as the chain has ended, ahead of the next ASSERT, which could leave the
        // test with the parts still missing.
        doubles.coreBridge.coreObject = &core;
        doubles.coreBridge.handler = handler;

        const QList<QJsonObject> nodes = bodiesTo(kNodesInfoPath);
        if (row.missing == Missing::PingServers) {
            EXPECT_TRUE(nodes.isEmpty());
            EXPECT_TRUE(called(pingFailureBox(QStringLiteral("测速异常，请检查网络后重试"))));
            EXPECT_EQ(log.count("PingServer succeed, sdk param is empty."), 1);
            // Without servers to measure the core isn't started at all.
            EXPECT_EQ(doubles.log.count("ICorvell::startPing"), 0);
        } else {
            ASSERT_EQ(nodes.size(), 1);
            EXPECT_EQ(nodes[0]["node"].toString(), R"({"bandwidth":0,"ping_results":[]})");
            EXPECT_EQ(ReportDataSource::instance()->pingNodeId(), "unknown");
            EXPECT_TRUE(calledStartingWith("BusinessProcess::startDispatch")) << "the dispatcher decided";
        }
        expectEndedCleanly();
    }
}

// The expected counterpart of node() below: both derive the alias from the id ("n1" gives
// "alias-n1"), so the two have to be changed together or the dispatch texts no longer match.
dispatcher::NodeInfo nodeInfo(const char* id, bool recommend) {
    dispatcher::NodeInfo info;
    info.set_node_id(id);
    info.set_node_alias(std::string("alias-") + id);
    info.set_recommend(recommend);
    return info;
}

// A node as the route's JSON gives it.
QByteArray node(const char* id, bool recommend) {
    // The id is pasted in unescaped, so it has to be plain text without quotes.
    return QByteArray(R"({"node_id": ")") + id + R"(", "node_alias": "alias-)" + id + R"(", "recommend": )" +
           (recommend ? "true" : "false") + "}";
}

// Adds a waiting time of 7 to each answer; the dialog tests look for this number again. The comma
// after it is fixed, so members mustn't be empty.
QByteArray nodesStep(const QByteArray& members) {
    return R"({"data": {"wait_seconds": 7, )" + members + "}}";
}

// The text the call log gives a call of these arguments.
template <typename... Args>
QString callText(const QString& name, const Args&... args) {
    // Recording into a log of its own renders the arguments just as the doubles do, so the
    // expected text follows changes to the log's format.
    CallLog log;
    log.record(name, args...);
    return log.texts().value(0);
}

// Result codes are decided before the list. With a usable list, two plain nodes and the setting
// off bring up the choice dialog; one node, a shielded dialog (id 10) or the setting on go
// straight to the dispatch. Of two recommended nodes the second is taken; with none recommended,
// the first.
TEST_F(StartGame, TheNodeDecisionFollowsTheResultCodeTheListAndTheSettings) {
    // What follows once the loading popup is down; Nothing means that hideLoading is the last call
    // in the log.
    enum class End { Nothing, Box, Dispatch, NodeDialog, NetworkDialog };
    const QByteArray twoRecommended = "\"nodes\": [" + node("n1", true) + ", " + node("n2", true) + "]";
    const QByteArray twoPlain = "\"nodes\": [" + node("n1", false) + ", " + node("n2", false) + "]";
    const QString dispatchSecond = callText("BusinessProcess::startDispatch", nodeInfo("n2", true), true);
    const QString dispatchFirst = callText("BusinessProcess::startDispatch", nodeInfo("n1", false), true);
    const struct {
        const char* name;
        QByteArray nodes;
        bool recommendSetting;
        QSet<int> shielded;
        QList<int> reasons;
        End end;
        QString call;
        QList<int> nodeEvents;  // 401, 410 and 411 in the order sent
        const char* chosen;     // the node of event 411
    } table[] = {
        {"bad network",
         nodesStep(R"("result_code": "BAD_NETWORK", "network_info": {"node_info": {"ping_result": "120", )"
                   R"("bandwidth": 2.5}, "min_requirement": {"ping_result": "80", "bandwidth": 5}, )"
                   R"("recommend_requirement": {"ping_result": "40", "bandwidth": 10}})"),
         true,
         {},
         {10},
         End::NetworkDialog,
         QStringLiteral("NetworkStatusDialogDataController::showDialog((2.5, 120), (5, 80), (10, 40))"),
         {401},
         nullptr},
        {"complete maintenance",
         nodesStep(
             R"("result_code": "MAINTENANCE", "maintenance_info": {"title": "维护", "content": "稍后"})"),
         true,
         {},
         {9},
         End::Box,
         QStringLiteral(
             "MainWindowDataController::showSingleButtonMessageBox(维护, 稍后, 好的, <none>, false)"),
         {},
         nullptr},
        {"incomplete maintenance",
         nodesStep(R"("result_code": "MAINTENANCE", "maintenance_info": {"title": "维护"})"),
         true,
         {},
         {},
         End::Nothing,
         QString(),
         {},
         nullptr},
        {"empty list",
         nodesStep(R"("result_code": "NONE", "nodes": [])"),
         true,
         {},
         {21},
         End::Box,
         pingFailureBox(QStringLiteral("获取节点失败")),
         {401},
         nullptr},
        {"two recommended",
         nodesStep(twoRecommended),
         true,
         {},
         {},
         End::Dispatch,
         dispatchSecond,
         {401, 410, 411},
         "n2"},
        {"one node, setting off",
         nodesStep("\"nodes\": [" + node("n1", false) + "]"),
         false,
         {},
         {},
         End::Dispatch,
         dispatchFirst,
         {401, 410, 411},
         "n1"},
        {"two nodes, setting off",
         nodesStep(twoPlain),
         false,
         {},
         {},
         End::NodeDialog,
         callText("NodesOptionDialogDataController::showDialog",
                  QList<dispatcher::NodeInfo>{nodeInfo("n1", false), nodeInfo("n2", false)}),
         {401},
         nullptr},
        {"select node shielded",
         nodesStep(twoPlain),
         false,
         {10},
         {},
         End::Dispatch,
         dispatchFirst,
         {401, 410, 411},
         "n1"},
        {"queued",
         nodesStep(R"("result_code": "QUEUED")"),
         true,
         {},
         {},
         End::Nothing,
         QString(),
         {},
         nullptr},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        beginRow();
        // True enters a recommended node without asking the player.
        ConfigCenter::instance()->setDefaultEnterRecommendNode(row.recommendSetting);
        switches.shielded = row.shielded;
        ASSERT_TRUE(startRoad(scenarioOf({{kNodesInfoPath, row.nodes}})));
        TestSupport::LogCapture log;
        process->startPingServer();
        ASSERT_TRUE(waitForChainEnd());

        EXPECT_EQ(failureReasons(), row.reasons);
        EXPECT_EQ(failureAlerts(), row.reasons);
        QList<int> nodeEvents;
        // Other events are sent on this road too, so just the three node events are kept, in the
        // order sent.
        for (int id : eventIds()) {
            if (id == 401 || id == 410 || id == 411) {
                nodeEvents << id;
            }
        }
        EXPECT_EQ(nodeEvents, row.nodeEvents);
        // The loading popup goes before anything is decided.
        const QStringList all = calls();
        const int hidden = all.indexOf("MainWindowDataController::hideLoading()");
        ASSERT_GE(hidden, 0);
        // Holds in both directions: rows ending in Nothing may log no call after the popup goes,
        // and the other rows must log one.
        EXPECT_EQ(all.mid(hidden + 1).isEmpty(), row.end == End::Nothing) << all.join("\n").toStdString();
        if (!row.call.isEmpty()) {
            EXPECT_TRUE(called(row.call)) << row.call.toStdString() << "\n" << all.join("\n").toStdString();
        }
        EXPECT_EQ(calledStartingWith("BusinessProcess::startDispatch"), row.end == End::Dispatch);
        EXPECT_EQ(calledStartingWith("NodesOptionDialogDataController::showDialog"),
                  row.end == End::NodeDialog);
        EXPECT_EQ(calledStartingWith("NetworkStatusDialogDataController::showDialog"),
                  row.end == End::NetworkDialog);
        if (row.end == End::NodeDialog) {
            // The waiting time has to be set before the dialog shows, or its countdown would start
            // without it.
            EXPECT_LT(indexOf("NodesOptionDialogDataController::setWaitSeconds(7)"), indexOf(row.call));
            EXPECT_GE(indexOf("NodesOptionDialogDataController::setWaitSeconds(7)"), 0);
        }
        if (row.nodeEvents.contains(401)) {
            // Event 401 tells the outcome of the nodes request by op: 2 for a bad network, 1
            // otherwise, the empty list included.
            EXPECT_EQ(eventsOf(401).value(0)["op"].toInt(), row.end == End::NetworkDialog ? 2 : 1);
        }
        // Events 410 and 411 go out here when the launcher picks the node itself; with the dialog
        // they wait for the player's choice.
        if (row.chosen != nullptr) {
            EXPECT_EQ(eventsOf(411).value(0)["chooseNodeId"].toString(), row.chosen);
            EXPECT_EQ(log.count("Skip node select dialog."), 1);
        }
        if (QByteArray(row.name) == "incomplete maintenance") {
            // A notice without content ends the start with no box and no reason, so the log line
            // is the trace it leaves.
            EXPECT_EQ(log.count("In maintenance, but maintenance info error."), 1);
        }
        expectEndedCleanly();
    }
}

// The same road with the real node-choice and bad-network dialogs over the real launcher window.
class StartGameWithDialogs : public StartGame {
protected:
    // The base fixture comes first because the window is registered in its scope. The real
    // controllers are set here so that they are in place when the test calls startRoad.
    void SetUp() override {
        StartGame::SetUp();
        window = new MainWindowController();
        scope.setMainWindowController(window);
        window->show();
        // The dialogs lie over this window, so it has to be on screen before a test opens one.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.data(), 5000));
        realNodes = &nodes;
        realNetworkStatus = &network;
    }
    // The road is taken down before the window it was shown in. If the window is already gone, the
    // QPointer is null and delete does nothing. The last call runs pending deleteLater deletions
    // now, before the fixture's own members are destroyed.
    void TearDown() override {
        StartGame::TearDown();
        delete window.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    NodesOptionDialogDataController nodes;
    NetworkStatusDialogDataController network;
    QPointer<MainWindowController> window;
};

// Shows the conversion of the server's numbers: bandwidth comes in megabits and is shown in
// kilobytes, so 2.5 * 1024 / 8 = 320KB/s and the minimum of 5 gives 640KB/s. Latency is shown as
// sent. Label 1 is the player's own value, 2 the minimum, 3 the recommended one.
TEST_F(StartGameWithDialogs, ABadNetworkAnswerShowsItsNumbers) {
    ASSERT_TRUE(startRoad(scenarioOf(
        {{kNodesInfoPath,
          nodesStep(R"("result_code": "BAD_NETWORK", "network_info": {"node_info": {"ping_result": "120", )"
                    R"("bandwidth": 2.5}, "min_requirement": {"ping_result": "80", "bandwidth": 5}, )"
                    R"("recommend_requirement": {"ping_result": "40", "bandwidth": 10}})")}})));
    process->startPingServer();
    ASSERT_TRUE(waitForChainEnd());
    NetworkStatusDialog* dialog = network.shownDialog();
    ASSERT_NE(dialog, nullptr);
    NetworkInformationCard* card = dialog->card();
    EXPECT_EQ(card->bandwidthRow()->label(1)->text(), QStringLiteral("320KB/s"));
    EXPECT_EQ(card->latencyRow()->label(1)->text(), QStringLiteral("120ms"));
    EXPECT_EQ(card->bandwidthRow()->label(2)->text(), QStringLiteral(">640KB/s"));
    EXPECT_EQ(card->latencyRow()->label(2)->text(), QStringLiteral("<80ms"));
    EXPECT_EQ(card->latencyRow()->label(3)->text(), QStringLiteral("<40ms"));
    // A bad network rules the node choice out, so the other dialog has to stay closed.
    EXPECT_EQ(nodes.shownDialog(), nullptr);
}

// The player takes n2 although n1 is recommended, so finding n2 in the requests proves that the
// choice was carried and not a default.
TEST_F(StartGameWithDialogs, TheChosenNodeIsTheOneThePreCheckAndTheDispatchCarry) {
    ConfigCenter::instance()->setDefaultEnterRecommendNode(false);
    ASSERT_TRUE(startRoad(
        scenarioOf({{kNodesInfoPath, nodesStep("\"nodes\": [" + node("n1", true) + ", " + node("n2", false) + "]")}})));
    // The chain stops at the dialog, so the test waits for the dialog here and for the chain's end
    // further down.
    process->startPingServer();
    // While the player chooses, the triggers rest.
    ASSERT_TRUE(waitFor([&] { return nodes.shownDialog() != nullptr; }));
    EXPECT_TRUE(process->refreshWalletTrigger->isPaused());
    NodesOptionDialog* dialog = nodes.shownDialog();
    ASSERT_NE(dialog, nullptr);
    // The 7 is the waiting time from nodesStep, read before the countdown's first second has
    // passed.
    EXPECT_EQ(dialog->enterButton()->text(), QStringLiteral("进入游戏 (7s)"));
    const QList<NodeInformationItem*> rows = dialog->nodesWidget()->items();
    ASSERT_EQ(rows.size(), 2);
    // The row has to be selected before entering, as the enter button takes the node selected at
    // that moment.
    QTest::mouseClick(rows[1]->button(), Qt::LeftButton);
    QTest::mouseClick(dialog->enterButton(), Qt::LeftButton);
    // The pre-check comes before the dispatch, so once the dispatch request is in, the pre-check's
    // body can be read too.
    ASSERT_TRUE(waitFor([&] { return !bodiesTo(kDispatchPath).isEmpty(); }));
    EXPECT_EQ(bodiesTo(kPreDispatchCheckPath).value(0)["node_id"].toString(), QStringLiteral("n2"));
    EXPECT_EQ(ReportDataSource::instance()->nodeId(), QStringLiteral("n2"));
    EXPECT_EQ(eventsOf(411).value(0)["chooseNodeId"].toString(), QStringLiteral("n2"));
    // The dispatch's answer closes the choice and the triggers poll again.
    EXPECT_TRUE(waitForChainEnd());
    EXPECT_TRUE(waitFor([&] { return nodes.shownDialog() == nullptr; }));
}

// An answer that can't be parsed is treated as a failure, not as an empty choice: neither dialog
// opens, and a failure reason is reported. Which reason it is stays open here.
TEST_F(StartGameWithDialogs, AMalformedNodeAnswerShowsNoDialogAndEndsTheStart) {
    ASSERT_TRUE(startRoad(scenarioOf({{kNodesInfoPath, R"({"body": "not json"})"}})));
    process->startPingServer();
    ASSERT_TRUE(waitForChainEnd());
    EXPECT_EQ(nodes.shownDialog(), nullptr);
    EXPECT_EQ(network.shownDialog(), nullptr);
    EXPECT_FALSE(failureReasons().isEmpty());
    EXPECT_TRUE(calledStartingWith("MainWindowDataController::show")) << calls().join("\n").toStdString();
}

}  // namespace
