// The idle countdown toast over the real game window and its overlay, on the manual clock, with the
// recording session core and the recording telemetry.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>

#include "Business/BusinessData/ReportDataSource.h"
#include "Business/ViewDataController/GameNotPlayingTipToastController.h"
#include "Business/ViewDataController/GameWindowDataController.h"
#include "GameSessionFixture.h"
#include "LogCapture.h"
#include "NimbraWindow/GameOverlayComponents/GameWindowToasts.h"
#include "NimbraWindow/GameWindowOverlayController.h"
#include "NimbraWindow/GameWindowOverlayWidget.h"
#include "NimbraWindow/NimbraWindowController.h"
#include "NimbraWindow/NimbraWindowManager.h"
#include "TelemetryFixture.h"
#include "Widgets/CountLabel.h"

namespace {

using namespace BusinessTest;

// Ids as they stand in a record's actionId field; bodies() filters on them to pick one kind of
// event out of everything that was sent.
constexpr int kNoActionStart = 429;
constexpr int kNoActionEnd = 430;
constexpr int kBanner = 501;

// Every test begins in a session that is started and connected, with the log and the events set
// back. Tips enter as core callbacks through bridge.handler, time moves by ticks.advance(), and
// the outcome is read from the toast, the scheduled flag and the recorded events.
class IdleCountdown : public TelemetryFixture {
protected:
    void SetUp() override {
        TelemetryFixture::SetUp();
        // These three go into the scope before startGame(), so that the session starts on the
        // test's own bridge and windows.
        scope.setNimbraSdkWrapper(&bridge).setWindowController(&windows).setWindowManager(&manager);
        ASSERT_TRUE(controller.startGame("c2Vzc2lvbg==", "sid", qMakePair(QString("alias"), QString("node"))));
        settle();
        bridge.handler->onConnectSucc(-1023, "");
        settle();
        log.clear();
        clearEvents();
    }
    // Stopping the game and destroying the window leave posted events and deferred deletes behind,
    // so both are worked off before the base fixture is taken down.
    void TearDown() override {
        controller.stopGame();
        windows.destroyGameWindow();
        settle();
        runDeferredDeletes();
        TelemetryFixture::TearDown();
    }

    void tip(const char* text) {
        bridge.handler->onGameInfo(-1021, text);
        settle();
    }
    // An event handled in one round may post another, hence three rounds. processEvents() does not
    // carry out deleteLater() while no event loop is running, so a test that expects an object to
    // be gone also calls runDeferredDeletes().
    static void settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
        }
    }
    GameNotPlayingTipToastController* tips() const { return controller.notPlayingTipController(); }
    // Null covers no controller, no toast and a toast that exists but is hidden. It means that
    // nothing is on view, not that the object is gone.
    GameWindowNotPlayingToast* shown() const {
        GameWindowNotPlayingToast* toast = tips() != nullptr ? tips()->shownToast() : nullptr;
        return toast != nullptr && toast->isVisible() ? toast : nullptr;
    }
    // Nothing is erased: the mark is a count of records that bodies() uses as an index into
    // logInfos(), so that list has to hold one entry per record.
    void clearEvents() { eventsMark = events.records().size(); }
    QList<QJsonObject> bodies(int id) const {
        QList<QJsonObject> list;
        for (const QJsonObject& info : logInfos().mid(eventsMark)) {
            if (info["actionId"].toInt() == id) {
                list << info["cBody"].toObject();
            }
        }
        return list;
    }
    // Shows the toast at once and forgets what came before.
    void showNow() {
        // 21 seconds left minus the lead of 21 seconds gives a delay of 0, but the toast still
        // waits for the clock: advance(0) fires what is due now.
        tip(R"({"count_down": 21000})");
        ticks.advance(0);
        settle();
        ASSERT_NE(shown(), nullptr);
        log.clear();
        clearEvents();
    }

    // The bridge writes its calls into log, so log is declared first and destroyed last. The
    // controller comes after the windows and the manager and is therefore destroyed before them.
    CallLog log;
    SessionBridge bridge{log};
    NimbraWindowController windows;
    NimbraWindowManager manager;
    GameWindowDataController controller;
    int eventsMark = 0;
};

