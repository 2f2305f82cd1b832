/*
 * Takes the business process from a press on the start button to the destruction of the game
 * window, with simulated service answers and doubles in place of the windows. A test starts the
 * road with a scenario, emits the signals a window would send, and waits for the startGame call
 * and then for the end of the chain. It then compares the logged calls, the requests by path and
 * the reported events. The transno in ReportDataSource ties the events of one start together, so
 * many checks ask whether it changed or was kept.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QMetaObject>

#include "Business/BusinessData/BusinessDataOperator.h"
#include "Business/BusinessData/BusinessDataSource.h"
#include "Business/BusinessData/ReportDataSource.h"
#include "Business/BusinessData/SpeedLimitDataSource.h"
#include "Config/ConfigCenter.h"
#include "LogCapture.h"
#include "StartChainFixture.h"
#include "dispatcher/dispatcher.pb.h"
#include "wallet/wallet.pb.h"

namespace {

using namespace BusinessTest;

// The update check's request, made before the rest of the chain. Delaying its answer holds a start
// at that first step.
constexpr char kReleasePath[] = "halvern/api/getLatestRelease";

QString box(const QString& title, const QString& content, const QString& button = QStringLiteral("好的")) {
    return QStringLiteral("MainWindowDataController::showSingleButtonMessageBox(%1, %2, %3, <none>, false)")
        .arg(title, content, button);
}

class PlaySession : public StartChainTest {
protected:
    void SetUp() override {
        StartChainTest::SetUp();
        doubles.costTips.costTipsVisible = false;
    }
    // Callers end the prefix with "(", so that a method whose name merely begins the same way does
    // not match.
    bool called(const QString& prefix) const {
        for (const QString& call : calls()) {
            if (call.startsWith(prefix)) {
                return true;
            }
        }
        return false;
    }
    // Gives one entry per event, repeats included. Comparing it with a list of one therefore also
    // proves that the event was sent once.
    QStringList transnosOf(int actionId) const {
        QStringList found;
        for (const QJsonObject& fields : eventsOf(actionId)) {
            found << fields["transno"].toString();
        }
        return found;
    }
    // A missing op reads as 0, a value that none of the expected lists contains.
    QList<int> opsOf(int actionId) const {
        QList<int> ops;
        for (const QJsonObject& fields : eventsOf(actionId)) {
            ops << fields["op"].toInt();
        }
        return ops;
    }
};

// One press has to carry a single new transno through every report of the road, or the events of
// one start could not be put together again.
TEST_F(PlaySession, PressingStartRunsTheWholeRoadToTheGameWindowWithOneTransno) {
    ASSERT_TRUE(startRoad(QByteArray()));
    const QString before = ReportDataSource::instance()->transno();
    emit doubles.homePage.requestStartGame();
    const QString transno = ReportDataSource::instance()->transno();
    EXPECT_NE(transno, before);
    EXPECT_TRUE(transno.startsWith("O_")) << transno.toStdString();
    ASSERT_NE(process->selfUpdateRunner, nullptr);
    ASSERT_TRUE(waitFor([this] { return called("GameWindowDataController::startGame("); }))
        << calls().join("\n").toStdString();
    EXPECT_EQ(requestsTo(kReleasePath).size(), 1);
    ASSERT_TRUE(waitForChainEnd());
    // The game window double does not connect by itself, so the test reports the connection once
    // the chain has ended.
    emit doubles.gameWindow.triggerConnectGameServerSucceed(
        qMakePair(QStringLiteral("一号"), QStringLiteral("local-1")));

    QList<int> road;
    // Other events may be sent in between. Only these five are kept, and comparing the list checks
    // their order and that none is repeated.
    for (int id : eventIds()) {
        if (QList<int>({106, 401, 410, 411, 107}).contains(id)) {
            road << id;
        }
    }
    EXPECT_EQ(road, QList<int>({106, 401, 410, 411, 107}));
    for (int id : road) {
        EXPECT_EQ(transnosOf(id), QStringList({transno})) << id;
    }
    EXPECT_TRUE(failureReasons().isEmpty());
}

// While the update check runs, a press is still reported and still draws a new transno; only the
// second chain is held back. Once the chain itself runs, a press is refused before it reports, as
// the next test shows.
TEST_F(PlaySession, ASecondPressDuringTheUpdateCheckReportsAgainButStartsNoSecondChain) {
    ASSERT_TRUE(startRoad(scenarioOf({{kReleasePath, R"({"delay_ms": 300})"}})));
    TestSupport::LogCapture logs;
    emit doubles.homePage.requestStartGame();
    const QString first = ReportDataSource::instance()->transno();
    // Moves the clock on by a millisecond, so that the two presses do not fall on the same
    // instant.
    ticks.advance(1);
    emit doubles.homePage.requestStartGame();
    EXPECT_EQ(logs.count("Check self update runner is running, opportunity: StartGame."), 1);
    ASSERT_TRUE(waitFor([this] { return called("GameWindowDataController::startGame("); }));
    ASSERT_TRUE(waitForChainEnd());
    EXPECT_EQ(eventIds().count(106), 2);
    EXPECT_NE(transnosOf(106).value(1), first);
    // One request per step and one startGame call show that the running update check served both
    // presses.
    EXPECT_EQ(requestsTo(kReleasePath).size(), 1);
    EXPECT_EQ(requestsTo(kStatusCheckPath).size(), 1);
    EXPECT_EQ(doubles.log.count("GameWindowDataController::startGame"), 1);
}

// A second press once ran a second whole chain and dispatched a second session.
TEST_F(PlaySession, ASecondPressDuringTheChainOrTheGameIsRefusedAndKeepsTheTransno) {
    const char* chainLine = "Start game refused, the start game chain is running.";
    const char* liveLine = "Start game refused, a game session is live.";
    // The first three rows hold the chain at different steps, the fourth has a live session, and
    // the last has neither and must be allowed to start again.
    const struct {
        const char* name;
        const char* slowPath;  // the step the second press comes during; null: after the chain
        bool live;             // the game session lives at the second press
        const char* line;      // the refusal, or null when the second press starts a second road
    } table[] = {
        {"during the start checks", kStatusCheckPath, false, chainLine},
        {"during the nodes request", kNodesInfoPath, false, chainLine},
        {"during the dispatch", kDispatchPath, false, chainLine},
        {"while the session lives", nullptr, true, liveLine},
        {"after the session", nullptr, false, nullptr},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        beginRow();
        Routes routes;
        if (row.slowPath != nullptr) {
            routes[row.slowPath] = R"({"delay_ms": 400})";
        }
        ASSERT_TRUE(startRoad(scenarioOf(routes)));
        TestSupport::LogCapture logs;
        emit doubles.homePage.requestStartGame();
        const QString first = ReportDataSource::instance()->transno();
        if (row.slowPath != nullptr) {
            // Once the request has arrived, its delayed answer keeps the chain at this step, so
            // the second press surely falls inside it.
            ASSERT_TRUE(waitFor([&] { return requestsTo(row.slowPath).size() == 1; }));
        } else {
            ASSERT_TRUE(waitFor([this] { return called("GameWindowDataController::startGame("); }));
            ASSERT_TRUE(waitForChainEnd());
        }
        doubles.gameWindow.liveSession = row.live;
        ticks.advance(350);
        emit doubles.homePage.requestStartGame();
        // A refused press leaves one complete road and an allowed one makes two, so the same
        // number is expected of every request and of event 106.
        const int roads = row.line != nullptr ? 1 : 2;
        ASSERT_TRUE(waitFor([&] { return doubles.log.count("GameWindowDataController::startGame") == roads; }))
            << calls().join("\n").toStdString();
        ASSERT_TRUE(waitForChainEnd());
        EXPECT_EQ(requestsTo(kStatusCheckPath).size(), roads);
        EXPECT_EQ(requestsTo(kNodesInfoPath).size(), roads);
        EXPECT_EQ(requestsTo(kPreDispatchCheckPath).size(), roads);
        EXPECT_EQ(requestsTo(kDispatchPath).size(), roads);
        EXPECT_EQ(eventIds().count(106), roads);
        // Both refusal lines begin with these words. This count rules out a second refusal of
        // either kind, and the next check pins down which of the two it was.
        EXPECT_EQ(logs.count("Start game refused"), row.line != nullptr ? 1 : 0);
        if (row.line != nullptr) {
            EXPECT_EQ(logs.count(row.line), 1);
            EXPECT_EQ(ReportDataSource::instance()->transno(), first);
        } else {
            EXPECT_NE(ReportDataSource::instance()->transno(), first);
        }
        doubles.gameWindow.liveSession = false;
    }
}

// Event 404 carries op 2 for the abort and op 1 for the restart. The abort starts nothing, so
// neither event 106 nor an update runner may follow it.
TEST_F(PlaySession, TheBadNetworkDialogRestartsWithANewTransnoOrOnlyReportsTheAbort) {
    ASSERT_TRUE(startRoad(scenarioOf({{kReleasePath, R"({"delay_ms": 200})"}})));
    // No start was pressed yet, so a transno is drawn by hand to have one that the restart must
    // replace.
    ReportDataSource::instance()->newTransno();
    const QString old = ReportDataSource::instance()->transno();
    emit doubles.networkStatus.triggerPingServerAbort();
    EXPECT_EQ(opsOf(404), QList<int>({2}));
    EXPECT_EQ(eventIds().count(106), 0);
    EXPECT_EQ(process->selfUpdateRunner, nullptr);

    ticks.advance(1);
    emit doubles.networkStatus.restartPingServer();
    EXPECT_EQ(opsOf(404), QList<int>({2, 1}));
    EXPECT_EQ(eventIds().count(106), 1);
    EXPECT_NE(ReportDataSource::instance()->transno(), old);
    EXPECT_NE(process->selfUpdateRunner, nullptr);
    const QList<int> ids = eventIds();
    // The restart has to be reported before the new start is. The last 404 is compared with the
    // first 106, so neither 404 may come after it.
    EXPECT_LT(ids.lastIndexOf(404), ids.indexOf(106));
    ASSERT_TRUE(waitFor([this] { return called("GameWindowDataController::startGame("); }));
    ASSERT_TRUE(waitForChainEnd());
}

// A start error is shown and also recorded as failure 15, both as a reason and as an alert. Plain
// messages from the window only show their box.
TEST_F(PlaySession, TheGameWindowsStartErrorAndMessagesShowTheirBoxes) {
    ASSERT_TRUE(startRoad(QByteArray()));
    emit doubles.gameWindow.triggerStartGameErrorCode(QStringLiteral("核心启动失败"));
    EXPECT_EQ(calls(), QStringList({box("启动游戏失败", "核心启动失败")}));
    EXPECT_EQ(failureReasons(), QList<int>({15}));
    EXPECT_EQ(failureAlerts(), QList<int>({15}));

    doubles.log.clear();
    emit doubles.gameWindow.triggerShowMsgOnClient(QStringLiteral("服务器关闭"), QStringLiteral("提示"),
                                                   QStringLiteral("知道了"));
    // The slot is called by name through the meta-object system, which returns false if the name
    // or the argument type no longer fits. Only the text is passed; the title 游戏退出 and the usual
    // button are the process's own.
    ASSERT_TRUE(QMetaObject::invokeMethod(process.get(), "triggerShowMsgOnClient_slot",
                                          Q_ARG(QString, QStringLiteral("长时间未操作"))));
    EXPECT_EQ(calls(), QStringList({box("提示", "服务器关闭", "知道了"), box("游戏退出", "长时间未操作")}));
}

TEST_F(PlaySession, AfterTheGameTheSessionIsClearedAndTheHomePageChecksRun) {
    const struct {
        const char* name;
        bool loggedIn;
    } table[] = {{"logged in", true}, {"logged out", false}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        beginRow();
        ASSERT_TRUE(startRoad(QByteArray()));
        if (!row.loggedIn) {
            // An empty sign-in object is what makes the facade count as logged out; the scenario
            // stays the same for both rows.
            doubles.facade.signIn = QJsonObject();
        }
        // Every store is filled first, since a cleared value proves nothing if it was empty
        // before. The checks follow the signal directly, so the clearing has to happen before it
        // returns.
        BusinessDataSource* session = BusinessDataSource::instance();
        dispatcher::DispatchFinishResult result;
        result.set_region_id("r-9");
        session->setDispatchFinishResult(result);
        session->setGameUid(77);
        wallet::Status status;
        status.set_status(2);
        session->setWalletStatus(status);
        ReportDataSource::instance()->setSession(QStringLiteral("s-1"));
        SpeedLimitDataSource::instance()->setCurrentGearKey(QStringLiteral("clear"));
        TestSupport::LogCapture logs;

        emit doubles.gameWindow.triggerDestroyGameWindowFinished();
        EXPECT_EQ(session->regionId(), QString());
        EXPECT_EQ(session->gameUid(), 0u);
        EXPECT_EQ(session->walletStatusCode(), -1) << "none stored";
        EXPECT_EQ(ReportDataSource::instance()->session(), QString());
        EXPECT_EQ(SpeedLimitDataSource::instance()->currentGearKey(), QString());
        ASSERT_TRUE(waitFor([this] { return requestsTo(kReleasePath).size() == 1; }));
        if (row.loggedIn) {
            EXPECT_TRUE(waitFor([this] { return requestsTo(kWalletPath).size() == 1; }));
        } else {
            // Sent together with the update check, had it been sent.
            EXPECT_TRUE(requestsTo(kWalletPath).isEmpty());
        }
        // Waits for the update check to end, so that its runner is gone before the next row starts
        // over.
        ASSERT_TRUE(waitFor([this] { return process->selfUpdateRunner == nullptr; }));
    }
}

TEST_F(PlaySession, AScreenChangeKeepsAnOfferedSizeAndOtherwiseTakesTheFirstInFullScreen) {
    ASSERT_TRUE(startRoad(QByteArray()));
    const BusinessDataOperator::ResolutionOptions options = BusinessDataOperator::getResolutionOptions();
    ASSERT_FALSE(options.sizes.isEmpty());
    ConfigCenter* config = ConfigCenter::instance();

    // The last size is taken so that keeping it can be told from falling back to the first,
    // provided more than one is offered.
    const QSize offered = options.sizes.last();
    config->setGameWindowSize(offered);
    config->setGameWindowExclusiveFullscreen(false);
    process->triggerScreenChanged_slot(nullptr);
    EXPECT_EQ(config->gameWindowSize(), offered);
    EXPECT_FALSE(config->gameWindowExclusiveFullscreen());

    // Stands for a size the screen does not offer. The fallback changes two settings together: the
    // first offered size and exclusive full screen.
    config->setGameWindowSize(QSize(1234, 567));
    process->triggerScreenChanged_slot(nullptr);
    EXPECT_EQ(config->gameWindowSize(), options.sizes.first());
    EXPECT_TRUE(config->gameWindowExclusiveFullscreen());
}

TEST_F(PlaySession, APreviewRequestReachesThePreviewController) {
    ASSERT_TRUE(startRoad(QByteArray()));
    emit doubles.mainWindow.requestPreviewGameWindow(QSize(1600, 900));
    // The whole call list is compared, so the request may cause nothing besides the preview, and
    // the size has to arrive unchanged as 1600x900.
    EXPECT_EQ(calls(), QStringList({"NimbraPreviewWindowController::showPreviewWindow(1600x900)"}));
}

}  // namespace
