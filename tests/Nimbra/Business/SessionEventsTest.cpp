// Session events, game errors and the stream-quality choices of the session controller, against the
// recording session core, the overlay's recording double and the recording telemetry.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QJsonObject>
#include <QSignalSpy>

#include <functional>
#include <limits>

#include "Business/BusinessData/BusinessDataSource.h"
#include "Business/BusinessData/ReportDataSource.h"
#include "Business/BusinessData/SpeedLimitDataSource.h"
#include "Business/ViewDataController/GameWindowDataController.h"
#include "Config/ConfigCenter.h"
#include "Doubles.h"
#include "GameSessionFixture.h"
#include "LogCapture.h"
#include "MachineDoubles.h"
#include "NimbraApp.h"
#include "NimbraWindow/NimbraWindow.h"
#include "NimbraWindow/NimbraWindowController.h"
#include "NimbraWindow/NimbraWindowManager.h"
#include "TelemetryFixture.h"
#include "dispatcher/dispatcher.pb.h"

namespace {

using namespace BusinessTest;

// The overlay double with a box that stays open until one of its buttons is pressed.
class SessionOverlay : public GameWindowOverlayControllerDouble {
public:
    using GameWindowOverlayControllerDouble::GameWindowOverlayControllerDouble;
    // The hook in opened() runs before the base double takes the call, so an onShow callback sees
    // the state of things at the moment the box is asked for. The second override keeps the same
    // order.
    void showAlertMessageBox(QString title, QString content, QString buttonText,
                             std::function<void()> action) override {
        opened();
        GameWindowOverlayControllerDouble::showAlertMessageBox(title, content, buttonText, action);
    }
    void showMessageBox(QString title, QString content, QString positiveText, std::function<void()> positiveAction,
                        QString negativeText, std::function<void()> negativeAction, QString tipText,
                        QString tipTextColour, QString tipBackgroundColour) override {
        opened();
        GameWindowOverlayControllerDouble::showMessageBox(title, content, positiveText, positiveAction, negativeText,
                                                          negativeAction, tipText, tipTextColour,
                                                          tipBackgroundColour);
    }
    // Nothing in this class sets the flag back to false, so a test that goes on after a box clears
    // boxOpen itself.
    bool hasMessageBox() const override { return boxOpen; }
    void opened() {
        boxOpen = true;
        if (onShow) {
            onShow();
        }
    }

    bool boxOpen = false;
    // Optional: opened() skips it while empty. A test that captures locals by reference must reset
    // it before those locals go out of scope.
    std::function<void()> onShow;
};

// The real game window, with the overlay double in place of its overlay (or none).
class SessionWindows : public NimbraWindowController {
public:
    explicit SessionWindows(SessionOverlay& overlay) : overlay(overlay) {}
    // Gives null when withOverlay is off, and also once the game window is gone, so the controller
    // under test meets a missing overlay in both situations.
    GameWindowOverlayController* overlayController() const override {
        return withOverlay && gameWindowIfAny() != nullptr ? &overlay : nullptr;
    }

    SessionOverlay& overlay;
    bool withOverlay = true;
};

// The names under which the overlay double's calls are looked up in the call log; log.last() and
// log.count() match on them.
const QString kShowBox = QStringLiteral("GameWindowOverlayController::showMessageBox");
const QString kShowAlert = QStringLiteral("GameWindowOverlayController::showAlertMessageBox");

class SessionEvents : public TelemetryFixture {
protected:
    // The base fixture comes first, then its scope gets the doubles in place of the wrapper,
    // window controller, window manager and switch centre. The controller reaches them through
    // that scope.
    void SetUp() override {
        TelemetryFixture::SetUp();
        scope.setNimbraSdkWrapper(&bridge)
            .setWindowController(&windows)
            .setWindowManager(&manager)
            .setFunctionSwitchCenter(&switches);
    }
    // The window and its deferred deletes go first, while the doubles are still in place. The data
    // sources and the config centre are singletons that outlive the test, so values set here would
    // leak into the next one unless they are put back.
    void TearDown() override {
        windows.destroyGameWindow();
        runDeferredDeletes();
        SpeedLimitDataSource::instance()->parseConfig(R"({"list": []})");
        SpeedLimitDataSource::instance()->setCurrentGearKey(QString());
        ConfigCenter::instance()->setGameLastSpeedLimitGear(QString());
        ConfigCenter::instance()->setGameFpsSetting(60);
        BusinessDataSource::instance()->setDispatchFinishResult(dispatcher::DispatchFinishResult());
        ReportDataSource::instance()->setRechargeEntrance(rechargeBefore);
        TelemetryFixture::TearDown();
    }

