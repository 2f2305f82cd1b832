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
#include "win/window_control.h"

namespace {

using BusinessTest::CallLog;
using NimbraSDKWrapperSpace::NimbraEventHandler;

using BusinessTest::SessionBridge;

class GameSession : public TestSupport::TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        winplatform::resetKeyStateForTest();
        scope.setNimbraSdkWrapper(&bridge).setWindowController(&windows).setWindowManager(&manager);
    }
    void TearDown() override {
        windows.destroyGameWindow();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        TempHomeTest::TearDown();
    }

    // Starts a session and makes the game window active, as a click into it would.
    NimbraWindow* startActive() {
        EXPECT_TRUE(controller.startGame("c2Vzc2lvbg==", "sid", qMakePair(QString("alias"), QString("node"))));
        NimbraWindow* window = windows.gameWindowIfAny();
        EXPECT_NE(window, nullptr);
        if (window != nullptr) {
            settle();
            window->activateWindow();
            settle();
            EXPECT_TRUE(window->isActiveWindow());
        }
        log.clear();
        return window;
    }
    static void settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
        }
    }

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
    EXPECT_EQ(bridge.current()->window, reinterpret_cast<WindowHandle>(window->nativeWindowHandle()));
    EXPECT_EQ(bridge.current()->session, "c2Vzc2lvbg==");
    EXPECT_EQ(bridge.current()->timeout, 20000u);
    EXPECT_TRUE(display::isWindow(reinterpret_cast<WindowHandle>(window->nativeWindowHandle())));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(manager.windowKind(), NimbraWindowManager::GameWindow);
    ASSERT_NE(windows.overlayController(), nullptr);
    EXPECT_TRUE(windows.overlayController()->isLoadingShown());

    // A second start while the window exists reuses it without a second set of connections.
    EXPECT_TRUE(controller.startGame("again", "sid", {}));
    EXPECT_EQ(windows.gameWindowIfAny(), window);
    log.clear();
    emit window->triggerMouseWheel(120);
    EXPECT_EQ(log.names(), QStringList{"wheel 120"});
}

TEST_F(GameSession, RefusedStartReleasesTheCoreDestroysTheWindowAndSaysWhy) {
    bridge.startResult = -1013;
    QSignalSpy failed(&controller, &GameWindowDataController::triggerStartGameErrorCode);
    QSignalSpy destroyed(&controller, &GameWindowDataController::triggerDestroyGameWindowFinished);
    EXPECT_FALSE(controller.startGame("param", "sid", {}));
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.at(0).at(0).toString(), QString::fromUtf8("启动游戏失败\n错误码：-1013"));
    EXPECT_EQ(bridge.released, 1);
    EXPECT_EQ(windows.gameWindowIfAny(), nullptr);
    EXPECT_EQ(windows.overlayController(), nullptr);
    EXPECT_EQ(destroyed.count(), 1);
}

TEST_F(GameSession, StopSendsTheStopReleasesTheCoreAndTheNextSessionGetsAFreshOne) {
    startActive();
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
    window->setGameSize(QSize(1280, 720));
    window->applyGameWindowSize(1.0);
    settle();
    const QSize size = window->size();
    ASSERT_FALSE(size.isEmpty());
    emit window->triggerActive(true, false);
    log.clear();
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

    EXPECT_EQ(log.names(), (QStringList{"down 87", "up 87", "move 0.25 0.5 0 0", "left down 0.25 0.5",
                                        "left up 0.25 0.5", "wheel -120", QString::fromUtf8("ime 你好"),
                                        "clipboard copied (6)"}));
}

TEST_F(GameSession, FocusLossReleasesEveryHeldKeyInAscendingOrder) {
    NimbraWindow* window = startActive();
    winplatform::setKeyDown(0xA1, true);  // the right Shift is the one held
    emit window->triggerKeyDown(0x10);
    emit window->triggerKeyDown(0x10);  // repeat of a held Shift: nothing
    emit window->triggerKeyDown('W');
    emit window->triggerKeyDown('W');  // other keys repeat
    EXPECT_EQ(log.names(), (QStringList{"down 161", "down 16", "down 87", "down 87"}));
    log.clear();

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

TEST_F(GameSession, AnEmptyClipboardIsNotSentAndNoClipboardTextIsLogged) {
    const spdlog::level::level_enum level = spdlog::default_logger()->level();
    spdlog::default_logger()->set_level(spdlog::level::trace);
    TestSupport::LogCapture capture;
    startActive();
    QApplication::clipboard()->setText(QString());
    settle();
    EXPECT_EQ(log.names(), QStringList{});
    // Text copied inside the game lands on the local clipboard and goes back once.
    bridge.handler->onClipboardData(corvell::ClipboardData{"from game", 9});
    settle();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("from game"));
    EXPECT_EQ(log.names(), QStringList{"clipboard from game (9)"});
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
    EXPECT_EQ(log.names(), QStringList{"reconnect 15000"});
    log.clear();
    bridge.handler->onConnectedFailed(-1008, "rtc connect server failed.");
    settle();
    GameWindowOverlayController* overlay = windows.overlayController();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->shownTitle(), QString::fromUtf8("连接中断"));
    EXPECT_EQ(overlay->shownContent(), QString::fromUtf8("服务器连接中断，请检查网络后再重新尝试\n错误码：-1008"));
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
    hidden.visibilityChanged = true;
    hidden.visible = false;
    bridge.handler->onCursorInfo(hidden);
    settle();
    EXPECT_EQ(clips, QList<bool>{true});
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BlankCursor);

    emit window->triggerActive(false, false);
    EXPECT_EQ(clips, (QList<bool>{true, false}));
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

}  // namespace
