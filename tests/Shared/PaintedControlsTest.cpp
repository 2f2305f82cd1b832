/*
 * Checks widgets that paint or animate themselves: a switch, a tooltip, a loading spinner, a GIF
 * button and a button with a text link. Most tests put a widget in a known state, render it to an
 * image and read single pixels at places computed from its size. Mouse and hover input is sent as
 * synthetic events, and animations are moved by setting their time, so no test depends on a real
 * cursor or on waiting for frames. Subclasses expose the few inner members that the checks need.
 */
#include <gtest/gtest.h>

#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QMovie>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantAnimation>
#include <memory>

#include "WidgetTestSupport.h"
#include "Widgets/AnimationButton.h"
#include "Widgets/CustomTooltip.h"
#include "Widgets/LoadingWidget.h"
#include "Widgets/SwitchButton.h"
#include "Widgets/TextTriggerButton.h"

namespace {

using WidgetTest::flush;

class MarginSwitch : public SwitchButton {
public:
    // Sets the margin before the widget has a size or is painted, so the first rendering has to
    // cope with it.
    explicit MarginSwitch(int margin) : SwitchButton(nullptr) { knobMargin = margin; }
    using SwitchButton::knobMargin;
};

TEST(SwitchButtonTest, KnobAndTrackColoursAtBothPositions) {
    struct Case {
        int margin;
        bool checked;
        QPoint knobCentre;
        QPoint trackPoint;
        const char* trackColour;
    };
    // With a margin of 1 in a 40 by 20 switch the knob is 18 wide, so its centre lies at x = 1 + 9
    // = 10 when off and 40 - 1 - 9 = 30 when on. The track is probed on the side the knob has left
    // free. A margin of 10 would leave a knob of 20 - 2 * 10 = 0.
    for (const Case& c :
         {Case{1, false, {10, 10}, {33, 10}, "#8592A3"}, Case{1, true, {30, 10}, {7, 10}, "#D06B33"},
          Case{10, false, {10, 10}, {33, 10}, "#8592A3"}}) {
        MarginSwitch button(c.margin);
        button.resize(40, 20);
        button.setChecked(c.checked);
        const QImage picture = WidgetTest::render(&button);
        // Read after rendering: the margin of 10 must have been brought back to 1, while a margin
        // of 1 stays as it was.
        EXPECT_EQ(button.knobMargin, 1);
        EXPECT_EQ(picture.pixelColor(c.knobCentre), QColor("#FFFFFF")) << c.checked;
        EXPECT_EQ(picture.pixelColor(c.trackPoint), QColor(c.trackColour)) << c.checked;
        // The knob of diameter 18 ends one pixel before the track's edge.
        const int knobLeft = c.knobCentre.x() - 9;
        // The knob's left edge is 10 - 9 = 1 when off and 30 - 9 = 21 when on. The probes sit just
        // inside its left and top edges, and the one in row 0 must already show something other
        // than the knob.
        EXPECT_EQ(picture.pixelColor(knobLeft + 1, 10), QColor("#FFFFFF"));
        EXPECT_EQ(picture.pixelColor(knobLeft + 9, 2), QColor("#FFFFFF"));
        EXPECT_NE(picture.pixelColor(knobLeft + 9, 0), QColor("#FFFFFF"));
        EXPECT_EQ(picture.pixelColor(0, 0).alpha(), 0) << "outside the rounded track";
    }

    SwitchButton styled(nullptr);
    styled.resize(40, 20);
    styled.setKnobColor("#000000");
    styled.setBackgroundColors("#00FF00", "#0000FF");
    // Toggles through a real click rather than setChecked, so the second background colour, the
    // one for the checked state, must show.
    QTest::mouseClick(&styled, Qt::LeftButton);
    ASSERT_TRUE(styled.isChecked());
    const QImage picture = WidgetTest::render(&styled);
    EXPECT_EQ(picture.pixelColor(30, 10), QColor("#000000"));
    EXPECT_EQ(picture.pixelColor(7, 10), QColor("#0000FF"));
}

class TooltipTest : public ::testing::Test {
protected:
    // The target lies inside a panel that is itself offset in the window, so a tooltip that used
    // the target's own position without mapping it would stand in the wrong place.
    void SetUp() override {
        window = std::make_unique<QWidget>();
        window->resize(500, 400);
        panel = new QWidget(window.get());
        panel->setGeometry(20, 30, 400, 300);
        target = new QWidget(panel);
        target->setGeometry(100, 200, 120, 30);
        WidgetTest::showActive(window.get());
    }

    // Delivers the hover event straight to the widget, wherever the real cursor is.
    static void enter(QWidget* widget) {
        QEvent event(QEvent::Enter);
        QCoreApplication::sendEvent(widget, &event);
    }