    // Leaves the call log empty, so what a test then finds in it came after the start. Events are
    // not cleared: a test that counts from the start calls clearEvents() before or after it as
    // needed. A failing ASSERT in here only leaves this helper, not the calling test.
    void start() {
        ASSERT_TRUE(controller.startGame("c2Vzc2lvbg==", "sid", qMakePair(QString("alias"), QString("node"))));
        settle();
        log.clear();
    }
    void firstFrame() {
        bridge.handler->onFirstFrame();
        settle();
    }
    // One call stands for one statistics record. Only the frame rate varies; the round trip time
    // is fixed at 30 and the remaining fields are zero from the value initialisation.
    void statistics(uint32_t receiveFps) {
        corvell::StatisticInfo info{};
        info.receiveFps = receiveFps;
        info.rtt = 30;
        bridge.handler->onStatisticInfo(info);
        settle();
    }
    // Handling one event can queue another, so a few passes let short chains run out. The fixed
    // number keeps the helper from waiting on timers. Deferred deletes are run separately with
    // runDeferredDeletes().
    static void settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
        }
    }
    // Events from here on are the new ones.
    void clearEvents() { eventsMark = events.records().size(); }
    // The mark is a position in events.records(), so this relies on logInfos() holding one entry
    // per record in the same order.
    QList<QJsonObject> newLogInfos() const { return logInfos().mid(eventsMark); }
    QList<int> newIds() const {
        QList<int> ids;
        for (const QJsonObject& info : newLogInfos()) {
            // An entry without an action id becomes -1, so it shows up as a mismatch in the exact
            // list comparisons instead of passing for id 0.
            ids << info["actionId"].toInt(-1);
        }
        return ids;
    }
    // The new events of one id, by their cBody.
    QList<QJsonObject> bodies(int id) const {
        QList<QJsonObject> list;
        for (const QJsonObject& info : newLogInfos()) {
            if (info["actionId"].toInt() == id) {
                list << info["cBody"].toObject();
            }
        }
        return list;
    }
    // The session core and the overlay write to one shared log. Dropping the overlay's entries by
    // prefix leaves the core's calls in order, with their arguments in the text, as in "bitrate
    // 2048000 8192000", so one list comparison checks order and values together.
    QStringList coreCalls() const {
        QStringList calls;
        for (const QString& name : log.names()) {
            if (!name.startsWith("GameWindowOverlayController::")) {
                calls << name;
            }
        }
        return calls;
    }

    // Declaration order matters: bridge and overlay are built on log, and windows on overlay.
    // Destruction runs in reverse, so the controller goes before the doubles it works with.
    CallLog log;
    SessionBridge bridge{log};
    SessionOverlay overlay{log};
    SessionWindows windows{overlay};
    NimbraWindowManager manager;
    FunctionSwitchCenterDouble switches;
    GameWindowDataController controller;
    // Read while the fixture is constructed, before a test body can change the entrance; TearDown
    // writes it back.
    int rechargeBefore = ReportDataSource::instance()->rechargeEntrance();
    int eventsMark = 0;
};

