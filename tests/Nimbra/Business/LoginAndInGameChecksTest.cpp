/*
 * Checks how the launcher login, the login check during a game and the reconnect end for the
 * various answers of the SDK and the player service. The table tests run a bare runner in Watched,
 * which keeps its signals in order, and compare them with the calls recorded by the doubles and
 * the reported events. The tests that use startRoad() emit a controller signal instead and check
 * what the business process makes of it. SDK answers and service replies arrive through the event
 * loop, so a test waits for an outcome and then lets queued work drain before it checks that
 * nothing more happened.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QPointer>
#include <QSignalSpy>

#include "Business/BusinessData/BusinessDataSource.h"
#include "Business/BusinessData/ReportDataSource.h"
#include "Business/Runner/BusinessAbstractRunner.h"
#include "Business/Runner/Client/LoginRunner.h"
#include "Business/Runner/Game/OnGameCheckLoginStatusRunner.h"
#include "Business/Runner/Game/ReconnectGameRunner.h"
#include "Config/ConfigCenter.h"
#include "LogCapture.h"
#include "StartChainFixture.h"
#include "dispatcher/dispatcher.pb.h"

namespace {

using namespace BusinessTest;

// The login runner and the in-game check both send their request to this path, so one scripted
// route serves the tests of either.
constexpr char kLoginPath[] = "bz6w_nq_cn/gamer/api/login";
constexpr char kSpeedLimitPath[] = "bz6w_nq_cn/gamer/api/getSpeedLimitConfig";
constexpr char kAlert[] = "GameWindowOverlayController::showAlertMessageBox";

// The token is pasted into the JSON text as it is, so it must not hold quotes or backslashes. Text
// that does not parse would give an empty object, and the sign-in would then carry no fields at
// all.
QJsonObject signInWith(const char* comboToken) {
    return QJsonDocument::fromJson(QByteArray(R"({"app_id": 4, "channel_id": "1", "combo_token": ")") +
                                   comboToken + R"(", "open_id": "O"})")
        .object();
}

// Both texts go into one arg() call, so a percent sign within the title is not taken for the next
// placeholder. The button, the missing callback and the last flag are part of the expected text as
// well.
QString box(const QString& title, const QString& content) {
    return QStringLiteral("MainWindowDataController::showSingleButtonMessageBox(%1, %2, 好的, <none>, false)")
        .arg(title, content);
}

// A runner ended as the business process ends it: deleted on the next turn after finishedBusiness.
// What it signals is kept in order.
template <typename Runner>
struct Watched {
    // This template shares its name with one in another test source. Both sit in unnamed
    // namespaces, so they remain separate types when linked into one program.
    Watched() : runner(new Runner()), alive(runner) {
        QObject::connect(runner, &BusinessAbstractRunner::finishedBusiness, runner, [this] {
            outcome << "finishedBusiness";
            runner->deleteLater();
        });
        // Makes one slot per signal name. An entry reads as the name, a space and the message,
        // such as "hittingRegisterLimit 满". The name is kept as a pointer, so it has to be a
        // string literal or something else that outlives the runner.
        const auto hitting = [this](const char* name) {
            return [this, name](QString msg) { outcome << QString::fromLatin1(name) + " " + msg; };
        };
        QObject::connect(runner, &BusinessAbstractRunner::hittingLoginStateFailed, runner,
                         hitting("hittingLoginStateFailed"));
        QObject::connect(runner, &BusinessAbstractRunner::hittingAppMaintenance, runner,
                         hitting("hittingAppMaintenance"));
        QObject::connect(runner, &BusinessAbstractRunner::hittingRegisterLimit, runner,
                         hitting("hittingRegisterLimit"));
        QObject::connect(runner, &BusinessAbstractRunner::hittingGloalAppMaintenance, runner,
                         hitting("hittingGloalAppMaintenance"));
    }
    // Deletes a runner that is still waiting, for instance on a button, and does nothing when the
    // deferred deletion has already run.
    ~Watched() { delete alive.data(); }
    Runner* runner;
    QPointer<Runner> alive;
    QStringList outcome;
};

class LoginAndChecks : public StartChainTest {
protected:
    // Leaves out the records before kibanaFrom, which belong to earlier work, and keeps the order,
    // so start_login must come ahead of its result.
    QStringList kibanaLoginActions() const {
        QStringList actions;
        for (const QJsonObject& record : kibana.records().mid(kibanaFrom)) {
            if (record["module_name"].toString() == "login") {
                actions << record["action"].toString();
            }
        }
        return actions;
    }
    QStringList boxes() const {
        QStringList found;
        for (const QString& call : calls()) {
            if (call.startsWith("MainWindowDataController::showSingleButtonMessageBox")) {
                found << call;
            }
        }
        return found;
    }
    // A deployment file without any service host, so no service request can be sent.
    std::unique_ptr<HttpTest::DeploymentFile> withoutHosts() {
        // The four token keys are still given, so what is missing is an address to send to and not
        // the material for the combo token.
        QByteArray text = "[secrets]\n";
        for (int i = 0; i < 4; ++i) {
            text += "COMBO_TOKEN_KEY_" + QByteArray::number(i + 1) + "=" + kComboTokenKeys[i] + "\n";
        }
        return std::make_unique<HttpTest::DeploymentFile>(text);
    }
};

TEST_F(LoginAndChecks, TheLoginEndsInTheOutcomeOfTheSdkAndThePlayerService) {
    // What the SDK does once the runner has called login(). The last two send a second answer
    // right after a successful one.
    enum class Sdk { SignIn, Fail, Abort, SignInThenAbort, SignInThenFail };
    const QString panelShown = "MainWindowDataController::setHomePanelVisible(true)";
    const QString panelHidden = "MainWindowDataController::setHomePanelVisible(false)";
    // Codes 100005 and 100 are passed on as signals, with no box and no panel call from the
    // runner. Other codes, HTTP errors and requests that cannot be sent ask for an SDK logout,
    // show a box and bring the panel back. An SDK failure or abort only restores the panel.
    const struct {
        const char* name;
        Sdk sdk;
        const char* step;  // the player service's answer; null: no host at all
        QStringList outcome;
        QStringList boxes;
        QString panel;  // the last panel call, empty for none
        QStringList kibana;
    } table[] = {
        {"success",
         Sdk::SignIn,
         R"({"data": {"new_user": true}})",
         {"loginSucceed", "finishedBusiness"},
         {},
         panelHidden,
         {"start_login", "login_success"}},
        {"register limit",
         Sdk::SignIn,
         R"({"retcode": 100005, "message": "注册已满"})",
         {"hittingRegisterLimit 注册已满", "finishedBusiness"},
         {},
         QString(),
         {"start_login"}},
        {"login state",
         Sdk::SignIn,
         R"({"retcode": 100, "message": "登录过期"})",
         {"hittingLoginStateFailed 登录过期", "finishedBusiness"},
         {},
         QString(),
         {"start_login"}},
        {"another code",
         Sdk::SignIn,
         R"({"retcode": 1, "message": "服务器忙"})",
         {"requestLogoutOnSdk", "finishedBusiness"},
         {box("登录失败", "服务器忙")},
         panelShown,
         {"start_login", "login_failed"}},
        {"transport failure",
         Sdk::SignIn,
         R"({"status": 503})",
         {"requestLogoutOnSdk", "finishedBusiness"},
         {box("登录失败", BusinessAbstractRunner::networkErrorText(3, 503))},
         panelShown,
         {"start_login", "login_failed"}},
        {"unsendable",
         Sdk::SignIn,
         nullptr,
         {"requestLogoutOnSdk", "finishedBusiness"},
         {box("登录失败", "unexpected error!")},
         panelShown,
         {"start_login", "login_failed"}},
        {"SDK failure",
         Sdk::Fail,
         "{}",
         {"finishedBusiness"},
         {},
         panelShown,
         {"start_login", "login_failed"}},
        {"SDK abort",
         Sdk::Abort,
         "{}",
         {"finishedBusiness"},
         {},
         panelShown,
         {"start_login", "login_failed"}},
        {"abort after success is ignored",
         Sdk::SignInThenAbort,
         R"({"data": {}})",
         {"loginSucceed", "finishedBusiness"},
         {},
         panelHidden,
         {"start_login", "login_success"}},
        {"failure after success ends the login",
         Sdk::SignInThenFail,
         R"({"data": {}})",
         {"finishedBusiness"},
         {},
         panelShown,
         {"start_login", "login_failed"}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        beginRow();
        ASSERT_TRUE(startSim(scenarioOf({{kLoginPath, row.step != nullptr ? row.step : "{}"}})));
        // Made after startSim(), so that the deployment without hosts is the one in force when the
        // runner sends. It is held until the end of the row, since the request goes out only after
        // the sign-in.
        std::unique_ptr<HttpTest::DeploymentFile> noHosts = row.step == nullptr ? withoutHosts() : nullptr;
        Watched<LoginRunner> login;
        // These two signals belong to LoginRunner and not to the abstract runner, so they are
        // added here. They share the outcome list, which keeps their order relative to
        // finishedBusiness.
        QObject::connect(login.runner, &LoginRunner::loginSucceed, login.runner,
                         [&login] { login.outcome << "loginSucceed"; });
        QObject::connect(login.runner, &LoginRunner::requestLogoutOnSdk, login.runner,
                         [&login] { login.outcome << "requestLogoutOnSdk"; });
        login.runner->setMainWindowDataController(&doubles.mainWindow);
        login.runner->setHomePageDataController(&doubles.homePage);
        ASSERT_TRUE(login.runner->run());
        // Nothing but the SDK login may happen up to here. The player service is asked only after
        // a sign-in.
        EXPECT_EQ(calls(), QStringList{"OstrelSDKWrapper::login()"});
        switch (row.sdk) {
            case Sdk::SignIn:
                doubles.facade.signInNow(signInWith("T2"));
                break;
            case Sdk::Fail:
                doubles.facade.failSignIn(From::OtherThread);
                break;
            case Sdk::Abort:
                doubles.facade.abortSignIn(From::OtherThread);
                break;
            // The abort is raised on another thread after the sign-in has been delivered. The
            // login must still succeed, whereas a failure in the same place ends it without
            // loginSucceed.
            case Sdk::SignInThenAbort:
                doubles.facade.signInNow(signInWith("T2"));
                doubles.facade.abortSignIn(From::OtherThread);
                break;
            case Sdk::SignInThenFail:
                doubles.facade.signInNow(signInWith("T2"));
                doubles.facade.failSignIn(From::OtherThread);
                break;
        }
        // Waits for the deletion and not just for the signal, so login.runner must not be used
        // below this line. The outcome list lives in Watched and stays valid.
        ASSERT_TRUE(waitFor([&login] { return login.alive.isNull(); })) << calls().join("\n").toStdString();
        // Nothing arrives after the end.
        QCoreApplication::processEvents();
        EXPECT_EQ(login.outcome, row.outcome);
        EXPECT_EQ(boxes(), row.boxes);
        // Only the last panel call counts, because the panel may be switched more than once on the
        // way. It stays empty for the rows that are handed on as signals.
        QString panel;
        for (const QString& call : calls()) {
            if (call.startsWith("MainWindowDataController::setHomePanelVisible")) {
                panel = call;
            }
        }
        EXPECT_EQ(panel, row.panel);
        EXPECT_EQ(kibanaLoginActions(), row.kibana);
        // The runner only asks for the logout through requestLogoutOnSdk. Carrying it out is left
        // to the process, as the next test shows with a count of one.
        EXPECT_EQ(doubles.log.count("OstrelSDKWrapper::logoutWithoutConfirm"), 0);
        noHosts.reset();
        const QList<QJsonObject> sent = requestsTo(kLoginPath);
        // True for the rows whose request should reach the service: the SDK must have signed in
        // and there must be a host to send to.
        const bool signedIn = row.sdk != Sdk::Fail && row.sdk != Sdk::Abort && row.step != nullptr;
        if (row.sdk == Sdk::SignInThenFail) {
            // The failure ends the login wherever its request is: out already, or not yet.
            ASSERT_LE(sent.size(), 1);
        } else {
            ASSERT_EQ(sent.size(), signedIn ? 1 : 0);
        }
        if (signedIn && !sent.isEmpty()) {
            const QString token = sent[0]["headers"].toObject()["x-rpc-combo_token"].toString();
            // The header must equal the stored token. Its readable part repeats the sign-in data:
            // app_id 4 gives ai=4, channel_id 1 gives ci=1, T2 gives ct=T2 and the open id gives
            // oi=O. What follows si= is left unchecked.
            EXPECT_EQ(token, BusinessDataSource::instance()->comboToken());
            EXPECT_TRUE(token.startsWith("bi=bz6w_cn;ai=4;ci=1;ct=T2;oi=O;si=")) << token.toStdString();
        }
    }
}

TEST_F(LoginAndChecks, TheLoginViewRequestStartsTheLoginAndItsLogoutRequestLogsOutByForce) {
    ASSERT_TRUE(startRoad(scenarioOf({{kLoginPath, R"({"retcode": 7, "message": "不行"})"}})));
    doubles.log.clear();
    emit doubles.homePage.requestShowLoginView();
    // The panel has to be hidden before the SDK login is called, and both must have happened by
    // the time the signal returns.
    EXPECT_EQ(calls(), (QStringList{"MainWindowDataController::setHomePanelVisible(false)",
                                    "OstrelSDKWrapper::login()"}));
    QStringList steps;
    for (const QJsonObject& record : kibana.records().mid(kibanaFrom)) {
        if (record["module_name"].toString() == "actionStepsMsg") {
            steps << record["StepMsg"].toString();
        }
    }
    EXPECT_TRUE(steps.contains("Start login"));
    doubles.facade.signInNow(signInWith("T"));
    ASSERT_TRUE(waitFor([this] { return !boxes().isEmpty(); }));
    EXPECT_EQ(boxes(), QStringList{box("登录失败", "不行")});
    // Code 7 has no signal of its own, so the runner shows the box and asks for a logout, which
    // the process carries out without asking the player.
    EXPECT_EQ(doubles.log.count("OstrelSDKWrapper::logoutWithoutConfirm"), 1);
}

TEST_F(LoginAndChecks, TheInGameCheckActsOnTheServiceAnswer) {
    const QString stopCore = "GameWindowDataController::stopCoreGame()";
    // The core is stopped exactly in the rows that signal requestLogout. HTTP errors and
    // unsendable requests end quietly, so a network fault does not interrupt a game. An unmapped
    // code shows a fixed text in place of the service's message and finishes without waiting for
    // the button.
    const struct {
        const char* name;
        const char* step;  // null: no host at all
        bool coreStops;
        QStringList outcome;  // what the runner signals before the button
        QStringList alert;    // title, content; empty for none
        bool finishedAtOnce;
    } table[] = {
        {"success", R"({"data": {}})", true, {"finishedBusiness"}, {}, true},
        {"100003 counts as success",
         R"({"retcode": 100003, "message": "x"})",
         true,
         {"finishedBusiness"},
         {},
         true},
        {"login state",
         R"({"retcode": 100, "message": "过期了"})",
         true,
         {"requestLogout"},
         {"登录失效", "过期了"},
         false},
        {"app maintenance",
         R"({"retcode": 100002, "message": "维护中"})",
         true,
         {"requestLogout"},
         {"登录限制", "维护中"},
         false},
        {"unmapped code",
         R"({"retcode": 1, "message": "别的"})",
         true,
         {"requestLogout", "finishedBusiness"},
         {"登录限制", "登录态失效,请重新登录。"},
         true},
        {"register limit",
         R"({"retcode": 100005, "message": "满"})",
         true,
         {"hittingRegisterLimit 满", "finishedBusiness"},
         {},
         true},
        {"transport failure", R"({"status": 503})", true, {"finishedBusiness"}, {}, true},
        {"unsendable", nullptr, true, {"finishedBusiness"}, {}, true},
        {"no core to stop", R"({"retcode": 100, "message": "过期了"})", false, {"requestLogout"}, {}, false},
    };
    // The notice is shown through the overlay that the window manager hands out, so the double has
    // to be in place before a runner needs it.
    doubles.windowManager.overlay = &doubles.overlay;
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        beginRow();
        ASSERT_TRUE(startSim(scenarioOf({{kLoginPath, row.step != nullptr ? row.step : "{}"}})));
        std::unique_ptr<HttpTest::DeploymentFile> noHosts = row.step == nullptr ? withoutHosts() : nullptr;
        doubles.gameWindow.stopCoreGameResult = row.coreStops;
        TestSupport::LogCapture log;
        // Held by pointer so that the row can destroy the watcher and its runner before the button
        // is pressed.
        auto check = std::make_unique<Watched<OnGameCheckLoginStatusRunner>>();
        OnGameCheckLoginStatusRunner* runner = check->runner;
        // With both switches off, codes 100 and 100002 lead to requestLogout and a notice instead
        // of the hitting signals. They do not cover the register limit, which is still passed on.
        runner->setForwardAppMaintenance(false);
        runner->setForwardLoginStateFailed(false);
        QObject::connect(runner, &OnGameCheckLoginStatusRunner::requestLogout, runner,
                         [&check] { check->outcome << "requestLogout"; });
        runner->setGameWindowDataController(&doubles.gameWindow);
        ASSERT_TRUE(runner->run());
        // Ends at the first signal, which may be requestLogout with finishedBusiness still to
        // come. The two calls below let the rest arrive before the whole list is compared.
        ASSERT_TRUE(waitFor([&check] { return !check->outcome.isEmpty(); }))
            << calls().join("\n").toStdString();
        QCoreApplication::processEvents();
        // Deferred deletions are flushed by name, because processEvents() called outside a running
        // event loop can leave them pending, and alive would then not yet be null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(check->outcome, row.outcome);
        // A runner that shows a notice for code 100 or 100002 stays alive until the button is
        // pressed. The row without a core to stop also stays alive, although it shows no notice.
        EXPECT_EQ(check->alive.isNull(), row.finishedAtOnce);
        const bool logout = row.outcome.contains("requestLogout");
        EXPECT_EQ(calls().contains(stopCore), logout);
        const Call alert = doubles.log.last(kAlert);
        EXPECT_EQ(alert.isNull(), row.alert.isEmpty());
        if (!row.alert.isEmpty()) {
            EXPECT_EQ(alert.args.mid(0, 3), row.alert + QStringList{"好的"});
            // The runner may be gone by the time the player presses the button.
            check.reset();
            const int before = eventsOf(108).size();
            // The button's action must work without the runner: it reports one event 108 with
            // reason 6 and closes the game window. Events are counted from before the press, since
            // earlier rows have added their own.
            ASSERT_TRUE(alert.press());
            ASSERT_EQ(eventsOf(108).size(), before + 1);
            EXPECT_EQ(eventsOf(108).constLast()["reason"].toInt(), 6);
            EXPECT_EQ(doubles.log.count("GameWindowDataController::destroyGameWindow"), 1);
        }
        // The null test comes first because the text is only read when there is a step. Both kinds
        // of failure, an HTTP error and a request that could not be sent, must log the same line
        // once.
        if (row.step == nullptr || QByteArray(row.step).contains("503")) {
            EXPECT_EQ(log.count("Check login status network error:"), 1);
        }
        noHosts.reset();
        EXPECT_EQ(requestsTo(kLoginPath).size(), row.step != nullptr ? 1 : 0);
    }
}

TEST_F(LoginAndChecks, TheNoticeButtonPressedAfterTheRunnerWaitsFinishesIt) {
    doubles.windowManager.overlay = &doubles.overlay;
    ASSERT_TRUE(startSim(scenarioOf({{kLoginPath, R"({"retcode": 100, "message": "过期了"})"}})));
    Watched<OnGameCheckLoginStatusRunner> check;
    // The forwarding switches are left at their defaults here. The outcome below holds no
    // hittingLoginStateFailed, so code 100 is not forwarded unless a caller asks for it.
    check.runner->setGameWindowDataController(&doubles.gameWindow);
    ASSERT_TRUE(check.runner->run());
    ASSERT_TRUE(waitFor([this] { return !doubles.log.last(kAlert).isNull(); }));
    EXPECT_FALSE(check.alive.isNull());
    ASSERT_TRUE(doubles.log.last(kAlert).press());
    // The press finishes the runner directly, with no turn of the event loop between the two
    // lines. Its requestLogout signal is not in the list because this test does not connect it.
    EXPECT_EQ(check.outcome, QStringList{"finishedBusiness"});
}

TEST_F(LoginAndChecks, TheConnectionToTheGameServerIsRecordedAndReported) {
    ASSERT_TRUE(startRoad(scenarioOf({})));
    dispatcher::DispatchFinishResult dispatched;
    dispatched.set_cloud_provider("cloud-a");
    dispatched.set_region_id("room-9");
    // The provider and the machine room are read from this result when the connection signal
    // arrives, so it has to be stored before the emit below.
    BusinessDataSource::instance()->setDispatchFinishResult(dispatched);
    ReportDataSource::instance()->newTransno();
    const QString transno = ReportDataSource::instance()->transno();
    ASSERT_FALSE(transno.isEmpty());
    // The pair holds the display name first and the node id second. The config keeps both, while
    // the report and event 107 carry the id.
    emit doubles.gameWindow.triggerConnectGameServerSucceed(
        qMakePair(QString("华东一区"), QString("node-42")));
    ConfigCenter* config = ConfigCenter::instance();
    EXPECT_EQ(config->lastSelectedNodeRegionAlias(), "华东一区");
    EXPECT_EQ(config->lastSelectedNodeRegion(), "node-42");
    ReportDataSource* report = ReportDataSource::instance();
    EXPECT_EQ(report->nodeId(), "node-42");
    EXPECT_EQ(report->provider(), "cloud-a");
    EXPECT_EQ(report->machineRoom(), "room-9");
    const QList<QJsonObject> entered = eventsOf(107);
    ASSERT_EQ(entered.size(), 1);
    EXPECT_EQ(entered[0]["transno"].toString(), transno);
    EXPECT_EQ(entered[0]["nodeId"].toString(), "node-42");
    EXPECT_EQ(entered[0]["provider"].toString(), "cloud-a");
    // ReportDataSource is shared, so the values set by this test are cleared for those that
    // follow.
    report->setProvider(QString());
    report->setMachineRoom(QString());
    report->setNodeId(QString());
}

TEST_F(LoginAndChecks, AShownHoverBoardChecksTheLoginWithoutForwardingAndThenTheSpeedLimits) {
    doubles.windowManager.overlay = &doubles.overlay;
    ASSERT_TRUE(startRoad(scenarioOf(
        {{kLoginPath, R"({"retcode": 100, "message": "过期了"})"}, {kSpeedLimitPath, R"({"data": {}})"}})));
    doubles.log.clear();
    emit doubles.gameWindow.triggerHoverBoardIsShow();
    // The notice shows that the check has its answer. The speed limit request is waited for
    // separately, because nothing ties its timing to the check.
    ASSERT_TRUE(waitFor([this] { return !doubles.log.last(kAlert).isNull(); }))
        << calls().join("\n").toStdString();
    ASSERT_TRUE(waitFor([this] { return !requestsTo(kSpeedLimitPath).isEmpty(); }));
    // Both runners start at once, so the two requests may reach the service in either order.
    EXPECT_GE(requestedPaths().indexOf(kLoginPath), 0);
    // The forced logout of the check itself, and no launcher box from a forwarded code.
    EXPECT_EQ(doubles.log.count("OstrelSDKWrapper::logoutWithoutConfirm"), 1);
    EXPECT_TRUE(boxes().isEmpty());
    EXPECT_EQ(doubles.log.last(kAlert).args.value(0), "登录失效");
}

TEST_F(LoginAndChecks, OneReconnectRunnerAtATime) {
    ASSERT_TRUE(startRoad(scenarioOf({})));
    doubles.windowManager.overlay = &doubles.overlay;
    // Replaces the query of the machine's network interfaces with one that is up and running, so
    // the runner reconnects at once and the result does not depend on the computer that runs the
    // test.
    ReconnectGameRunner::setInterfaceProbe([] {
        return QList<ReconnectGameRunner::InterfaceState>{
            {true, QNetworkInterface::IsUp | QNetworkInterface::IsRunning}};
    });
    TestSupport::LogCapture log;
    emit doubles.gameWindow.triggerReconnectGameRequest();
    // No turn of the event loop separates the two requests, so the first runner is still there and
    // the second request is only logged. One reconnectGame call is the proof.
    emit doubles.gameWindow.triggerReconnectGameRequest();
    EXPECT_EQ(log.count("Reconnect game runner is running."), 1);
    EXPECT_EQ(doubles.log.count("GameWindowDataController::reconnectGame"), 1);
    // Once it has finished, the next request makes a new one.
    emit doubles.gameWindow.triggerReconnectGameSucceed();
    // Lets the finished runner really go before the next request is made.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    emit doubles.gameWindow.triggerReconnectGameRequest();
    EXPECT_EQ(doubles.log.count("GameWindowDataController::reconnectGame"), 2);
    emit doubles.gameWindow.triggerDestroyGameWindowFinished();
    // The probe is set through a static function and would stay in force for later tests, so it is
    // taken out once the window's end has been signalled to the second runner.
    ReconnectGameRunner::setInterfaceProbe({});
}

}  // namespace
