/*
 * Tests the countdown timer, the button and label that display it, and the toast, with time moved
 * by hand through ManualTicks instead of waiting. The countdown tests read the shown text after
 * each advance and count the countOut signals. The toast tests put a toast on a host widget and
 * hold it in a QPointer, which turns null once the toast is deleted. Deletion goes through the
 * event loop, so flush() stands between an action and the look at its result.
 */
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <memory>

#include "ManualTicks.h"
#include "TimerOperator/CountTimer.h"
#include "WidgetTestSupport.h"
#include "Widgets/CountButton.h"
#include "Widgets/CountLabel.h"
#include "Widgets/ToastBaseWidget.h"
#include "Widgets/ToastMessageBox.h"

namespace {

using WidgetTest::flush;

class CountdownTest : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so no timer or elapsed time carries over from one
    // test to the next.
    ManualTicks ticks;
};

TEST_F(CountdownTest, WidgetsShowEachSecondAndRestoreWhenTheCountRunsOut) {
    // The texts are those seen at the start and after each of three seconds. The silent button
    // counts too but keeps its plain text. The label has no plain text to go back to, so its last
    // count stays.
    struct Case {
        const char* name;
        bool label;
        bool hidden;
        std::vector<QString> texts;
    };
    const std::vector<Case> cases{
        {"button", false, false, {"Retry (3s)", "Retry (2s)", "Retry (1s)", "Retry"}},
        {"silent button", false, true, {"Retry", "Retry", "Retry", "Retry"}},
        {"label", true, false, {"3秒后自动关闭", "2秒后自动关闭", "1秒后自动关闭", "1秒后自动关闭"}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<QWidget> widget;
        std::unique_ptr<QSignalSpy> countOut;
        // Hides the widget type from the loop below, since QWidget itself has no text().
        std::function<QString()> text;
        if (c.label) {
            auto* label = new CountLabel(nullptr);
            widget.reset(label);
            label->setCountText("%1后自动关闭", 3, "秒");
            // The label shows the start value as soon as the text is set, before startCount().
            EXPECT_EQ(label->text(), "3秒后自动关闭");
            countOut = std::make_unique<QSignalSpy>(label, &CountLabel::countOut);
            label->startCount();
            text = [label] { return label->text(); };
        } else {
            auto* button = new CountButton(nullptr);
            widget.reset(button);
            button->setButtonText("Retry");
            button->setCount(3);
            button->setCountUnit("s");
            button->setCountTextHidden(c.hidden);
            // The spy is in place before the count starts, so a signal sent too early would be
            // seen.
            countOut = std::make_unique<QSignalSpy>(button, &CountButton::countOut);
            button->startCount();
            text = [button] { return button->text(); };
        }
        std::vector<QString> seen{text()};
        for (int second = 0; second < 3; ++second) {
            // Checked before each advance: a count of 3 may run out only at the third second, not
            // when the text reaches 1.
            EXPECT_EQ(countOut->count(), 0) << c.name;
            ticks.advance(1000);
            seen.push_back(text());
        }
        EXPECT_EQ(seen, c.texts) << c.name;
        EXPECT_EQ(countOut->count(), 1) << c.name;
        EXPECT_EQ(ticks.activeTimers(), 0) << c.name;
        // More time after the end must not bring a second signal.
        ticks.advance(5000);
        EXPECT_EQ(countOut->count(), 1) << c.name;
    }
}

TEST_F(CountdownTest, ClickingACountingButtonStopsItWithoutCountOut) {
    CountButton button(nullptr);
    button.setButtonText("重新发送");
    button.setCount(60);
    QSignalSpy countOut(&button, &CountButton::countOut);
    button.startCount();
    ticks.advance(1000);
    // No unit was set on this button, so the "s" is its default.
    EXPECT_EQ(button.text(), "重新发送 (59s)");
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(button.text(), "重新发送");
    // 120 seconds is twice the full count, so a count still running behind the plain text would
    // have run out and signalled by now.
    ticks.advance(120000);
    EXPECT_EQ(button.text(), "重新发送");
    EXPECT_EQ(countOut.count(), 0);

    // A new text while counting stops the count too.
    button.startCount();
    // The count begins again at 60, not at the 59 where the click stopped it.
    EXPECT_EQ(button.text(), "重新发送 (60s)");
    button.setButtonText("发送");
    ticks.advance(5000);
    EXPECT_EQ(button.text(), "发送");
}

TEST_F(CountdownTest, TimerStartsOnceAndStopRewindsToTheStartValue) {
    TimerOperator::CountTimer timer;
    QSignalSpy texts(&timer, &TimerOperator::CountTimer::countTextChanged);
    QSignalSpy countOut(&timer, &TimerOperator::CountTimer::countOut);
    timer.setCount(5);
    timer.setUnit("s");
    timer.start();
    ticks.advance(2000);
    // A start while counting is ignored. The texts are 5s at the start, 4s and 3s after two
    // seconds, and 2s after the third, four in all; a restart would have shown 5s again.
    timer.start();
    ticks.advance(1000);
    ASSERT_EQ(texts.count(), 4);
    EXPECT_EQ(texts.at(3).at(0).toString(), "2s");
    EXPECT_TRUE(timer.isCounting());

    timer.stop();
    EXPECT_FALSE(timer.isCounting());
    timer.start();
    EXPECT_EQ(texts.last().at(0).toString(), "5s");
    timer.stop();

    // Nothing to count: out at once, no timer left running.
    texts.clear();
    timer.setCount(0);
    timer.start();
    // The single signal comes from the zero count, which also shows that neither stop() above sent
    // one.
    EXPECT_EQ(countOut.count(), 1);
    EXPECT_EQ(texts.count(), 0);
    EXPECT_EQ(ticks.activeTimers(), 0);
    EXPECT_FALSE(timer.isCounting());
}

class ToastTest : public WidgetTest::HostTest {
protected:
    // The host is the parent and owns the toast, so tests never delete it themselves. The maximum
    // width of 400 is what the wrapping test measures against.
    ToastMessageBox* makeToast(const QString& text) {
        auto* toast = new ToastMessageBox(host.get());
        toast->setMaximumWidth(400);
        toast->setText(text);
        return toast;
    }

    ManualTicks ticks;
};

TEST_F(ToastTest, ClosesAfterItsDisplayTimeArmedOnlyOnce) {
    QPointer<ToastMessageBox> toast = makeToast("已复制");
    toast->setDisplayTime(2000);
    QSignalSpy shown(toast, &BaseRoundedDialog::triggerShow);
    QSignalSpy closed(toast, &BaseRoundedDialog::triggerClose);
    toast->show();
    flush();
    EXPECT_EQ(shown.count(), 1);
    EXPECT_EQ(host->findChild<QLabel*>("MaskLabel"), nullptr);
    ticks.advance(1500);
    // Showing again at 1500 ms must not start the display time anew. 1500 + 499 = 1999 ms is one
    // short of the limit, and the next millisecond closes the toast; a restarted time would have
    // lasted until 3500 ms.
    toast->show();
    ticks.advance(499);
    flush();
    ASSERT_FALSE(toast.isNull());
    ticks.advance(1);
    flush();
    EXPECT_TRUE(toast.isNull());
    EXPECT_EQ(closed.count(), 1);
}

TEST_F(ToastTest, ClickElsewhereClosesUnlessSwitchedOff) {
    struct Case {
        bool autoClose;
        bool clickToClose;
        bool closedByClick;
    };
    // The second row shows that a click closes the toast even without the timed close; the third
    // has both switched off.
    for (const Case& c : {Case{true, true, true}, Case{false, true, true}, Case{false, false, false}}) {
        QPointer<ToastMessageBox> toast = makeToast("网络不稳定");
        toast->setAutoClose(c.autoClose);
        toast->setClickToClose(c.clickToClose);
        toast->show();
        flush();
        QSignalSpy closed(toast, &BaseRoundedDialog::triggerClose);
        // Two clicks follow each other without a flush, so the second arrives before the first has
        // been fully dealt with and must not signal the close again.
        QTest::mouseClick(host.get(), Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseClick(host.get(), Qt::LeftButton, {}, QPoint(5, 5));
        flush();
        EXPECT_EQ(toast.isNull(), c.closedByClick) << c.autoClose << c.clickToClose;
        // Told once, however many clicks follow.
        EXPECT_EQ(closed.count(), c.closedByClick ? 1 : 0);
        // Only the row with both switches off gets here: a minute passes without closing the
        // toast, yet closeDialog() still works.
        if (toast) {
            ticks.advance(60000);
            flush();
            ASSERT_FALSE(toast.isNull());
            toast->closeDialog();
            flush();
            EXPECT_TRUE(toast.isNull());
        }
    }
}

TEST_F(ToastTest, ReleaseOnTheToastItselfDoesNotCloseItButOnItsTextDoes) {
    // An unaccepted release goes on to the host, which closes the toast; stopping that shows the
    // rule for the toast itself.
    QPointer<ToastMessageBox> toast = makeToast("提示");
    toast->setAttribute(Qt::WA_NoMousePropagation);
    toast->show();
    flush();
    // The point (2, 2) is meant to hit the toast's own edge rather than its text label, which is
    // clicked separately below.
    QTest::mouseClick(toast, Qt::LeftButton, {}, QPoint(2, 2));
    flush();
    ASSERT_FALSE(toast.isNull());
    QLabel* text = toast->findChild<QLabel*>("AdaptionTextLabel");
    ASSERT_NE(text, nullptr);
    QSignalSpy closed(toast, &BaseRoundedDialog::triggerClose);
    QTest::mouseClick(text, Qt::LeftButton);
    flush();
    EXPECT_TRUE(toast.isNull());
    EXPECT_EQ(closed.count(), 1);
}

TEST_F(ToastTest, ActivationOfAnyWindowClosesIt) {
    QPointer<ToastMessageBox> toast = makeToast("切换窗口");
    // With the timed close off, the activation of the other window is the only cause left for the
    // toast to go.
    toast->setAutoClose(false);
    toast->show();
    flush();
    ASSERT_FALSE(toast.isNull());
    QWidget other;
    WidgetTest::showActive(&other);
    EXPECT_TRUE(toast.isNull());
}

TEST_F(ToastTest, EscapeGoesOnToTheHost) {
    QPointer<ToastMessageBox> toast = makeToast("按键");
    toast->setAutoClose(false);
    toast->show();
    flush();
    struct KeyWatch : QObject {
        int escapes = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::KeyPress &&
                static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
                ++escapes;
            }
            // Returning false lets the event go on to the host, so the filter counts the key
            // without changing what happens to it.
            return false;
        }
    } watch;
    host->installEventFilter(&watch);
    // The key is sent to the toast, so the host sees it only if the toast passes it on.
    QTest::keyClick(toast, Qt::Key_Escape);
    flush();
    EXPECT_FALSE(toast.isNull());
    EXPECT_EQ(watch.escapes, 1);
}

