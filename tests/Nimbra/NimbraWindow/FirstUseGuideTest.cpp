// The first-use guide over two real overlay windows of a plain 1280 x 720 game window, on the
// manual clock, with the recording telemetry, the client's texts and a box of its own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QGraphicsEffect>
#include <QLabel>
#include <QPainter>
#include <QPauseAnimation>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVariantAnimation>

#include <memory>

#include "Business/BusinessData/BusinessDataSource.h"
#include "Config/ConfigCenter.h"
#include "Config/TextCenter.h"
#include "DataBase/BadNetworkDataBase.h"
#include "LogCapture.h"
#include "MachineDoubles.h"
#include "NimbraWindow/GameOverlayComponents/CustomOptionBoards.h"
#include "NimbraWindow/GameOverlayComponents/GameWindowHoverBoard.h"
#include "NimbraWindow/GameWindowGuideOverlayController.h"
#include "NimbraWindow/GameWindowHoverBall.h"
#include "NimbraWindow/GameWindowOverlayController.h"
#include "NimbraWindow/GameWindowOverlayWidget.h"
#include "NimbraWindow/HoverBallGuideWidget.h"
#include "NimbraWindow/NimbraWindowController.h"
#include "TelemetryFixture.h"
#include "WidgetTestSupport.h"

namespace {

using namespace BusinessTest;

// Moves each running dock animation straight to its end, which stops it and emits its finished
// signal without real time passing. Animations that aren't running are left alone, so a call on a
// ball at rest changes nothing.
void finishDock(GameWindowHoverBall* ball) {
    for (QVariantAnimation* animation : ball->findChildren<QVariantAnimation*>("dockAnimation")) {
        if (animation->state() == QAbstractAnimation::Running) {
            animation->setCurrentTime(animation->duration());
        }
    }
}

// What the setting said when the watched widget got its close event.
class CloseWatch : public QObject {
public:
    // A filter sees the event before the watched widget does, so the setting is read before the
    // board handles its own closing. Only the first close is recorded, and returning false lets
    // the event go on to the widget.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Close && !closed) {
            closed = true;
            settingAtClose = ConfigCenter::instance()->hoverBoardGuideVisible();
        }
        return false;
    }
    bool closed = false;
    // Starts as true, the value that means not stored yet, so a watch that never saw a close can't
    // pass for a stored setting.
    bool settingAtClose = true;
};

// Holds what the guide needs around it, while the controller itself is built only by playing(), so
// a test can change settings or the box first. The usual path is playing(), then stepOne() for the
// open guide, then finished() for the bubble that follows it.
class FirstUseGuide : public TelemetryFixture {
protected:
    void SetUp() override {
        TelemetryFixture::SetUp();
        texts.load();
        scope.setWindowController(&windows).setTextCenter(&texts).setFunctionSwitchCenter(&switches);
        // The guide is shown only while this is true. The configuration is shared by the whole
        // process, so it is set here and put back in TearDown().
        ConfigCenter::instance()->setHoverBoardGuideVisible(true);
        windows.windowScaler()->setWindowSize(QSize(1280, 720));
        game = std::make_unique<QWidget>();
        game->setObjectName("GameStandIn");
        game->setStyleSheet("QWidget#GameStandIn{background-color:#2D4B5E;}");
        game->resize(1280, 720);
        interactive = std::make_unique<GameWindowOverlayWidget>(game.get());
        toasts = std::make_unique<GameWindowOverlayWidget>(game.get());
        game->show();
        WidgetTest::flush();
        interactive->setFixedSize(1280, 720);
        toasts->setFixedSize(1280, 720);
        // The record reads the fixture's clock, so its time moves only when a test advances the
        // ticks.
        record = std::make_unique<BadNetworkDataBase>([this] { return ticks.nowSecs(); });
    }
    // The controller goes first because it was given plain pointers to both overlays and to the
    // record. The overlays go before the game window they were built on, since a Qt parent deletes
    // its children and the unique pointers would then delete them a second time.
    void TearDown() override {
        controller.reset();
        interactive.reset();
        toasts.reset();
        game.reset();
        WidgetTest::flush();
        ConfigCenter::instance()->setHoverBoardGuideVisible(true);
        TelemetryFixture::TearDown();
    }