// One controller runs through all the cases, so each round must end with no live session and no
// open box before the next start().
TEST_F(SessionEvents, EveryErrorCodeEndsInItsBoxOrItsLogLine) {
    struct Case {
        int code;
        QString title;    // empty: no box
        QString content;  // the first line of the box, or the log line
    };
    const QVector<Case> cases = {
        {-1000, "连接中断", "服务器繁忙，请稍后再试"},
        {-1010, "连接中断", "服务器连接中断，请检查网络后再重新尝试"},
        {-63005, "连接中断", "服务器连接中断，请检查网络后再重新尝试"},
        {-1005, "连接中断", "游戏初始化失败，请重新开启游戏"},
        {-1026, "启动失败", "nq_error_code_1026_msg"},
        {-2000, "游戏错误", "游戏错误"},
        {0, {}, "Special errors: 0."},
        {-1024, {}, "Operator failed error code: -1024."},
        {-6, {}, "Error code no need to process: -6."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        start();
        // Starts as true so that a box which never ran the hook fails the check below as well.
        bool liveAtShow = true;
        overlay.onShow = [&] { liveAtShow = bridge.current() != nullptr; };
        TestSupport::LogCapture lines;
        clearEvents();
        bridge.handler->onConnectedFailed(c.code, "failed");
        settle();
        if (c.title.isEmpty()) {
            EXPECT_EQ(lines.count(c.content), 1);
            EXPECT_EQ(log.count(kShowAlert), 0);
            EXPECT_TRUE(controller.isSessionLive());
            EXPECT_EQ(coreCalls(), QStringList{});
            // A code that is only logged leaves the session running, so the round ends it by hand.
            controller.stopGame();
        } else {
            // start() emptied the log, so the last alert belongs to this case. The code is
            // appended on its own line: -1000 gives the busy text, a line break, then "错误码：-1000".
            const Call box = log.last(kShowAlert);
            ASSERT_FALSE(box.isNull());
            EXPECT_EQ(box.args.mid(0, 3), (QStringList{c.title, c.content + QString::fromUtf8("\n错误码：") +
                                                                     QString::number(c.code),
                                                       "退出游戏"}));
            EXPECT_FALSE(liveAtShow) << "the core is released before the box shows";
            // For these errors the controller stops the core itself, unlike the idle timeout and
            // the kick, where the core is released without a stop call.
            EXPECT_EQ(coreCalls(), QStringList{"stopGame"});
            EXPECT_NE(windows.gameWindowIfAny(), nullptr);
            ASSERT_TRUE(box.press());
            EXPECT_EQ(windows.gameWindowIfAny(), nullptr);
            const QList<QJsonObject> quit = bodies(108);
            ASSERT_EQ(quit.size(), 1);
            EXPECT_EQ(quit[0]["reason"].toInt(), 4);
            EXPECT_EQ(quit[0]["error_code"].toInt(), c.code);
        }
        // The hook holds a reference to liveAtShow, which dies with this round.
        overlay.onShow = nullptr;
        overlay.boxOpen = false;
        runDeferredDeletes();
    }
}

TEST_F(SessionEvents, AnIdleTimeoutEndsInItsBoxAndItsButtonSendsTheKnockOut) {
    start();
    // Set beforehand so that the false expected below proves the ending resets it.
    ReportDataSource::instance()->setInNoAction(true);
    QSignalSpy stopEvents(&controller, &GameWindowDataController::triggerGameStopEvent);
    bridge.handler->onGameStop(-1022, "idle");
    settle();
    const Call box = log.last(kShowBox);
    ASSERT_FALSE(box.isNull());
    EXPECT_EQ(box.args.mid(0, 3), (QStringList{"游戏结束", "因为您长时间未操作游戏，已中断连接\n错误码：-1022", "退出游戏"}));
    // Positions follow the parameters of showMessageBox: 0 title, 1 content, 2 and 3 first button
    // and action, 4 and 5 second button and action, 6 to 8 the tip and its colours. An empty text
    // at 4 means there is no second button.
    EXPECT_EQ(box.args[4], QString()) << "one button";
    // The core ended the game itself: released, not stopped.
    EXPECT_EQ(coreCalls(), QStringList{});
    EXPECT_EQ(bridge.released, 1);
    EXPECT_EQ(newIds().count(430), 1);
    EXPECT_FALSE(ReportDataSource::instance()->isInNoAction());
    EXPECT_EQ(stopEvents.count(), 1);
    QStringList steps;
    for (const QJsonObject& record : kibanaRecords("game")) {
        steps << record["step"].toString();
    }
    EXPECT_TRUE(steps.contains("game_error") && steps.contains("exit_game")) << steps.join(", ").toStdString();

    // Separates the events of the ending from those the button press causes.
    clearEvents();
    ASSERT_TRUE(box.press());
    // The window goes before any frame: the black page ends with it.
    EXPECT_EQ(newIds(), (QList<int>{108, 431, 419}));
    EXPECT_EQ(bodies(108)[0]["reason"].toInt(), 8);
    EXPECT_EQ(bodies(108)[0]["error_code"].toInt(), -1022);
    EXPECT_EQ(windows.gameWindowIfAny(), nullptr);
}

TEST_F(SessionEvents, EachKickedTypeGetsItsBox) {
    struct Case {
        const char* name;
        int type;
        bool charge;
        bool coinQueue;
        QStringList shown;  // title, content, first button, second button, tip, tip text, tip background
    };
    const QString tip = "game_time_run_out_dialog_coin_privilege_tips";
    // Types 1 and 2 show the title and text from the message, while the others replace them with
    // fixed texts. A type without a text of its own, such as 5, has its number put into the
    // sentence. Only type 1 with charging on gets the purchase button.
    const QVector<Case> cases = {
        {"time out, charge on, coin queue", 1, true, true,
         {"时长不足", "请购买", "退出游戏", "前往购买", tip, "#EE371A", "#0DEE371A"}},
        {"time out, charge off", 1, false, true, {"时长不足", "请购买", "退出游戏", "", "", "", ""}},
        {"type 2 keeps the game's texts", 2, true, false, {"时长不足", "请购买", "退出游戏", "", "", "", ""}},
        {"signed in elsewhere", 3, true, false, {"温馨提示", "账号在另一处重复登录", "退出游戏", "", "", "", ""}},
        {"disconnected", 4, true, false, {"温馨提示", "您已断开连接，请稍后再试", "退出游戏", "", "", "", ""}},
        {"other", 5, true, false, {"温馨提示", "您已断开连接，请稍后再试（5）", "退出游戏", "", "", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A switch number in the shielded set is off, so {1} takes the purchase offer away.
        switches.shielded = c.charge ? QSet<int>{} : QSet<int>{1};
        dispatcher::DispatchFinishResult dispatched;
        dispatched.set_queue_type(c.coinQueue ? "coin" : "normal");
        BusinessDataSource::instance()->setDispatchFinishResult(dispatched);
        start();
        // The counter runs on across the rounds, so each one compares against its own starting
        // value.
        const int released = bridge.released;
        // The byte array behind constData() is a temporary that lives until the whole call
        // returns, so the handler can read the text while it runs but must not keep the pointer.
        bridge.handler->onGameStop(-1017,
                                   QStringLiteral(R"({"type": %1, "title": "时长不足", "msg": "请购买"})")
                                       .arg(c.type)
                                       .toUtf8()
                                       .constData());
        settle();
        const Call box = log.last(kShowBox);
        ASSERT_FALSE(box.isNull());
        EXPECT_EQ((QStringList{box.args[0], box.args[1], box.args[2], box.args[4], box.args[6], box.args[7],
                               box.args[8]}),
                  c.shown);
        EXPECT_EQ(coreCalls(), QStringList{}) << "released, not stopped";
        EXPECT_EQ(bridge.released, released + 1);
        clearEvents();
        ASSERT_TRUE(box.press(0));
        EXPECT_EQ(windows.gameWindowIfAny(), nullptr);
        // Running out of time reports the choice first, 406 with op 2 for leaving, and quits with
        // reason 2. The other types quit with reason 4 and carry the kick code.
        if (c.type == 1) {
            EXPECT_EQ(newIds(), (QList<int>{406, 108, 419}));
            EXPECT_EQ(bodies(406)[0]["op"].toInt(), 2);
            EXPECT_EQ(bodies(108)[0]["reason"].toInt(), 2);
        } else {
            EXPECT_EQ(newIds(), (QList<int>{108, 419}));
            EXPECT_EQ(bodies(108)[0]["reason"].toInt(), 4);
            EXPECT_EQ(bodies(108)[0]["error_code"].toInt(), -1017);
        }
        overlay.boxOpen = false;
        runDeferredDeletes();
    }
}

TEST_F(SessionEvents, BuyingAfterTheTimeRanOutOpensThePurchaseFromThisBox) {
    start();
    QSignalSpy purchase(&controller, &GameWindowDataController::triggerRequestPurchase);
    bridge.handler->onGameStop(-1017, R"({"type": 1, "title": "t", "msg": "m"})");
    settle();
    const Call box = log.last(kShowBox);
    ASSERT_EQ(box.args.value(4), QString::fromUtf8("前往购买"));
    clearEvents();
    ASSERT_TRUE(box.press(1));
    EXPECT_EQ(windows.gameWindowIfAny(), nullptr);
    EXPECT_EQ(newIds().count(406), 1);
    // value(0) yields an empty object if the event is absent, so the check fails instead of
    // reading past the list. Op 1 is the purchase, against op 2 for leaving.
    EXPECT_EQ(bodies(406).value(0)["op"].toInt(), 1);
    EXPECT_EQ(ReportDataSource::instance()->rechargeEntrance(), 9);
    EXPECT_EQ(purchase.count(), 1);
}

TEST_F(SessionEvents, AKickedMessageThatIsNoJsonStillReleasesTheCoreAndSaysSo) {
    start();
    bridge.handler->onGameStop(-1017, "not json");
    settle();
    EXPECT_TRUE(stepMessages().contains("Game kicked offline message parse failed."));
    EXPECT_EQ(bridge.current(), nullptr);
    EXPECT_FALSE(controller.isSessionLive());
    const Call box = log.last(kShowBox);
    ASSERT_FALSE(box.isNull());
    // With no type to read, the box falls back to the same texts as type 4.
    EXPECT_EQ(box.args.mid(0, 3), (QStringList{"温馨提示", "您已断开连接，请稍后再试", "退出游戏"}));
}

TEST_F(SessionEvents, WithoutAnOverlayEveryEndingStillTakesTheCoreAndTheWindow) {
    struct Case {
        const char* name;
        int code;
        const char* msg;
        QStringList coreCalls;
    };
    const QVector<Case> cases = {
        {"kicked", -1017, R"({"type": 3})", {}},
        {"idle timeout", -1022, "", {}},
        {"error", -1008, "", {"stopGame"}},
    };
    // With no box there is no button to press, so each ending has to destroy the window on its
    // own.
    windows.withOverlay = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        // Created anew in each round, after the start, so it counts just the one destruction of
        // this session.
        QSignalSpy destroyed(&controller, &GameWindowDataController::triggerDestroyGameWindowFinished);
        bridge.handler->onGameStop(c.code, c.msg);
        settle();
        EXPECT_EQ(coreCalls(), c.coreCalls);
        EXPECT_EQ(bridge.current(), nullptr);
        EXPECT_EQ(windows.gameWindowIfAny(), nullptr);
        EXPECT_EQ(destroyed.count(), 1);
        EXPECT_EQ(log.count(kShowBox) + log.count(kShowAlert), 0);
        runDeferredDeletes();
    }
}

TEST_F(SessionEvents, TenSlowSecondsInARowOfferTheReconnect) {
    // A record at the limit itself counts as slow: 20 adds to the run and 21 breaks it. Nine slow,
    // one at 21 and nine slow give no box; the next slow one is the tenth in a row and opens it.
    setBox({{"bad_network_dialog_fps_limit", 20}, {"bad_network_dialog_time_limit", 10}});
    start();
    firstFrame();
    clearEvents();
    for (int i = 0; i < 9; ++i) {
        statistics(20);
    }
    statistics(21);  // restarts the count
    for (int i = 0; i < 9; ++i) {
        statistics(20);
    }
    EXPECT_EQ(log.count(kShowBox), 0);
    statistics(20);
    const Call box = log.last(kShowBox);
    ASSERT_FALSE(box.isNull());
    EXPECT_EQ(box.args.mid(0, 6), (QStringList{"网络较差", "content_bad_network_dialog", "重新连接", "<action>", "取消",
                                               "<action>"}));
    EXPECT_EQ(newIds(), QList<int>{425});

    // While the box is open nothing more is counted.
    for (int i = 0; i < 20; ++i) {
        statistics(5);
    }
    EXPECT_EQ(log.count(kShowBox), 1);
    // box is a copy, so its actions can still be pressed after the log is cleared.
    log.clear();
    clearEvents();
    ASSERT_TRUE(box.press(0));
    EXPECT_EQ(coreCalls(), QStringList{"reconnect 15000"});
    ASSERT_EQ(newIds(), QList<int>{426});
    EXPECT_EQ(bodies(426)[0]["op"].toInt(), 2);
    clearEvents();
    ASSERT_TRUE(box.press(1));
    ASSERT_EQ(newIds(), QList<int>{426});
    EXPECT_EQ(bodies(426)[0]["op"].toInt(), 1);
    // With the box marked closed, the reconnecting state alone must hold the count back in the
    // last loop.
    overlay.boxOpen = false;

    // Nor while the session reconnects.
    controller.reconnectGame();
    ASSERT_TRUE(controller.isReconnecting());
    log.clear();
    for (int i = 0; i < 20; ++i) {
        statistics(5);
    }
    EXPECT_EQ(log.count(kShowBox), 0);
}

TEST_F(SessionEvents, TheFirstFrameAppliesTheSavedChoicesInOrder) {
    SpeedLimitDataSource::instance()->parseConfig(
        R"({"list": [{"name": "low", "id": "11", "top": 4000, "bottom": 1000},
                     {"name": "high", "id": "22", "top": 8000, "bottom": 2000}], "default_gear": 0})");
    // The saved gear wins over default_gear, which is 0 here. Gear 22 has bottom 2000 and top
    // 8000, so the core gets 2000 × 1024 = 2048000 and 8000 × 1024 = 8192000.
    ConfigCenter::instance()->setGameLastSpeedLimitGear("22");
    ConfigCenter::instance()->setGameVideoQualityMode(1);
    start();
    QApplication::clipboard()->setText(QStringLiteral("x"));
    settle();
    log.clear();
    firstFrame();
    EXPECT_EQ(coreCalls(), (QStringList{"stats 1", "clipboard x (1)", "keepalive 300000 30000", "qos 1",
                                        "bitrate 2048000 8192000", "fps 60"}));
    // The report keeps the gear's top value as configured, not the multiplied one sent to the
    // core.
    EXPECT_EQ(ReportDataSource::instance()->imageQuality(), 8000);
}