TEST_F(ToastTest, ShortMessageTakesItsOwnWidthAndALongOneWraps) {
    QPointer<ToastMessageBox> shortToast = makeToast("已保存");
    shortToast->show();
    flush();
    auto* text = shortToast->findChild<QLabel*>("AdaptionTextLabel");
    // Forces a paint at once and then handles the events it leaves behind, so that the width is
    // read in its final state.
    text->repaint();
    flush();
    // The expected width is measured with the label's own font, so it holds for whichever font the
    // machine supplies; 10 pixels are added to the text.
    const int wanted = text->fontMetrics().horizontalAdvance("已保存") + 10;
    EXPECT_EQ(text->width(), wanted);
    EXPECT_EQ(text->font().pixelSize(), 16);
    shortToast->closeDialog();

    const QString longText = QString("网络连接不稳定，请检查您的网络设置后重试。").repeated(3);
    QPointer<ToastMessageBox> longToast = makeToast(longText);
    longToast->show();
    flush();
    text = longToast->findChild<QLabel*>("AdaptionTextLabel");
    text->repaint();
    flush();
    EXPECT_LE(longToast->width(), 400);
    // A height above two line spacings shows that the long text was wrapped, not cut off on one
    // line.
    EXPECT_GT(text->height(), 2 * text->fontMetrics().lineSpacing());
}

}  // namespace