    // Brings a session to the point where the first frame has arrived and the ball rests at its
    // edge. The delay before the guide has begun but not run out, so no mask exists on return.
    GameWindowOverlayController& playing() {
        controller = std::make_unique<GameWindowOverlayController>();
        controller->setSessionData(&session);
        controller->setBadNetworkRecord(record.get());
        controller->init(interactive.get(), toasts.get());
        controller->receivedFirstFrame();
        controller->moveHoverBall(QPoint(), QSize());
        finishDock(controller->hoverBallWidget());
        WidgetTest::flush();
        return *controller;
    }
    // Null stands for each stage without a guide: no controller, no guide controller or no overlay
    // yet. Tests can therefore ask at any time.
    GameWindowGuideOverlay* mask() const {
        GameWindowGuideOverlayController* guide = controller ? controller->guideOverlayController() : nullptr;
        return guide != nullptr ? guide->overlay() : nullptr;
    }
    // The board open at step 1, 200 ms after the first frame.
    GameWindowGuideOverlay* stepOne() {
        playing();
        // Exactly the delay that starts with the first frame; one millisecond less would leave the
        // board closed.
        ticks.advance(200);
        WidgetTest::flush();
        return mask();
    }
    // The guide finished and the board closed; the ball docks again.
    HoverBallGuideWidget* finished() {
        // Needs the setting to be true on entry, or no mask comes up to click on. Each run stores
        // false, so a test that loops has to set it to true again.
        GameWindowGuideOverlay* overlay = stepOne();
        overlay->button()->click();
        // The second click ends the guide and the flush then deletes the overlay, so the local
        // pointer must not be used after this; the result is fetched from the controller instead.
        overlay->button()->click();
        WidgetTest::flush();
        return controller->hoverBallGuideWidget();
    }

    TextCenter texts;
    NimbraWindowController windows;
    FunctionSwitchCenterDouble switches;
    BusinessDataSource session;
    std::unique_ptr<BadNetworkDataBase> record;
    std::unique_ptr<QWidget> game;
    std::unique_ptr<GameWindowOverlayWidget> interactive;
    std::unique_ptr<GameWindowOverlayWidget> toasts;
    // Declared last and so destroyed first, which keeps the order of TearDown() even without it.
    std::unique_ptr<GameWindowOverlayController> controller;
};

