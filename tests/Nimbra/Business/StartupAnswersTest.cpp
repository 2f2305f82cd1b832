/*
 * Checks how the business process answers the end of a self-update check: with a login, a call on
 * a window controller, a restart offer or nothing. The cases call the process's slots directly, so
 * no update service takes part, and read the result from the call log of the controller doubles
 * and from a login counter. The moment of the check, its opportunity, decides the answer. The
 * pending patch flag and the remote box decide further whether a restart is offered on the home
 * page.
 */
#include <gtest/gtest.h>

#include <QJsonObject>

#include "Business/BusinessData/BusinessDataSource.h"
#include "Business/BusinessProcess.h"
#include "Config/TextCenter.h"
#include "LogCapture.h"
#include "TelemetryFixture.h"

namespace {

using BusinessTest::TelemetryFixture;
using Opportunity = SelfUpdateRunner::CheckOpportunity;

// The business process with the controller doubles; the login is counted, not run.
class AnsweringProcess : public BusinessProcess {
public:
    // The process calls the fixture's doubles through these pointers, so it must not outlive the
    // fixture; the cases keep it as a local.
    explicit AnsweringProcess(BusinessTest::Doubles& doubles) {
        installController(&doubles.mainWindow);
        installController(&doubles.homePage);
        installController(&doubles.resolutions);
    }
    using BusinessProcess::checkSelfUpdate;
    using BusinessProcess::showSdkPatchUpdateTips;
    using BusinessProcess::triggerNotRequireUpdate_slot;
    using BusinessProcess::triggerRequireUpdate_slot;

    int logins = 0;

protected:
    // Counting in place of logging in keeps the cases free of the real login road.
    void startLogin() override { ++logins; }
};

class StartupAnswers : public TelemetryFixture {
protected:
    void TearDown() override {
        // The flag lives in a process-wide object and would otherwise offer a restart in a later
        // case.
        BusinessDataSource::instance()->setPatchUpdateAlertPending(false);
        TelemetryFixture::TearDown();
    }
};

// Only StartAPP leads to a login, and it does so whether the player declined or there was nothing
// to install; an offer holds the login back. In the settings the two differ: a declined update
// shows the settings again, while no update brings a message box.
TEST_F(StartupAnswers, TheAnswerOfACheckDependsOnItsMoment) {
    const struct {
        const char* name;
        bool require;
        Opportunity opportunity;
        bool isAbortUpdate;
        int logins;
        QString firstCall;
    } table[] = {
        {"start app, no update", false, Opportunity::StartAPP, false, 1, ""},
        {"start app, declined", false, Opportunity::StartAPP, true, 1, ""},
        {"start app, offered", true, Opportunity::StartAPP, false, 0, ""},
        {"start game, no update", false, Opportunity::StartGame, false, 0,
         "MainWindowDataController::showLoading(true, 正在检测网络环境)"},
        {"start game, offered", true, Opportunity::StartGame, false, 0, "MainWindowDataController::hideLoading()"},
        {"settings, declined", false, Opportunity::SettingCheck, true, 0,
         "MainWindowDataController::showSettings(true)"},
        {"settings, no update", false, Opportunity::SettingCheck, false, 0,
         "MainWindowDataController::showSingleButtonMessageBox(检查更新, 当前已经是最新版本！, 好的, <none>, false)"},
        {"settings, offered", true, Opportunity::SettingCheck, false, 0,
         "MainWindowDataController::showSettings(false)"},
        {"back home, offered", true, Opportunity::BackHomePage, false, 0, ""},
        {"unknown", false, Opportunity::Unknown, true, 0, ""},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        doubles.log.clear();
        AnsweringProcess process(doubles);
        if (row.require) {
            // The abort flag has no meaning for an offered update, so these rows leave it false.
            process.triggerRequireUpdate_slot(row.opportunity);
        } else {
            process.triggerNotRequireUpdate_slot(row.opportunity, row.isAbortUpdate);
        }
        EXPECT_EQ(process.logins, row.logins);
        const QStringList calls = doubles.log.texts();
        // Only the first call is compared, and an empty text stands for no controller call at all.
        EXPECT_EQ(calls.isEmpty() ? QString() : calls.front(), row.firstCall);
    }
}

// A box without the key counts as permission, as does exactly "true". "True" with a capital hides
// the offer, since the text is compared as it stands.
TEST_F(StartupAnswers, BackOnTheHomePageThePendingPatchOffersTheRestartUnlessTheSwitchSaysOtherwise) {
    const struct {
        const char* name;
        QJsonObject box;
        bool pending;
        bool shown;
    } table[] = {
        {"no switch", {}, true, true},
        {"switch true", {{"glint_cloud_patch_update_alert", "true"}}, true, true},
        {"switch True", {{"glint_cloud_patch_update_alert", "True"}}, true, false},
        {"switch false", {{"glint_cloud_patch_update_alert", "false"}}, true, false},
        {"nothing pending", {}, false, false},
    };
    TextCenter texts;
    texts.load();
    scope.setTextCenter(&texts);
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        doubles.log.clear();
        setBox(row.box);
        BusinessDataSource::instance()->setPatchUpdateAlertPending(row.pending);
        // Step messages add up over the rows, so this marks where the row's own begin.
        const int steps = stepMessages().size();
        AnsweringProcess process(doubles);
        process.triggerNotRequireUpdate_slot(Opportunity::BackHomePage, false);
        const BusinessTest::Call box = doubles.log.last("MainWindowDataController::showSingleButtonMessageBox");
        EXPECT_EQ(!box.isNull(), row.shown);
        // Showing the offer uses the flag up. An offer held back by the switch leaves it set:
        // pending and not shown stays true.
        EXPECT_EQ(BusinessDataSource::instance()->isPatchUpdateAlertPending(), row.pending && !row.shown);
        if (!row.shown) {
            EXPECT_EQ(stepMessages().size(), steps);
            continue;
        }
        EXPECT_EQ(box.args, QStringList({"更新提示", "补丁资源已更新，建议您重启游戏以获得更好体验", "重新启动",
                                         "<action>", "true"}));
        EXPECT_EQ(stepMessages().mid(steps), QStringList({"Show sdk patch update tips dialog."}));
        // Asked once: the offer is not made twice.
        EXPECT_FALSE(process.showSdkPatchUpdateTips());
        // Pressing the button runs the action handed to the box, and that action is what requests
        // the restart.
        ASSERT_TRUE(box.press());
        EXPECT_TRUE(NimbraApp::instance()->isRestartRequested());
    }
}

// Both refusals name StartAPP, the check that is running, and not the moment that was asked for.
// The case does not turn the event loop between the calls, so the first check has no chance to
// finish.
TEST_F(StartupAnswers, ACheckWhileOneRunsIsRefusedWithTheRunningMoment) {
    TestSupport::LogCapture log;
    AnsweringProcess process(doubles);
    process.checkSelfUpdate(Opportunity::StartAPP);
    process.checkSelfUpdate(Opportunity::SettingCheck);
    process.checkSelfUpdate(Opportunity::StartGame);
    EXPECT_EQ(log.count("Check self update runner is running, opportunity: StartAPP."), 2);
}

}  // namespace
