/*
 * Checks how a dropped game connection is brought back, on a clock the tests move by hand. A run
 * makes up to three attempts by itself and then offers a dialog with retry and quit; a retry that
 * fails or comes too late leads to that dialog again or to a final one. The game window double
 * gives the answers to the attempts, the overlay double records what the player sees, and network
 * interfaces come from a probe. The runner finishes on success, on leaving or when the game window
 * is destroyed, and otherwise stays waiting at a dialog.
 */
#include <gtest/gtest.h>

#include <QPointer>
#include <QSignalSpy>

#include <memory>

#include "Business/Runner/Game/ReconnectGameRunner.h"
#include "LogCapture.h"
#include "TelemetryFixture.h"

namespace {

using namespace BusinessTest;

constexpr char kLoading[] = "GameWindowOverlayController::showLoading";
constexpr char kDialog[] = "GameWindowOverlayController::showMessageBox";
constexpr char kAlert[] = "GameWindowOverlayController::showAlertMessageBox";

using Flags = QNetworkInterface::InterfaceFlags;

// Sets up the two things an attempt needs, an overlay to draw on and a usable network interface.
// Tests take one of them away to see the runner hold back.
class ReconnectGame : public TelemetryFixture {
protected:
    void SetUp() override {
        TelemetryFixture::SetUp();
        doubles.windowManager.overlay = &doubles.overlay;
        setInterfaces({{true, Flags(QNetworkInterface::IsUp | QNetworkInterface::IsRunning)}});
    }
    // The probe belongs to the class and not to a runner, so it would outlive this test and feed
    // its interfaces to the next one. The runner is destroyed before the probe is taken away.
    void TearDown() override {
        runner.reset();
        ReconnectGameRunner::setInterfaceProbe({});
        TelemetryFixture::TearDown();
    }

    void setInterfaces(QList<ReconnectGameRunner::InterfaceState> states) {
        // The list is captured by value, because the probe is called long after this function has
        // returned.
        ReconnectGameRunner::setInterfaceProbe([states] { return states; });
    }
    void start() {
        runner = std::make_unique<ReconnectGameRunner>();
        runner->setGameWindowDataController(&doubles.gameWindow);
        finished = std::make_unique<QSignalSpy>(runner.get(), &BusinessAbstractRunner::finishedBusiness);
        ASSERT_TRUE(runner->run());
    }
    // Joins the text and the number that follows it among the arguments, so the first notice reads
    // "正在努力重连中  1/3 20".
    QStringList loadingTexts() const {
        QStringList texts;
        for (const Call& call : doubles.log.calls()) {
            if (call.name == kLoading) {
                texts << call.args.value(1) + " " + call.args.value(2);
            }
        }
        return texts;
    }
    int attempts() const { return doubles.log.count("GameWindowDataController::reconnectGame"); }
    // Presses the dialog's button: 0 "尝试重连", 1 "退出游戏".
    void pressDialog(int button) {
        const Call dialog = doubles.log.last(kDialog);
        ASSERT_FALSE(dialog.isNull());
        ASSERT_TRUE(dialog.press(button));
    }
    // Reports are not cleared between the rows of a table, so callers either take the last body or
    // count over all rows.
    QList<QJsonObject> bodiesOf(int actionId) const {
        QList<QJsonObject> bodies;
        for (const QJsonObject& log : logInfos()) {
            if (log["actionId"].toInt() == actionId) {
                bodies << log["cBody"].toObject();
            }
        }
        return bodies;
    }