TEST_F(FirstUseGuide, IsNeededOnlyWithTheSwitchOnAndTheSettingUnset) {
    struct Case {
        const char* name;
        bool withCentre;
        bool shielded;
        bool setting;
        bool needed;
        QString line;
    };
    // The rows also fix the order of the checks: with the switch off and the guide done, the line
    // is about the switch, so the switch is asked before the setting. Without a centre the answer
    // is no and nothing is logged, even though the setting would allow the guide.
    const QVector<Case> cases = {
        {"no centre", false, false, true, false, {}},
        {"switch off", true, true, true, false, "Not allow to show guide overlay on Function Shield."},
        {"switch off, done", true, true, false, false, "Not allow to show guide overlay on Function Shield."},
        {"done", true, false, false, false, "Not necessary to show guide overlay."},
        {"first time", true, false, true, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A scope of its own for each row, so that the centre set for one row does not outlast it.
        NimbraApp::ComponentScope inner;
        inner.setFunctionSwitchCenter(c.withCentre ? &switches : nullptr);
        switches.shielded = c.shielded ? QSet<int>{13} : QSet<int>{};
        ConfigCenter::instance()->setHoverBoardGuideVisible(c.setting);
        TestSupport::LogCapture lines;
        EXPECT_EQ(GameWindowGuideOverlayController::isGuideNeeded(), c.needed);
        // The filter takes any line about the guide overlay, so a wrong or additional reason fails
        // as well; the full text is compared only where one is expected.
        EXPECT_EQ(lines.lines().filter("guide overlay").size(), c.line.isEmpty() ? 0 : 1);
        if (!c.line.isEmpty()) {
            EXPECT_EQ(lines.count(c.line), 1);
        }
    }
}

TEST_F(FirstUseGuide, TwoStepsOverTheOpenBoardThenTheSettingIsStoredBeforeTheBoardCloses) {
    playing();
    // Stops one millisecond short of the delay and then adds the last one, which pins the limit to
    // exactly 200 ms.
    ticks.advance(199);
    WidgetTest::flush();
    EXPECT_EQ(mask(), nullptr);
    EXPECT_FALSE(controller->isHoverBoardShown());
    ticks.advance(1);
    WidgetTest::flush();
    GameWindowHoverBoard* board = controller->hoverBoardWidget();
    GameWindowGuideOverlay* overlay = mask();
    ASSERT_NE(overlay, nullptr);
    ASSERT_TRUE(controller->isHoverBoardShown());
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->parentWidget(), interactive.get());
    EXPECT_EQ(overlay->size(), interactive->size());
    EXPECT_EQ(overlay->currentStep(), 1);
    EXPECT_EQ(overlay->button()->text(), QStringLiteral("下一步"));
    // The highlight has to equal the rectangle that the board itself reports, so the check holds
    // when the board's layout changes.
    EXPECT_EQ(overlay->highlightedRect(), board->backToMainSnapshot().rect);
    EXPECT_EQ(overlay->messageBubble()->pos(), QPoint(16, 112));
    EXPECT_EQ(overlay->messageBubble()->findChild<QLabel*>("GuideTextLabel")->text(),
              texts.text("pc_hover_board_guide_exit_game_tips"));
    const QRect message = overlay->messageBubble()->geometry();
    // QRect counts its last inner pixel as right() and bottom(). For a bubble at y = 112 with
    // height h, bottom() is 111 + h, so the button starts at 123 + h.
    EXPECT_EQ(overlay->button()->pos(),
              QPoint(message.right() - overlay->button()->width(), message.bottom() + 12));
    EXPECT_GT(overlay->geometry().top(), -1);
    EXPECT_EQ(stepMessages(), (QStringList{"Wait 200ms to show guide overlay.", "Show Exit game guide.",
                                           "Show guide overlay."}));

    overlay->button()->click();
    WidgetTest::flush();
    EXPECT_EQ(overlay->currentStep(), 2);
    EXPECT_EQ(overlay->button()->text(), QStringLiteral("我知道了"));
    EXPECT_EQ(overlay->highlightedRect(), board->guideTargetSnapshot().rect);
    // The first click alone stores nothing, so a guide left after step 1 would be shown again.
    EXPECT_TRUE(ConfigCenter::instance()->hoverBoardGuideVisible());

    CloseWatch watch;
    // Installed only now, just before the click that should close the board, so the close it
    // records is the one at the end of the guide.
    board->installEventFilter(&watch);
    QSignalSpy finishedSpy(controller->guideOverlayController(),
                           &GameWindowGuideOverlayController::hoverboardGuideFinished);
    QPointer<GameWindowGuideOverlay> gone = overlay;
    overlay->button()->click();
    WidgetTest::flush();
    EXPECT_EQ(finishedSpy.count(), 1);
    // Has to hold before the next check, because the recorded setting means something only if a
    // close was seen.
    ASSERT_TRUE(watch.closed);
    EXPECT_FALSE(watch.settingAtClose) << "stored before the board closes";
    EXPECT_TRUE(gone.isNull());
    EXPECT_FALSE(controller->isHoverBoardShown());
    EXPECT_FALSE(ConfigCenter::instance()->hoverBoardGuideVisible());

    // Done for good: the next first frame schedules nothing.
    TestSupport::LogCapture lines;
    // The setting is now false, so this frame is turned down at the check. Advancing 1000 ms, far
    // beyond the 200 ms delay, shows that no wait was started.
    controller->receivedFirstFrame();
    ticks.advance(1000);
    EXPECT_EQ(lines.count("Not necessary to show guide overlay."), 1);
    EXPECT_FALSE(controller->isHoverBoardShown());
}

TEST_F(FirstUseGuide, ASecondBindingOrSetupIsLoggedAndShowsNoGuide) {
    GameWindowGuideOverlay* overlay = stepOne();
    ASSERT_NE(overlay, nullptr);
    {
        // Another first frame while the guide is up: its board is bound already.
        TestSupport::LogCapture lines;
        // The guide isn't finished, so the setting still asks for it and the delay runs once more.
        // Only the binding of the board refuses, which leaves the one mask at its step instead of
        // starting over.
        controller->receivedFirstFrame();
        ticks.advance(200);
        WidgetTest::flush();
        EXPECT_EQ(lines.count("Duplicate binding hover board on guide overlay controller."), 1);
        EXPECT_EQ(interactive->findChildren<GameWindowGuideOverlay*>().size(), 1);
        EXPECT_EQ(mask(), overlay);
        EXPECT_EQ(overlay->currentStep(), 1);
    }
    // A bare controller shows the required order of calls: set up the overlay, bind a board, then
    // show. Set-up and binding each succeed once and answer false after that.
    GameWindowGuideOverlayController guide;
    QWidget board;
    TestSupport::LogCapture lines;
    EXPECT_TRUE(guide.setupGuideOverlay(interactive.get()));
    EXPECT_FALSE(guide.setupGuideOverlay(interactive.get()));
    EXPECT_EQ(lines.count("Duplicate setup guide overlay."), 1);
    // Showing without a board is refused with a log line, and the step stays at 0, which means not
    // started.
    guide.showGuide();
    EXPECT_EQ(lines.count("Must bind hover board after to show guide."), 1);
    EXPECT_EQ(guide.overlay()->currentStep(), 0);
    EXPECT_TRUE(guide.bindHoverBoard(&board));
    EXPECT_FALSE(guide.bindHoverBoard(&board));
    EXPECT_EQ(lines.count("Duplicate binding hover board on guide overlay controller."), 1);
}