TEST_F(SessionEvents, WithTheQualityModeSwitchedOffASavedModeGoesBackToZeroAndNoGearSendsNoBitrate) {
    // Shielding 12 turns the quality mode off. The saved 1 is then overwritten with 0, and that 0
    // is still sent to the core on the first frame.
    switches.shielded = {12};
    ConfigCenter::instance()->setGameVideoQualityMode(1);
    start();
    firstFrame();
    EXPECT_EQ(ConfigCenter::instance()->gameVideoQualityMode(), 0);
    EXPECT_TRUE(coreCalls().contains("qos 0"));
    for (const QString& call : coreCalls()) {
        EXPECT_FALSE(call.startsWith("bitrate")) << call.toStdString();
    }
}

TEST_F(SessionEvents, QualityChoicesWaitForTheFirstFrameAndThenReachTheCore) {
    start();
    TestSupport::LogCapture lines;
    emit overlay.triggerFpsTypeChanged();
    emit overlay.triggerVideoQualityModeChanged();
    EXPECT_EQ(coreCalls(), QStringList{});
    EXPECT_EQ(lines.count("Set fps type failed, MUST setting after receive first frame."), 1);
    EXPECT_EQ(lines.count("Set video quality mode failed, MUST setting after receive first frame."), 1);

    firstFrame();
    // The first frame sends its own fps and qos calls; clearing them leaves only the two caused by
    // the signals.
    log.clear();
    ConfigCenter::instance()->setGameFpsSetting(30);
    emit overlay.triggerFpsTypeChanged();
    ConfigCenter::instance()->setGameVideoQualityMode(1);
    emit overlay.triggerVideoQualityModeChanged();
    EXPECT_EQ(coreCalls(), (QStringList{"fps 30", "qos 1"}));
}