// The time left is rounded to whole seconds and the lead of 21 is taken off: 81000 ms gives 81 -
// 21 = 60 s, 21499 rounds to 21 and gives 0, 21500 rounds to 22 and gives 1 s. 20 seconds are
// below the lead and refused. Text that is no JSON object is logged and still brings the toast at
// once.
TEST_F(IdleCountdown, TheToastComesTwentyOneSecondsBeforeTheEndOrTheTipIsRefused) {
    struct Case {
        const char* text;
        int showAfterMs;  // -1: refused
        QString line;
    };
    const QVector<Case> cases = {
        {R"({"count_down": 81000})", 60000, "Keep playing: will show 'GameWindowNotPlayingToast' after 60000 msec."},
        {R"({"count_down": 20000})", -1, "Countdown(20) seconds less than 21 seconds."},
        {R"({"count_down": 21499})", 0, "after 0 msec."},
        {R"({"count_down": 21500})", 1000, "after 1000 msec."},
        {"no json at all", 0, "OnGameInfo: invalid json document: "},
        {"[1, 2]", 0, "OnGameInfo: invalid json document, root should be an object."},
        // A delay past the timer's millisecond range is refused, not wrapped round.
        {R"({"count_down": 3000000000000})", -1, "Countdown(3000000000) seconds more than"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TestSupport::LogCapture lines;
        clearEvents();
        tip(c.text);
        // The expected text may be a fragment such as "after 0 msec."; exactly one captured line
        // must hold it, and a failure prints them all.
        EXPECT_EQ(lines.count(c.line), 1) << lines.lines().join('\n').toStdString();
        if (c.showAfterMs < 0) {
            EXPECT_FALSE(tips()->isScheduled());
            EXPECT_TRUE(bodies(kNoActionStart).isEmpty());
            // Running the clock on by 100 s shows that the refused tip left no timer behind.
            ticks.advance(100000);
            EXPECT_EQ(shown(), nullptr);
            continue;
        }
        EXPECT_EQ(bodies(kNoActionStart).size(), 1);
        if (c.showAfterMs > 0) {
            // Nothing shows one millisecond before the due time and the next millisecond brings
            // the toast, which pins the delay exactly.
            ticks.advance(c.showAfterMs - 1);
            settle();
            EXPECT_EQ(shown(), nullptr);
            ticks.advance(1);
        } else {
            ticks.advance(0);
        }
        settle();
        GameWindowNotPlayingToast* toast = shown();
        ASSERT_NE(toast, nullptr);
        EXPECT_EQ(toast->parentWidget(), windows.overlayController()->interactiveOverlay());
        EXPECT_EQ(toast->findChild<QPushButton*>()->text(), QStringLiteral("我知道了"));
        EXPECT_EQ(toast->findChild<CountLabel*>("ContentLabel")->text(),
                  QStringLiteral("由于您长时间未操作，将在20s后退出游戏，进行任意操作可继续游戏。"));
        // A tip that arrives while a toast is up is ignored, so this one has to be closed before
        // the next case.
        tips()->closeToast();
        settle();
        runDeferredDeletes();
    }
}

// The first tip is due after 31 - 21 = 10 s, the second would be due at once. If the second one
// counted, the toast would be up well before the 9999 ms have passed.
TEST_F(IdleCountdown, ASecondTipWhileScheduledOrShownChangesNothing) {
    tip(R"({"count_down": 31000})");
    tip(R"({"count_down": 21000})");
    EXPECT_EQ(bodies(kNoActionStart).size(), 1);
    ticks.advance(9999);
    settle();
    EXPECT_EQ(shown(), nullptr) << "the first tip's time stands";
    ticks.advance(1);
    settle();
    // The QPointer turns null when the toast is deleted, so the comparison below cannot match a
    // new toast that happens to lie at the old address.
    QPointer<GameWindowNotPlayingToast> first = shown();
    ASSERT_FALSE(first.isNull());
    tip(R"({"count_down": 21000})");
    ticks.advance(0);
    settle();
    EXPECT_EQ(shown(), first.data());
    EXPECT_EQ(bodies(kNoActionStart).size(), 1);
    // findChildren() also finds hidden widgets, so a second toast waiting unseen in the overlay
    // would be counted.
    EXPECT_EQ(windows.overlayController()->interactiveOverlay()->findChildren<GameWindowNotPlayingToast*>().size(), 1);
}

TEST_F(IdleCountdown, TheIdleStartIsTheKickTimeBeforeTheEnd) {
    // The keep-alive time is 5 minutes: the player went idle 300 - 60 seconds ago.
    tip(R"({"count_down": 60000})");
    EXPECT_EQ(ReportDataSource::instance()->noActionStartTime(), ticks.nowSecs() - 240);
    EXPECT_TRUE(ReportDataSource::instance()->isInNoAction());
    // The first tip's toast is still 60 - 21 = 39 s away. closeToast() drops a scheduled toast as
    // well as a shown one; without it the second tip would be ignored.
    tips()->closeToast();
    // kickout_timeout takes the place of the 5 minutes: 100400 ms count as 100 s, so the player
    // went idle 100 - 60 = 40 s ago.
    tip(R"({"count_down": 60000, "kickout_timeout": 100400})");
    EXPECT_EQ(ReportDataSource::instance()->noActionStartTime(), ticks.nowSecs() - 40);
}

TEST_F(IdleCountdown, TheButtonKeepsThePlayerAndTheCountRunningOutDoesNot) {
    struct Case {
        const char* name;
        bool byButton;
    };
    for (const Case& c : {Case{"button", true}, Case{"count out", false}}) {
        SCOPED_TRACE(c.name);
        showNow();
        QSignalSpy keep(tips(), &GameNotPlayingTipToastController::requestKeepPlaying);
        if (c.byButton) {
            shown()->findChild<QPushButton*>()->click();
        } else {
            // The count on the toast starts at 20 seconds, so this is just enough to run it out.
            ticks.advance(20000);
        }
        settle();
        runDeferredDeletes();
        EXPECT_EQ(tips()->shownToast(), nullptr);
        EXPECT_FALSE(tips()->isScheduled());
        const QList<QJsonObject> banners = bodies(kBanner);
        ASSERT_EQ(banners.size(), 1);
        EXPECT_EQ(banners[0]["type"].toInt(), 1);
        // op tells the two ways out apart: 1 for the button, 2 for the count running out.
        EXPECT_EQ(banners[0]["op"].toInt(), c.byButton ? 1 : 2);
        EXPECT_EQ(keep.count(), c.byButton ? 1 : 0);
        // The button causes one signal and one call to the core; a count that runs out causes
        // neither.
        EXPECT_EQ(log.count("keepPlaying"), c.byButton ? 1 : 0);
        // After a kept session a new tip is taken again.
        tip(R"({"count_down": 21000})");
        EXPECT_TRUE(tips()->isScheduled());
        tips()->closeToast();
        settle();
    }
}

TEST_F(IdleCountdown, InputBeforeTheToastCancelsItAndEndsTheIdlePhaseOnlyWhenOneWasSet) {
    for (bool idleSet : {true, false}) {
        SCOPED_TRACE(idleSet);
        tip(R"({"count_down": 81000})");
        ASSERT_TRUE(tips()->isScheduled());
        // The tip itself marks the player as idle, so the flag is set after it. The false round
        // stands for an idle phase that is already over.
        ReportDataSource::instance()->setInNoAction(idleSet);
        clearEvents();
        // Called by name through the meta-object, so a renamed method shows up only when the test
        // runs, not when it is built.
        QMetaObject::invokeMethod(&controller, "triggerGameKeepPlaying");
        settle();
        EXPECT_FALSE(tips()->isScheduled());
        ticks.advance(100000);
        settle();
        EXPECT_EQ(shown(), nullptr);
        const QList<QJsonObject> ends = bodies(kNoActionEnd);
        // Cancelling the timer sends the end event, with op 2, only while an idle phase is open;
        // otherwise the timer is dropped without an event.
        ASSERT_EQ(ends.size(), idleSet ? 1 : 0);
        if (idleSet) {
            EXPECT_EQ(ends[0]["op"].toInt(), 2);
        }
        EXPECT_FALSE(ReportDataSource::instance()->isInNoAction());
    }
}

TEST_F(IdleCountdown, AGameStopOrADisconnectAfterConnectingClosesAShownToast) {
    struct Case {
        const char* name;
        std::function<void()> end;
    };
    const QVector<Case> cases = {
        {"disconnect", [this] { bridge.handler->onDisconnected(-1005, "gone"); }},
        {"game stop", [this] { bridge.handler->onGameStop(-1022, "{}"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        showNow();
        QPointer<GameWindowNotPlayingToast> toast = shown();
        c.end();
        settle();
        runDeferredDeletes();
        // A null pointer means that the toast was deleted, not just hidden.
        EXPECT_TRUE(toast.isNull());
        EXPECT_FALSE(tips()->isScheduled());
        // The cases share the session from SetUp(), and showNow() needs a live one, so the loop
        // goes on only while it lasts.
        if (!controller.isSessionLive()) {
            return;  // the stop ended the session
        }
    }
}

// A warning scheduled in a session that then ends by an error or the player's stop, without the
// core's game stop, goes with that session: the next session's warning comes at its own time.
TEST_F(IdleCountdown, AWarningScheduledBeforeTheSessionEndsGoesWithItAndTheNextSessionsComes) {
    struct Case {
        const char* name;
        std::function<void()> end;
    };
    const QVector<Case> cases = {
        {"a connection error and its box",
         [this] {
             bridge.handler->onConnectedFailed(-1010, "refused");
             settle();
             controller.destroyGameWindow();  // the box's button
         }},
        {"the player's stop", [this] { controller.stopGame(); }},
        {"the core's stop that keeps the window", [this] { controller.stopCoreGame(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tip(R"({"count_down": 81000})");
        ASSERT_TRUE(tips()->isScheduled());
        c.end();
        settle();
        runDeferredDeletes();
        EXPECT_FALSE(tips()->isScheduled()) << "the warning outlived its session";
        // 81 - 21 = 60 s is the moment at which the ended session's warning would have come.
        ticks.advance(60000);
        settle();
        EXPECT_EQ(shown(), nullptr);

        // The new session runs on the same controller, so anything the old one left in it would
        // show from here on.
        ASSERT_TRUE(
            controller.startGame("c2Vzc2lvbg==", "sid", qMakePair(QString("alias"), QString("node"))));
        settle();
        bridge.handler->onConnectSucc(-1023, "");
        settle();
        TestSupport::LogCapture lines;
        tip(R"({"count_down": 31000})");
        // 31 - 21 = 10 s. With a warning left over from the old session this tip would be ignored
        // and the line would be missing.
        EXPECT_EQ(lines.count("Keep playing: will show 'GameWindowNotPlayingToast' after 10000 msec."), 1);
        ticks.advance(10000);
        settle();
        EXPECT_NE(shown(), nullptr) << "the next session's warning";
        tips()->closeToast();
        settle();
        runDeferredDeletes();
    }
}

}  // namespace
