#include <gtest/gtest.h>

#include <QDialog>
#include <QGuiApplication>

#include "NimbraApp.h"
#include "NimbraWindow/NimbraWindowManager.h"
#include "TempHome.h"
#include "View/MainWindowController.h"

namespace {

class WindowManager : public TestSupport::TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        scope.setMainWindowController(&launcher).setWindowManager(&manager);
    }

    MainWindowController launcher;
    NimbraWindowManager manager;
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
    EXPECT_FALSE(manager.isGameWindowCurrent());
    EXPECT_TRUE(manager.isMainWindowInBackground());

    manager.returnToMainWindow();
    EXPECT_EQ(manager.windowKind(), NimbraWindowManager::MainWindow);
    EXPECT_EQ(manager.currentWindow(), &launcher);
    EXPECT_TRUE(launcher.isVisible());
    EXPECT_EQ(manager.gameOverlayController(), nullptr);
}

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