TEST_F(FirstUseGuide, ABoardDestroyedDuringTheGuideTakesTheMaskAwayAndTheGuideComesAgain) {
    QPointer<GameWindowGuideOverlay> overlay = stepOne();
    ASSERT_FALSE(overlay.isNull());
    // Deleted outright instead of being closed through the guide's button, so the step that stores
    // the setting is never reached and the guide is still needed afterwards.
    delete controller->hoverBoardWidget();
    WidgetTest::flush();
    EXPECT_TRUE(overlay.isNull()) << "a mask without its board would block every click";
    EXPECT_TRUE(ConfigCenter::instance()->hoverBoardGuideVisible());
    EXPECT_TRUE(GameWindowGuideOverlayController::isGuideNeeded());
}

TEST_F(FirstUseGuide, TheBubbleShowsWhenTheBallHasDockedAndFadesAfterItsPause) {
    struct Case {
        int remote;
        int pauseMs;
    };
    // The remote value is in seconds and the pause in milliseconds: 3 becomes 3000. Both 2 and 61
    // are outside the accepted range and give the default of 10000, so neither is clamped to the
    // nearest limit.
    for (const Case& c : {Case{3, 3000}, Case{2, 10000}, Case{61, 10000}}) {
        SCOPED_TRACE(c.remote);
        setBox(QJsonObject{{"duration_fresher_wizard", c.remote}});
        // The round before finished the guide and stored false, so without this line there would
        // be no guide and no bubble in the next round.
        ConfigCenter::instance()->setHoverBoardGuideVisible(true);
        QPointer<HoverBallGuideWidget> bubble = finished();
        ASSERT_FALSE(bubble.isNull());
        EXPECT_EQ(bubble->parentWidget(), toasts.get());
        // Asks whether the bubble itself is hidden, whatever the state of the windows above it.
        // The guide ends before the ball has docked again, so the bubble has no final place to
        // stand yet.
        EXPECT_FALSE(bubble->isVisibleTo(toasts.get())) << "waits for the ball";
        GameWindowHoverBall* ball = controller->hoverBallWidget();
        ASSERT_TRUE(ball->isVisible());
        finishDock(ball);
        WidgetTest::flush();
        ASSERT_TRUE(bubble->isVisible()) << "on the toast overlay, which shows it";
        // A masked window shows only what lies within its mask, so a bubble outside it would count
        // as visible without appearing on screen.
        EXPECT_TRUE(toasts->mask().contains(bubble->geometry()));
        EXPECT_EQ(bubble->findChild<QLabel*>("HoverBallGuideKeyLabel")->text(), QStringLiteral("Alt+Q"));
        EXPECT_EQ(bubble->findChild<QLabel*>("HoverBallGuideTipsLabel")->text(), texts.text("pc_hover_ball_guide_tips"));
        EXPECT_EQ(bubble->placement(), HoverBallGuideWidget::RightOfBall);
        // right() is the last pixel column of the ball, so one more is the first free column, and
        // the two touch without a gap.
        EXPECT_EQ(bubble->x(), ball->geometry().right() + 1);
        FresherWizard::SequentialAnimationGroup* group = bubble->animationGroup();
        ASSERT_NE(group, nullptr);
        ASSERT_EQ(group->animationCount(), 2);
        auto* pause = qobject_cast<QPauseAnimation*>(group->animationAt(0));
        auto* fade = qobject_cast<QPropertyAnimation*>(group->animationAt(1));
        ASSERT_NE(pause, nullptr);
        ASSERT_NE(fade, nullptr);
        EXPECT_EQ(pause->duration(), c.pauseMs);
        EXPECT_EQ(fade->duration(), 1000);
        EXPECT_EQ(fade->propertyName(), QByteArray("opacity"));
        // The group's time includes the pause. With a pause of 3000 ms, 3500 is halfway through
        // the fade of 1000 ms, where the opacity has fallen from 1 to 0.5.
        group->setCurrentTime(c.pauseMs + 500);
        EXPECT_NEAR(bubble->opacity(), 0.5, 0.01);
        // This is the total length of the group, so it finishes here and the bubble is deleted.
        // The group belongs to the bubble's animation and must not be used after the flush.
        group->setCurrentTime(c.pauseMs + 1000);
        WidgetTest::flush();
        EXPECT_TRUE(bubble.isNull()) << "gone after the fade";
        EXPECT_EQ(controller->hoverBallGuideWidget(), nullptr);
        // Assigning a new controller in playing() builds it before the old one is destroyed. The
        // reset keeps two controllers from working on the same overlays at once.
        controller.reset();
    }
}