TEST_F(SessionEvents, TheBitrateGoesToTheCoreInItsUnitAndARefusalKeepsTheImageQuality) {
    struct Case {
        const char* name;
        uint32_t minimum;
        uint32_t maximum;
        int answer;
        QString sent;
        int imageQuality;
    };
    const uint32_t top = std::numeric_limits<uint32_t>::max();
    // The order of the rows matters: the refused second row expects the 8000 left by the first. In
    // the third, 5000000 × 1024 is 5120000000, above the 32-bit maximum, so both bounds are capped
    // there. The image quality is capped at the largest int, since the maximum does not fit in
    // one.
    const QVector<Case> cases = {
        {"gear values × 1024", 2000, 8000, 1, "bitrate 2048000 8192000", 8000},
        {"a refusal keeps the last quality", 1000, 3000, -1018, "bitrate 1024000 3072000", 8000},
        {"bounded to 32 bits", 5000000, top, 1, QStringLiteral("bitrate %1 %1").arg(top),
         std::numeric_limits<int>::max()},
    };
    // One session serves all rows, and no first frame is sent: unlike the fps and quality mode, a
    // bitrate goes to the core without waiting for it.
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bridge.current()->bitrateResult = c.answer;
        log.clear();
        TestSupport::LogCapture lines;
        emit overlay.setBitrate(c.minimum, c.maximum);
        EXPECT_EQ(coreCalls(), QStringList{c.sent});
        EXPECT_EQ(ReportDataSource::instance()->imageQuality(), c.imageQuality);
        EXPECT_EQ(lines.count("Operator failed error code: -1018."), c.answer == -1018 ? 1 : 0);
        const QList<QJsonObject> choices = kibanaRecords("game");
        // Records pile up over the rows, so this row's text is searched for rather than counted.
        // It holds the values as chosen, before the multiplication.
        bool seen = false;
        for (const QJsonObject& record : choices) {
            seen = seen || record.value("data").toString() == QStringLiteral("min: %1, max: %2").arg(c.minimum).arg(c.maximum);
        }
        EXPECT_TRUE(seen);
    }
}

