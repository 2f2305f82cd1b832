/*
 * Drives OstrelSDKUIToolController as an SDK would, from a foreign thread, and checks the
 * spinners, toasts and dialogs it asks for through requestShowDialog. The fixture plays the
 * window: its handler records the requested widget, puts it into the host and normally shows it.
 * Time moves only when a test advances ManualTicks, so delays are checked to the millisecond
 * without waiting. Recorded widgets are held in QPointers, so a null entry proves deletion and not
 * just hiding. Tests make a call, let the events run, then compare the number of requests, the
 * visible widgets and the callbacks that ran.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSequentialAnimationGroup>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <string>
#include <thread>
#include <vector>

#include "ManualTicks.h"
#include "WidgetTestSupport.h"
#include "ostrel_sdk_view/kit/AdaptionTextLabel.h"
#include "ostrel_sdk_view/kit/LoadingPopupDialog.h"
#include "ostrel_sdk_view/pages/OstrelSDKUIToolController.h"
#include "ostrel_sdk_view/pages/PassportMessageDialogs.h"
#include "ostrel_sdk_view/pages/PassportToasts.h"

namespace {

using namespace OstrelSdkQtView;

// The window layer: each requested widget goes into the host and is shown, unless the test holds
// it back to show it later itself.
class UIToolControllerTest : public WidgetTest::HostTest {
protected:
    UIToolControllerTest() : HostTest(QSize(1080, 620)) {}
    void SetUp() override {
        HostTest::SetUp();
        button = new QPushButton(QStringLiteral("按钮"), host.get());
        button->setGeometry(20, 20, 120, 40);
        button->show();
        // The host as context object makes this handler run on the host's thread, even when the
        // signal is emitted on the SDK thread, and drops the connection when the host dies.
        QObject::connect(&controller, &OstrelSDKUIToolController::requestShowDialog, host.get(),
                         [this](QWidget* widget) {
                             // A repeated request for the same widget is recorded again, so the
                             // size counts requests, not widgets.
                             requested.push_back(widget);
                             // Moving a widget to a new parent hides it, so show() has to come
                             // after this.
                             widget->setParent(host.get());
                             if (!holdBack) {
                                 widget->show();
                             }
                         });
    }
    // The SDK calls from a thread of its own.
    template <typename Call>
    void fromSdk(Call call) {
        // Joining before the flush means the call has returned before this thread handles what it
        // queued. A controller call that waited for this thread would hang here. It also makes
        // capturing the test's locals by reference fine for the call itself.
        std::thread sdk(call);
        sdk.join();
        WidgetTest::flush();
    }
    // The time source moves; what fell due runs, deletions included.
    void advance(int ms) {
        // With 0 the clock stays put and the step only lets pending events run.
        ticks.advance(ms);
        WidgetTest::flush();
    }
    // Looks at direct children only, since the handler parents the requested widgets straight to
    // the host. Hidden widgets that are not yet deleted are left out.
    template <typename Widget>
    QList<Widget*> open() const {
        QList<Widget*> shown;
        for (Widget* widget : host->findChildren<Widget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (widget->isVisible()) {
                shown << widget;
            }
        }
        return shown;
    }

    // Declared before the controller, so the time source exists for the controller's whole life:
    // built first, destroyed last.
    ManualTicks ticks;
    OstrelSDKUIToolController controller;
    // Owned by the host as its child. It stands for any other widget a click can land on.
    QPushButton* button = nullptr;
    std::vector<QPointer<QWidget>> requested;
    bool holdBack = false;
    // Names pushed by the dialog callbacks, in the order they ran. It is not cleared within a
    // test.
    std::vector<std::string> calls;
};

TEST_F(UIToolControllerTest, TheSpinnerHidesTwoHundredMillisecondsAfterTheLastHideUnlessShownAgain) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, const char*>> steps;  // wait, then call
        int openAfterSteps;                              // spinners open after the steps
        int requests;
    };
    // In the first case the hide at 0 would close the spinner at 200, but the show at 100 cancels
    // that, so it is still open at 400 with one request. In the second it closes at 200 and the
    // show at 300 needs a new request. In the last two the hide at 150 restarts the delay, moving
    // the end from 200 to 350: still open at 349, gone at 350.
    const Case cases[] = {
        {"shown again within the delay", {{0, "show"}, {0, "hide"}, {100, "show"}, {300, ""}}, 1, 1},
        {"shown again after the delay", {{0, "show"}, {0, "hide"}, {300, "show"}}, 1, 2},
        {"two hides", {{0, "show"}, {0, "hide"}, {150, "hide"}, {199, ""}}, 1, 1},
        {"two hides, then the delay", {{0, "show"}, {0, "hide"}, {150, "hide"}, {200, ""}}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The clock is not set back between cases, which is fine because the waits are relative.
        requested.clear();
        for (const auto& [wait, call] : c.steps) {
            advance(wait);
            // Copied into a string so that == compares the text and not the pointers. A step that
            // names neither call only waits.
            const std::string name = call;
            if (name == "show") {
                fromSdk([this] { controller.showLoading(); });
            } else if (name == "hide") {
                fromSdk([this] { controller.hideLoading(); });
            }
        }
        EXPECT_EQ(open<LoadingPopupDialog>().size(), c.openAfterSteps);
        EXPECT_EQ(int(requested.size()), c.requests);
        if (c.openAfterSteps == 1) {
            EXPECT_EQ(open<LoadingPopupDialog>().front(), requested.back().data());
            // The plain spinner is an 80 by 80 square with its label hidden; the text spinner
            // below uses the same class but is 40 high.
            EXPECT_EQ(requested.back()->size(), QSize(80, 80));
            EXPECT_FALSE(static_cast<LoadingPopupDialog*>(requested.back().data())->textLabel()->isVisible());
        }
        // The next case starts without a spinner.
        fromSdk([this] { controller.hideLoading(); });
        // One full delay after the hide just sent. In the last case the spinner is already gone,
        // so that hide has nothing to do.
        advance(200);
        ASSERT_TRUE(open<LoadingPopupDialog>().isEmpty());
        EXPECT_EQ(ticks.activeTimers(), 0);
    }
    // Without a spinner a hide starts no timer.
    fromSdk([this] { controller.hideLoading(); });
    EXPECT_EQ(ticks.activeTimers(), 0);
}

TEST_F(UIToolControllerTest, TheTextSpinnerIsOnePopupShowingTheLastText) {
    // Both calls are made before this thread flushes, so the second text meets the popup of the
    // first.
    fromSdk([this] {
        controller.showLoadingText("加载中");
        controller.showLoadingText("正在登录");
    });
    ASSERT_EQ(requested.size(), 2u);
    // The second call requests the same widget again, unlike a repeated show of the plain spinner,
    // which adds no request.
    EXPECT_EQ(requested[0], requested[1]);
    const QList<LoadingPopupDialog*> shown = open<LoadingPopupDialog>();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0]->textLabel()->text(), "正在登录");
    EXPECT_EQ(shown[0]->height(), 40);
    fromSdk([this] { controller.hideLoadingText(); });
    // No time was advanced: the text spinner closes without the 200 ms delay.
    EXPECT_TRUE(open<LoadingPopupDialog>().isEmpty());
    // A null text still opens a popup, with an empty label, whereas a toast without text is
    // dropped.
    fromSdk([this] { controller.showLoadingText(nullptr); });
    ASSERT_EQ(requested.size(), 3u);
    // Holds whether or not the first popup is deleted by now, since a deleted one reads as null
    // here.
    EXPECT_NE(requested[2], requested[0]);
    EXPECT_EQ(open<LoadingPopupDialog>().front()->textLabel()->text(), "");
}

TEST_F(UIToolControllerTest, AToastStaysThreeSecondsFromItsShowUnlessAClickLandsElsewhere) {
    fromSdk([this] {
        controller.showToast("");
        controller.showToast(nullptr);
    });
    EXPECT_TRUE(requested.empty());

    // Shown a second after it was made: the three seconds count from the show.
    holdBack = true;
    fromSdk([this] { controller.showToast("账号或密码错误"); });
    ASSERT_EQ(requested.size(), 1u);
    auto* toast = qobject_cast<PassportMessageToast*>(requested[0].data());
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->textLabel()->text(), "账号或密码错误");
    // If the time counted from creation, this second would use up part of the three and the toast
    // would be gone during the 2999 ms below.
    advance(1000);
    toast->show();
    WidgetTest::flush();
    EXPECT_EQ(toast->height(), 40);
    // Centred in its window.
    EXPECT_EQ(toast->geometry().center().x(), host->rect().center().x());
    // Escape must not close the toast, nor change when it ends.
    QTest::keyClick(toast, Qt::Key_Escape);
    advance(2999);
    ASSERT_TRUE(requested[0]);
    EXPECT_TRUE(toast->isVisible());
    // 2999 + 1 makes the full 3000 ms since the show, and the toast is deleted, not only hidden.
    advance(1);
    EXPECT_FALSE(requested[0]);

    // A click on another widget closes it at once and still reaches that widget.
    holdBack = false;
    fromSdk([this] { controller.showToast("网络异常，请稍后重试"); });
    ASSERT_EQ(requested.size(), 2u);
    QSignalSpy clicked(button, &QPushButton::clicked);
    QTest::mouseClick(button, Qt::LeftButton);
    WidgetTest::flush();
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_FALSE(requested[1]);
    // Closing by click also ends the toast's three-second timer.
    EXPECT_EQ(ticks.activeTimers(), 0);
}

TEST_F(UIToolControllerTest, AClickThroughTheWindowOnTheToastsPanelLeavesItOpen) {
    QWindow* window = host->windowHandle();
    ASSERT_NE(window, nullptr);
    const auto clickAt = [&](QWidget* widget, const QPoint& point) {
        // Sent to the window and not to a widget, so Qt itself picks the receiver under the point,
        // as with a real click. The point therefore has to be in host coordinates.
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, widget->mapTo(host.get(), point));
        WidgetTest::flush();
    };
    fromSdk([this] { controller.showToast("账号或密码错误"); });
    ASSERT_EQ(requested.size(), 1u);
    auto* toast = qobject_cast<PassportMessageToast*>(requested[0].data());
    ASSERT_NE(toast, nullptr);
    ASSERT_TRUE(toast->isVisible());
    // The panel's own margin, beside the text, where the toast draws itself.
    const QPoint panel(6, toast->height() / 2);
    // Null means no child covers the point, so the click hits the toast itself. On the label the
    // test would check the opposite case.
    ASSERT_EQ(toast->childAt(panel), nullptr);
    clickAt(toast, panel);
    ASSERT_TRUE(requested[0]);
    EXPECT_TRUE(toast->isVisible());
    // Grabs the host, not the toast, to prove the panel really appears in the window at that
    // point.
    const QImage shown = host->grab().toImage();
    const QPoint onHost = toast->mapTo(host.get(), panel);
    EXPECT_LT(qGray(shown.pixel(onHost)), 100) << "the dark panel is still drawn there";

    // Its text counts as another widget, as does the rest of the window.
    clickAt(toast->textLabel(), toast->textLabel()->rect().center());
    EXPECT_FALSE(requested[0]);
    fromSdk([this] { controller.showToast("网络异常，请稍后重试"); });
    ASSERT_EQ(requested.size(), 2u);
    QSignalSpy clicked(button, &QPushButton::clicked);
    clickAt(button, button->rect().center());
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_FALSE(requested[1]);
}

TEST_F(UIToolControllerTest, TheLoggedInToastIgnoresClicksAndEndsItsSequenceOnce) {
    int ends = 0;
    fromSdk([&] {
        controller.showLoginSuccessToast(
            "登录成功", nullptr, [&] { ++ends; }, true, 7);
    });
    ASSERT_EQ(requested.size(), 1u);
    auto* toast = qobject_cast<PassportLoginSuccessToast*>(requested[0].data());
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->textLabel()->text(), "登录成功");
    EXPECT_TRUE(toast->iconLabel()->isVisible());
    QSequentialAnimationGroup* sequence = toast->sequence();
    EXPECT_EQ(sequence->duration(), 1600);
    EXPECT_EQ(sequence->state(), QAbstractAnimation::Running);
    // The same click closes a message toast at once; this one has to survive it.
    QTest::mouseClick(button, Qt::LeftButton);
    WidgetTest::flush();
    ASSERT_TRUE(requested[0]);
    // Halfway it is fully in, 100 px down.
    sequence->setCurrentTime(800);
    EXPECT_EQ(toast->y(), 100);
    sequence->setCurrentTime(1599);
    ASSERT_TRUE(requested[0]);
    EXPECT_EQ(ends, 0);
    // Reaching the total duration finishes the group. One millisecond earlier the toast was still
    // there and the callback had not run; now the toast is deleted and the callback has run
    // exactly once.
    sequence->setCurrentTime(1600);
    WidgetTest::flush();
    EXPECT_FALSE(requested[0]);
    EXPECT_EQ(ends, 1);

    // Without a text nothing shows, but the callback is kept for the next toast.
    int laterEnds = 0;
    fromSdk([&] {
        controller.showLoginSuccessToast(
            nullptr, nullptr, [&] { ++laterEnds; }, false, 0);
    });
    EXPECT_EQ(requested.size(), 1u);
    fromSdk([&] { controller.showLoginSuccessToast("欢迎回来", nullptr, {}, false, 0); });
    ASSERT_EQ(requested.size(), 2u);
    auto* plain = qobject_cast<PassportLoginSuccessToast*>(requested[1].data());
    EXPECT_FALSE(plain->iconLabel()->isVisible());
    plain->sequence()->setCurrentTime(1600);
    WidgetTest::flush();
    // Finishing with an empty callback is accepted, and the one passed with the null text does not
    // run.
    EXPECT_EQ(laterEnds, 0);  // replaced by the empty callback of the second call
    EXPECT_EQ(ends, 1);
}

TEST_F(UIToolControllerTest, AnOpenAlertTakesTheTextsAndCallbacksOfTheNewestQuestion) {
    fromSdk([this] {
        controller.showAlertDialog(
            "第一个问题", "知道了", [this] { calls.push_back("first button"); }, {}, true,
            [this](bool on) { calls.push_back(on ? "first box on" : "first box off"); }, "");
    });
    ASSERT_EQ(requested.size(), 1u);
    auto* alert = qobject_cast<PassportAlertMessageDialog*>(requested[0].data());
    ASSERT_NE(alert, nullptr);
    // The close button may not exist at all until a question needs it, so both null and hidden
    // pass.
    EXPECT_TRUE(alert->closeButtonWidget() == nullptr || !alert->closeButtonWidget()->isVisible());
    EXPECT_FALSE(alert->notTipsCheckBox()->isVisible());

    fromSdk([this] {
        controller.showAlertDialog(
            "第二个问题", "好的", [this] { calls.push_back("second button"); },
            [this] { calls.push_back("second close"); }, false,
            [this](bool on) { calls.push_back(on ? "second box on" : "second box off"); }, "今日不再提醒");
    });
    // The open dialog is refilled in place without a second request, so the alert pointer taken
    // above stays valid.
    EXPECT_EQ(requested.size(), 1u);
    EXPECT_EQ(open<PassportAlertMessageDialog>().size(), 1);
    EXPECT_EQ(alert->contentLabel()->text(), "第二个问题");
    EXPECT_EQ(alert->confirmButton()->text(), "好的");
    ASSERT_NE(alert->closeButtonWidget(), nullptr);
    EXPECT_TRUE(alert->closeButtonWidget()->isVisible());
    ASSERT_TRUE(alert->notTipsCheckBox()->isVisible());
    // Two clicks switch the box on and off again, so the callback is seen with both values.
    QTest::mouseClick(alert->notTipsCheckBox(), Qt::LeftButton);
    QTest::mouseClick(alert->notTipsCheckBox(), Qt::LeftButton);
    QTest::mouseClick(alert->confirmButton(), Qt::LeftButton);
    WidgetTest::flush();
    // Comparing the whole list also proves that no callback of the first question ran, and that
    // confirming does not report a close.
    EXPECT_EQ(calls, (std::vector<std::string>{"second box on", "second box off", "second button"}));
    EXPECT_FALSE(requested[0]);

    // The next alert is a new dialog; its cross closes it, then reports.
    fromSdk([this] {
        controller.showAlertDialog(
            "第三个问题", "好的", {}, [this] { calls.push_back("third close"); }, false, {}, nullptr);
    });
    ASSERT_EQ(requested.size(), 2u);
    auto* third = qobject_cast<PassportAlertMessageDialog*>(requested[1].data());
    QTest::mouseClick(third->closeButtonWidget(), Qt::LeftButton);
    WidgetTest::flush();
    // The earlier entries are still in the list, so only the newest one is compared.
    EXPECT_EQ(calls.back(), "third close");
    EXPECT_FALSE(requested[1]);
}

TEST_F(UIToolControllerTest, TheConfirmAnswersWithTheNewestCallbacks) {
    // Both questions arrive before the flush, yet they lead to one request and one dialog, which
    // carries the second question.
    fromSdk([this] {
        controller.showConfirmDialog(
            "<b>确定</b>退出吗？", "确定", "取消", [this] { calls.push_back("first ok"); },
            [this] { calls.push_back("first cancel"); });
        controller.showConfirmDialog(
            "要换账号吗？", "换", "不换", [this] { calls.push_back("second ok"); },
            [this] { calls.push_back("second cancel"); });
    });
    ASSERT_EQ(requested.size(), 1u);
    auto* confirm = qobject_cast<PassportConfirmMessageDialog*>(requested[0].data());
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->contentLabel()->text(), "要换账号吗？");
    EXPECT_EQ(confirm->cancelButton()->text(), "不换");
    // Cancel sits left of confirm. Both positions are mapped to the dialog, because x() alone is
    // relative to each button's own parent.
    EXPECT_LT(confirm->cancelButton()->mapTo(confirm, QPoint()).x(),
              confirm->confirmButton()->mapTo(confirm, QPoint()).x());
    QTest::mouseClick(confirm->cancelButton(), Qt::LeftButton);
    WidgetTest::flush();
    // An exact match: neither an ok callback nor the first question's cancel may have run.
    EXPECT_EQ(calls, std::vector<std::string>{"second cancel"});
    EXPECT_FALSE(requested[0]);
}

}  // namespace
