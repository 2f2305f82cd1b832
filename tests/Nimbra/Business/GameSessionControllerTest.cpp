/*
 * Drives a GameWindowDataController through whole game sessions and checks what reaches the core,
 * the window, the overlay and the log. The fixture joins the controller to real window classes and
 * to a SessionBridge whose SessionCore records its calls in a CallLog. Player input goes in as
 * window signals or Qt events, core events go in through bridge.handler, and time passes only when
 * a test advances ManualTicks. Handler callbacks need settle() before their effects are checked,
 * because they are delivered by the event loop. GameSessionTelemetry adds a recording executor for
 * the Kibana records and a configuration box to the same setup.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QThread>
#include <QWheelEvent>

#include <spdlog/spdlog.h>

#include <atomic>
#include <memory>
#include <thread>

#include "Business/ViewDataController/GameWindowDataController.h"
#include "CallLog.h"
#include "GameSessionFixture.h"
#include "LogCapture.h"
#include "ManualTicks.h"
#include "NimbraApp.h"
#include "NimbraSDK/NimbraEventHandler.h"
#include "NimbraSDK/NimbraSDKWrapper.h"
#include "NimbraWindow/GameWindowOverlayController.h"
#include "NimbraWindow/NimbraWindow.h"
#include "NimbraWindow/NimbraWindowController.h"
#include "NimbraWindow/NimbraWindowManager.h"
#include "TempHome.h"
#include "api/corvell.h"
#include "display/windows.h"
#include "Business/BusinessData/GameActionLogsCollector.h"
#include "Config/BoxCenter.h"
#include "Config/ConfigCenter.h"
#include "HttpTestSupport.h"
#include "NimbraWindow/GameOverlayComponents/GameWindowDialogs.h"
#include "NimbraWindow/GameWindowOverlayWidget.h"
#include "Utils/PathHelper.h"
#include "reporter/KibanaReporter.h"
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <QWindow>
#include "win/session_end.h"
#include "win/window_control.h"

namespace {

using BusinessTest::CallLog;
using NimbraSDKWrapperSpace::NimbraEventHandler;

using BusinessTest::SessionBridge;
using BusinessTest::SessionCore;

// googletest builds a new fixture object for each test, so the counters in the bridge, the log and
// the tick source start fresh. Process-wide state such as the key state, the clipboard and the
// ConfigCenter values does not, and has to be set or reset by the code that depends on it.
class GameSession : public TestSupport::TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        // The simulated key state is shared by the whole process. Without the reset a right Shift
        // set down in one test would still be held in the next, and KeyEdgeCases relies on no
        // variant being marked as held.
        winplatform::resetKeyStateForTest();
        scope.setNimbraSdkWrapper(&bridge).setWindowController(&windows).setWindowManager(&manager);
    }
    void TearDown() override {
        // The window goes while the controller, the bridge and the temporary home still exist,
        // since the members are destroyed only after TearDown(). The deferred deletes are then
        // sent explicitly, so objects released with deleteLater() do not outlive the members they
        // may refer to.
        windows.destroyGameWindow();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        TempHomeTest::TearDown();
    }

    // Starts a session and makes the game window active, as a click into it would.
    NimbraWindow* startActive() {
        // The checks here are EXPECT and not ASSERT, because a fatal assertion returns without a
        // value and this function returns a pointer. A failed start therefore gives the caller
        // null after reporting the failure.
        EXPECT_TRUE(controller.startGame("c2Vzc2lvbg==", "sid", qMakePair(QString("alias"), QString("node"))));
        NimbraWindow* window = windows.gameWindowIfAny();
        EXPECT_NE(window, nullptr);
        if (window != nullptr) {
            // The first settle() lets the new window be shown before it is activated, the second
            // delivers the activation itself. isActiveWindow() turns true only once the platform's
            // activation event has been processed.
            settle();
            window->activateWindow();
            settle();
            EXPECT_TRUE(window->isActiveWindow());
        }
        // Drops what the start recorded, so a test can compare the whole log with just the calls
        // it caused itself.
        log.clear();
        return window;
    }
    static void settle() {
        // Several rounds are run because handling one event can post another, for example a queued
        // callback whose slot shows or closes a widget. Deferred deletes are sent separately where
        // a test depends on them.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
        }
    }

    // The declaration order matters. The bridge keeps a reference to log, so log comes before it,
    // and scope comes last so that it is destroyed first, while the bridge and window objects
    // whose addresses SetUp() gave it still exist.
    ManualTicks ticks;
    CallLog log;
    SessionBridge bridge{log};
    NimbraWindowController windows;
    NimbraWindowManager manager;
    GameWindowDataController controller;
    NimbraApp::ComponentScope scope;
};

TEST_F(GameSession, StartOpensTheGameWindowAndHandsItsHandleToTheCore) {
    NimbraWindow* window = startActive();
    ASSERT_NE(bridge.current(), nullptr);
    // The core must get the native handle of the very window the controller opened, so both sides
    // are compared as WindowHandle and the handle is then checked to belong to an existing window.
    EXPECT_EQ(bridge.current()->window, reinterpret_cast<WindowHandle>(window->nativeWindowHandle()));
    EXPECT_EQ(bridge.current()->session, "c2Vzc2lvbg==");
    EXPECT_EQ(bridge.current()->timeout, 20000u);
    EXPECT_TRUE(display::isWindow(reinterpret_cast<WindowHandle>(window->nativeWindowHandle())));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(manager.windowKind(), NimbraWindowManager::GameWindow);
    ASSERT_NE(windows.overlayController(), nullptr);
    EXPECT_TRUE(windows.overlayController()->isLoadingShown());

    // A second start while the session is live is refused: the running core is not started again.
    {
        TestSupport::LogCapture lines;
        QSignalSpy failed(&controller, &GameWindowDataController::triggerStartGameErrorCode);
        // The log is emptied so that the empty list expected below proves the refused start made
        // no call on the core. The made counter and the stored session string show that the
        // running core was neither replaced nor given the new parameter.
        log.clear();
        EXPECT_FALSE(controller.startGame("again", "sid", {}));
        EXPECT_EQ(log.names(), QStringList{});
        EXPECT_EQ(bridge.made, 1);
        EXPECT_EQ(bridge.current()->session, "c2Vzc2lvbg==");
        EXPECT_EQ(failed.count(), 0);
        EXPECT_TRUE(controller.isSessionLive());
        EXPECT_EQ(lines.count("Start game refused, the game session is live."), 1);
    }

    // Once the core's session has ended, a start while the window exists reuses it without a
    // second set of connections.
    EXPECT_TRUE(controller.stopCoreGame());
    // stopCoreGame() released the first core, so this start gets a second one, and its session
    // string is "again". The window pointer must stay the same.
    EXPECT_TRUE(controller.startGame("again", "sid", {}));
    EXPECT_EQ(windows.gameWindowIfAny(), window);
    EXPECT_EQ(bridge.current()->session, "again");
    log.clear();
    // One emitted signal must give exactly one log entry. If the second start had connected the
    // window's signals again, the list would hold "wheel 120" twice.
    emit window->triggerMouseWheel(120);
    EXPECT_EQ(log.names(), QStringList{"wheel 120"});
}

TEST_F(GameSession, RefusedStartReleasesTheCoreDestroysTheWindowAndSaysWhy) {
    // The result has to be set on the bridge before the start, because SessionBridge copies it
    // into the core at the moment it creates one. Positive 1 is the accepting default, and the
    // code given here must come back in the message text.
    bridge.startResult = -1013;
    QSignalSpy failed(&controller, &GameWindowDataController::triggerStartGameErrorCode);
    QSignalSpy destroyed(&controller, &GameWindowDataController::triggerDestroyGameWindowFinished);
    EXPECT_FALSE(controller.startGame("param", "sid", {}));
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.at(0).at(0).toString(), QString::fromUtf8("启动游戏失败\n错误码：-1013"));
    // No settle() stands between the start and these checks: the core, the window and the overlay
    // controller must all be gone by the time startGame() returns false.
    EXPECT_EQ(bridge.released, 1);
    EXPECT_EQ(windows.gameWindowIfAny(), nullptr);
    EXPECT_EQ(windows.overlayController(), nullptr);
    EXPECT_EQ(destroyed.count(), 1);
}

TEST_F(GameSession, StopSendsTheStopReleasesTheCoreAndTheNextSessionGetsAFreshOne) {
    startActive();
    // A QPointer turns null when its object is deleted. It is checked right after stopGame()
    // without running the event loop, so the window must be deleted before that call returns.
    QPointer<NimbraWindow> window = windows.gameWindowIfAny();
    QSignalSpy destroyed(&controller, &GameWindowDataController::triggerDestroyGameWindowFinished);
    controller.stopGame();
    EXPECT_EQ(log.names(), QStringList{"stopGame"});
    EXPECT_EQ(bridge.released, 1);
    EXPECT_EQ(bridge.current(), nullptr);
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(windows.overlayController(), nullptr);
    EXPECT_EQ(manager.windowKind(), NimbraWindowManager::MainWindow);
    EXPECT_EQ(destroyed.count(), 1);

    // Nothing of the stopped session is made again; the next start makes the next core.
    controller.stopGame();
    // core() creates a core whenever none is live, so a second stop that merely asked the bridge
    // for its core would raise made to 2.
    EXPECT_EQ(bridge.made, 1);
    startActive();
    EXPECT_EQ(bridge.made, 2);
    EXPECT_TRUE(controller.isSessionLive());
}

TEST_F(GameSession, StopCoreGameKeepsTheWindow) {
    startActive();
    EXPECT_TRUE(controller.stopCoreGame());
    EXPECT_EQ(bridge.released, 1);
    EXPECT_NE(windows.gameWindowIfAny(), nullptr);
}

TEST_F(GameSession, InputReachesTheCoreInOrderWithNormalisedPositions) {
    NimbraWindow* window = startActive();
    window->setFullScreenMode(false);
    // A fixed window mode and a known game size give the window a definite extent. The real size
    // is still read back afterwards, because the expected fractions come from it and not from 1280
    // by 720.
    window->setGameSize(QSize(1280, 720));
    window->applyGameWindowSize(1.0);
    settle();
    const QSize size = window->size();
    ASSERT_FALSE(size.isEmpty());
    // Forwarding depends on the window being active, so the state is signalled once more after the
    // resizing, and whatever that sends is cleared before the input starts.
    emit window->triggerActive(true, false);
    log.clear();
    // A point at a quarter of the width and half of the height must arrive as 0.25 and 0.5
    // whatever the real size is. With a width of 1280 and a height of 720 it would be the point
    // (320, 360).
    const QPointF quarter(size.width() / 4.0, size.height() / 2.0);

    QKeyEvent keyDown(QEvent::KeyPress, Qt::Key_W, Qt::NoModifier, QStringLiteral("w"));
    QApplication::sendEvent(window, &keyDown);
    QKeyEvent keyUp(QEvent::KeyRelease, Qt::Key_W, Qt::NoModifier, QStringLiteral("w"));
    QApplication::sendEvent(window, &keyUp);
    QMouseEvent press(QEvent::MouseButtonPress, quarter, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, quarter, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(window, &release);
    QWheelEvent wheel(quarter, window->mapToGlobal(quarter.toPoint()), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(window, &wheel);
    QInputMethodEvent ime;
    ime.setCommitString(QString::fromUtf8("你好"));
    QApplication::sendEvent(window, &ime);
    QApplication::clipboard()->setText(QStringLiteral("copied"));
    settle();

    // The press is preceded by a move to its own position, so the game's pointer is there before
    // the button goes down. The release happens at the same place and adds no second move. 'W' is
    // 87, and "copied" is 6 bytes long.
    EXPECT_EQ(log.names(), (QStringList{"down 87", "up 87", "move 0.25 0.5 0 0", "left down 0.25 0.5",
                                        "left up 0.25 0.5", "wheel -120", QString::fromUtf8("ime 你好"),
                                        "clipboard copied (6)"}));
}

TEST_F(GameSession, FocusLossReleasesEveryHeldKeyInAscendingOrder) {
    NimbraWindow* window = startActive();
    // The window reports Shift only as the generic code 0x10, and the key state decides which side
    // is meant. With 0xA1 held, the first press sends 161 for the right Shift and then 16 for the
    // generic code.
    winplatform::setKeyDown(0xA1, true);  // the right Shift is the one held
    emit window->triggerKeyDown(0x10);
    emit window->triggerKeyDown(0x10);  // repeat of a held Shift: nothing
    emit window->triggerKeyDown('W');
    emit window->triggerKeyDown('W');  // other keys repeat
    EXPECT_EQ(log.names(), (QStringList{"down 161", "down 16", "down 87", "down 87"}));
    log.clear();

    // Three codes are held at this point: 161, 16 and 87. They are released by ascending code and
    // not in the order they were pressed, and W gets one up although its down was sent twice.
    emit window->triggerActive(false, false);
    EXPECT_EQ(log.names(), (QStringList{"up 16", "up 87", "up 161"}));
    log.clear();
    // Inactive: nothing reaches the game, IME text still does.
    emit window->triggerKeyDown('A');
    emit window->triggerMouseWheel(120);
    emit window->triggerIMEInput(QStringLiteral("x"));
    EXPECT_EQ(log.names(), QStringList{"ime x"});
}

TEST_F(GameSession, KeyEdgeCases) {
    NimbraWindow* window = startActive();
    struct Case {
        const char* name;
        QVector<QPair<bool, int>> keys;  // down?, code
        QStringList sent;
    };
    // The cases share one session and one set of held keys, so each has to leave nothing held for
    // the next. No variant is marked as down here, so Alt goes out as 164 with 18 and Control as
    // 162 with 17. The codes outside a byte must be rejected before the core call, whose parameter
    // is a uint8_t: 300 would otherwise narrow to 44.
    const QVector<Case> cases = {
        {"Alt+Q never sends Q down, its up still goes",
         {{true, 0x12}, {true, 'Q'}, {false, 'Q'}, {false, 0x12}},
         {"down 164", "down 18", "up 81", "up 164", "up 18"}},
        {"Control repeats the generic code, its variant once",
         {{true, 0x11}, {true, 0x11}, {false, 0x11}},
         {"down 162", "down 17", "down 17", "up 162", "up 17"}},
        {"codes outside a byte are ignored", {{true, 256}, {true, -1}, {false, 300}}, {}},
        {"an up without its down is not sent", {{false, 'Z'}}, {}},
    };
    // An up is normally sent only for a key whose down came first, as the 'Z' case shows. The
    // Alt+Q case differs: its down is withheld from the core, yet 81 still goes up.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        for (const auto& key : c.keys) {
            if (key.first) {
                emit window->triggerKeyDown(key.second);
            } else {
                emit window->triggerKeyUp(key.second);
            }
        }
        EXPECT_EQ(log.names(), c.sent);
    }
}

TEST_F(GameSession, AClearedClipboardReachesTheGameAsOneZeroByteAndNoClipboardTextIsLogged) {
    const spdlog::level::level_enum level = spdlog::default_logger()->level();
    // The level is lowered to trace so that clipboard text written at even the lowest level would
    // be captured. The checks below are non-fatal, so the line that restores the level is reached
    // even when one of them fails.
    spdlog::default_logger()->set_level(spdlog::level::trace);
    TestSupport::LogCapture capture;
    startActive();
    // The clipboard gets text first, so that clearing it is a real change, and the log is emptied
    // so that this text's own transfer is not counted.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    settle();
    log.clear();
    QApplication::clipboard()->clear();
    settle();
    // An empty clipboard is sent as length 1 with a single zero byte. SessionCore decodes by the
    // given length and not up to a terminator, so the zero character shows up in the recorded
    // text.
    EXPECT_EQ(log.names(), QStringList{QStringLiteral("clipboard %1 (1)").arg(QChar(0))});
    log.clear();
    // Text copied inside the game lands on the local clipboard and goes back once.
    bridge.handler->onClipboardData(corvell::ClipboardData{"from game", 9});
    settle();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("from game"));
    EXPECT_EQ(log.names(), QStringList{"clipboard from game (9)"});
    // The positive count shows that the capture does see the clipboard messages, which gives the
    // zero count for the text itself its meaning.
    EXPECT_GT(capture.count("Clipboard changed"), 0);
    EXPECT_EQ(capture.count("from game"), 0);
    spdlog::default_logger()->set_level(level);
}

TEST_F(GameSession, CoreEventsFromCoreThreadsReachTheControllerOnTheGuiThread) {
    startActive();
    QThread* seen = nullptr;
    QObject::connect(&controller, &GameWindowDataController::triggerConnectGameServerSucceed, &controller,
                     [&] { seen = QThread::currentThread(); });
    std::thread core([&] {
        bridge.handler->onConnectSucc(-1007, "connected");
        bridge.handler->onFirstFrame();
    });
    core.join();
    // The core thread has finished but the event loop has not run since, so a set pointer here
    // would mean the signal was delivered without waiting for the GUI thread's loop.
    EXPECT_EQ(seen, nullptr);
    settle();
    EXPECT_EQ(seen, QThread::currentThread());
    EXPECT_FALSE(windows.overlayController()->isLoadingShown());
    EXPECT_TRUE(log.names().contains("stats 1"));
}

TEST_F(GameSession, ACallbackRacingTheEndOfTheSessionIsDropped) {
    startActive();
    QSignalSpy succeeded(&controller, &GameWindowDataController::triggerConnectGameServerSucceed);
    QSignalSpy failed(&controller, &GameWindowDataController::triggerReconnectGameRequest);
    // The first callback is made while the session is live but stays undelivered, and the second
    // comes after releaseCore() has closed the handler's session. Neither may produce a signal,
    // although settle() runs only after both have been made.
    std::thread core([&] { bridge.handler->onConnectSucc(-1007, "late"); });
    core.join();
    controller.stopGame();  // before the event loop delivers it
    std::thread late([&] { bridge.handler->onDisconnected(-1011, "after release"); });
    late.join();
    settle();
    EXPECT_EQ(succeeded.count(), 0);
    EXPECT_EQ(failed.count(), 0);
    EXPECT_EQ(windows.gameWindowIfAny(), nullptr);
}

TEST_F(GameSession, NeverAcceptedRetriesOnceListedAndEndsInTheConnectionLostDialogWithItsCode) {
    startActive();
    // The core gives up on the node after the start's 20000 ms; -1019 is a listed retry code.
    bridge.handler->onDisconnected(-1019, "Connect fail timeout!");
    settle();
    // The first failure is answered by the controller itself with one reconnect of 15000 ms,
    // without a dialog. The log is cleared so that the next failure has to show only the stop.
    EXPECT_EQ(log.names(), QStringList{"reconnect 15000"});
    log.clear();
    bridge.handler->onConnectedFailed(-1008, "rtc connect server failed.");
    settle();
    GameWindowOverlayController* overlay = windows.overlayController();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->shownTitle(), QString::fromUtf8("连接中断"));
    EXPECT_EQ(overlay->shownContent(), QString::fromUtf8("服务器连接中断，请检查网络后再重新尝试\n错误码：-1008"));
    // The core is stopped and released at once, while the window and its overlay stay so that the
    // dialog has somewhere to be shown.
    EXPECT_EQ(log.names(), QStringList{"stopGame"});
    EXPECT_EQ(bridge.released, 1);
    EXPECT_FALSE(overlay->isLoadingShown());
    EXPECT_NE(windows.gameWindowIfAny(), nullptr);  // until the player presses the button
}

TEST_F(GameSession, DisconnectAfterConnectingAsksTheBusinessToReconnect) {
    startActive();
    QSignalSpy reconnect(&controller, &GameWindowDataController::triggerReconnectGameRequest);
    QSignalSpy failed(&controller, &GameWindowDataController::triggerReconnectGameFailed);
    bridge.handler->onConnectSucc(-1007, "connected");
    bridge.handler->onDisconnected(-1011, "dropped");
    settle();
    EXPECT_EQ(reconnect.count(), 1);
    // After an accepted connection a drop only asks for a reconnect, and the test plays the
    // business side by calling reconnectGame(). A further disconnect during that attempt counts as
    // its failure and carries its own code, here -1020.
    controller.reconnectGame();
    EXPECT_TRUE(controller.isReconnecting());
    EXPECT_TRUE(log.names().contains("reconnect 15000"));
    bridge.handler->onDisconnected(-1020, "reconnect failed");
    settle();
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.at(0).at(0).toInt(), -1020);
    EXPECT_FALSE(controller.isReconnecting());
}

TEST_F(GameSession, TheCursorIsHiddenAndHeldWhileTheGameHidesItAndGivenBackOnFocusLoss) {
    NimbraWindow* window = startActive();
    QList<bool> clips;
    QObject::connect(&controller, &GameWindowDataController::triggerClipCursor, [&](bool clip) { clips << clip; });
    QSignalSpy moves(&controller, &GameWindowDataController::triggerMoveCursorPercent);
    corvell::CursorInfo hidden{};
    // A report changes just what its flags name. This one carries visibility, while the later one
    // sets only positionChanged and so leaves the cursor hidden.
    hidden.visibilityChanged = true;
    hidden.visible = false;
    bridge.handler->onCursorInfo(hidden);
    settle();
    EXPECT_EQ(clips, QList<bool>{true});
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BlankCursor);

    emit window->triggerActive(false, false);
    EXPECT_EQ(clips, (QList<bool>{true, false}));
    // On focus loss the override cursor still exists but is no longer blank. It is removed
    // altogether only by stopGame(), as the last check shows.
    EXPECT_NE(QGuiApplication::overrideCursor()->shape(), Qt::BlankCursor);

    // Back in the window with the game's cursor still hidden: hidden and held again, at the game's
    // last position.
    bridge.handler->onCursorInfo([] {
        corvell::CursorInfo info{};
        info.positionChanged = true;
        return info;
    }());
    settle();
    moves.clear();
    emit window->triggerActive(true, false);
    // Activation alone changes nothing yet: the count stays at two until the 150 ms have passed,
    // and then the clip and exactly one cursor move follow.
    EXPECT_EQ(clips.size(), 2);
    ticks.advance(150);  // the activation delay
    ASSERT_EQ(clips.size(), 3);
    EXPECT_TRUE(clips.last());
    ASSERT_EQ(moves.count(), 1);
    EXPECT_FLOAT_EQ(moves.at(0).at(0).toFloat(), 0.5f);

    controller.stopGame();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(GameSession, TheLongWaitNoticeComesOnceWhenTheFirstFrameIsLate) {
    struct Case {
        const char* name;
        bool firstFrameFirst;
        bool notice;
    };
    // Each case runs a session of its own and stops it, since a live session would refuse the next
    // start. In the late case 15000 ms pass with the loading notice still up and its text must
    // change; in the other the first frame has already taken the notice away and it must not
    // return.
    for (const Case c : {Case{"late first frame", false, true}, Case{"first frame in time", true, false}}) {
        SCOPED_TRACE(c.name);
        startActive();
        GameWindowOverlayController* overlay = windows.overlayController();
        ASSERT_NE(overlay, nullptr);
        if (c.firstFrameFirst) {
            bridge.handler->onFirstFrame();
            settle();
            EXPECT_FALSE(overlay->isLoadingShown());
        }
        ticks.advance(15000);
        EXPECT_EQ(overlay->isLoadingShown(), c.notice);
        EXPECT_EQ(overlay->shownLoadingText() == QString::fromUtf8("等待时间比平时更久，您可以继续等待或重新进入"),
                  c.notice);
        ticks.advance(15000);  // once only
        controller.stopGame();
        settle();
    }
}

// The session's telemetry: the Kibana records and a box of the case's own.
class GameSessionTelemetry : public GameSession {
protected:
    void SetUp() override {
        GameSession::SetUp();
        KibanaReporter::instance()->setExecutor(&kibana);
    }
    void TearDown() override {
        // The base goes first because destroying the window can still send pending batches, which
        // need the executor. Only then are the global pointers to kibana and box cleared, as both
        // members are destroyed before those of the base class.
        GameSession::TearDown();
        KibanaReporter::instance()->setExecutor(nullptr);
        BoxCenter::setCurrent(nullptr);
        box.reset();
    }
    void setBox(const QJsonObject& values) {
        // The values go through a real box.json, so the file has to be written and closed before
        // load() reads it. The ASSERT macros leave only this helper, not the calling test.
        QDir().mkpath(PathHelper::configDir());
        QFile file(PathHelper::configDir() + "/box.json");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(values).toJson());
        file.close();
        box = std::make_unique<BoxCenter>();
        ASSERT_TRUE(box->load());
        BoxCenter::setCurrent(box.get());
    }
    // The input-log batches: type, timing and the "extra-time-key-type" texts, joined.
    QStringList batches() const {
        // One batch becomes one string such as "Keyboard normal [a, b, c]", in the order the
        // records were sent, so a test can compare type, timing and content together. Records of
        // other actions are skipped.
        QStringList list;
        for (const QJsonObject& record : kibana.records()) {
            if (record["action"].toString() != "playgame_input_logs") {
                continue;
            }
            const QJsonObject data = record["data"].toObject();
            QStringList logs;
            for (const QJsonValue& value : data["logs"].toArray()) {
                logs << value.toString();
            }
            list << QStringLiteral("%1 %2 [%3]").arg(data["type"].toString(), data["timing"].toString(),
                                                     logs.join(", "));
        }
        return list;
    }
    // extra-time-key-type at the current time.
    QString action(int extra, int key, int type) const {
        // The time is read from ticks when this is called, so call it before the next advance().
        // For example action(1, 'W', 1) gives "1-<now>-87-1" for a W pressed while the core
        // answered 1.
        return QStringLiteral("%1-%2-%3-%4").arg(extra).arg(ticks.currentMSecsSinceEpoch()).arg(key).arg(type);
    }

    HttpTest::RecordingExecutor kibana;
    std::unique_ptr<BoxCenter> box;
};

TEST_F(GameSessionTelemetry, KeysAndButtonsSentToTheCoreReachTheActionLogWithTheCoresAnswer) {
    setBox({{"pc_playgame_input_log_report_threshold", 3}});
    NimbraWindow* window = startActive();
    ASSERT_NE(controller.actionLogs(), nullptr);
    emit window->triggerKeyDown('W');
    const QString wDown = action(1, 'W', 1);
    ticks.advance(10);
    emit window->triggerKeyDown('W');  // a repeat reaches the game but not the log
    // With a threshold of 3, the W down and the W up are two entries, so no batch is due yet. Had
    // the repeated down been logged too, this would already be the third entry.
    emit window->triggerKeyUp('W');
    const QString wUp = action(1, 'W', 2);
    EXPECT_TRUE(batches().isEmpty());
    ticks.advance(10);
    // The answer is set on the live core, since a core created later starts with 1 again. The next
    // entry must therefore begin with 0, and as the third one it completes the keyboard batch.
    bridge.current()->answer = 0;
    emit window->triggerKeyDown('A');
    const QString aDown = action(0, 'A', 1);
    EXPECT_EQ(log.names(), (QStringList{"down 87", "down 87", "up 87", "down 65"}));
    ASSERT_EQ(batches(), QStringList{QStringLiteral("Keyboard normal [%1, %2, %3]").arg(wDown, wUp, aDown)});

    // Buttons by their log numbers: 1 left, 2 right, 4 middle; down 3, up 4.
    ticks.advance(10);
    emit window->triggerMousePress(Qt::LeftButton, QPointF(0.5, 0.5));
    emit window->triggerMousePress(Qt::RightButton, QPointF(0.5, 0.5));
    emit window->triggerMousePress(Qt::BackButton, QPointF(0.5, 0.5));  // sends nothing, logs nothing
    emit window->triggerMouseRelease(Qt::MiddleButton, QPointF(0.5, 0.5));
    // Keyboard and mouse entries are counted apart. The left press, the right press and the middle
    // release make three, which completes the first mouse batch, and the back button must add
    // nothing to it.
    ASSERT_EQ(batches().size(), 2);
    EXPECT_EQ(batches()[1],
              QStringLiteral("Mouse normal [%1, %2, %3]").arg(action(0, 1, 3), action(0, 2, 3), action(0, 4, 4)));

    // The focus loss releases the held key at the core and in the log; the end of the window sends
    // what is pending, keyboard first.
    emit window->triggerActive(false, false);
    const QString aUp = action(0, 'A', 2);
    controller.stopGame();
    EXPECT_EQ(controller.actionLogs(), nullptr);
    EXPECT_EQ(batches().mid(2), (QStringList{QStringLiteral("Keyboard destroy [%1]").arg(aUp), "Mouse destroy []"}));
}

TEST_F(GameSessionTelemetry, EachSessionHasACollectorOfItsOwnAndNoneRecordsWithoutAThreshold) {
    NimbraWindow* window = startActive();  // the shipped threshold: 0
    QPointer<GameActionLogsCollectors> first = controller.actionLogs();
    ASSERT_FALSE(first.isNull());
    emit window->triggerKeyDown('W');
    controller.stopGame();
    // The collector is released through a deferred delete, so that event is sent here before the
    // QPointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull()) << "the collector goes with the window";
    EXPECT_TRUE(batches().isEmpty()) << "nothing recorded, nothing sent";

    startActive();
    ASSERT_NE(controller.actionLogs(), nullptr);
    QStringList steps;
    for (const QJsonObject& record : kibana.records()) {
        steps << record["StepMsg"].toString();
    }
    // Two sessions ran, so each message must occur twice, once for each collector. filter() looks
    // for the text anywhere in a step message.
    EXPECT_EQ(steps.filter("Game action logs report threshold:0").size(), 2);
    EXPECT_EQ(steps.filter("Game action logs conllector create succeed.").size(), 2);
}

TEST_F(GameSession, GamepadStartWithTheLeftShoulderTogglesTheHoverBoardAndThePauseToastIsSpaced) {
    TestSupport::LogCapture capture;
    ConfigCenter::instance()->setGamepadConnectedTipVisible(true);
    startActive();
    bridge.handler->onFirstFrame();  // the start's loading notice goes
    const uint16_t vendor = 0x045E;
    const uint16_t product = 0x028E;
    bridge.handler->onGamepadDevices(&vendor, &product, 1);
    settle();
    GameWindowOverlayController* overlay = windows.overlayController();
    ASSERT_NE(overlay, nullptr);
    ASSERT_TRUE(overlay->isOverlayIdle());
    const QString pause = QStringLiteral("In-game toast: mac_gamdpad_pause_toast.");
    const QString tip = QString::fromUtf8("In-game message toast: 使用手柄按下“LB+option”可打开/关闭悬浮球.");

    // Being constant expressions, these can be combined inside the braces of a Step: the | gives
    // an int, and only a constant known to fit, here 0x0110, may initialise a uint16_t there.
    constexpr uint16_t kStart = 0x0010;
    constexpr uint16_t kLb = 0x0100;
    // The handler reports a state only when it differs from the one before (the first has nothing
    // to be compared with), so the trigger moves where the buttons stay.
    struct Step {
        const char* name;
        qint64 afterMs;
        uint16_t buttons;
        uint8_t trigger;
        bool boardShown;
        int pauseToasts;
    };
    // The steps build on each other, and both the times and the toast counts accumulate. Start
    // with LB toggles the board once per press, and releasing them does nothing. After the toast
    // at the 100 ms step, the trigger 1000 ms later is still held back, and the one 600 ms after
    // that, 1600 ms from the toast, shows the second.
    const Step steps[] = {
        {"first state: not reported", 0, 0, 0, false, 0},
        {"Start alone: the one-time tip", 10, kStart, 0, false, 0},
        {"Start and LB", 10, kStart | kLb, 0, true, 0},
        {"released: just held, no pause", 10, 0, 0, true, 0},
        {"a trigger over the board: pause", 100, 0, 40, true, 1},
        {"1000 ms later: too soon", 1000, 0, 80, true, 1},
        {"1600 ms after the last", 600, 0, 120, true, 2},
        {"Start and LB again", 10, kStart | kLb, 0, false, 2},
        {"released", 10, 0, 0, false, 2},
        {"a trigger over the idle overlay: no pause", 2000, 0, 40, false, 2},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        ticks.advance(step.afterMs);
        bridge.handler->onGamepadState(vendor, product, step.buttons, step.trigger, 0, 0, 0, 0, 0);
        settle();
        EXPECT_EQ(overlay->isHoverBoardShown(), step.boardShown);
        EXPECT_EQ(capture.count(pause), step.pauseToasts);
    }
    // Start is pressed in several steps but the tip appears once, because showing it also clears
    // the ConfigCenter flag checked below.
    EXPECT_EQ(capture.count(tip), 1);
    EXPECT_FALSE(ConfigCenter::instance()->gamepadConnectedTipVisible());
}

TEST_F(GameSession, TheGamepadTipNamesL1ForOtherVendorsAndNeedsAConnectedPad) {
    struct Case {
        const char* name;
        bool connected;
        uint16_t vendor;
        int tips;
    };
    for (const Case c : {Case{"no pad reported", false, 0x054C, 0}, Case{"another vendor", true, 0x054C, 1}}) {
        SCOPED_TRACE(c.name);
        TestSupport::LogCapture capture;
        // The flag is set again for each case, since showing the tip clears it and the setting
        // outlasts a session.
        ConfigCenter::instance()->setGamepadConnectedTipVisible(true);
        startActive();
        const uint16_t product = 0x0CE6;
        if (c.connected) {
            bridge.handler->onGamepadDevices(&c.vendor, &product, 1);
        }
        bridge.handler->onGamepadState(c.vendor, product, 0, 0, 0, 0, 0, 0, 0);
        // Two states are needed because the first has nothing to be compared with. The trigger
        // going from 0 to 50 makes the second differ, and so it is reported.
        bridge.handler->onGamepadState(c.vendor, product, 0, 50, 0, 0, 0, 0, 0);
        settle();
        EXPECT_EQ(capture.count(QString::fromUtf8("“L1+option”")), c.tips);
        controller.stopGame();
        settle();
    }
}

TEST_F(GameSession, APlayersMoveOfTheWindowHoldsCursorReportsUntilAPauseEndsTheMove) {
    NimbraWindow* window = startActive();
    QList<bool> moves;
    QList<bool> clips;
    QObject listening;  // goes before the lists do
    QObject::connect(window, &NimbraWindow::triggerWindowMove, &listening, [&](bool start) { moves << start; });
    QObject::connect(&controller, &GameWindowDataController::triggerClipCursor, &listening,
                     [&](bool clip) { clips << clip; });
    const QPoint start = window->pos();
    window->placeAt(start + QPoint(5, 0));  // the client's own placement
    settle();
    EXPECT_TRUE(moves.isEmpty());

    // The target differs from the position placeAt() has just set, so Qt really produces a move
    // event. A move that placeAt() did not make counts as the player's.
    window->move(start + QPoint(30, 0));
    settle();
    EXPECT_EQ(moves, QList<bool>{true});
    corvell::CursorInfo hidden{};
    hidden.visibilityChanged = true;
    hidden.visible = false;
    bridge.handler->onCursorInfo(hidden);
    settle();
    EXPECT_TRUE(clips.isEmpty()) << "while the window moves the report is only kept";
    // The wait is stopped one millisecond short, and the second move starts it anew. The next
    // advance also stops one millisecond short, so only the final one ends the loop; without the
    // restart it would have ended earlier.
    ticks.advance(NimbraWindow::kMoveLoopQuietMs - 1);
    window->move(start + QPoint(60, 0));
    settle();
    ticks.advance(NimbraWindow::kMoveLoopQuietMs - 1);
    EXPECT_EQ(moves, QList<bool>{true}) << "one loop while the moves go on";
    ticks.advance(1);
    EXPECT_EQ(moves, (QList<bool>{true, false}));
    EXPECT_EQ(clips, QList<bool>{true}) << "the end of the move hides and holds the cursor";
}

TEST_F(GameSession, DisplayChangesOfTheGameWindowReachItsListeners) {
    NimbraWindow* window = startActive();
    QSignalSpy dpi(window, &NimbraWindow::triggerDpiChange);
    QSignalSpy screens(&manager, &NimbraWindowManager::triggerScreenChanged);
    QScreen* screen = window->screen();
    ASSERT_NE(screen, nullptr);
    emit screen->logicalDotsPerInchChanged(screen->logicalDotsPerInch());
    EXPECT_EQ(dpi.count(), 1);
    // The game window, the current one, reports a move to another screen (here the same, whose
    // DPI is unchanged since).
    emit window->windowHandle()->screenChanged(screen);
    // The manager passes the screen change on once. The DPI count stays at 1, because the new
    // screen's DPI equals the last one reported.
    EXPECT_EQ(screens.count(), 1);
    EXPECT_EQ(dpi.count(), 1);
    controller.stopGame();
}

TEST_F(GameSession, TheWindowManagerShowsAnInformationDialogOverTheGameAndReplacesTheLastOne) {
    NimbraWindow* window = startActive();
    manager.showInformationDialog("说明", "第一");
    manager.showInformationDialog("说明", "第二");
    settle();
    // The replaced dialog goes through a deferred delete and would still be found as a child of
    // the overlay widget if that event were not sent first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QList<GameWindowInformationDialog*> dialogs =
        window->interactiveOverlayWidget()->findChildren<GameWindowInformationDialog*>();
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_TRUE(dialogs[0]->isVisible());
    EXPECT_EQ(windows.overlayController()->shownContent(), QStringLiteral("第二"));
}

TEST_F(GameSession, TheDebugStartHandsTheServersAndTheLaunchParametersToTheCore) {
    // This start does not go through startActive(), so the log still holds everything the start
    // recorded and is filtered for the start call. The arguments arrive crosswise: the second one
    // becomes the core's b value and the third its a value.
    ASSERT_TRUE(controller.startGameWithServer("10.1.2.3", "server-b", "server-a"));
    SessionCore* core = bridge.current();
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(log.names().filter("startGame"), QStringList{"startGame with server"});
    EXPECT_EQ(core->serverA, "server-a");
    EXPECT_EQ(core->serverB, "server-b");
    EXPECT_EQ(core->sessionNumber, 100001u);
    EXPECT_EQ(core->timeout, 20000u);
    EXPECT_GT(core->width, 0u);
    EXPECT_GT(core->height, 0u);
    // The debug tool's extra value is the player's address of a direct link.
    EXPECT_NE(core->launchArguments.find("-user_ip 10.1.2.3 "), std::string::npos) << core->launchArguments;
    EXPECT_EQ(core->window, reinterpret_cast<WindowHandle>(windows.gameWindowIfAny()->nativeWindowHandle()));
    EXPECT_TRUE(controller.isSessionLive());
    EXPECT_NE(controller.actionLogs(), nullptr);

    // Without a connection by the threshold the notice offers to leave, which only takes the window.
    ticks.advance(15000);
    ASSERT_EQ(windows.overlayController()->shownLoadingText(),
              QString::fromUtf8("等待时间比平时更久，您可以继续等待或重新进入"));
    controller.stopGame();
    // The first core was released by the stop, so the next start creates a new one and picks up
    // this result. The refusal then has to end as it does for a normal start.
    bridge.startResult = -1013;
    QSignalSpy failed(&controller, &GameWindowDataController::triggerStartGameErrorCode);
    EXPECT_FALSE(controller.startGameWithServer("", "b", "a"));
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.at(0).at(0).toString(), QString::fromUtf8("启动游戏失败\n错误码：-1013"));
    EXPECT_EQ(windows.gameWindowIfAny(), nullptr);
}

TEST_F(GameSession, TheEndOfTheDesktopSessionQuitsTheGameOnlyAtAShutDown) {
    TestSupport::LogCapture capture;
    startActive();
    // A log-off must not touch the core at all, so the log cleared by startActive() stays empty
    // until the shut-down report, which stops and releases the core but leaves the window open.
    winplatform::SessionEndSource::instance()->report(winplatform::SessionEndSource::Kind::LogOff);
    EXPECT_TRUE(log.names().isEmpty());
    winplatform::SessionEndSource::instance()->report(winplatform::SessionEndSource::Kind::ShutDown);
    EXPECT_EQ(capture.count("Quit game on system shutting down."), 1);
    EXPECT_EQ(log.names(), QStringList{"stopGame"});
    EXPECT_FALSE(controller.isSessionLive());
    EXPECT_NE(windows.gameWindowIfAny(), nullptr) << "the client quits with its windows";
}

}  // namespace
