#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

#include "Business/ViewDataController/WebViewDataController.h"
#include "Business/ViewDataController/WebViewWatcher.h"
#include "LogCapture.h"
#include "StartChainFixture.h"
#include "ostrel_sdk_view/bridge/OstrelSDKWrapper.h"
#include "ostrel_sdk_view/web/OstrelSDKWebBrowser.h"
#include "ostrel_sdk_view/web/OstrelSDKWebView.h"
#include "ostrelsdk/ostrel_sdk.h"
#include "reporter/KibanaReporter.h"

namespace {

using namespace BusinessTest;

// The paths serve as keys for counting the requests the simulator has received.
constexpr char kCookiePath[] = "account/auth/api/getCookieAccountInfoByGameToken";
constexpr char kAnnouncementPath[] = "bz6w_nq_cn/gamer/api/getAnnouncementInfo";
constexpr char kAlertAnnPath[] = "common/nmbr_cn/announcement/api/getAlertAnn";
constexpr char kSpeedLimitPath[] = "bz6w_nq_cn/gamer/api/getSpeedLimitConfig";

class LauncherRoad : public StartChainTest {
protected:
    // Matches the whole text of a call, arguments included, and gives -1 when it was not made.
    // Check one index against 0 before comparing two, or a missing call would count as the earlier
    // one.
    int callIndex(const QString& call) const { return calls().indexOf(call); }
};

TEST_F(LauncherRoad, ALoginSetsTheIdentityShowsTheContentLoadingAndFetchesCookieAnnouncementsAndGears) {
    ASSERT_TRUE(startRoad(QByteArray()));
    // One of the ids that do not fit into 32 bits: cut down to them, 4294967299 would become 3, so
    // the checks below also prove the full width.
    doubles.facade.signIn["open_id"] = "4294967299";
    doubles.facade.signIn["channel_token"] = "ct";
    // Clears triggers that may already run, so that the null check further down speaks about this
    // login.
    process->stopBusinessTriggers();
    doubles.log.clear();
    process->onLoginSucceed();
    EXPECT_EQ(KibanaReporter::instance()->commonFields()["aid"].toString(), "4294967299");
    const int stats = callIndex("GameWindowDataController::sendDeviceStatsInfo()");
    EXPECT_GE(stats, 0);
    // The index of the statistics call is known to be 0 or more here, so this proves both presence
    // and order.
    EXPECT_GT(callIndex("MainWindowDataController::setContentLoadingVisible(true)"), stats);
    const QString cookie =
        "OstrelSDKWrapper::setWebViewCookie(cookie_token, sim-cookie-token, .web.nimbra.test, /, , )";
    // The fetches run side by side and end in any order, so all results are awaited together. A
    // null runner means that the announcement refresh has finished and been released.
    ASSERT_TRUE(waitFor([&] {
        return calls().contains(cookie) &&
               doubles.log.count("HomePageDataController::setAnnouncementRedDotVisible") == 1 &&
               requestsTo(kSpeedLimitPath).size() == 1 && process->refreshAnnouncementInfoRunner == nullptr;
    })) << calls().join("\n").toStdString();
    EXPECT_GE(
        callIndex("OstrelSDKWrapper::setWebViewCookie(account_id, 4294967299, .web.nimbra.test, /, , )"), 0);
    EXPECT_EQ(requestsTo(kCookiePath).size(), 1);
    EXPECT_EQ(requestsTo(kAnnouncementPath).size(), 1);
    EXPECT_EQ(requestsTo(kAlertAnnPath).size(), 1);
    // The triggers wait for the end of the first notification refresh.
    EXPECT_EQ(process->refreshWalletTrigger, nullptr);
    bool kibanaStep = false;
    // Looks only at the records since this test's start. The record must already carry the new
    // aid, so the identity has to be set before the login step is logged.
    for (const QJsonObject& record : kibana.records().mid(kibanaFrom)) {
        kibanaStep = kibanaStep || (record["module_name"].toString() == "actionStepsMsg" &&
                                    record["StepMsg"].toString() == "Login succeed, open id:4294967299" &&
                                    record["aid"].toString() == "4294967299");
    }
    EXPECT_TRUE(kibanaStep);
}

TEST_F(LauncherRoad, TheEndOfTheFirstNotificationRefreshStartsTheTriggersOnlyWhileLoggedIn) {
    ASSERT_TRUE(startRoad(QByteArray()));
    // Both rows start without triggers; the logged-out row runs first because the other leaves
    // them running.
    process->stopBusinessTriggers();
    const struct {
        const char* name;
        bool loggedIn;
    } table[] = {{"logged out meanwhile", false}, {"still logged in", true}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        if (!row.loggedIn) {
            // An empty sign-in stands for a logged-out player.
            doubles.facade.signIn = QJsonObject();
        } else {
            doubles.facade.signIn =
                QJsonDocument::fromJson(R"({"combo_token": "T", "open_id": "O"})").object();
        }
        doubles.log.clear();
        // Created anew for each row, so the counts of one row do not add to the next.
        TestSupport::LogCapture logs;
        process->startLoginNotificationRefresh();
        EXPECT_EQ(logs.count("Stop Login succeed business(request notification) handle when logout."),
                  row.loggedIn ? 0 : 1);
        process->onLoginNotificationRefreshed();
        // The loading display goes away in both cases and before anything else; a logout in the
        // meantime must not leave it standing.
        EXPECT_EQ(calls().value(0), "MainWindowDataController::setContentLoadingVisible(false)");
        EXPECT_EQ(logs.count("Stop Login succeed business(refresh notification) handle when logout."),
                  row.loggedIn ? 0 : 1);
        // The triggers and the session flag follow the login state together: all set or none.
        EXPECT_EQ(process->refreshWalletTrigger != nullptr, row.loggedIn);
        EXPECT_EQ(process->refreshCookieTrigger != nullptr, row.loggedIn);
        EXPECT_EQ(process->sessionStarted, row.loggedIn);
        EXPECT_EQ(calls().contains("HomePageDataController::refreshFunctionShield()"), row.loggedIn);
    }
}

// The whole road after the launch screen: the update answer, the picture and the login, then the
// first wallet refresh with its two reports, the notification refresh, the triggers, the popups and
// the heartbeat; and the logout's clean-up.
TEST_F(LauncherRoad, FromTheUpdateAnswerThroughTheLoginToTheTriggersAndTheHeartbeatAndBackAtLogout) {
    // A list with one notification first, then an empty object for a later request; the single
    // entry explains the one acknowledgement awaited below.
    const QByteArray notifications = R"([{"data": {"list": [{"id": "5", "msg": "{}"}]}}, {}])";
    ASSERT_TRUE(startRoad(scenarioOf({{"bz6w_nq_cn/gamer/api/listNotifications", notifications}})));
    process->stopBusinessTriggers();
    // Signed out on purpose, so that the road has to ask for a login.
    doubles.facade.signIn = QJsonObject();
    process->startFirstBusiness();
    doubles.log.clear();
    // From here on the process moves by itself: the login awaited next follows from the update
    // answer, not from a call in the test.
    process->checkSelfUpdate(SelfUpdateRunner::CheckOpportunity::StartAPP);
    ASSERT_TRUE(waitFor([this] { return doubles.log.count("OstrelSDKWrapper::login") == 1; }))
        << calls().join("\n").toStdString();
    // The picture request goes out beside the login; the simulator records it when it has answered.
    EXPECT_TRUE(waitFor([this] { return requestsTo("bz6w_nq_cn/gamer/api/getUIConfig").size() == 1; }));
    doubles.facade.signInNow(QJsonDocument::fromJson(R"({"combo_token": "T", "open_id": "21"})").object());
    // The event 102 shows that the first wallet refresh has answered. The session must not have
    // started yet, since that waits for the notification refresh.
    ASSERT_TRUE(waitFor([this] { return eventIds().contains(102); })) << calls().join("\n").toStdString();
    EXPECT_FALSE(process->sessionStarted);
    // The notification list is asked for a moment after the wallet.
    ticks.advance(1500);
    // Three signs are awaited together: the started session, the acknowledged notification and the
    // heartbeat's event.
    ASSERT_TRUE(waitFor([this] {
        return process->sessionStarted && requestsTo("bz6w_nq_cn/gamer/api/ackNotification").size() == 1 &&
               eventIds().contains(111);
    })) << calls().join("\n").toStdString();
    const QList<int> ids = eventIds();
    EXPECT_EQ(ids.count(104), 1);
    EXPECT_EQ(ids.count(102), 1);
    // The order matters as well as the count: 104 before 102, and 111 only after both.
    EXPECT_LT(ids.indexOf(104), ids.indexOf(102));
    EXPECT_LT(ids.indexOf(102), ids.indexOf(111));
    const int shown = callIndex("MainWindowDataController::setContentLoadingVisible(true)");
    const int hidden = callIndex("MainWindowDataController::setContentLoadingVisible(false)");
    EXPECT_GE(shown, 0);
    // Since shown is at least 0, this also proves that the hiding call was made.
    EXPECT_GT(hidden, shown);
    EXPECT_NE(process->refreshWalletTrigger, nullptr);
    EXPECT_NE(process->refreshCookieTrigger, nullptr);
    EXPECT_EQ(requestsTo(kCookiePath).size(), 1);
    EXPECT_EQ(KibanaReporter::instance()->commonFields()["aid"].toString(), "21");

    doubles.log.clear();
    // The checks follow without any waiting, so the clean-up has to be complete when the signal
    // returns.
    emit doubles.facade.triggerLogoutSucceed();
    EXPECT_EQ(process->refreshWalletTrigger, nullptr);
    EXPECT_EQ(process->refreshAnnouncementInfoTrigger, nullptr);
    EXPECT_EQ(process->refreshCookieTrigger, nullptr);
    EXPECT_GE(callIndex("HomePageDataController::resetHomePage()"), 0);
    EXPECT_GE(callIndex("MainWindowDataController::setHomePanelVisible(true)"), 0);
    EXPECT_EQ(eventIds().count(103), 1);
    // The player's id must not stay on later records; "0" stands for nobody signed in.
    EXPECT_EQ(KibanaReporter::instance()->commonFields()["aid"].toString(), "0");
}

TEST_F(LauncherRoad, BusinessCodesOfTheFirstWalletRefreshAndOfATriggerRefresh) {
    // The answers are used in turn: 100 for the login's first wallet refresh, 100002 for the next
    // one, 104999 for those after it.
    ASSERT_TRUE(startRoad(
        scenarioOf({{kWalletPath,
                     R"([{"retcode": 100, "message": "请重新登录"}, {"retcode": 100002, "message": "维护中"},
                           {"retcode": 104999, "message": "全局维护"}])"}})));
    process->stopBusinessTriggers();
    process->onLoginSucceed();
    ASSERT_TRUE(waitFor([this] { return doubles.log.count("OstrelSDKWrapper::logoutWithoutConfirm") == 1; }));
    EXPECT_GE(callIndex("NodesOptionDialogDataController::triggerLogoutIsKicked_slot()"), 0);
    // The text in the middle is the server's own message, passed on to the player.
    EXPECT_GE(callIndex(QStringLiteral("MainWindowDataController::showSingleButtonMessageBox(登录失效, "
                                       "请重新登录, 好的, <none>, false)")),
              0);

    doubles.log.clear();
    TestSupport::LogCapture logs;
    process->refreshWallet(true);
    // The first of the two requests belongs to the login above.
    ASSERT_TRUE(waitFor([this] { return requestsTo(kWalletPath).size() == 2; }));
    ASSERT_TRUE(waitFor([&logs] { return logs.count("维护中") > 0; }));
    // Lets handlers still queued run first; otherwise the two zero counts below could pass merely
    // because nothing had happened yet.
    QCoreApplication::processEvents();
    EXPECT_EQ(doubles.log.count("OstrelSDKWrapper::logoutWithoutConfirm"), 0);
    EXPECT_EQ(doubles.log.count("MainWindowDataController::showSingleButtonMessageBox"), 0);

    // Two refreshes meet the maintenance code. One creates the maintenance runner, the other finds
    // it in place and logs that, so the awaited line appears once.
    process->refreshWallet(true);
    process->refreshWallet(true);
    ASSERT_TRUE(waitFor([&logs] { return logs.count("Global app maintenance runner is exist.") == 1; }));
    EXPECT_NE(process->globalAppMaintenanceRunner, nullptr);
}

// The facade over the stand-in account SDK, signed in as the test's player.
class SignedInSdk : public OstrelSDKWrapper {
public:
    // Answers from the member instead of asking the SDK, so the player is known without a login.
    QJsonObject loginInfo() const override { return signIn; }
    QJsonObject signIn;
};

// The commands the stand-in SDK received, as {"name", "param"} objects.
QJsonArray receivedCommands(OstrelSDKWrapper& wrapper) {
    const char* text = wrapper.sdkInstance()->call(ostrel_sdk::kReceivedCommandsCall, nullptr);
    const QJsonArray commands = QJsonDocument::fromJson(text).object().value("data").toArray();
    // The text belongs to the SDK and goes back to it; it has been parsed into Qt's own objects
    // before this, so the returned array does not point into it.
    wrapper.sdkInstance()->freeResult(text);
    return commands;
}

TEST_F(LauncherRoad, TheStandInSdkShowsThePagesAndItsClosedNoticeRefreshesTheAnnouncement) {
    SignedInSdk sdk;
    sdk.signIn = doubles.facade.signIn;
    // Declared after the wrapper, so it is destroyed first and never refers to a wrapper that is
    // gone.
    NimbraApp::ComponentScope sdkScope;
    sdkScope.setOstrelSdkWrapper(&sdk);
    // The SDK reads the service's host when it loads, so the simulator comes first.
    ASSERT_TRUE(startSim(QByteArray()));
    ASSERT_TRUE(sdk.loadSdk(0, "bz6w_cn", "zh-cn", "device-1", QStringLiteral(OSTREL_SDK_DIR), QString(),
                            QStringLiteral("云·Veyra"), QStringLiteral("ostrel"), homePath() + "/sdk", 9));
    WebViewDataController webView;
    // Has to be set before makeProcess(), so that the process is built with the real controller.
    realWebView = &webView;
    makeProcess();
    process->stopBusinessTriggers();
    // Building the process may already have asked for the announcement, so the check below counts
    // from here.
    const int announcementsBefore = requestsTo(kAnnouncementPath).size();
    int refreshes = 0;
    QThread* refreshedOn = nullptr;
    // A direct connection runs the lambda on the thread that emits the signal, which is what
    // refreshedOn has to record. An automatic one would move the call to the receiver's thread and
    // hide a wrong emitter.
    QObject::connect(
        &webView, &WebViewDataController::triggerRefreshAnnouncementInfo, &webView,
        [&] {
            ++refreshes;
            refreshedOn = QThread::currentThread();
        },
        Qt::DirectConnection);

    TestSupport::LogCapture log;
    webView.openLicenseUser();
    webView.openLicensePrivacy();
    webView.openLicenseChild();
    webView.openUserCenter();
    webView.openAnnouncement();
    for (const char* step :
         {"Open app user agreement.", "Open app privacy protocol.", "Open app minors privacy protocol.",
          "Open app user center.", "Open app announcement."}) {
        EXPECT_EQ(log.count(QString("OnActionStepMsg:") + step), 1) << step;
    }
    // Opening the notice leaves one watcher as a child of the controller; it has to be gone again
    // after the closing.
    EXPECT_EQ(webView.findChildren<AppAnnouncementWatcher*>().size(), 1);
    // The player closes the notice page the SDK shows in its web view.
    OstrelSdkQtView::OstrelSDKWebView* noticeView = nullptr;
    ASSERT_TRUE(waitFor([&] {
        // The web view is a window of its own and not a child of anything the test holds, so it is
        // searched among the top-level windows and recognised by its page.
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* view = qobject_cast<OstrelSdkQtView::OstrelSDKWebView*>(window);
            if (view != nullptr && view->currentUrl().contains("notice.html")) {
                noticeView = view;
            }
        }
        return noticeView != nullptr;
    }));
    EXPECT_EQ(refreshes, 0) << "the notice is still open";
    noticeView->browser()->requestClose();
    // One closing must give one signal and one further request; the watcher and the runner must
    // both have ended before the test leaves its local objects.
    ASSERT_TRUE(waitFor([&] {
        return refreshes == 1 && webView.findChildren<AppAnnouncementWatcher*>().isEmpty() &&
               requestsTo(kAnnouncementPath).size() == announcementsBefore + 1 &&
               process->refreshAnnouncementInfoRunner == nullptr;
    })) << refreshes;
    // The refresh goes on into the process and its views, so it has to arrive on the application's
    // thread.
    EXPECT_EQ(refreshedOn, QCoreApplication::instance()->thread());

    QStringList pages;
    QJsonObject notice;
    for (const QJsonValue& command : receivedCommands(sdk)) {
        const QString name = command["name"].toString();
        // Leaves out the commands that open no page, such as those of loading the SDK.
        if (name.startsWith("web_") || name.startsWith("login_open") || name.startsWith("notice_")) {
            pages << name;
        }
        if (name == "notice_show_custom_notice") {
            notice = QJsonDocument::fromJson(command["param"].toString().toUtf8()).object();
        } else if (pages.contains(name)) {
            // The other four pages take no parameters; only the custom notice has a JSON text,
            // kept above for the last checks.
            EXPECT_EQ(command["param"].toString(), "") << name.toStdString();
        }
    }
    EXPECT_EQ(pages, (QStringList{"web_show_user_agreement", "web_show_privacy_protocol",
                                  "web_show_minors_privacy_protocol", "login_open_user_center",
                                  "notice_show_custom_notice"}));
    // The uid comes from the sign-in copied into the wrapper at the start.
    EXPECT_EQ(notice["uid"].toString(), "O");
    EXPECT_EQ(notice["region"].toString(), "nq_cn");
}

}  // namespace