TEST_F(FirstUseGuide, APressOnTheBallOrOpeningTheBoardClosesTheBubbleAtOnce) {
    for (bool press : {true, false}) {
        SCOPED_TRACE(press);
        ConfigCenter::instance()->setHoverBoardGuideVisible(true);
        QPointer<HoverBallGuideWidget> bubble = finished();
        // The bubble appears only when the ball has docked, so without this there would be nothing
        // to close.
        finishDock(controller->hoverBallWidget());
        WidgetTest::flush();
        ASSERT_TRUE(bubble && bubble->isVisible());
        if (press) {
            QTest::mousePress(controller->hoverBallWidget(), Qt::LeftButton);
            QTest::mouseRelease(controller->hoverBallWidget(), Qt::LeftButton);
        } else {
            // Opens the board without any mouse event, which shows that opening alone is enough to
            // close the bubble.
            controller->requestGameWindowHoverBallOpen_slot();
        }
        WidgetTest::flush();
        EXPECT_TRUE(bubble.isNull());
        controller.reset();
    }
}

TEST_F(FirstUseGuide, TheBubbleStandsBesideTheBallsEdgeWithItsPointerTowardsIt) {
    // The ball and the bubble are built without a controller, so nothing docks or moves them
    // between the checks. They stand on different overlays, but both overlays are 1280 x 720,
    // which lets their positions be compared directly.
    GameWindowHoverBall ball(interactive.get());
    ball.setFixedSize(43, 43);
    HoverBallGuideWidget bubble(toasts.get());
    const int height = bubble.height();
    const int width = bubble.width();

    // Right edge: the bubble to the left, the pointer on its right side.
    ball.move(1280 - 43 - 22, 300);
    // The ball's left edge is at 1280 - 43 - 22 = 1215, so the bubble has to end there. Vertically
    // both centres meet: 43 / 2 is 21 in whole numbers, which puts the centre at 321.
    bubble.placeBeside(&ball);
    EXPECT_EQ(bubble.placement(), HoverBallGuideWidget::LeftOfBall);
    EXPECT_EQ(bubble.x() + width, ball.x());
    EXPECT_EQ(bubble.y(), 300 + 43 / 2 - height / 2);
    const QRectF outline = bubble.outline().boundingRect();
    EXPECT_NEAR(outline.right(), width - 2, 0.5) << "the tip reaches the right margin";
    EXPECT_NEAR(outline.left(), 6, 0.5);

    // Top edge near the left corner: clamped at x = 1, the pointer at the ball's centre.
    ball.move(10, 0);
    // The ball is 10 pixels from the left and 0 from the top, so the nearer top edge decides and
    // the bubble goes below. Centred on x = 31 it would begin left of the overlay, hence the
    // clamp.
    bubble.placeBeside(&ball);
    EXPECT_EQ(bubble.placement(), HoverBallGuideWidget::BelowBall);
    EXPECT_EQ(bubble.pos(), QPoint(1, 43));
    const int centre = 10 + 43 / 2;
    // The pointer position counts from the bubble's own left edge: the ball's centre is at 10 + 21
    // = 31, less the bubble's x of 1 gives 30.
    EXPECT_EQ(bubble.pointerPosition(), centre - 1);
    EXPECT_NEAR(bubble.outline().boundingRect().top(), 2, 0.5) << "the tip reaches the top margin";
    // Two pixels below the tip and on its axis, so the point lies in the outline only if the
    // pointer is really drawn there and not in the middle of the bubble.
    EXPECT_TRUE(bubble.outline().contains(QPointF(centre - 1, 4)));

    // Bottom edge: above the ball; left edge: to its right.
    ball.move(600, 720 - 43 - 22);
    // The ball's top is at 720 - 43 - 22 = 655, and the bubble has to end exactly there.
    bubble.placeBeside(&ball);
    EXPECT_EQ(bubble.placement(), HoverBallGuideWidget::AboveBall);
    EXPECT_EQ(bubble.y() + height, ball.y());
    EXPECT_EQ(bubble.pointerPosition(), 600 + 43 / 2 - bubble.x());
    ball.move(22, 300);
    bubble.placeBeside(&ball);
    EXPECT_EQ(bubble.placement(), HoverBallGuideWidget::RightOfBall);
    // The ball covers the columns 22 to 64, so the bubble begins at 65.
    EXPECT_EQ(bubble.x(), 22 + 43);
}

