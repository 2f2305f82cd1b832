/*
 * Checks which top-level window is current as the window manager moves between launcher, update
 * dialog and game window, and where popups, message boxes and the cashier land in each state. The
 * two fixtures register their launcher, manager and, for game tests, window controller in a
 * component scope, so each test works on its own objects. Game tests create the window through the
 * controller before asking the manager to show it, and then look for the overlay controller. The
 * remaining tests need no fixture: they cover size scaling, the loading dialogs and the conversion
 * of pointer positions to device pixels.
 */
#include <gtest/gtest.h>

#include <QDialog>
#include <QGuiApplication>
#include <QPointer>

#include <memory>

#include "NimbraApp.h"
#include "NimbraWindow/GameOverlayComponents/GameWindowDialogs.h"
#include "NimbraWindow/GameWindowOverlayController.h"
#include <QPushButton>
#include "NimbraWindow/NimbraWindow.h"
#include "NimbraWindow/NimbraWindowController.h"
#include "NimbraWindow/NimbraWindowManager.h"
#include "OstrelSDKViewBridge.h"
#include "TempHome.h"
#include "View/MainWindowController.h"
#include "ostrel_sdk_view/bridge/OstrelSDKWrapper.h"
#include "ostrel_sdk_view/pages/OstrelSDKPayDialogController.h"
#include "ostrel_sdk_view/pages/PassportMessageDialogs.h"
#include "ostrel_sdk_view/pages/PassportToasts.h"

namespace {

class WindowManager : public TestSupport::TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        scope.setMainWindowController(&launcher).setWindowManager(&manager);
    }

    MainWindowController launcher;
    NimbraWindowManager manager;
    // Declared after the objects it is given pointers to, so it is destroyed before them.
    NimbraApp::ComponentScope scope;
};

TEST_F(WindowManager, TheUpdateDialogTakesOverFromTheLauncherAndHandsBack) {
    EXPECT_EQ(manager.windowKind(), NimbraWindowManager::None);
    EXPECT_EQ(manager.currentScreen(), QGuiApplication::primaryScreen());
    manager.showMainWindow();
    EXPECT_EQ(manager.windowKind(), NimbraWindowManager::MainWindow);
    EXPECT_EQ(manager.currentWindow(), &launcher);
    EXPECT_TRUE(launcher.isVisible());

    QDialog update;
    manager.showUpdateDialog(&update);
    EXPECT_EQ(manager.windowKind(), NimbraWindowManager::UpdateDialog);
    EXPECT_EQ(manager.currentWindow(), &update);
    EXPECT_FALSE(launcher.isVisible());
    // An update dialog counts as putting the launcher in the background, but not as a game window,
    // so code choosing between the two must not treat "launcher hidden" as "game running".
    EXPECT_FALSE(manager.isGameWindowCurrent());
    EXPECT_TRUE(manager.isMainWindowInBackground());

    manager.returnToMainWindow();
    EXPECT_EQ(manager.windowKind(), NimbraWindowManager::MainWindow);
    EXPECT_EQ(manager.currentWindow(), &launcher);
    EXPECT_TRUE(launcher.isVisible());
    EXPECT_EQ(manager.gameOverlayController(), nullptr);
}

// With the update dialog current there is neither a launcher in front nor a game overlay to hold
// the box. The calls must still return normally, and neither button's callback may run as a
// substitute for an answer.
TEST_F(WindowManager, AMessageBoxWithNowhereToGoDropsItsCallbacksUnrun) {
    int runs = 0;
    QDialog update;
    manager.showUpdateDialog(&update);
    manager.showMessageBox(
        "t", "c", "好的", [&] { ++runs; }, "取消", [&] { ++runs; });
    manager.showLoading(true, "loading");
    EXPECT_EQ(runs, 0);
}

}  // namespace

namespace {

class GameWindowRouting : public TestSupport::TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        scope.setMainWindowController(&launcher).setWindowManager(&manager).setWindowController(&games);
    }
    // Runs before the base class tears down, and also after tests that already closed the game
    // window, so destroying must tolerate there being no window.
    void TearDown() override {
        games.destroyGameWindow();
        TempHomeTest::TearDown();
    }

    MainWindowController launcher;
    NimbraWindowManager manager;
    NimbraWindowController games;
    NimbraApp::ComponentScope scope;
};

// The account SDK's tool popups (widget type 2) go over the launcher window, and onto the game's
// overlay while the game window is current.
TEST_F(GameWindowRouting, TheSdksPopupsGoOverTheLauncherOrOntoTheGameOverlay) {
    manager.showMainWindow();
    auto* toast = new OstrelSdkQtView::PassportMessageToast();
    manager.showWidget(toast);
    EXPECT_EQ(toast->parentWidget(), &launcher);
    EXPECT_TRUE(toast->isVisible());

    games.createGameWindow();
    manager.showGameWindow();
    ASSERT_NE(manager.gameOverlayController(), nullptr);
    // The pointer clears itself if the overlay deletes its child first, which would turn the
    // explicit delete below into a harmless delete of null.
    QPointer<OstrelSdkQtView::PassportAlertMessageDialog> alert = new OstrelSdkQtView::PassportAlertMessageDialog();
    manager.showWidget(alert);
    ASSERT_NE(alert->parentWidget(), nullptr);
    EXPECT_NE(alert->window(), &launcher);
    // Shown on the overlay, which itself stays hidden until the game's picture needs it.
    EXPECT_FALSE(alert->isHidden());
    delete alert.data();
    delete toast;
}

