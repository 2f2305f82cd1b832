/*
 * Checks the logout tip from the SDK's call to the user's answer, then the two message dialogs on
 * their own. A show comes from a second thread, the controller emits the finished tip, and the
 * fixture puts it into the host window and keeps a guarded pointer to it. Clicks on the tip end in
 * the stored callbacks, which append to a list of names the tests compare. Deletions are deferred,
 * so a test has to deliver them before it can see a tip gone.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "WidgetTestSupport.h"
#include "ostrel_sdk_view/pages/OstrelSDKLogoutTipsController.h"
#include "ostrel_sdk_view/pages/PassportMessageDialogs.h"

namespace {

using namespace OstrelSdkQtView;

class Texts : public ostrel_sdk::IOstrelSDKUIContext {
public:
    // Hands out a heap copy made with strdup, which goes back through releaseText and is freed
    // there with free; the two must keep matching allocators. An id outside the map gives null.
    const char* text(const int& id) override {
        const auto found = texts.find(id);
        return found == texts.end() ? nullptr : strdup(found->second.c_str());
    }
    void reserved() override {}
    void releaseText(const char* text) override { free(const_cast<char*>(text)); }
    std::map<int, std::string> texts{{283, "确定要退出当前账号吗？"}, {226, "确定"}};
};

// The window layer: takes each tip into the host and shows it.
class LogoutTipsTest : public WidgetTest::HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        // The host is the context object, so the handler runs in the host's thread and the
        // connection ends with the host. The tip arrives without being shown; it becomes visible
        // only once it has been given its parent here.
        QObject::connect(&controller, &OstrelSDKLogoutTipsController::requestShowLogoutTipsDialog, host.get(),
                         [this](QWidget* tip) {
                             tips.push_back(qobject_cast<PassportAlertMessageDialog*>(tip));
                             tip->setParent(host.get());
                             tip->show();
                         });
    }
    void showFromSdk() {
        std::thread sdk([this] {
            controller.show([this] { calls.push_back("confirm"); }, [this] { calls.push_back("cancel"); });
        });
        // The join ends before the event loop is turned, so show() has to return without waiting
        // for the GUI thread. The flush then lets the work queued for that thread run.
        sdk.join();
        WidgetTest::flush();
    }
    // A null receiver covers every object, so all deferred deletions pending in this thread are
    // carried out without leaving the test.
    static void deleteLater() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    OstrelSDKLogoutTipsController controller;
    // Guarded pointers turn null when a tip is deleted, while the vector's size still tells how
    // many tips were ever made.
    std::vector<QPointer<PassportAlertMessageDialog>> tips;
    std::vector<std::string> calls;
};

TEST_F(LogoutTipsTest, ConfirmLeavesTheTipForTheSdkToHide) {
    Texts texts;
    controller.setContext(&texts);
    showFromSdk();
    ASSERT_EQ(tips.size(), 1u);
    EXPECT_TRUE(controller.isShowing());
    EXPECT_EQ(tips[0]->contentLabel()->text(), "确定要退出当前账号吗？");
    EXPECT_EQ(tips[0]->confirmButton()->text(), "确定");
    EXPECT_FALSE(tips[0]->notTipsCheckBox()->isVisible());
    QTest::mouseClick(tips[0]->confirmButton(), Qt::LeftButton);
    // The second click proves that the first neither closed the tip nor used up its callback: the
    // list holds "confirm" twice and the tip is still visible.
    QTest::mouseClick(tips[0]->confirmButton(), Qt::LeftButton);
    WidgetTest::flush();
    EXPECT_EQ(calls, (std::vector<std::string>{"confirm", "confirm"}));
    ASSERT_TRUE(tips[0]);
    EXPECT_TRUE(tips[0]->isVisible());

    controller.hide();
    WidgetTest::flush();
    deleteLater();
    EXPECT_FALSE(tips[0]);
    EXPECT_FALSE(controller.isShowing());
    // Still the two confirms from before: hiding from the SDK's side does not count as a cancel.
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(LogoutTipsTest, TheCrossCancelsOnceAndTheTipIsGoneAfterItsDeletion) {
    showFromSdk();
    ASSERT_EQ(tips.size(), 1u);
    ASSERT_NE(tips[0]->closeButtonWidget(), nullptr);
    QTest::mouseClick(tips[0]->closeButtonWidget(), Qt::LeftButton);
    EXPECT_EQ(calls, std::vector<std::string>{"cancel"});
    // The callback runs within the click, but the controller counts the tip as showing until the
    // deferred deletion has been delivered.
    EXPECT_TRUE(controller.isShowing());
    deleteLater();
    EXPECT_FALSE(tips[0]);
    EXPECT_FALSE(controller.isShowing());
    // The next show makes a new tip.
    showFromSdk();
    EXPECT_EQ(tips.size(), 2u);
}

TEST_F(LogoutTipsTest, OneTipAtATimeAndHideWithoutATipDoesNothing) {
    controller.hide();
    WidgetTest::flush();
    EXPECT_FALSE(controller.isShowing());
    showFromSdk();
    // A second show while a tip is open makes no new tip and only replaces the callbacks. The
    // cancel callback passed here is empty.
    std::thread sdk([this] { controller.show([this] { calls.push_back("second confirm"); }, {}); });
    sdk.join();
    WidgetTest::flush();
    ASSERT_EQ(tips.size(), 1u);
    // The open tip now answers with the newest callbacks.
    QTest::mouseClick(tips[0]->confirmButton(), Qt::LeftButton);
    EXPECT_EQ(calls, std::vector<std::string>{"second confirm"});
    // Without a text source the texts are empty.
    EXPECT_EQ(tips[0]->contentLabel()->text(), "");
    EXPECT_EQ(tips[0]->confirmButton()->text(), "");
}

class MessageDialogsTest : public WidgetTest::HostTest {};

TEST_F(MessageDialogsTest, TheAlertsBoxShowsOnlyWithATextAndReportsEachClick) {
    auto* alert = new PassportAlertMessageDialog(host.get());
    QPointer<PassportAlertMessageDialog> alive(alert);
    alert->setCloseButtonVisible(false);
    EXPECT_EQ(alert->closeButtonWidget(), nullptr);
    alert->setNotTipsText("");
    alert->show();
    WidgetTest::flush();
    EXPECT_FALSE(alert->notTipsCheckBox()->isVisible());
    alert->setNotTipsText("今日不再提醒");
    EXPECT_TRUE(alert->notTipsCheckBox()->isVisible());
    QSignalSpy box(alert, &PassportAlertMessageDialog::clickedNotTipsCheckbox);
    QTest::mouseClick(alert->notTipsCheckBox(), Qt::LeftButton);
    QTest::mouseClick(alert->notTipsCheckBox(), Qt::LeftButton);
    ASSERT_EQ(box.count(), 2);
    EXPECT_TRUE(box.at(0).at(0).toBool());
    EXPECT_FALSE(box.at(1).at(0).toBool());
    EXPECT_TRUE(alive && alert->isVisible());
    QSignalSpy confirmed(alert, &PassportAlertMessageDialog::clickedConfirmButton);
    QTest::mouseClick(alert->confirmButton(), Qt::LeftButton);
    EXPECT_EQ(confirmed.count(), 1);
    // This alert goes away after its confirm, whereas the logout controller's tip, of the same
    // class, stays open until it is hidden.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(alive);
}

TEST_F(MessageDialogsTest, TheConfirmPutsCancelLeftOfConfirmAndRendersRichText) {
    auto* confirm = new PassportConfirmMessageDialog(host.get());
    confirm->setContent("<b>重要</b>的提示");
    confirm->setButtonTexts("确认", "取消");
    confirm->show();
    WidgetTest::flush();
    // Both positions are mapped into the dialog, so the comparison holds even if the buttons sit
    // in different parent widgets.
    EXPECT_LT(confirm->cancelButton()->mapTo(confirm, QPoint()).x(), confirm->confirmButton()->mapTo(confirm, QPoint()).x());
    EXPECT_EQ(confirm->cancelButton()->text(), "取消");
    EXPECT_EQ(confirm->contentLabel()->textFormat(), Qt::RichText);
    EXPECT_GE(confirm->width(), 382);
    EXPECT_GE(confirm->height(), 172);
    QSignalSpy cancelled(confirm, &PassportConfirmMessageDialog::clickedCancelButton);
    QTest::mouseClick(confirm->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(cancelled.count(), 1);
}

}  // namespace