TEST_F(SessionEvents, EachSessionReportsItsBlackPageOnce) {
    struct Session {
        bool firstFrame;
        int result;
    };
    // The third session repeats the first after one that never got a frame, so state carried over
    // from either would change its result. Result 1 means a frame arrived, 2 that the session
    // ended without one.
    for (const Session s : {Session{true, 1}, Session{false, 2}, Session{true, 1}}) {
        clearEvents();
        start();
        EXPECT_EQ(newIds(), QList<int>{418});
        if (s.firstFrame) {
            firstFrame();
            firstFrame();  // a second one reports nothing
        }
        controller.stopGame();
        settle();
        const QList<QJsonObject> ends = bodies(419);
        ASSERT_EQ(ends.size(), 1);
        EXPECT_EQ(ends[0]["result"].toInt(), s.result);
        runDeferredDeletes();
    }
}

TEST_F(SessionEvents, AfterTheReleaseNothingMakesANewCore) {
    start();
    firstFrame();
    statistics(30);
    // Ends the core only; the overlay's signals are still emitted afterwards and must find no core
    // to call and cause none to be made.
    ASSERT_TRUE(controller.stopCoreGame());
    ASSERT_EQ(bridge.made, 1);
    log.clear();
    statistics(30);
    emit overlay.setBitrate(2000, 8000);
    emit overlay.triggerFpsTypeChanged();
    emit overlay.triggerVideoQualityModeChanged();
    emit overlay.requestKeepPlaying();
    settle();
    EXPECT_EQ(bridge.made, 1);
    EXPECT_EQ(coreCalls(), QStringList{});
}

TEST_F(SessionEvents, TheNetStateReportCountsOneSessionsRecordsWithItsFrameRateType) {
    ConfigCenter::instance()->setGameFpsSetting(30);
    start();
    firstFrame();
    for (int i = 0; i < 59; ++i) {
        statistics(30);
    }
    controller.stopGame();
    settle();
    runDeferredDeletes();
    // A new session starts a new count: one record more is not the sixtieth.
    start();
    firstFrame();
    statistics(30);
    // The event mark is never moved in this test, so this covers both sessions: 59 records, then
    // 1. A count carried over would have reached sixty here.
    EXPECT_EQ(newIds().count(109), 0);
    for (int i = 0; i < 59; ++i) {
        statistics(30);
    }
    const QList<QJsonObject> reports = bodies(109);
    // 1 + 59 records make sixty within the second session alone, which gives exactly one report.
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0]["fpsType"].toInt(), 30);
}

}  // namespace
