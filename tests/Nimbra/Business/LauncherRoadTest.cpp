#include <gtest/gtest.h>

#include <QJsonDocument>

#include "LogCapture.h"
#include "StartChainFixture.h"
#include "reporter/KibanaReporter.h"

namespace {

using namespace BusinessTest;

constexpr char kCookiePath[] = "account/auth/api/getCookieAccountInfoByGameToken";
constexpr char kAnnouncementPath[] = "bz6w_nq_cn/gamer/api/getAnnouncementInfo";
constexpr char kAlertAnnPath[] = "common/nmbr_cn/announcement/api/getAlertAnn";
constexpr char kSpeedLimitPath[] = "bz6w_nq_cn/gamer/api/getSpeedLimitConfig";

class LauncherRoad : public StartChainTest {
protected:
    int callIndex(const QString& call) const { return calls().indexOf(call); }
};

TEST_F(LauncherRoad, ALoginSetsTheIdentityShowsTheContentLoadingAndFetchesCookieAnnouncementsAndGears) {
    ASSERT_TRUE(startRoad(QByteArray()));
    doubles.facade.signIn["open_id"] = "4294967299";
    doubles.facade.signIn["channel_token"] = "ct";
    process->stopBusinessTriggers();
    doubles.log.clear();
    process->onLoginSucceed();
    EXPECT_EQ(KibanaReporter::instance()->commonFields()["aid"].toString(), "4294967299");
    const int stats = callIndex("GameWindowDataController::sendDeviceStatsInfo()");
    EXPECT_GE(stats, 0);
    EXPECT_GT(callIndex("MainWindowDataController::setContentLoadingVisible(true)"), stats);
    const QString cookie =
        "OstrelSDKWrapper::setWebViewCookie(cookie_token, sim-cookie-token, .web.nimbra.test, /, , )";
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
    for (const QJsonObject& record : kibana.records().mid(kibanaFrom)) {
        kibanaStep = kibanaStep || (record["module_name"].toString() == "actionStepsMsg" &&
                                    record["StepMsg"].toString() == "Login succeed, open id:4294967299" &&
                                    record["aid"].toString() == "4294967299");
    }
    EXPECT_TRUE(kibanaStep);
}

TEST_F(LauncherRoad, TheEndOfTheFirstNotificationRefreshStartsTheTriggersOnlyWhileLoggedIn) {
    ASSERT_TRUE(startRoad(QByteArray()));
    process->stopBusinessTriggers();
    const struct {
        const char* name;
        bool loggedIn;
    } table[] = {{"logged out meanwhile", false}, {"still logged in", true}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        if (!row.loggedIn) {
            doubles.facade.signIn = QJsonObject();
        } else {
            doubles.facade.signIn =
                QJsonDocument::fromJson(R"({"combo_token": "T", "open_id": "O"})").object();
        }
        doubles.log.clear();
        TestSupport::LogCapture logs;
        process->startLoginNotificationRefresh();
        EXPECT_EQ(logs.count("Stop Login succeed business(request notification) handle when logout."),
                  row.loggedIn ? 0 : 1);
        process->onLoginNotificationRefreshed();
        EXPECT_EQ(calls().value(0), "MainWindowDataController::setContentLoadingVisible(false)");
        EXPECT_EQ(logs.count("Stop Login succeed business(refresh notification) handle when logout."),
                  row.loggedIn ? 0 : 1);
        EXPECT_EQ(process->refreshWalletTrigger != nullptr, row.loggedIn);
        EXPECT_EQ(process->refreshCookieTrigger != nullptr, row.loggedIn);
        EXPECT_EQ(process->sessionStarted, row.loggedIn);
        EXPECT_EQ(calls().contains("HomePageDataController::refreshFunctionShield()"), row.loggedIn);
    }
}

}  // namespace
