/*
 * Checks that a balloon click runs only the callback of the newest message, and runs it once,
 * while a message with a null callback runs nothing.
 */
#include <gtest/gtest.h>

#include "View/SystemTray.h"

namespace {

TEST(SystemTray, ABalloonClickRunsTheLatestCallbackOnce) {
    SystemTray tray;
    QStringList runs;
    tray.showMessage([&] { runs << "first"; }, "排队成功", "已排队成功，请尽快打开游戏。", QString());
    tray.showMessage([&] { runs << "second"; }, "t", "x", QString());
    emit tray.messageClicked();
    emit tray.messageClicked();
    EXPECT_EQ(runs, QStringList{"second"});

    tray.showMessage(nullptr, "t", "x", QString());
    emit tray.messageClicked();
    EXPECT_EQ(runs, QStringList{"second"});
}

}  // namespace
