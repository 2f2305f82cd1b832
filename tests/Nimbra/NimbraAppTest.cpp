/*
 * Drives the whole application object through start, messages from other launches, quit, telemetry
 * set-up, update queries and the account SDK's dialogs. Each case gets a temporary home before the
 * application object is created, and most then call start(), which loads the fonts, builds the
 * services, shows the window and begins the first business. Progress that depends on the event
 * loop is awaited with a time limit. Results are read from the captured log, the files in the
 * temporary home, and the windows themselves.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include "Business/BusinessData/BusinessDataOperator.h"
#include "Business/BusinessData/BusinessDataSource.h"
#include "Config/BoxCenter.h"
#include "Config/ConfigCenter.h"
#include "Config/ConfigHeader.h"
#include "Doubles.h"
#include "HttpTestSupport.h"
#include "JsonLines.h"
#include "LogCapture.h"
#include "NimbraApp.h"
#include "NimbraWindow/NimbraWindowManager.h"
#include "OstrelSDKViewBridge.h"
#include "ServiceSimProcess.h"
#include "TempHome.h"
#include "Utils/PathHelper.h"
#include "View/MainWindowController.h"
#include "View/SystemTray.h"
#include "ostrel_sdk_view/bridge/OstrelSDKWrapper.h"
#include "ostrel_sdk_view/bridge/PassportContainerDialog.h"
#include "ostrel_sdk_view/pages/PassportAccountLoginWidget.h"
#include "ostrel_sdk_view/web/PassportUserAgreementWidget.h"
#include "reporter/EventReporter.h"
#include "updater/UpdateService.h"
#include "updater/UpdaterController.h"

namespace {

// An upper limit for the waits: they end as soon as their condition holds, so only a failing case
// takes the full ten seconds.
constexpr int kWaitMs = 10000;

// Counts the show events a widget receives.
class ShowCounter : public QObject {
public:
    int shows = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            ++shows;
        }
        // Returning false passes the event on, so the watched widget behaves as it would without
        // the counter.
        return false;
    }
};

// The application object is one per process and cannot be reset between cases: the business
// process, the window manager and the report workers reach it through NimbraApp::instance(); the
// account SDK library it loads stays loaded and initialised; the settings store and the bad-network
// record it uses are process singletons opened in the first case's home folder; the report executors
// it installs stay installed. ctest runs every case in a process of its own; in one run of the whole
// binary only the first case runs and the others are skipped with that reason.
class NimbraAppTest : public TestSupport::TempHomeTest {
protected:
    void SetUp() override {
        static bool used = false;
        if (used) {
            GTEST_SKIP() << "needs a process of its own (run it through ctest or with --gtest_filter)";
        }
        used = true;
        // The temporary home and the seeded player data have to exist before NimbraApp::instance()
        // is called, because the stores are opened in the home folder current at that time. The
        // application name is set before it for the same reason of order.
        TempHomeTest::SetUp();
        home().seedReturningPlayer();
        QCoreApplication::setApplicationName(QString::fromLatin1(Config::APPLICATION_NAME));
        app = NimbraApp::instance();
    }

    // Follows the order that the first case takes step by step. A failed ASSERT leaves only this
    // helper, so the calling case still runs on.
    void start() {
        ASSERT_TRUE(app->initFonts());
        ASSERT_TRUE(app->initApp());
        app->showApp();
        app->startFirstBusiness();
    }

    QList<QJsonObject> telemetryRecords() const {
        return TestSupport::readJsonLines(PathHelper::reportDir() + "/telemetry-log.jsonl");
    }

    // As a member it is in place before SetUp() runs, so lines logged while the application object
    // is created are captured too.
    TestSupport::LogCapture log;
    NimbraApp* app = nullptr;
};

TEST_F(NimbraAppTest, StartCreatesTheServicesInOrderShowsOnceAndReachesTheAgreement) {
    // The services are built by initApp(); before that the accessor returns null.
    EXPECT_EQ(app->eventReporter(), nullptr);
    ASSERT_TRUE(app->initFonts());
    ASSERT_TRUE(app->initApp());

    QStringList classes;
    // QObject keeps its children in the order they were added, so this list shows the order of
    // creation. A service created earlier or later, or given another parent, changes the string.
    for (QObject* child : app->children()) {
        classes << QString::fromLatin1(child->metaObject()->className());
    }
    EXPECT_EQ(
        classes.join(", ").toStdString(),
        "BoxCenter, TextCenter, FunctionSwitchCenter, LanguagesCenter, OstrelSDKWrapper, BusinessProcess, "
        "NimbraSDKWrapperSpace::NimbraSDKWrapper, NimbraWindowManager, OstrelSDKViewBridge, "
        "EventReportSpace::EventReporter, OstrelSDKReportExecutor, OstrelSDKReportExecutor");
    EXPECT_EQ(static_cast<QObject*>(app->boxCenter()), app->children().value(0));
    ASSERT_NE(app->mainWindowController(), nullptr);
    EXPECT_FALSE(app->mainWindowController()->isVisible());
    EXPECT_EQ(app->homePageWidget(), app->mainWindowController()->homePageWidget());

    // The second showApp() must not show the window again, so two calls yield one show event.
    ShowCounter counter;
    app->mainWindowController()->installEventFilter(&counter);
    app->showApp();
    app->showApp();
    EXPECT_TRUE(app->mainWindowController()->isVisible());
    EXPECT_EQ(counter.shows, 1);
    EXPECT_EQ(app->windowManager()->currentWindow(), app->mainWindowController());
    EXPECT_TRUE(app->systemTray()->isVisible());
    QStringList entries;
    for (QAction* action : app->systemTray()->menu()->actions()) {
        entries << action->text();
    }
    EXPECT_EQ(entries, (QStringList{"打开 云·Veyra", "退出"}));

    // The launch screen covers the window until the agreement question is settled, so its
    // disappearance is the sign to wait for.
    EXPECT_TRUE(app->mainWindowController()->isLaunchScreenVisible());
    app->startFirstBusiness();
    // Called twice on purpose: the log counts of 1 below hold only if the second call starts
    // nothing.
    app->startFirstBusiness();
    // The account SDK answers that it needs no agreement page; then it initialises.
    QTRY_VERIFY_WITH_TIMEOUT(!app->mainWindowController()->isLaunchScreenVisible(), kWaitMs);
    EXPECT_EQ(log.count("User agreement unShow."), 1);
    EXPECT_EQ(log.count("Consent agreement and finished initialization."), 1);
    EXPECT_TRUE(app->ostrelSdkWrapper()->isTelemetryLogReportEnabled());
    EXPECT_TRUE(app->ostrelSdkWrapper()->isTelemetryKibanaReportEnabled());

    // A second call starts nothing again.
    app->initializeAfterAgreement();
    EXPECT_EQ(log.count("Consent agreement and finished initialization."), 1);
    // The core is loaded from beside the client's core loader, once.
    EXPECT_EQ(log.count("Nimbra sdk initialized."), 1);
    EXPECT_EQ(log.count("Initialize nimbra sdk failed."), 0);
}

// Before the fonts are loaded there is nothing to close, so no exit is requested and the quit
// leaves no trace. The restart call still sets its flag, and the raise message has to cope with
// there being no window.
TEST_F(NimbraAppTest, QuitAndRestartBeforeTheFontsAreIgnored) {
    app->onQuitApp();
    app->onRestartApp();
    app->onSingleReceivedAppMessage(QStringLiteral("raise_window_noop"));
    EXPECT_TRUE(app->isRestartRequested());
    EXPECT_FALSE(app->isQuitRequested());
    EXPECT_EQ(log.count("Request exit app code is"), 0);
}

TEST_F(NimbraAppTest, RaiseMessageBringsTheCurrentWindowBackAndOtherMessagesChangeNothing) {
    start();
    MainWindowController* window = app->mainWindowController();
    window->hide();
    // These are near misses and unknown texts: "raise_window" lacks the ending of the known
    // message and "--debugge" its last letter. Only an exact match may act, so the hidden window
    // stays hidden.
    for (const char* ignored : {"raise_window", "--debugge", "hello", ""}) {
        app->onSingleReceivedAppMessage(QString::fromLatin1(ignored));
    }
    // This message is known and logged by name, but it must not bring the window back either.
    app->onSingleReceivedAppMessage(QStringLiteral("--debugger"));
    EXPECT_FALSE(window->isVisible());
    app->onSingleReceivedAppMessage(QStringLiteral("raise_window_noop"));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(log.count("Request exit app code is"), 0);

    // Any local program may send a message: only the known ones are logged by name.
    EXPECT_EQ(log.count("Single app message: raise_window_noop."), 1);
    EXPECT_EQ(log.count("Single app message: --debugger."), 1);
    EXPECT_EQ(log.count("Single app message of 5 characters."), 1);  // "hello"
    EXPECT_EQ(log.count("Single app message of 9 characters."), 1);  // "--debugge"
    EXPECT_EQ(log.count("Single app message of 0 characters."), 1);
    EXPECT_EQ(log.count("hello"), 0);
    // The full stop matters: without it the search would also find the line for raise_window_noop.
    EXPECT_EQ(log.count("Single app message: raise_window."), 0);
}

TEST_F(NimbraAppTest, QuitReportsTheCloseSyncsTheSettingsAndReleasesWindowsAndTelemetry) {
    start();
    // Telemetry has to be running before the quit, or the checks that it is stopped would show
    // nothing.
    QTRY_VERIFY_WITH_TIMEOUT(app->ostrelSdkWrapper()->isTelemetryLogReportEnabled(), kWaitMs);
    // With the tip off and behaviour 1 stored, a click on the close button leads straight to the
    // quit.
    ConfigCenter::instance()->setCloseWindowBehaviorTips(false);
    ConfigCenter::instance()->setCloseWindowBehavior(1);
    // A QPointer turns null when the window is deleted, which a plain pointer could not show.
    QPointer<MainWindowController> window = app->mainWindowController();

    // The window's own close button asks for the quit; the window goes once its click has run.
    window->closeButton()->click();
    // The case runs no event loop at this point, so the deferred deletion has to be delivered by
    // hand before the window can be seen to be gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_EQ(log.count("Request exit app code is 0."), 1);
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(app->mainWindowController(), nullptr);
    EXPECT_EQ(app->systemTray(), nullptr);
    EXPECT_EQ(app->nimbraSdkWrapper(), nullptr);
    // The account SDK wrapper is still there after the quit, unlike the window, the tray and the
    // other SDK wrapper; only its reporting has stopped.
    EXPECT_FALSE(app->ostrelSdkWrapper()->isTelemetryLogReportEnabled());
    EXPECT_EQ(log.count("Stop telemetry report log."), 1);
    EXPECT_EQ(log.count("Stop telemetry report kibana."), 1);

    const QSettings stored(PathHelper::configDir() + "/config.ini", QSettings::IniFormat);
    EXPECT_EQ(stored.value("HOME/close_window_behavior").toInt(), 1);
    QFile badNetwork(PathHelper::configDir() + "/badnewwork.db");
    ASSERT_TRUE(badNetwork.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QJsonDocument::fromJson(badNetwork.readAll()).object().value("OneHourShownTimes").isArray());
    EXPECT_EQ(app->boxCenter(), nullptr);

    // The close, then the business process's last on-line event, sent even without a heartbeat.
    const QList<QJsonObject> records = telemetryRecords();
    // Exactly two records are required, which also keeps the indexing below in range.
    ASSERT_EQ(records.size(), 2);
    const struct {
        int actionId;
        const char* actionName;
    } expected[] = {{105, "playerAppClose"}, {111, "playerOnLine"}};
    for (int i = 0; i < 2; ++i) {
        // The event lies three levels down in each line: data, then uploadContent, then logInfo.
        const QJsonObject record = records[i].value("data").toObject();
        const QJsonObject logInfo = record.value("uploadContent").toObject().value("logInfo").toObject();
        EXPECT_EQ(logInfo.value("actionId").toInt(), expected[i].actionId);
        EXPECT_EQ(logInfo.value("actionName").toString(), expected[i].actionName);
    }
}

TEST_F(NimbraAppTest, QuitBeforeTheAgreementKeepsTheBadNetworkRecordOfEarlierRuns) {
    // Holds one time a minute old, well within the hour: at second 1700000000 the array would be
    // [1699999940].
    const QByteArray earlier = QStringLiteral(R"({"OneHourShownTimes": [%1]})")
                                   .arg(QDateTime::currentSecsSinceEpoch() - 60)
                                   .toUtf8();
    QFile file(PathHelper::configDir() + "/badnewwork.db");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(earlier) == earlier.size());
    // Closing writes the buffered bytes out, so the application finds them when it starts.
    file.close();
    ASSERT_TRUE(app->initFonts());
    ASSERT_TRUE(app->initApp());
    app->showApp();
    // The quit comes without startFirstBusiness(), so the agreement has not been passed. The file
    // must then be the same byte for byte and not replaced by an empty record.
    app->quitApp(0);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), earlier);
}

TEST_F(NimbraAppTest, EventReporterCarriesTheProductionSettings) {
    start();
    EventReportSpace::EventReporter* reporter = app->eventReporter();
    ASSERT_NE(reporter, nullptr);
    const EventReportSpace::EventReporterConfig& config = reporter->reportInfo();
    // The expected addresses are put together from the production host setting and a fixed path,
    // so the case holds whatever host the settings supply.
    EXPECT_EQ(config.reportUrl, Config::host(Config::HostSetting::EVENT_UPLOAD_URL, ServerEnvironment::Prod) +
                                    "nimbra/dataUpload");
    EXPECT_EQ(NimbraApp::kibanaUrl(),
              Config::host(Config::HostSetting::KIBANA_HOST, ServerEnvironment::Prod) +
                  "common/h5log/log/batch?topic=plat_nimbra");
    EXPECT_EQ(NimbraApp::sdkEnvironmentIndex(), 0);
    EXPECT_EQ(config.applicationId, 900005);
    EXPECT_EQ(config.applicationName, "cloudvy");
    EXPECT_EQ(config.eventId, 100004);
    EXPECT_EQ(config.eventName, "ClientReport");
    EXPECT_EQ(config.signType, "sha1");
    EXPECT_EQ(config.bundleId, "com.Ostrel.nimbras.vy");
    EXPECT_EQ(config.platform, "pc");
    EXPECT_EQ(config.deviceModel, "pc");
    EXPECT_EQ(config.isp, "unknown");
    EXPECT_EQ(config.cps, "ostrel");
    // Only the length is compared, so the value itself appears neither here nor in a failure
    // message.
    EXPECT_EQ(config.signSecret.size(), 14);
    EXPECT_FALSE(config.deviceId.isEmpty());
    EXPECT_NE(config.ip, "127.0.0.1");
    EXPECT_GT(config.screenSize.width(), 0);
    // Nobody has signed in yet, so the user id is 0 and the account id is empty; the second half
    // of the case fills both.
    EXPECT_EQ(config.userId, 0);
    EXPECT_TRUE(config.accountId.isEmpty());

    // Every call takes the values current at that moment; the sign-in data is the facade's.
    BusinessDataSource::instance()->setGameUid(12345678901);
    BusinessTest::Doubles doubles;
    doubles.facade.signIn =
        QJsonDocument::fromJson(R"({"account_type": 2, "channel_id": "7", "open_id": "open-1"})").object();
    const EventReportSpace::EventReporterConfig& later = app->eventReporter()->reportInfo();
    EXPECT_EQ(later.userId, 12345678901);
    EXPECT_EQ(later.accountType, 2);
    // The sign-in data carries the channel as the string "7"; the report has it as a number.
    EXPECT_EQ(later.channelId, 7);
    EXPECT_EQ(later.accountId, "open-1");
}

// The application installs the update service's device-id source at start, before any update
// exchange: the update query then carries the client's own device id, as the simulator records it.
TEST_F(NimbraAppTest, UpdateQueriesCarryTheClientsDeviceIdFromTheStart) {
    ServiceSimProcess sim;
    ASSERT_TRUE(sim.start()) << sim.errorOutput().toStdString();
    // Only the update host is redirected, and this happens before start() so that the query below
    // reaches the simulator.
    HttpTest::DeploymentFile hosts(QStringLiteral("[Prod]\nUPDATE_API_HOST=%1\n").arg(sim.url()).toUtf8());
    // Clearing the source first proves that the id seen later was installed by start() and is not
    // a leftover.
    Shared::Updater::Service::setDeviceIdSource(nullptr);
    EXPECT_TRUE(Shared::Updater::Service::deviceId().isEmpty());
    start();

    Shared::Updater::UpdaterController controller;
    QSignalSpy checked(&controller, &Shared::Updater::Interface::IUpdateController::checkUpdateFinished);
    controller.checkUpdate();
    QTRY_COMPARE_WITH_TIMEOUT(checked.count(), 1, kWaitMs);
    QStringList ids;
    for (const QJsonObject& request : sim.takeRequests()) {
        // Only the release query counts; exactly one is expected, since the list is compared with
        // a single id.
        if (request.value("path").toString() == "/halvern/api/getLatestRelease") {
            ids << request.value("headers").toObject().value("x-rpc-device_id").toString();
        }
    }
    EXPECT_EQ(ids, QStringList{BusinessDataOperator::getDeviceId()});
    // Without this, two empty ids would compare equal and the case would pass without an id being
    // sent.
    EXPECT_FALSE(ids.value(0).isEmpty());
}

// Uses its own wrapper and bridge and never calls initApp(), so there is no window manager to hand
// a widget to. The widget must then stay hidden and without a parent.
TEST_F(NimbraAppTest, ViewBridgeDropsWidgetsBeforeTheWindowManagerExists) {
    OstrelSDKWrapper wrapper;
    OstrelSDKViewBridge bridge;
    bridge.connectTo(&wrapper);
    QWidget widget;
    emit wrapper.triggerShowLoginDialog(&widget);
    emit wrapper.triggerShowWebview(&widget);
    EXPECT_EQ(widget.parentWidget(), nullptr);
    EXPECT_FALSE(widget.isVisible());
}

TEST_F(NimbraAppTest, ViewBridgeHandsTheVeryWidgetToTheWindowManager) {
    start();
    OstrelSDKWrapper* wrapper = app->ostrelSdkWrapper();
    QWidget* launcher = app->mainWindowController();
    using Signal = void (OstrelSDKWrapper::*)(QWidget*);
    // Four signals with the same signature are run through one loop, so each kind of dialog has to
    // meet the same checks.
    const Signal dialogs[] = {
        &OstrelSDKWrapper::triggerShowLoginDialog, &OstrelSDKWrapper::triggerShowToolDialog,
        &OstrelSDKWrapper::triggerShowPaymentDialog, &OstrelSDKWrapper::triggerShowWebview};
    for (Signal signal : dialogs) {
        // Not deleted here: once the launcher is its parent, the launcher deletes it.
        auto* widget = new QWidget();
        widget->resize(200, 100);
        (wrapper->*signal)(widget);
        EXPECT_EQ(widget->parentWidget(), launcher);
        EXPECT_TRUE(widget->isVisible());
        // Child geometry is relative to the parent, so it can be compared with the launcher's own
        // rectangle. In a launcher of 1080 by 620, a 200 by 100 dialog spans 440 to 639 and 260 to
        // 359, and both centres are (539, 309).
        EXPECT_EQ(widget->geometry().center(), launcher->rect().center());
        if (signal == &OstrelSDKWrapper::triggerShowWebview) {
            // The launcher gives the view's buttons back to its title bar; the view is its owner's.
            emit wrapper->triggerHideWebview(widget);
            EXPECT_EQ(widget->parentWidget(), launcher);
        }
    }
}

TEST_F(NimbraAppTest, TheTrayMenusQuitEntryQuitsTheClient) {
    start();
    QAction* quit = nullptr;
    for (QAction* action : app->systemTray()->menu()->actions()) {
        // The entry is found by its label, so a changed text fails at the null check below instead
        // of triggering another entry.
        if (action->text() == QStringLiteral("退出")) {
            quit = action;
        }
    }
    ASSERT_NE(quit, nullptr);
    quit->trigger();
    EXPECT_EQ(log.count("Request exit app code is 0."), 1);
}

// A first start: the account SDK's store is fresh, so its agreement page comes over the launcher.
class FirstStartTest : public NimbraAppTest {
protected:
    void SetUp() override {
        NimbraAppTest::SetUp();
        // The base set-up prepares a returning player, so the store is removed afterwards, and
        // before start() brings up the SDK that reads it.
        QFile::remove(home().dataHome() + "/VeyraNimbra/config/ostrel_sdk_store.json");
    }
    // Searches below the launcher only and returns null unless the page is visible, so the result
    // can be polled both for the page appearing and for it going away.
    OstrelSdkQtView::PassportUserAgreementWidget* agreementPage() const {
        auto* page = app->mainWindowController()->findChild<OstrelSdkQtView::PassportUserAgreementWidget*>();
        return page != nullptr && page->isVisible() ? page : nullptr;
    }
};

TEST_F(FirstStartTest, TheAgreementPageComesOverTheLauncherAndAcceptingGoesOn) {
    start();
    QTRY_VERIFY_WITH_TIMEOUT(agreementPage() != nullptr, kWaitMs);
    OstrelSdkQtView::PassportUserAgreementWidget* page = agreementPage();
    QWidget* launcher = app->mainWindowController();
    EXPECT_EQ(launcher->size(), QSize(1080, 620));
    auto* container = qobject_cast<OstrelSdkQtView::PassportContainerDialog*>(page->parentWidget());
    ASSERT_NE(container, nullptr);
    // The container has to cover the launcher completely. Its size may settle only after some
    // events, hence the wait.
    QTRY_COMPARE_WITH_TIMEOUT(container->geometry(), launcher->rect(), kWaitMs);
    EXPECT_EQ(page->titleWidget()->text(), "用户协议和隐私政策提示");
    EXPECT_EQ(page->refuseButtonWidget()->text(), "拒绝");
    EXPECT_EQ(page->acceptButtonWidget()->text(), "接受");
    // The keys are the link targets in the text, so each of the four documents must have its own
    // styled link.
    for (const char* key : {"userAgreementKey", "privacyKey", "minorsPrivacyKey", "thirdPrivacyKey"}) {
        EXPECT_TRUE(page->contentWidget()->text().contains(
            QStringLiteral("<a style='color:#debc60;text-decoration:none;'href='%1'>").arg(key)))
            << key;
    }
    // Lets pending events such as repaints run, so the picture shows the finished page.
    QTest::qWait(50);
    const QString folder = QStringLiteral(NIMBRA_BINARY_DIR "/test-artifacts");
    QDir().mkpath(folder);
    EXPECT_TRUE(launcher->grab().save(folder + "/passport-user-agreement.png"));
    // Until the player answers, the launch screen stays up behind the page and initialisation has
    // not gone on.
    EXPECT_TRUE(app->mainWindowController()->isLaunchScreenVisible());

    QTest::mouseClick(page->acceptButtonWidget(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!app->mainWindowController()->isLaunchScreenVisible(), kWaitMs);
    EXPECT_EQ(log.count("User agreement agree."), 1);
    EXPECT_EQ(log.count("Consent agreement and finished initialization."), 1);
    EXPECT_FALSE(page->isVisible());
    // The login follows: the container comes back over the launcher with the password page.
    auto* login = container->findChild<OstrelSdkQtView::PassportAccountLoginWidget*>();
    ASSERT_NE(login, nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(login->isVisible(), kWaitMs);
    EXPECT_EQ(container->parentWidget(), launcher);

    // The next start's check: the SDK remembers the answer and shows nothing.
    OstrelSDKWrapper* sdk = app->ostrelSdkWrapper();
    // The spy is set up before the check is repeated, so an immediate answer is counted too.
    QSignalSpy unShown(sdk, &OstrelSDKWrapper::triggerUserAgreementUnShow);
    sdk->checkUserAgreement(sdk->userAgreementParams(0));
    QTRY_COMPARE_WITH_TIMEOUT(unShown.count(), 1, kWaitMs);
    EXPECT_EQ(agreementPage(), nullptr);
}

// Refusing ends in a normal quit with code 0, and the initialisation that follows consent must not
// run at all.
TEST_F(FirstStartTest, RefusingTheAgreementEndsInTheQuitRequest) {
    start();
    QTRY_VERIFY_WITH_TIMEOUT(agreementPage() != nullptr, kWaitMs);
    QTest::mouseClick(agreementPage()->refuseButtonWidget(), Qt::LeftButton);
    // The quit is awaited through the log, since the refusal need not have been handled by the
    // time the click returns.
    QTRY_COMPARE_WITH_TIMEOUT(log.count("Request exit app code is 0."), 1, kWaitMs);
    EXPECT_EQ(log.count("User agreement refuse,quit App..."), 1);
    EXPECT_EQ(log.count("Consent agreement and finished initialization."), 0);
    EXPECT_EQ(agreementPage(), nullptr);
}

}  // namespace