    std::unique_ptr<ReconnectGameRunner> runner;
    std::unique_ptr<QSignalSpy> finished;
};

const QStringList kThreeNotices = {"正在努力重连中  1/3 20", "正在努力重连中  2/3 20",
                                   "正在努力重连中  3/3 20"};

// The dialog has to name the last failure, not the first: the attempts fail with 5, 6 and 7 and
// the text shows 7. When no answer comes, 重连超时 stands in place of the number.
TEST_F(ReconnectGame, ThreeFailedAttemptsEndInTheDialogWithTheLastCode) {
    const struct {
        const char* name;
        bool silentCore;
        QString content;
    } table[] = {
        {"the controller fails each attempt", false, "连接超时，请检查网络后再试\n错误码：7"},
        {"the core stays silent", true, "连接超时，请检查网络后再试\n错误码：重连超时"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        doubles.log.clear();
        start();
        ASSERT_EQ(loadingTexts(), kThreeNotices.mid(0, 1));
        ASSERT_EQ(attempts(), 1);
        for (int attempt = 1; attempt <= 3; ++attempt) {
            if (row.silentCore) {
                // An attempt is given up after 25000 ms. One millisecond before that the count is
                // unchanged, and the next one starts the following attempt or, after the third,
                // the dialog.
                ticks.advance(24999);
                EXPECT_EQ(attempts(), attempt);
                ticks.advance(1);
            } else {
                doubles.gameWindow.emitReconnectFailed(attempt + 4);
            }
        }
        EXPECT_EQ(attempts(), 3);
        EXPECT_EQ(loadingTexts(), kThreeNotices);
        const Call dialog = doubles.log.last(kDialog);
        ASSERT_FALSE(dialog.isNull());
        EXPECT_EQ(dialog.args.mid(0, 3), (QStringList{"连接中断", row.content, "尝试重连"}));
        EXPECT_EQ(dialog.args.value(4), "退出游戏");
        EXPECT_EQ(finished->count(), 0);
        // The last attempt's timer has to be stopped as well, or it would fire behind the open
        // dialog.
        EXPECT_EQ(ticks.activeTimers(), 0);
    }
    EXPECT_EQ(stepMessages().count("Reconnect start."), 2);
}

// The double turns every call down with code 9, so all three attempts are used up inside run()
// without the clock moving.
TEST_F(ReconnectGame, AnAttemptRefusedAtOnceStartsTheNextAtOnce) {
    doubles.gameWindow.reconnectRefusalCode = 9;
    start();
    EXPECT_EQ(attempts(), 3);
    EXPECT_EQ(loadingTexts(), kThreeNotices);
    EXPECT_EQ(doubles.log.last(kDialog).args.value(1), "连接超时，请检查网络后再试\n错误码：9");
}

// An interface counts if it is valid, up, running and not loopback. Each entry of the second row
// breaks just one of these conditions, and one good entry in the third is enough. With no usable
// interface no attempt is made, so the dialog has no code to show.
TEST_F(ReconnectGame, WithoutAnActiveInterfaceTheDialogShowsWithoutACodeAndNoAttempt) {
    const struct {
        const char* name;
        QList<ReconnectGameRunner::InterfaceState> interfaces;
        bool active;
    } table[] = {
        {"none", {}, false},
        {"loopback, down, not running, invalid",
         {{true,
           Flags(QNetworkInterface::IsUp | QNetworkInterface::IsRunning | QNetworkInterface::IsLoopBack)},
          {true, Flags(QNetworkInterface::IsRunning)},
          {true, Flags(QNetworkInterface::IsUp)},
          {false, Flags(QNetworkInterface::IsUp | QNetworkInterface::IsRunning)}},
         false},
        {"one usable among them",
         {{true,
           Flags(QNetworkInterface::IsUp | QNetworkInterface::IsRunning | QNetworkInterface::IsLoopBack)},
          {true,
           Flags(QNetworkInterface::IsUp | QNetworkInterface::IsRunning | QNetworkInterface::CanBroadcast)}},
         true},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        setInterfaces(row.interfaces);
        EXPECT_EQ(ReconnectGameRunner::hasActiveNetworkInterface(), row.active);
    }
    setInterfaces(table[1].interfaces);
    start();
    EXPECT_EQ(attempts(), 0);
    EXPECT_TRUE(loadingTexts().isEmpty());
    EXPECT_EQ(doubles.log.last(kDialog).args.value(1), "连接超时，请检查网络后再试");
}

// All times count from the start of the run. A retry at 119.5 s is still attempted, one at 130 s
// is not. A retry failing at 50 s brings the dialog back, one failing at 70 s brings the final
// dialog.
TEST_F(ReconnectGame, ManualRecoveryIsBoundByTheTwoWindowsOnTheWallClock) {
    doubles.gameWindow.reconnectRefusalCode = 9;
    const struct {
        const char* name;
        qint64 pressAtMs;        // the first "尝试重连"
        qint64 secondPressAtMs;  // 0: none
        int attempts;
        int dialogs;
        bool finalDialog;
    } table[] = {
        {"pressed at 130 s: only the final dialog", 129500, 0, 3, 1, true},
        {"failing at 50 s: the dialog again", 49500, 0, 4, 2, false},
        {"failing at 50 s, then at 70 s: the final dialog", 49500, 69500, 5, 2, true},
        {"failing at 119.5 s is past the repeat limit", 119000, 0, 4, 1, true},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        doubles.log.clear();
        const qint64 began = ticks.currentMSecsSinceEpoch();
        start();
        ticks.advance(row.pressAtMs);
        pressDialog(0);
        EXPECT_EQ(doubles.log.last(kLoading).args, (QStringList{"true", "努力重连中......", "0"}));
        // The retry waits 500 ms behind its loading notice: nothing happens after 499 ms, and the
        // next millisecond decides. That is why a press at 49500 fails at 50 s.
        ticks.advance(499);
        EXPECT_EQ(attempts(), 3);
        ticks.advance(1);
        if (row.secondPressAtMs != 0) {
            // advance takes a distance, while the table gives a time since the start. In the third
            // row the clock stands at 50000, so it moves 19500 to reach 69500.
            ticks.advance(began + row.secondPressAtMs - ticks.currentMSecsSinceEpoch());
            pressDialog(0);
            ticks.advance(500);
        }
        EXPECT_EQ(attempts(), row.attempts);
        EXPECT_EQ(doubles.log.count(kDialog), row.dialogs);
        const Call alert = doubles.log.last(kAlert);
        EXPECT_EQ(!alert.isNull(), row.finalDialog);
        if (row.finalDialog) {
            EXPECT_EQ(alert.args.mid(0, 3),
                      (QStringList{"提示", "游戏服务器连接中断，请检查网络之后再重新尝试", "好的"}));
        }
        EXPECT_EQ(finished->count(), 0);
    }
    QList<int> ops;
    for (const QJsonObject& body : bodiesOf(407)) {
        ops << body["op"].toInt(-1);
    }
    // One report for each press over all rows, 1 + 1 + 2 + 1 = 5, including the press that came
    // too late for an attempt.
    EXPECT_EQ(ops, (QList<int>{1, 1, 1, 1, 1}));
}

// The delayed retry must not outlive its runner. The clock goes well past the 500 ms, and the
// count stays at the three automatic attempts.
TEST_F(ReconnectGame, ARunnerGoneWithinTheDelayMakesNoAttempt) {
    doubles.gameWindow.reconnectRefusalCode = 9;
    start();
    pressDialog(0);
    runner.reset();
    ticks.advance(1000);
    EXPECT_EQ(attempts(), 3);
    EXPECT_EQ(ticks.pendingCalls(), 0);
}

TEST_F(ReconnectGame, ASuccessAfterTheLocalTimerShowsTheToastAndFinishes) {
    start();
    // The first attempt is given up here and the second is under way, so a success that arrives
    // now may belong to either and has to be accepted.
    ticks.advance(25000);
    ASSERT_EQ(attempts(), 2);
    // The first attempt's late answer.
    doubles.gameWindow.emitReconnectSucceed();
    EXPECT_EQ(finished->count(), 1);
    const QStringList names = doubles.log.names();
    const int hide = names.lastIndexOf("GameWindowOverlayController::hideLoading");
    const int close = names.lastIndexOf("GameWindowOverlayController::closeMessageBox");
    const int toastAt = names.lastIndexOf("GameWindowOverlayController::showMessageToast");
    // Loading notice and dialog are cleared away before the toast appears. The check for hide >= 0
    // is needed because a call that was not made has index -1 and would pass the comparison.
    EXPECT_TRUE(hide >= 0 && hide < close && close < toastAt);
    const Call toast = doubles.log.last("GameWindowOverlayController::showMessageToast");
    EXPECT_EQ(toast.args.value(0), "网络已恢复");
    EXPECT_EQ(toast.args.value(3), "我知道了");
    EXPECT_EQ(toast.args.value(4), "7");
    EXPECT_EQ(ticks.activeTimers(), 0);
    EXPECT_EQ(stepMessages(), (QStringList{"Reconnect start.", "Reconnect success"}));
    // Both actions of the toast are run, and each reports event 501 with type 4: the first with op
    // 1, the second with op 2.
    ASSERT_TRUE(toast.press(0));
    ASSERT_TRUE(toast.press(1));
    QList<QPair<int, int>> banners;
    for (const QJsonObject& body : bodiesOf(501)) {
        banners << qMakePair(body["type"].toInt(), body["op"].toInt());
    }
    EXPECT_EQ(banners, (QList<QPair<int, int>>{{4, 1}, {4, 2}}));
}

// Both ways out stop the game, clear the reconnecting flag, report event 108 and finish. Only
// quitting from the first dialog also reports event 407, with op 2.
TEST_F(ReconnectGame, LeavingStopsTheGameClearsTheFlagAndFinishes) {
    const struct {
        const char* name;
        bool fromFinalDialog;
        QList<int> events;
    } table[] = {
        {"退出游戏 on the dialog", false, {407, 108}},
        {"好的 on the final dialog", true, {108}},
    };
    doubles.gameWindow.reconnectRefusalCode = 9;
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        doubles.log.clear();
        const int before = logInfos().size();
        start();
        if (row.fromFinalDialog) {
            // Late enough that the retry can only end in the final dialog, whose single button is
            // then pressed.
            ticks.advance(121000);
            pressDialog(0);
            ticks.advance(500);
            ASSERT_TRUE(doubles.log.last(kAlert).press());
        } else {
            pressDialog(1);
        }
        EXPECT_EQ(finished->count(), 1);
        QList<int> sent;
        for (const QJsonObject& log : logInfos().mid(before)) {
            // Getting to the final dialog takes a press on retry, which reports 407 too. It is
            // left out so that only the events of leaving are compared.
            if (log["actionId"].toInt() != 407 || !row.fromFinalDialog) {
                sent << log["actionId"].toInt();
            }
        }
        EXPECT_EQ(sent, row.events);
        const QJsonObject quit = bodiesOf(108).constLast();
        EXPECT_EQ(quit["reason"].toInt(), 3);
        // The default of -1 tells a missing error_code from the 0 that is expected.
        EXPECT_EQ(quit["error_code"].toInt(-1), 0);
        if (!row.fromFinalDialog) {
            EXPECT_EQ(bodiesOf(407).constLast()["op"].toInt(), 2);
        }
        const QStringList names = doubles.log.names();
        EXPECT_LT(names.indexOf("GameWindowDataController::stopGame"),
                  names.indexOf("GameWindowDataController::clearReconnecting"));
        // Completes the order check above: if stopGame had not been called, its index of -1 would
        // still be the smaller one.
        EXPECT_GE(names.indexOf("GameWindowDataController::stopGame"), 0);
    }
}

// The window can go away without the player using a dialog, and the runner must then end in the
// middle of an attempt.
TEST_F(ReconnectGame, TheGameWindowsDestructionFinishesTheRunner) {
    start();
    emit doubles.gameWindow.triggerDestroyGameWindowFinished();
    EXPECT_EQ(finished->count(), 1);
}

// With nothing to draw on, the runner logs a line and stays unfinished, although run() still
// reports a successful start.
TEST_F(ReconnectGame, WithoutAnOverlayNoAttemptIsMadeAndTheRunnerWaits) {
    doubles.windowManager.overlay = nullptr;
    TestSupport::LogCapture log;
    start();
    EXPECT_EQ(attempts(), 0);
    EXPECT_EQ(log.count("Game window data controller is null!"), 1);
    EXPECT_EQ(finished->count(), 0);
}

}  // namespace