// Goes through step 2 and the bubble after it, saves a picture of each and checks a few pixels of
// the first. The pictures go into the build folder, so a run leaves the sources untouched.
TEST_F(FirstUseGuide, Screenshots) {
    // The two overlay windows over a plain game picture.
    auto picture = [this](const QString& name) {
        QImage image(1280, 720, QImage::Format_ARGB32);
        image.fill(QColor("#2D4B5E"));
        {
            // The inner block ends the painter before the image is saved and returned.
            QPainter painter(&image);
            // A masked window would render its mask's bounding box at the origin.
            for (QWidget* window : {static_cast<QWidget*>(interactive.get()), static_cast<QWidget*>(toasts.get())}) {
                // The mask is taken off only for the drawing and put back at once, because the
                // overlay still needs it in the steps that follow.
                const QRegion shown = window->mask();
                window->clearMask();
                painter.drawImage(0, 0, WidgetTest::render(window));
                window->setMask(shown);
            }
        }
        // Saving an image does not create folders, so the folder has to exist first; an existing
        // one is no error.
        QDir().mkpath(QStringLiteral(NIMBRA_BINARY_DIR "/screenshots"));
        EXPECT_TRUE(image.save(QStringLiteral(NIMBRA_BINARY_DIR "/screenshots/%1.png").arg(name)));
        return image;
    };
    GameWindowGuideOverlay* overlay = stepOne();
    ASSERT_NE(overlay, nullptr);
    overlay->button()->click();
    WidgetTest::settle(interactive.get());
    ASSERT_EQ(overlay->currentStep(), 2);
    // The background's lightness is the mean of its largest and smallest colour channel, (94 + 45)
    // / 2, cut to 69. Half of that is 34, so the dimmed pixel has to lie below 34.
    const QImage guide = picture("first_use_guide");
    // The mask dims the game, the video card stands out bright, the message is the guide's yellow.
    EXPECT_LT(guide.pixelColor(1270, 710).lightness(), QColor("#2D4B5E").lightness() / 2)
        << guide.pixelColor(1270, 710).name().toStdString();
    // The pixel is taken four columns inside the right edge at mid-height, where it meets the
    // card's plain surface and not the rounded corners or the edge itself.
    const QRect card = overlay->highlightedRect();
    EXPECT_TRUE(WidgetTest::near(guide.pixelColor(card.right() - 4, card.center().y()), Qt::white, 3));
    const QRect message = overlay->messageBubble()->geometry();
    EXPECT_TRUE(WidgetTest::near(guide.pixelColor(message.left() + 4, message.center().y()), QColor("#FDDC87"), 3));

    // Ends the guide. The bubble is then hidden until the ball has docked, so the dock is finished
    // before the second picture.
    overlay->button()->click();
    WidgetTest::flush();
    finishDock(controller->hoverBallWidget());
    WidgetTest::settle(toasts.get());
    HoverBallGuideWidget* bubble = controller->hoverBallGuideWidget();
    ASSERT_TRUE(bubble != nullptr && bubble->isVisible());
    // Rendered into an image, a child's opacity effect lands at twice its offset; on screen it does not.
    bubble->graphicsEffect()->setEnabled(false);
    picture("hover_ball_guide");
}

}  // namespace