// The cashier (widget type 3) travels the bridge's payment signal: onto the game's overlay while the
// game window is current, over the launcher otherwise; each hide lets it go from either.
TEST_F(GameWindowRouting, TheCashierGoesOntoTheGameOverlayAndBackOverTheLauncher) {
    OstrelSDKWrapper wrapper;
    OstrelSDKViewBridge bridge;
    bridge.connectTo(&wrapper);
    OstrelSdkQtView::OstrelSDKPayDialogController cashier;
    // The cashier lives on the stack, so it must have no parent by the time an overlay is
    // destroyed: a Qt parent deletes its children. Events are processed before the checks so that
    // work queued by hiding has run.
    const auto hideCashier = [&] {
        cashier.hide();
        QCoreApplication::processEvents();
        EXPECT_EQ(cashier.parentWidget(), nullptr);
        EXPECT_FALSE(cashier.isShowing());
    };
    manager.showMainWindow();
    games.createGameWindow();
    manager.showGameWindow();
    ASSERT_NE(manager.gameOverlayController(), nullptr);
    emit wrapper.triggerShowPaymentDialog(&cashier);
    ASSERT_NE(cashier.parentWidget(), nullptr);
    // Compares the class name through Qt's meta-object, so the overlay widget's header is not
    // needed here.
    EXPECT_TRUE(cashier.window()->inherits("GameWindowOverlayWidget"));
    EXPECT_FALSE(cashier.isHidden());
    hideCashier();

    manager.closeGameWindow();
    emit wrapper.triggerShowPaymentDialog(&cashier);
    EXPECT_EQ(cashier.parentWidget(), &launcher);
    EXPECT_TRUE(cashier.isVisible());
    EXPECT_TRUE(cashier.isShowing());
    hideCashier();
}

TEST_F(GameWindowRouting, TheGameWindowTakesOverFromTheLauncherAndHandsBack) {
    manager.showMainWindow();
    // Outside game mode closing the game window does nothing.
    manager.closeGameWindow();
    EXPECT_EQ(manager.windowKind(), NimbraWindowManager::MainWindow);

    bool created = false;
    NimbraWindow* window = games.createGameWindow(&created);
    ASSERT_TRUE(created);
    // A second request hands back the existing window and writes false to the flag, so callers can
    // tell whether first-time setup is due.
    EXPECT_EQ(games.createGameWindow(&created), window);
    EXPECT_FALSE(created);
    manager.showGameWindow();
    EXPECT_EQ(manager.windowKind(), NimbraWindowManager::GameWindow);
    EXPECT_FALSE(launcher.isVisible());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(manager.currentWindow(), window);
    EXPECT_EQ(manager.gameOverlayController(), games.overlayController());
    ASSERT_NE(manager.gameOverlayController(), nullptr);

    // Popups go to the overlay while the game is current.
    bool pressed = false;
    manager.showMessageBox("标题", "内容", "好的", [&] { pressed = true; }, QString(), nullptr);
    EXPECT_EQ(games.overlayController()->shownTitle(), QString::fromUtf8("标题"));
    EXPECT_TRUE(games.overlayController()->hasMessageBox());
    manager.showLoading(true, "加载");
    EXPECT_TRUE(games.overlayController()->isLoadingShown());

    // Nulls itself when the window is deleted. The test runs no event loop of its own after
    // closing, so the deletion must be complete when closeGameWindow() returns.
    QPointer<NimbraWindow> gone = window;
    manager.closeGameWindow();
    EXPECT_TRUE(gone.isNull());
    EXPECT_EQ(games.overlayController(), nullptr);
    EXPECT_EQ(manager.windowKind(), NimbraWindowManager::MainWindow);
    EXPECT_TRUE(launcher.isVisible());
    // The message box was still open when the window closed; closing must not count as pressing
    // its button.
    EXPECT_FALSE(pressed);
}