    // Owns the panel, the target and any tooltip parented to it, so the raw pointers below are
    // valid only while it lives.
    std::unique_ptr<QWidget> window;
    QWidget* panel = nullptr;
    QWidget* target = nullptr;
};

TEST_F(TooltipTest, StandsCentredOverItsTargetWhileTheMouseIsOnIt) {
    auto* tooltip = new CustomTooltip(window.get());
    tooltip->setTextColor("#FF0000")
        .setBackgroundColor("#202020")
        .setFontSize(12)
        .setPadding(6)
        .refreshStyle();
    tooltip->setFixedWidth(160);
    tooltip->setText("这是一个提示");
    tooltip->setTarget(target);
    tooltip->hide();
    enter(target);
    flush();
    ASSERT_TRUE(tooltip->isVisible());
    auto* label = tooltip->findChild<QLabel*>("TooltipLabel");
    // The fixed width less the padding of 6 on both sides: 160 - 12 = 148.
    EXPECT_EQ(label->width(), 160 - 12);
    const QPoint targetInWindow(120, 230);
    // The target's corner in the window is (20 + 100, 30 + 200) = (120, 230). The label is wider
    // than the target, so x is 120 + (120 - 148) / 2 = 106, and the box ends 4 pixels above the
    // target.
    EXPECT_EQ(tooltip->pos(), QPoint(targetInWindow.x() + (120 - label->width()) / 2,
                                     targetInWindow.y() - 4 - tooltip->height()));

    // No second enter event is sent: a visible tooltip has to follow its target. The new corner in
    // the window is (20 + 150, 30 + 100) = (170, 130).
    target->move(150, 100);
    flush();
    EXPECT_EQ(tooltip->pos(), QPoint(170 + (120 - label->width()) / 2, 130 - 4 - tooltip->height()));

    // The arrow's tip stands under the middle of the box, in the box colour.
    const QImage picture = WidgetTest::render(tooltip);
    EXPECT_TRUE(WidgetTest::near(picture.pixelColor(label->width() / 2, tooltip->height() - 3),
                                 QColor("#202020"), 40));
    // Beside the arrow the bottom strip must stay transparent, or the tooltip would look like a
    // plain box.
    EXPECT_EQ(picture.pixelColor(2, tooltip->height() - 2).alpha(), 0);

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(target, &leave);
    EXPECT_FALSE(tooltip->isVisible());
}

TEST_F(TooltipTest, WithoutAParentItNeverShows) {
    CustomTooltip tooltip(nullptr);
    tooltip.setText("无处可去");
    tooltip.setTarget(target);
    enter(target);
    flush();
    EXPECT_FALSE(tooltip.isVisible());
    EXPECT_EQ(tooltip.pos(), QPoint(0, 0));
}

class ExposedLoadingWidget : public LoadingWidget {
public:
    ExposedLoadingWidget() : LoadingWidget(nullptr) {}
    using LoadingWidget::angle;
    using LoadingWidget::rotateAnimation;
};

// Two colours, one above the other, so that a single pixel near the top tells how far the picture
// has turned.
QPixmap halves(const QColor& top, const QColor& bottom) {
    QPixmap picture(100, 100);
    QPainter painter(&picture);
    painter.fillRect(0, 0, 100, 50, top);
    painter.fillRect(0, 50, 100, 50, bottom);
    return picture;
}

TEST(LoadingWidgetTest, TurnsHalfATurnASecondAndRestartsWithANewPicture) {
    ExposedLoadingWidget widget;
    widget.show();
    EXPECT_EQ(widget.size(), QSize(50, 50));
    widget.setPixmap(halves(Qt::red, Qt::blue));
    ASSERT_NE(widget.rotateAnimation, nullptr);
    EXPECT_EQ(widget.rotateAnimation->state(), QAbstractAnimation::Running);
    EXPECT_EQ(WidgetTest::render(&widget).pixelColor(25, 5), QColor(Qt::red));
    for (int step = 1; step <= 3; ++step) {
        // Setting the time turns the picture at once, without waiting: 500 ms give 90 degrees, so
        // 1000 ms give 180.
        widget.rotateAnimation->setCurrentTime(500 * step);
        EXPECT_DOUBLE_EQ(widget.angle, 90.0 * step);
    }
    // Half a turn: the lower half stands on top.
    widget.rotateAnimation->setCurrentTime(1000);
    EXPECT_EQ(WidgetTest::render(&widget).pixelColor(25, 5), QColor(Qt::blue));

    widget.setPixmap(halves(Qt::green, Qt::yellow));
    EXPECT_EQ(widget.rotateAnimation->state(), QAbstractAnimation::Running);
    // The new picture starts upright; carrying on from 1000 ms would show it upside down.
    EXPECT_EQ(widget.rotateAnimation->currentTime(), 0);
}

TEST(LoadingWidgetTest, AHiddenSpinnerRunsNoAnimationAndGoesOnWhereItStoppedWhenShownAgain) {
    QWidget page;
    page.resize(100, 100);
    auto* widget = new ExposedLoadingWidget();
    // Changing the parent hides a widget, so show has to come after it. The spinner still isn't
    // visible, because its page isn't.
    widget->setParent(&page);
    widget->show();  // shown with its page
    widget->setPixmap(halves(Qt::red, Qt::blue));
    ASSERT_NE(widget->rotateAnimation, nullptr);
    EXPECT_NE(widget->rotateAnimation->state(), QAbstractAnimation::Running) << "never shown yet";
    page.show();
    EXPECT_EQ(widget->rotateAnimation->state(), QAbstractAnimation::Running);
    // A time other than 0 is needed to tell going on from starting over.
    widget->rotateAnimation->setCurrentTime(500);
    // Hidden with its page, as a closed dialog hides it.
    page.hide();
    EXPECT_NE(widget->rotateAnimation->state(), QAbstractAnimation::Running);
    page.show();
    EXPECT_EQ(widget->rotateAnimation->state(), QAbstractAnimation::Running);
    EXPECT_EQ(widget->rotateAnimation->currentTime(), 500);
    // Hiding the spinner alone must stop it just as hiding its page does.
    widget->hide();
    EXPECT_NE(widget->rotateAnimation->state(), QAbstractAnimation::Running);
}

TEST(AnimationButtonTest, PlaysOnlyFilesWhoseSuffixAMovieReaderNames) {
    QTemporaryDir dir;
    // A one-pixel GIF.
    const QByteArray gif = QByteArray::fromHex(
        "47494638396101000100800000000000ffffff21f90401000000002c00000000010001000002024401003b");
    struct Case {
        const char* name;
        bool refused;
    };
    // All four files hold the same valid GIF bytes, so only the name decides. The match is
    // case-sensitive, which is why spin.GIF is refused.
    for (const Case& c :
         {Case{"spin.gif", false}, Case{"spin.GIF", true}, Case{"spin.jpg", true}, Case{"spin", true}}) {
        const QString path = dir.filePath(c.name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(gif);
        file.close();
        AnimationButton button(nullptr);
        QSignalSpy error(&button, &AnimationButton::error);
        button.startAnimation(path);
        EXPECT_EQ(error.count(), c.refused ? 1 : 0) << c.name;
        auto* movie = button.findChild<QMovie*>();
        // The movie object is there even after a refusal; it just isn't running.
        ASSERT_NE(movie, nullptr);
        EXPECT_EQ(movie->state() == QMovie::Running, !c.refused) << c.name;
        button.stopAnimation();
        flush();
        // Looked for only after flush, which leaves room for a deletion that goes through the
        // event loop.
        EXPECT_EQ(button.findChild<QMovie*>(), nullptr);
    }
}

class ExposedTextTrigger : public TextTriggerButton {
public:
    ExposedTextTrigger() : TextTriggerButton(nullptr) {}
    using TextTriggerButton::linkLabel;
};

TEST(TextTriggerButtonTest, OnlyTheLinkTriggersTheButton) {
    ExposedTextTrigger button;
    button.resize(300, 60);
    // The colours are for the link at rest, under the mouse and pressed, in that order, as the
    // checks below show.
    button.setColors("#FF111111", "#FF222222", "#FF333333").setFontSize(16);
    button.setLinkText("重新发送");
    button.show();
    flush();
    QSignalSpy clickedText(&button, &TextTriggerButton::clickedText);
    QSignalSpy clicked(&button, &QPushButton::clicked);
    QLabel* label = button.linkLabel;
    EXPECT_TRUE(label->text().contains("color:#FF111111;\">重新发送</span>"));
    EXPECT_TRUE(label->text().contains("font-size:16px;font-weight:400;"));

    // A point near the button's corner, outside the link: the base class would normally report a
    // click here.
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(clicked.count(), 0);

    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(label, &enter);
    EXPECT_TRUE(label->text().contains("#FF222222"));
    const QPoint middle = label->rect().center();
    // Press and release are sent apart to show that the pressed colour comes first and that
    // nothing is emitted until the release. Afterwards the link takes the hover colour, not the
    // resting one, as the mouse has not left it.
    QTest::mousePress(label, Qt::LeftButton, {}, middle);
    EXPECT_TRUE(label->text().contains("#FF333333"));
    EXPECT_EQ(clickedText.count(), 0);
    QTest::mouseRelease(label, Qt::LeftButton, {}, middle);
    EXPECT_TRUE(label->text().contains("#FF222222"));
    EXPECT_EQ(clickedText.count(), 1);
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_FALSE(clicked.at(0).at(0).toBool());
}

TEST(TextTriggerButtonTest, CountSlotsShowTheCountAndRestoreTheLink) {
    ExposedTextTrigger button;
    button.setLinkText("获取验证码");
    QSignalSpy countOut(&button, &TextTriggerButton::countOut);
    // The slot is called directly in place of a running countdown. The text it gets is added in
    // brackets after the link text, which must itself stay unchanged so that countOut_slot can
    // bring it back.
    button.countTextChanged_slot("30s");
    EXPECT_TRUE(button.linkLabel->text().contains(">获取验证码 (30s)</span>"));
    button.countOut_slot();
    EXPECT_TRUE(button.linkLabel->text().contains(">获取验证码</span>"));
    EXPECT_EQ(countOut.count(), 1);
}

}  // namespace
