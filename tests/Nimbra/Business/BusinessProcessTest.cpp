/*
 * Checks how the business process ties controllers, runners, polling triggers and reports
 * together. TestProcess replaces the controller factories with doubles and opens up protected
 * members, while the fixture gives a test its own process, a manual clock and recorders for events
 * and Kibana messages. The tests call initialize(), emit signals on the doubles or on a scripted
 * operator, and then read the shared call log, the recorded reports and the process's pointers.
 * Finished runners are deleted later, so the tests carry out pending deletions by hand before they
 * check that an object is gone.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QJsonObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

#include "Business/BusinessProcess.h"
#include "Business/ReportWorker/ReportWorker.h"
#include "Business/Triggers/BusinessBaseTrigger.h"
#include "Config/ConfigCenter.h"
#include "Doubles.h"
#include "HttpTestSupport.h"
#include "LogCapture.h"
#include "MachineDoubles.h"
#include "ManualTicks.h"
#include "TempHome.h"
#include "TimerOperator/TickTimer.h"
#include "reporter/EventReporter.h"
#include "reporter/KibanaReporter.h"

namespace {

// An operator whose outcome the test asks for; business codes as the service's operators map them.
class ScriptedOperator : public BusinessAbstractOperator {
    Q_OBJECT
public:
    using BusinessAbstractOperator::BusinessAbstractOperator;
    // Does nothing, so the operator stays pending until the test emits an outcome signal on it or
    // calls onApiError().
    void start() override {}
    bool handleRetcode(int retcode, QString msg) override {
        return emitHitting(retcode, msg, {100, 100002, 100005, 104999});
    }
};

// A runner steered from outside: checkResult false makes it refuse to start, and next runs after a
// success. The two failure hooks are empty, so a chain ends at the runner that fails.
class ScriptedRunner : public BusinessAbstractRunner {
    Q_OBJECT
public:
    bool check() override { return checkResult; }
    bool buildOperator() override { return makeOperator<ScriptedOperator>(false) != nullptr; }
    void startOperator() override {}
    void onOperatorSucceed() override {
        // The last runner of a chain has no next step, and calling an empty std::function would
        // throw.
        if (next) {
            next();
        }
    }
    void onOperatorFailed(QString) override {}
    void onOperatorNetworkError(int, int) override {}
    ScriptedOperator* op() const { return static_cast<ScriptedOperator*>(businessOperator); }

    bool checkResult = true;
    // What a success starts: the next step of a chain.
    std::function<void()> next;
};

// The business process with the test's doubles in place of the controllers it makes.
class TestProcess : public BusinessProcess {
public:
    TestProcess(BusinessTest::Doubles& doubles, bool realControllers = false)
        : doubles(doubles), realControllers(realControllers) {}
    ~TestProcess() override {
        // The connections to this process are cut first, so nothing the worker signals while it is
        // deleted can reach a process that is being torn down.
        if (openAppReportWorker != nullptr) {
            disconnect(openAppReportWorker, nullptr, this, nullptr);
            delete openAppReportWorker;
        }
        // With doubles these pointers lead to members of the Doubles object, which must not be
        // deleted here. With real controllers the resolutions pointer may be null, which delete
        // accepts.
        if (realControllers) {  // the ones made without a parent
            delete mainWindowDataController;
            delete resolutionsOptionDialogDataController;
            delete nodesOptionDialogDataController;
            delete costTipsDialogDataController;
        }
    }

    using BusinessProcess::connectRunner;
    using BusinessProcess::costTipsDialogDataController;
    using BusinessProcess::currencyDetailPageDataController;
    using BusinessProcess::gameWindowDataController;
    using BusinessProcess::goodsPurchaseDataController;
    using BusinessProcess::homePageDataController;
    using BusinessProcess::mainWindowDataController;
    using BusinessProcess::networkStatusDialogDataController;
    using BusinessProcess::nodesOptionDialogDataController;
    using BusinessProcess::onlineHeartbeatTimer;
    using BusinessProcess::openAppReportWorker;
    using BusinessProcess::queueingDialogDataController;
    using BusinessProcess::refreshAnnouncementInfoTrigger;
    using BusinessProcess::refreshCookieTrigger;
    using BusinessProcess::refreshWalletTrigger;
    using BusinessProcess::resolutionsOptionDialogDataController;
    using BusinessProcess::runRunner;
    using BusinessProcess::sessionStarted;
    using BusinessProcess::startBusinessTriggers;
    using BusinessProcess::stopBusinessTriggers;
    using BusinessProcess::webViewDataController;

    // A kind kept in a member, as the launcher's single-instance runners are.
    ScriptedRunner* requestKept(bool checks = true, bool hideLoadingOnRefusal = false) {
        // The member doubles as the lock of its kind: while it is set, a further request logs a
        // line and returns null without making a runner.
        if (keptRunner != nullptr) {
            LOG_INFO("Scripted runner is running.");
            return nullptr;
        }
        auto* runner = new ScriptedRunner();
        runner->checkResult = checks;
        // The tests expect the member to point at the runner while it runs and to be null once it
        // has finished or refused. The callback counts finishes, and a refusal does not add to it.
        runKeptRunner(
            keptRunner, runner, [this] { ++keptFinished; }, hideLoadingOnRefusal);
        // After a refusal this runner is already waiting for its deletion, so callers keep it in a
        // QPointer.
        return runner;
    }
    // One runner of a start chain: it takes over the wallet trigger's pause.
    ScriptedRunner* startChained(std::function<void()> next, bool checks = true) {
        auto* runner = new ScriptedRunner();
        runner->checkResult = checks;
        runner->next = std::move(next);
        // The pause is tied to the runner before it starts. Even a runner that refuses in
        // runRunner() therefore holds the trigger until it is deleted, and its deletion is what
        // lifts the pause.
        pauseWalletTriggerFor(runner);
        connectRunner(runner);
        runRunner(runner);
        return runner;
    }

    // Names are added by the factory overrides in the order in which they are called, with doubles
    // and real controllers alike.
    QStringList made;
    ScriptedRunner* keptRunner = nullptr;
    int keptFinished = 0;

protected:
    // The overrides below share one pattern: note the name, then run the real factory or install
    // the matching double. The name comes first, so it is recorded even if the real factory
    // decides to make nothing.
    void createMainWindowDataController() override {
        made << "MainWindow";
        realControllers ? BusinessProcess::createMainWindowDataController()
                        : installController(&doubles.mainWindow);
    }
    void createHomePageDataController() override {
        made << "HomePage";
        realControllers ? BusinessProcess::createHomePageDataController()
                        : installController(&doubles.homePage);
    }
    // The real version of this factory can leave its pointer null, which happens when a game
    // window size is stored.
    void createResolutionsOptionDialogDataController() override {
        made << "ResolutionsOptionDialog";
        realControllers ? BusinessProcess::createResolutionsOptionDialogDataController()
                        : installController(&doubles.resolutions);
    }
    void createNodesOptionDialogDataController() override {
        made << "NodesOptionDialog";
        realControllers ? BusinessProcess::createNodesOptionDialogDataController()
                        : installController(&doubles.nodes);
    }
    void createQueueingDialogDataController() override {
        made << "QueueingDialog";
        realControllers ? BusinessProcess::createQueueingDialogDataController()
                        : installController(&doubles.queueing);
    }
    void createNetworkStatusDialogDataController() override {
        made << "NetworkStatusDialog";
        realControllers ? BusinessProcess::createNetworkStatusDialogDataController()
                        : installController(&doubles.networkStatus);
    }
    void createCostTipsDialogDataController() override {
        made << "CostTipsDialog";
        realControllers ? BusinessProcess::createCostTipsDialogDataController()
                        : installController(&doubles.costTips);
    }
    void createCurrencyDetailPageDataController() override {
        made << "CurrencyDetailPage";
        realControllers ? BusinessProcess::createCurrencyDetailPageDataController()
                        : installController(&doubles.currencyDetail);
    }
    void createGoodsPurchaseDataController() override {
        made << "GoodsPurchase";
        realControllers ? BusinessProcess::createGoodsPurchaseDataController()
                        : installController(&doubles.goodsPurchase);
    }
    void createGameWindowDataController() override {
        made << "GameWindow";
        realControllers ? BusinessProcess::createGameWindowDataController()
                        : installController(&doubles.gameWindow);
    }
    void createWebViewDataController() override {
        made << "WebView";
        realControllers ? BusinessProcess::createWebViewDataController()
                        : installController(&doubles.webView);
    }

private:
    // Held by reference, so the doubles must outlive the process. The fixture sees to that by
    // resetting the process in TearDown().
    BusinessTest::Doubles& doubles;
    const bool realControllers;
};

// A null receiver means the pending deletions of all objects in this thread. processEvents()
// called outside a running event loop does not carry out deferred deletions, so tests that expect
// an object to be gone call this.
void runDeferredDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The process over the doubles, the event reporter and the Kibana channel recorded, on the manual
// clock, with the random draws at their minimum.
class Process : public TestSupport::TempHomeTest {
protected:
    // The recorders and the random source are in place before the process is made, so nothing it
    // reports or draws from its construction on can miss them.
    void SetUp() override {
        TempHomeTest::SetUp();
        reporter.setExecutor(&events);
        scope.setEventReporter(&reporter);
        KibanaReporter::instance()->setExecutor(&kibana);
        BusinessBaseTrigger::setRandomSource([] { return quint32(0); });
        process = std::make_unique<TestProcess>(doubles);
        // The process's own signal goes into the same log as the calls on the doubles, which makes
        // their order comparable.
        QObject::connect(process.get(), &BusinessProcess::triggerLogoutIsKicked,
                         [this] { doubles.log.record("BusinessProcess::triggerLogoutIsKicked"); });
    }
    // The process goes first, while the doubles it points to still exist, and then whatever it
    // left for deferred deletion. The random source and the Kibana executor are shared beyond this
    // fixture and are reset last, since the executor is a member that is about to be destroyed.
    void TearDown() override {
        process.reset();
        runDeferredDeletes();
        BusinessBaseTrigger::setRandomSource({});
        KibanaReporter::instance()->setExecutor(nullptr);
        TempHomeTest::TearDown();
    }
    QList<int> eventIds() const {
        QList<int> ids;
        for (const QJsonObject& record : events.records()) {
            ids << record["uploadContent"]["logInfo"]["actionId"].toInt();
        }
        return ids;
    }
    // Gives the first position of the exact call text, or -1 when it was not logged, so a
    // comparison of two positions also needs a check that the earlier one exists.
    int indexOf(const QString& call) const { return doubles.log.texts().indexOf(call); }

    ManualTicks ticks;
    BusinessTest::Doubles doubles;
    BusinessTest::MachineFactsDouble machine;
    HttpTest::RecordingExecutor events;
    HttpTest::RecordingExecutor kibana;
    EventReportSpace::EventReporter reporter;
    NimbraApp::ComponentScope scope;
    // Declared last and so destroyed first, which keeps the order right even if TearDown() did not
    // get to reset it.
    std::unique_ptr<TestProcess> process;
};

// The comparison with the full list fails on a missing, repeated or reordered controller. The
// wiring to the facade is then proved by emitting its signals.
TEST_F(Process, InitializeMakesTheElevenControllersInOrderAndWiresTheFacade) {
    process->initialize();
    EXPECT_EQ(process->made,
              (QStringList{"MainWindow", "HomePage", "ResolutionsOptionDialog", "NodesOptionDialog",
                           "QueueingDialog", "NetworkStatusDialog", "CostTipsDialog", "CurrencyDetailPage",
                           "GoodsPurchase", "GameWindow", "WebView"}));
    EXPECT_EQ(process->mainWindowDataController, &doubles.mainWindow);
    EXPECT_EQ(process->webViewDataController, &doubles.webView);
    EXPECT_EQ(process->queueingDialogDataController, &doubles.queueing);

    emit doubles.facade.triggerLogoutSucceed();
    EXPECT_EQ(doubles.log.count("HomePageDataController::resetHomePage"), 1);
    // Both numbers appear in the message, while the extra field carries just the first one, the
    // status code 2.
    emit doubles.facade.triggerRenderProcessTerminated(2, 9);
    ASSERT_EQ(kibana.records().size(), 1);
    EXPECT_EQ(kibana.records()[0]["tk_message"].toString(),
              QStringLiteral("Webview终止运行(StatusCode=2 Exit code=9)"));
    EXPECT_EQ(kibana.records()[0]["extra"].toString(), "2");
}

// A stored size means there is nothing to choose, so the real factory leaves the resolutions
// pointer null. This needs real controllers, as the double would be installed in either case.
TEST_F(Process, AStoredGameWindowSizeLeavesNoResolutionsController) {
    const struct {
        QSize stored;
        // A default QSize is -1 by -1 and therefore invalid, and it stands for no stored size.
        bool controller;
    } table[] = {{QSize(1280, 720), false}, {QSize(), true}};
    for (const auto& row : table) {
        ConfigCenter::instance()->setGameWindowSize(row.stored);
        // A separate process for the row, whose destructor deletes the controllers that have no
        // parent when the row ends.
        TestProcess real(doubles, true);
        real.initialize();
        EXPECT_EQ(real.resolutionsOptionDialogDataController != nullptr, row.controller)
            << row.stored.width() << "x" << row.stored.height();
        // Still eleven when the resolutions controller is left out, because the override notes the
        // name before the real factory decides.
        EXPECT_EQ(real.made.size(), 11);
        EXPECT_NE(real.mainWindowDataController, nullptr);
        // The home page controller is a child of the process and goes with it. The node controller
        // has no parent, which is why the TestProcess destructor deletes it itself.
        EXPECT_EQ(real.homePageDataController->parent(), &real);
        EXPECT_EQ(real.nodesOptionDialogDataController->parent(), nullptr);
    }
    // The config centre is shared by the whole test program, so it is left without a stored size
    // for whatever runs next.
    ConfigCenter::instance()->setGameWindowSize(QSize());
}

TEST_F(Process, WithoutAFacadeInitializeLogsAndWiresNothingOfIt) {
    TestSupport::LogCapture log;
    {
        // The facade is taken away just for the length of initialize(). The signals emitted
        // afterwards come from a double that exists but was not connected.
        NimbraApp::ComponentScope noFacade;
        noFacade.setOstrelSdkWrapper(nullptr);
        process->initialize();
    }
    EXPECT_EQ(log.count("Ostrel sdk instance unexpected."), 1);
    emit doubles.facade.triggerLogoutSucceed();
    emit doubles.facade.triggerRenderProcessTerminated(2, 9);
    emit doubles.facade.triggerSdkNotificationLogout();
    // The SDK logout notification is acted on in a later turn of the event loop. Without this call
    // the zero counts below would hold even if the signal had been connected.
    QCoreApplication::processEvents();
    EXPECT_EQ(doubles.log.count("HomePageDataController::resetHomePage"), 0);
    EXPECT_EQ(doubles.log.count("OstrelSDKWrapper::logoutWithoutConfirm"), 0);
    EXPECT_TRUE(kibana.records().isEmpty());
}

// Follows one kind through its cycle: started, refused while running, finished, deleted and
// started again.
TEST_F(Process, AKeptKindRunsOnceUntilItFinishesAndIsDeletedOnTheNextTurn) {
    TestSupport::LogCapture log;
    process->initialize();
    QPointer<ScriptedRunner> first = process->requestKept();
    ASSERT_TRUE(first);
    EXPECT_EQ(process->requestKept(), nullptr);
    EXPECT_EQ(log.count("Scripted runner is running."), 1);
    EXPECT_EQ(log.count("Business runner start BusinessOperator: ScriptedRunner."), 1);
    EXPECT_EQ(process->keptRunner, first.data());

    // The member is cleared and the callback counted within this emit, before the runner is
    // deleted, so the kind is free again at once.
    emit first->op()->operatorSucceed();
    EXPECT_EQ(process->keptRunner, nullptr);
    EXPECT_EQ(process->keptFinished, 1);
    EXPECT_TRUE(first);  // deferred: it is still on the call stack when it finishes
    runDeferredDeletes();
    EXPECT_FALSE(first);

    QPointer<ScriptedRunner> second = process->requestKept();
    EXPECT_TRUE(second);
    EXPECT_EQ(log.count("Scripted runner is running."), 1);
}

TEST_F(Process, ARunnerThatRefusesToStartIsReleasedAndItsKindCanStartAgain) {
    TestSupport::LogCapture log;
    process->initialize();
    // The refusal happens inside this call: by the time it returns the member is null again and
    // the loading popup hidden, as the second argument asks. The finish callback stays out because
    // nothing ran.
    QPointer<ScriptedRunner> refused = process->requestKept(false, true);
    EXPECT_EQ(log.count("Business runner pointer check failed: ScriptedRunner."), 1);
    EXPECT_EQ(process->keptRunner, nullptr);
    EXPECT_EQ(doubles.log.count("MainWindowDataController::hideLoading"), 1);
    EXPECT_EQ(process->keptFinished, 0);
    runDeferredDeletes();
    EXPECT_FALSE(refused);

    QPointer<ScriptedRunner> next = process->requestKept();
    ASSERT_TRUE(next);
    EXPECT_EQ(process->keptRunner, next.data());
    EXPECT_EQ(log.count("Scripted runner is running."), 0);

    // A one-shot runner that refuses goes the same way.
    auto* oneShot = new ScriptedRunner();
    oneShot->checkResult = false;
    QPointer<ScriptedRunner> released(oneShot);
    // The connection comes before the start, as in startChained(), so that the process hears of
    // whatever the runner does from its first moment.
    process->connectRunner(oneShot);
    EXPECT_FALSE(process->runRunner(oneShot));
    runDeferredDeletes();
    EXPECT_FALSE(released);
}

// Three codes must log out, announce the kick and then show their box, in that order. 104999
// leaves the login alone and starts another runner.
TEST_F(Process, BusinessCodesOfAOneShotRunnerLogOutBeforeTheirBox) {
    const struct {
        int retcode;
        bool logout;
        const char* box;
        const char* log;
    } table[] = {
        {100, true, "登录失效", ""},
        {100005, true, "登录限制", ""},
        {100002, true, "登录限制", ""},
        {104999, false, nullptr, "Business runner start BusinessOperator: GlobalAppMaintenanceRunner."},
    };
    process->initialize();
    for (const auto& row : table) {
        // Positions are compared within one row, so calls left from the row before would spoil
        // them.
        doubles.log.clear();
        TestSupport::LogCapture log;
        auto* runner = new ScriptedRunner();
        QPointer<ScriptedRunner> alive(runner);
        process->connectRunner(runner);
        ASSERT_TRUE(process->runRunner(runner));
        // Enters where a service reply with this code would arrive: onApiError() leads to
        // handleRetcode(), which raises the hitting signal that the process listens to.
        runner->op()->onApiError(row.retcode, QStringLiteral("server says %1").arg(row.retcode));

        const int logout = indexOf("OstrelSDKWrapper::logoutWithoutConfirm()");
        const int kicked = indexOf("BusinessProcess::triggerLogoutIsKicked()");
        const QString boxCall =
            row.box == nullptr ? QString()
                               : QStringLiteral(
                                     "MainWindowDataController::showSingleButtonMessageBox(%1, server says "
                                     "%2, 好的, <none>, false)")
                                     .arg(QString::fromUtf8(row.box))
                                     .arg(row.retcode);
        if (row.logout) {
            // Needed besides the order checks: a missing logout would be at -1, and any position
            // found later would still count as greater.
            EXPECT_GE(logout, 0) << row.retcode;
            EXPECT_GT(kicked, logout) << row.retcode;
            EXPECT_GT(indexOf(boxCall), kicked) << doubles.log.texts().join("\n").toStdString();
            // The dialog owners heard the kick: the launcher closed its loading popup (and its settings,
            // when they are open, through their controller).
            EXPECT_GT(indexOf("MainWindowDataController::hideLoading()"), logout);
        } else {
            EXPECT_EQ(logout, -1) << row.retcode;
            EXPECT_EQ(kicked, -1) << row.retcode;
            // The maintenance notice is the global maintenance runner's own.
            EXPECT_EQ(log.count(row.log), 1);
        }
        // The runner has finished but must survive until the next turn, since its own code is
        // still on the stack when the process reacts.
        EXPECT_TRUE(alive);
        runDeferredDeletes();
        EXPECT_FALSE(alive) << row.retcode;
    }
}

TEST_F(Process, GameMaintenanceShowsItsTitleAndContentWithoutALogout) {
    process->initialize();
    auto* runner = new ScriptedRunner();
    process->connectRunner(runner);
    ASSERT_TRUE(process->runRunner(runner));
    // Called straight on the runner, because this notice takes a title and a content instead of a
    // return code.
    runner->handleGameMaintenance(QStringLiteral("维护"), QStringLiteral("稍后再来"));
    EXPECT_EQ(doubles.log.count("OstrelSDKWrapper::logoutWithoutConfirm"), 0);
    // The box must be the last entry of the log, so nothing may follow it.
    EXPECT_EQ(
        indexOf("MainWindowDataController::showSingleButtonMessageBox(维护, 稍后再来, 好的, <none>, false)"),
        doubles.log.texts().size() - 1);
}

// Four runners follow one another, each started by the success of the one before. The pause passes
// along the chain and may not lapse between two of them.
TEST_F(Process, AStartChainKeepsTheWalletTriggerPausedUntilItsLastRunnerIsGone) {
    process->initialize();
    process->startBusinessTriggers();
    RefreshWalletTrigger* trigger = process->refreshWalletTrigger;
    ASSERT_NE(trigger, nullptr);
    ASSERT_FALSE(trigger->isPaused());

    QList<QPointer<ScriptedRunner>> chain;
    // The function captures itself by reference to start the next index, so it must stay in scope
    // until the chain has ended. Index 3 gets an empty next step and ends it.
    std::function<void(int)> startAt = [&](int index) {
        std::function<void()> next;
        if (index < 3) {
            next = [&startAt, index] { startAt(index + 1); };
        }
        chain << process->startChained(next);
    };
    startAt(0);
    // At step 0 the first success adds a second runner, so the chain holds min(0 + 2, 4) = 2
    // entries. At step 3 nothing is added and it stays at min(5, 4) = 4. The check at the top of
    // the loop shows that the trigger is still paused after the previous runner was deleted.
    for (int step = 0; step < 4; ++step) {
        EXPECT_TRUE(trigger->isPaused()) << step;
        emit chain[step]->op()->operatorSucceed();
        runDeferredDeletes();
        EXPECT_FALSE(chain[step]) << step;
        EXPECT_EQ(chain.size(), qMin(step + 2, 4));
    }
    EXPECT_FALSE(trigger->isPaused());
    EXPECT_EQ(ticks.activeTimers(), 3);  // the three triggers poll again
}

// However the first runner ends without success, its deletion must lift the pause and the next
// step must not start. Otherwise the wallet would stop refreshing after a failed start.
TEST_F(Process, AChainWhoseFirstRunnerFailsResumesTheWalletTrigger) {
    process->initialize();
    process->startBusinessTriggers();
    RefreshWalletTrigger* trigger = process->refreshWalletTrigger;
    const struct {
        const char* name;
        bool checks;
        std::function<void(ScriptedRunner*)> fail;
    } table[] = {
        {"refused", false, [](ScriptedRunner*) {}},
        {"failed", true, [](ScriptedRunner* runner) { emit runner->op()->operatorFailed("no"); }},
        {"transport", true, [](ScriptedRunner* runner) { emit runner->op()->operatorNetworkError(7, 0); }},
    };
    for (const auto& row : table) {
        bool nextStarted = false;
        QPointer<ScriptedRunner> runner = process->startChained([&] { nextStarted = true; }, row.checks);
        // Holds for the refused runner too: it has not been deleted yet, and the pause lasts as
        // long as the object does.
        EXPECT_TRUE(trigger->isPaused()) << row.name;
        row.fail(runner);
        runDeferredDeletes();
        EXPECT_FALSE(runner) << row.name;
        EXPECT_FALSE(trigger->isPaused()) << row.name;
        EXPECT_FALSE(nextStarted) << row.name;
    }
}

TEST_F(Process, TheNodeDialogPausesTheWalletTriggerWhileItIsOpenAndItsCloseIsAFailedStart) {
    process->initialize();
    // A plain object is enough, as the signals carry a QObject pointer that serves to recognise
    // who asked for the pause.
    QObject dialog;
    emit doubles.nodes.triggerEnterNodesSelecting(&dialog);  // no trigger yet: nothing
    emit doubles.nodes.triggerLeaveNodesSelecting(&dialog);
    process->startBusinessTriggers();
    RefreshWalletTrigger* trigger = process->refreshWalletTrigger;
    emit doubles.nodes.triggerEnterNodesSelecting(&dialog);
    EXPECT_TRUE(trigger->isPaused());
    QObject other;
    // A leave from an object that did not enter must not lift the pause held by the first dialog.
    emit doubles.nodes.triggerLeaveNodesSelecting(&other);
    EXPECT_TRUE(trigger->isPaused());
    emit doubles.nodes.triggerLeaveNodesSelecting(&dialog);
    EXPECT_FALSE(trigger->isPaused());

    // Closing the dialog is reported twice: as event 110 with reason 16, and as a Kibana message
    // that ends in the same number.
    emit doubles.nodes.triggerDialogClose();
    ASSERT_EQ(eventIds(), QList<int>{110});
    const QJsonObject failed = events.records()[0];
    EXPECT_EQ(failed["uploadContent"]["logInfo"]["cBody"]["reason"].toInt(), 16);
    ASSERT_EQ(kibana.records().size(), 1);
    EXPECT_EQ(kibana.records()[0]["tk_message"].toString(), QStringLiteral("启动游戏失败 (16)"));
}

// Goes through login and logout three times with one process, so a row also shows that the
// triggers can be made again after they were stopped.
TEST_F(Process, TriggersStartWithTheirRangesAndTheAnnouncementSwitchAndStopAtLogout) {
    BusinessTest::FunctionSwitchCenterDouble switches;
    const struct {
        FunctionSwitchCenter* centre;
        bool shielded;
        bool announcementTrigger;
    } table[] = {{nullptr, false, true}, {&switches, false, true}, {&switches, true, false}};
    process->initialize();
    for (const auto& row : table) {
        TestSupport::LogCapture log;
        NimbraApp::ComponentScope centre;
        centre.setFunctionSwitchCenter(row.centre);
        switches.shielded = row.shielded ? QSet<int>{2} : QSet<int>{};
        process->startBusinessTriggers();
        EXPECT_TRUE(process->sessionStarted);
        EXPECT_EQ(log.count("Start business triggers after login."), 1);
        EXPECT_EQ(process->refreshAnnouncementInfoTrigger != nullptr, row.announcementTrigger);
        EXPECT_EQ(log.count("Abort init RefreshAnnouncementInfoTrigger, because Announcement function is "
                            "disbaled on shield."),
                  row.announcementTrigger ? 0 : 1);
        // The logged intervals are the lower ends of the ranges, since the fixture's random source
        // returns 0.
        EXPECT_EQ(log.count("Polling RefreshWalletTrigger time interval: 50."), 1);
        EXPECT_EQ(log.count("Polling RefreshCookieTrigger time interval: 86400."), 1);
        // A second start makes no second trigger.
        RefreshWalletTrigger* wallet = process->refreshWalletTrigger;
        process->startBusinessTriggers();
        EXPECT_EQ(process->refreshWalletTrigger, wallet);

        // The clock counts milliseconds, so 50000 reaches the 50 second interval exactly once and
        // gives one wallet refresh.
        ticks.advance(50000);
        EXPECT_EQ(log.count(": RefreshWalletRunner."), 1);
        // A poll either starts the runner or finds an earlier one still running, which depends on
        // the rows before. The sum counts one poll in both cases.
        EXPECT_EQ(log.count("Business runner start BusinessOperator: RefreshAnnouncementInfoRunner.") +
                      log.count("Refresh announcement information runner is running."),
                  row.announcementTrigger ? 1 : 0);

        doubles.log.clear();
        // The logout must delete all three triggers and their timers. A timer left behind would
        // show in the count of active timers and would keep polling without a login.
        emit doubles.facade.triggerLogoutSucceed();
        EXPECT_EQ(log.count("Stop business triggers after login."), 1);
        EXPECT_EQ(process->refreshWalletTrigger, nullptr);
        EXPECT_EQ(process->refreshAnnouncementInfoTrigger, nullptr);
        EXPECT_EQ(process->refreshCookieTrigger, nullptr);
        EXPECT_FALSE(process->sessionStarted);
        EXPECT_EQ(ticks.activeTimers(), 0);
    }
}

TEST_F(Process, ALogoutCleansUpSendsItsEventAndResetsTheKibanaAid) {
    process->initialize();
    process->startBusinessTriggers();
    // Set to another value first, so that the "0" read after the logout shows a reset and not a
    // default.
    KibanaReporter::instance()->setCommonFields({{"aid", "open-1"}});
    doubles.log.clear();
    emit doubles.facade.triggerLogoutSucceed();
    // The purchase of the account that left is closed, and a goods list still on its way dropped.
    EXPECT_EQ(doubles.log.texts(),
              (QStringList{"GoodsPurchaseDataController::closePurchaseView()", "OstrelSDKWrapper::clearLoginInfo()",
                           "HomePageDataController::resetHomePage()",
                           "MainWindowDataController::setContentLoadingVisible(false)",
                           "MainWindowDataController::setHomePanelVisible(true)"}));
    EXPECT_EQ(eventIds(), QList<int>{103});
    EXPECT_EQ(KibanaReporter::instance()->commonFields()["aid"].toString(), "0");
    // A failed logout leaves the login as it is, so the log stays at the five calls of the
    // successful one.
    emit doubles.facade.triggerLogoutFailed();
    EXPECT_EQ(doubles.log.texts().size(), 5);
}

// The heartbeat waits for the report worker: until that has reported, no amount of time may send a
// heartbeat.
TEST_F(Process, TheHeartbeatStartsWhenTheAppOpenReportHasGoneOut) {
    TestSupport::LogCapture log;
    process->initialize();
    process->startFirstBusiness();
    QPointer<OpenAppReportWorker> pending = process->openAppReportWorker;
    ASSERT_TRUE(pending);
    // Twice the heartbeat period passes without an event, so the timer cannot have been started by
    // startFirstBusiness().
    ticks.advance(600000);
    EXPECT_TRUE(eventIds().isEmpty());

    // As the first wallet refresh of a login asks for notifications.
    QMetaObject::invokeMethod(pending, "triggerReport");
    runDeferredDeletes();
    EXPECT_FALSE(pending);
    EXPECT_EQ(process->openAppReportWorker, nullptr);
    // The app open event 104 comes first and a first heartbeat 111 follows at once, without
    // waiting for a period to pass.
    EXPECT_EQ(eventIds(), (QList<int>{104, 111}));
    EXPECT_EQ(log.count("Start playerOnLine heart beat reporter pump."), 1);
    // Pins the period at 300000 ms: nothing is sent at 299999, and the next heartbeat goes out one
    // millisecond later.
    ticks.advance(299999);
    EXPECT_EQ(eventIds().size(), 2);
    ticks.advance(1);
    EXPECT_EQ(eventIds(), (QList<int>{104, 111, 111}));
    ticks.advance(300000);
    EXPECT_EQ(eventIds().count(111), 3);

    // Quitting sends a last heartbeat and removes the timer. A second call sends and logs once
    // more although the timer is already gone, which brings the count to 5.
    process->aboutToQuit();
    EXPECT_EQ(eventIds().count(111), 4);
    EXPECT_EQ(process->onlineHeartbeatTimer, nullptr);
    EXPECT_EQ(ticks.activeTimers(), 0);
    EXPECT_EQ(log.count("Stop playerOnLine heart beat reporter pump."), 1);
    process->aboutToQuit();
    EXPECT_EQ(eventIds().count(111), 5);
    EXPECT_EQ(log.count("Stop playerOnLine heart beat reporter pump."), 2);
    // Two further periods add nothing, which shows that the pump has really stopped.
    ticks.advance(600000);
    EXPECT_EQ(eventIds().count(111), 5);
}

// Showing the window from the tray does nothing before login. Once the triggers run it sends event
// 104, refreshes the wallet and starts the two update runners.
TEST_F(Process, TheTrayRefreshesAndSendsAnAppOpenOnlyOnceTheTriggersRun) {
    TestSupport::LogCapture log;
    process->initialize();
    process->onTrayShowWindow();
    EXPECT_TRUE(eventIds().isEmpty());
    EXPECT_EQ(log.count(": RefreshWalletRunner."), 0);

    process->startBusinessTriggers();
    process->onTrayShowWindow();
    EXPECT_EQ(eventIds(), QList<int>{104});
    EXPECT_EQ(log.count(": RefreshWalletRunner."), 1);
    EXPECT_EQ(log.count("Business runner start BusinessOperator: SelfUpdateRunner."), 1);
    EXPECT_EQ(log.count("Business runner start BusinessOperator: PatchUpdateRunner."), 1);

    // On the game window only the event.
    doubles.windowManager.kind = NimbraWindowManager::GameWindow;
    // A second 104 is sent, but the wallet count stays at 1 because the game window is in front.
    process->onTrayShowWindow();
    EXPECT_EQ(eventIds(), (QList<int>{104, 104}));
    EXPECT_EQ(log.count(": RefreshWalletRunner."), 1);
}

TEST_F(Process, LauncherRequestsReachTheirControllerOrInformationDialog) {
    process->initialize();
    // A row emits one request and gives the complete list of calls expected, so an extra call
    // fails as well as a missing one. The same help text can take two routes: coin tips from the
    // home page go through the main window controller, coin help from the purchase through the
    // window manager. The last row fixes the full order of a forced logout, from the SDK call over
    // the dialog owners to the message box.
    const struct {
        const char* name;
        std::function<void(BusinessTest::Doubles&)> request;
        QStringList calls;
    } table[] = {
        {"child licence",
         [](auto& d) { emit d.mainWindow.requestOpenLicenseChild(); },
         {"WebViewDataController::openLicenseChild()"}},
        {"user licence",
         [](auto& d) { emit d.mainWindow.requestOpenLicenseUser(); },
         {"WebViewDataController::openLicenseUser()"}},
        {"pay licence",
         [](auto& d) { emit d.goodsPurchase.triggerOpenPayLicense(); },
         {"WebViewDataController::openLicenseUser()"}},
        {"privacy",
         [](auto& d) { emit d.mainWindow.requestOpenLicensePrivacy(); },
         {"WebViewDataController::openLicensePrivacy()"}},
        {"user centre",
         [](auto& d) { emit d.mainWindow.requestOpenUserCenter(); },
         {"WebViewDataController::openUserCenter()"}},
        {"feedback from home",
         [](auto& d) { emit d.homePage.requestFeedback(); },
         {"WebViewDataController::openFeedback()"}},
        {"feedback from the game",
         [](auto& d) { emit d.gameWindow.triggerOpenFeedback(); },
         {"WebViewDataController::openFeedback()"}},
        {"announcement",
         [](auto& d) { emit d.homePage.requestOpenAnnouncement(); },
         {"WebViewDataController::openAnnouncement()"}},
        {"cost detail",
         [](auto& d) { emit d.mainWindow.requestOpenCostDetail(); },
         {"CurrencyDetailPageDataController::openCostDetail()"}},
        {"free time detail",
         [](auto& d) { emit d.mainWindow.requestOpenGratisTimeLengthDetail(); },
         {"CurrencyDetailPageDataController::openGratisTimeLengthDetail()"}},
        {"settings",
         [](auto& d) { emit d.homePage.requestOpenSetting(); },
         {"MainWindowDataController::showSettings(true)"}},
        {"logout", [](auto& d) { emit d.homePage.requestLogout(); }, {"OstrelSDKWrapper::logout()"}},
        {"login view",
         [](auto& d) { emit d.homePage.requestShowLoginView(); },
         {"MainWindowDataController::setHomePanelVisible(false)", "OstrelSDKWrapper::login()"}},
        {"free time tips",
         [](auto& d) { emit d.homePage.requestFreeTimeTips(); },
         {"MainWindowDataController::showInformationDialog(title_wallet_free_time_description_dialog, "
          "content_wallet_free_time_description_dialog)"}},
        {"coin tips",
         [](auto& d) { emit d.homePage.requestGlintCloudCoinTips(); },
         {"MainWindowDataController::showInformationDialog(title_wallet_coin_description_dialog, "
          "content_wallet_coin_description_dialog)"}},
        {"coin help",
         [](auto& d) { emit d.goodsPurchase.triggerGlintCoinHelp(); },
         {"NimbraWindowManager::showInformationDialog(title_wallet_coin_description_dialog, "
          "content_wallet_coin_description_dialog)"}},
        {"play card help",
         [](auto& d) { emit d.goodsPurchase.triggerPlayCardHelp(); },
         {"NimbraWindowManager::showInformationDialog(title_play_card_description_dialog, "
          "content_play_card_description_dialog)"}},
        {"recommended node tips",
         [](auto& d) { emit d.mainWindow.requestOpenRecommendNodeTips(); },
         {"NimbraWindowManager::showInformationDialog(title_switch_auto_recommend, "
          "content_switch_auto_recommend)"}},
        {"keep-alive tips",
         [](auto& d) { emit d.mainWindow.requestOpenGameKeepAliveDurationTips(); },
         {"NimbraWindowManager::showInformationDialog(title_game_keep_alive_setting, "
          "content_game_keep_alive_setting)"}},
        {"login required by the purchase",
         [](auto& d) { emit d.goodsPurchase.triggerLoginRequired("expired"); },
         {"OstrelSDKWrapper::logoutWithoutConfirm()", "BusinessProcess::triggerLogoutIsKicked()",
          "MainWindowDataController::hideLoading()",
          "ResolutionsOptionDialogDataController::triggerLogoutIsKicked_slot()",
          "NodesOptionDialogDataController::triggerLogoutIsKicked_slot()",
          "NetworkStatusDialogDataController::triggerLogoutIsKicked_slot()",
          "GoodsPurchaseDataController::triggerLogoutIsKicked_slot()",
          "MainWindowDataController::showSingleButtonMessageBox(登录失效, expired, 好的, <none>, false)"}},
    };
    for (const auto& row : table) {
        // Drops the calls of initialize() and of the row before, as the whole log is compared
        // below.
        doubles.log.clear();
        row.request(doubles);
        QStringList calls = doubles.log.texts();
        EXPECT_EQ(calls, row.calls) << row.name;
    }
}

// The logout is put off so that the facade is not called back from within its own signal; the
// count is 0 right after the emit and 1 after a turn of the event loop.
TEST_F(Process, TheSdkLogoutNotificationLogsOutByForceOnALaterTurn) {
    process->initialize();
    emit doubles.facade.triggerSdkNotificationLogout();
    EXPECT_EQ(doubles.log.count("OstrelSDKWrapper::logoutWithoutConfirm"), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(doubles.log.count("OstrelSDKWrapper::logoutWithoutConfirm"), 1);
    EXPECT_EQ(doubles.log.count("BusinessProcess::triggerLogoutIsKicked"), 1);
    // The notice that a guest has bound an account must not log out. The events are processed
    // first, so a logout that was merely put off would be counted too.
    emit doubles.facade.triggerSdkNotificationGuestBindUID();
    QCoreApplication::processEvents();
    EXPECT_EQ(doubles.log.count("OstrelSDKWrapper::logoutWithoutConfirm"), 1);
}

}  // namespace

#include "BusinessProcessTest.moc"