TEST(WindowScaler, DesignValuesScaleToTheGameWindow) {
    NimbraWindowScaler scaler;
    EXPECT_EQ(scaler.scaleByHeight(10), 0);  // no size yet
    scaler.setWindowSize(QSize(1280, 720));
    struct Case {
        const char* name;
        int result;
        int expected;
    };
    // At 1280x720 the plain results fit a factor of 2/3 rounded to nearest: 10 gives 6.67, so 7,
    // and 20 gives 13.33, so 13. The same factor would turn 545 into 363, so the expected 352
    // shows the lower bound's own value being used. Above the upper dimension (1280 against 1000)
    // the design value 30 comes back unscaled.
    const Case cases[] = {
        {"height 10", scaler.scaleByHeight(10, false, 0, 0, 0), 7},
        {"bounded at the lower dimension", scaler.scaleByHeight(54, true, 720, 1080, 36), 36},
        {"by size", scaler.scaleBySize(20, 10, 2147483647), 13},
        {"bounded width", scaler.scaleByWidth(545, true, 1280, 545, 352), 352},
        {"above the upper dimension", scaler.scaleByWidth(30, true, 0, 1000, 0), 30},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result, c.expected) << c.name;
    }
    EXPECT_EQ(heightForWidth(QSize(16, 9), 1280), 720);
}

TEST(WindowScaler, CallbacksRunInOrderAfterEveryResizeUntilTheirObjectGoes) {
    NimbraWindowScaler scaler;
    QStringList ran;
    // Held by pointer so that it can be destroyed halfway through the test, while the scaler still
    // has its callbacks registered.
    auto first = std::make_unique<QObject>();
    QObject second;
    scaler.addScaleCallback(first.get(), [&] { ran << "first a"; });
    scaler.addScaleCallback(first.get(), [&] { ran << "first b"; });
    scaler.addScaleCallback(&second, [&] { ran << "second"; });
    EXPECT_TRUE(ran.isEmpty());  // never on registration
    scaler.rescaleAll();
    EXPECT_EQ(ran.count(), 3);
    // Order is checked only between callbacks of the same object; where "second" falls among them
    // is left open.
    EXPECT_LT(ran.indexOf("first a"), ran.indexOf("first b"));
    // Destroying the object is enough to retire both of its callbacks; nothing is unregistered by
    // hand.
    first.reset();
    ran.clear();
    scaler.rescaleAll();
    EXPECT_EQ(ran, QStringList{"second"});
}

}  // namespace

namespace {

TEST(GameWindowDialogs, TheLoadingDialogsButtonAndCountdown) {
    GameWindowLoadingDialog dialog(nullptr);
    // The dialog is never shown, so isVisible() would be false in every state; isHidden() reports
    // the button's own setting.
    EXPECT_TRUE(dialog.actionButton()->isHidden());
    EXPECT_EQ(dialog.minimumHeight(), 146);
    int clicked = 0;
    dialog.setButton("退出游戏", [&] { ++clicked; });
    EXPECT_FALSE(dialog.actionButton()->isHidden());
    EXPECT_EQ(dialog.minimumHeight(), 190);
    dialog.setButton("再试", [&] { clicked += 10; });  // replaces the earlier handler
    dialog.actionButton()->click();
    // Had the first handler stayed connected, the single click would have given 11.
    EXPECT_EQ(clicked, 10);
    // An empty label removes the button and brings the minimum height back from 190 to 146.
    dialog.setButton(QString(), nullptr);
    EXPECT_TRUE(dialog.actionButton()->isHidden());
    EXPECT_EQ(dialog.minimumHeight(), 146);

    GameWindowLoadingDialogWithCountTimer counting(nullptr);
    // Zero and negative counts must not start a countdown or leave any text behind.
    counting.startCount(0);
    counting.startCount(-3);
    EXPECT_TRUE(counting.countText().isEmpty());
    counting.startCount(5);
    // The full count appears at once, before any timer tick.
    EXPECT_EQ(counting.countText(), "5s");
}

}  // namespace

namespace {

// Qt gives pointer positions in logical pixels (device pixels over the display's scale); the
// motion counted from them is the pointer's own, in device pixels, and sums up exactly.
TEST(GameWindowPointer, RelativeMotionIsCountedInDevicePixelsAtEveryScale) {
    const int steps[][2] = {{-35, 8}, {38, 11}, {1, -2}, {-8, -10}, {-40, -17}, {20, -6}, {3, 1}, {-1, 0}};
    // Fractional scales are the hard cases. At 1.5 the first step moves x from 640 to 605, which
    // Qt would report as 403.33; cutting that to 403 before scaling back would give 604.5 instead
    // of 605.
    for (const qreal ratio : {1.0, 100.0 / 96.0, 1.25, 1.5, 2.0}) {
        SCOPED_TRACE(ratio);
        QPoint pointer(640, 360);
        QPoint last = NimbraWindow::devicePixels(QPointF(pointer) / ratio, ratio);
        QPoint sum;
        for (const auto& step : steps) {
            pointer += QPoint(step[0], step[1]);
            // Each absolute position is converted first and the difference taken afterwards, so
            // rounding errors cannot build up over the steps. The sum ends at (-22, -15) for every
            // ratio.
            const QPoint now = NimbraWindow::devicePixels(QPointF(pointer) / ratio, ratio);
            EXPECT_EQ(now - last, QPoint(step[0], step[1]));
            sum += now - last;
            last = now;
        }
        EXPECT_EQ(sum, pointer - QPoint(640, 360));
    }
}

}  // namespace
