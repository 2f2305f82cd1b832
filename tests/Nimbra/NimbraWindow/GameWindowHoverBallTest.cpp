/*
 * Tests how the floating ball of the game overlay picks an edge, glides to it, goes to rest and
 * tells a click from a drag. The idle countdown runs on the fixture's ticks clock, while the two
 * glides are animations that a test pushes to their end by hand. A full round is moveTo,
 * finish("dockAnimation"), three seconds on ticks, then finish("idleAnimation"). The order
 * matters, because finish fails unless the glide it names is running. The expected positions rest
 * on an overlay of 1920 by 1080 and a ball of 64 by 64.
 */
#include <gtest/gtest.h>

#include <QCursor>
#include <QSignalSpy>
#include <QTest>
#include <QVariantAnimation>

#include "NimbraWindow/GameWindowHoverBall.h"
#include "OverlayWidgetFixture.h"

namespace {

using WidgetTest::flush;

class GameWindowHoverBallTest : public OverlayWidgetTest {
protected:
    void SetUp() override {
        OverlayWidgetTest::SetUp();
        ball = new GameWindowHoverBall(host.get());
        ball->setImages(":/images/hover_ball_normal.png", ":/images/hover_ball_hover.png");
        ball->show();
        flush();
    }

    QVariantAnimation* animation(const char* name) const { return ball->findChild<QVariantAnimation*>(name); }

    // Runs a glide to its end at once, as 300 ms of the animation clock would.
    void finish(const char* name) {
        // A failed ASSERT leaves only this helper, so the calling test runs on after it.
        QVariantAnimation* glide = animation(name);
        ASSERT_NE(glide, nullptr);
        ASSERT_EQ(glide->state(), QAbstractAnimation::Running) << name;
        // Reaching the full duration stops the animation and sends its finished signal before this
        // call returns, so callers can check the position and the signals at once without running
        // the event loop.
        glide->setCurrentTime(glide->duration());
    }

    // A press on the ball's middle, then a release with the cursor moved by the offset.
    void drag(QPoint offset) {
        const QPoint local(32, 32);
        const QPoint start = ball->mapToGlobal(local);
        QCursor::setPos(start);
        QTest::mousePress(ball, Qt::LeftButton, {}, local);
        QCursor::setPos(start + offset);
        QTest::mouseRelease(ball, Qt::LeftButton, {}, local + offset);
    }

    GameWindowHoverBall* ball = nullptr;
};

TEST_F(GameWindowHoverBallTest, TheNearestEdgeWinsAndTiesGoToTheLaterEdge) {
    struct Case {
        QPoint pos;  // the centre lies 31 px right of and below it
        int edge;
    };
    // The centre of {929, 509} is (960, 540), which is 540 from both top and bottom. Near the
    // right corners x is 1858, because 1858 + 31 = 1889 leaves 31 to the right edge, the same as
    // the 31 above or below. Edges count in the order left, right, top, bottom.
    const Case cases[] = {
        {{100, 509}, GameWindowHoverBall::LeftEdge},
        {{1800, 509}, GameWindowHoverBall::RightEdge},
        {{929, 10}, GameWindowHoverBall::TopEdge},
        {{929, 1000}, GameWindowHoverBall::BottomEdge},
        // Equal distances above and below: bottom.
        {{929, 509}, GameWindowHoverBall::BottomEdge},
        // Left and top equal: top.
        {{0, 0}, GameWindowHoverBall::TopEdge},
        // Right and top equal: top.
        {{1920 - 62, 0}, GameWindowHoverBall::TopEdge},
        // Right and bottom equal: bottom.
        {{1920 - 62, 1080 - 62}, GameWindowHoverBall::BottomEdge},
    };
    for (const Case& c : cases) {
        // Plain move() neither clamps nor docks, so the ball stays exactly where the case puts it.
        ball->move(c.pos);
        EXPECT_EQ(ball->nearestEdge(), c.edge) << c.pos.x() << "," << c.pos.y();
    }
    GameWindowHoverBall orphan(nullptr);
    EXPECT_EQ(orphan.nearestEdge(), GameWindowHoverBall::NoEdge);
}

TEST_F(GameWindowHoverBallTest, ItDocksAndAfterThreeIdleSecondsRestsPartlyOutOfView) {
    struct Case {
        QPoint target;
        QPoint docked;
        QPoint resting;
    };
    // A docked ball keeps 22 px from its edge and a resting one lies 22 px beyond it, with 42 of
    // its 64 px in view. For x = 1900 the ball is first held at 1920 - 64 = 1856, then docks at
    // 1834 and rests at 1878.
    const Case cases[] = {
        {{0, 500}, {22, 500}, {-22, 500}},
        {{1900, 500}, {1834, 500}, {1878, 500}},
        {{900, 0}, {900, 22}, {900, -22}},
        {{900, 1070}, {900, 994}, {900, 1038}},
    };
    for (const Case& c : cases) {
        QSignalSpy docked(ball, &GameWindowHoverBall::dockFinished);
        ball->moveTo(c.target);
        EXPECT_TRUE(ball->isActive());
        EXPECT_TRUE(ball->styleSheet().contains("hover_ball_hover.png"));
        finish("dockAnimation");
        EXPECT_EQ(ball->pos(), c.docked);
        ASSERT_EQ(docked.count(), 1);
        EXPECT_EQ(docked.at(0).at(0).toPoint(), c.docked);

        ticks.advance(2999);
        EXPECT_NE(animation("idleAnimation")->state(), QAbstractAnimation::Running);
        ticks.advance(1);
        EXPECT_FALSE(ball->isActive());
        EXPECT_TRUE(ball->styleSheet().contains("hover_ball_normal.png"));
        finish("idleAnimation");
        EXPECT_EQ(ball->pos(), c.resting) << c.target.x() << "," << c.target.y();
        // Resting is not a dock.
        EXPECT_EQ(docked.count(), 1);
    }
}

TEST_F(GameWindowHoverBallTest, MovesAreKeptInsideTheOverlayBeforeDocking) {
    struct Case {
        QPoint target;
        QPoint placed;
        QPoint docked;
    };
    // Docking changes one axis only. The first case is held at {0, 0}, where left and top are
    // equally near, so top wins and just y moves to 22.
    const Case cases[] = {
        {{-50, -50}, {0, 0}, {0, 22}},
        {{5000, 500}, {1920 - 64, 500}, {1920 - 64 - 22, 500}},
        {{300, 4000}, {300, 1080 - 64}, {300, 1080 - 64 - 22}},
    };
    for (const Case& c : cases) {
        ball->moveTo(c.target);
        EXPECT_EQ(ball->pos(), c.placed) << c.target.x() << "," << c.target.y();
        finish("dockAnimation");
        EXPECT_EQ(ball->pos(), c.docked) << c.target.x() << "," << c.target.y();
    }
}

TEST_F(GameWindowHoverBallTest, AnInterruptedDockReportsNothingAndOnlyTheLastOneFinishes) {
    QSignalSpy docked(ball, &GameWindowHoverBall::dockFinished);
    ball->moveTo(QPoint(10, 500));
    // Half of the 300 ms glide; the second moveTo must drop the rest of it without a dockFinished.
    animation("dockAnimation")->setCurrentTime(150);
    ball->moveTo(QPoint(1900, 300));
    EXPECT_EQ(docked.count(), 0);
    finish("dockAnimation");
    ASSERT_EQ(docked.count(), 1);
    EXPECT_EQ(docked.at(0).at(0).toPoint(), QPoint(1834, 300));
}

TEST_F(GameWindowHoverBallTest, AClickMayMoveThreePixelsAndAMovedBallIsNeverClicked) {
    struct Case {
        QPoint offset;
        int manual;
        int dragged;
        int clicked;
    };
    // The tolerance holds for each axis on its own: {3, -3} still counts as manual, {-4, 0} does
    // not. The button's own clicked is stricter and comes only with no movement at all, so {-2, 0}
    // gives manual and dragged but no clicked.
    const Case cases[] = {
        {{0, 0}, 1, 0, 1}, {{-2, 0}, 1, 1, 0}, {{3, -3}, 1, 1, 0}, {{-4, 0}, 0, 1, 0}, {{0, 40}, 0, 1, 0},
    };
    for (const Case& c : cases) {
        ball->moveTo(QPoint(900, 500));
        finish("dockAnimation");
        QSignalSpy manual(ball, &GameWindowHoverBall::manaulClicked);
        QSignalSpy dragged(ball, &GameWindowHoverBall::dragMoveFinished);
        QSignalSpy clicked(ball, &QPushButton::clicked);
        QSignalSpy pressed(ball, &GameWindowHoverBall::leftButtonPressed);
        drag(c.offset);
        const QString name = QString("(%1,%2)").arg(c.offset.x()).arg(c.offset.y());
        EXPECT_EQ(pressed.count(), 1) << name.toStdString();
        EXPECT_EQ(manual.count(), c.manual) << name.toStdString();
        EXPECT_EQ(dragged.count(), c.dragged) << name.toStdString();
        EXPECT_EQ(clicked.count(), c.clicked) << name.toStdString();
        // The ball's signals work again after a drag.
        ball->moveTo(QPoint(900, 500));
        QSignalSpy docked(ball, &GameWindowHoverBall::dockFinished);
        finish("dockAnimation");
        EXPECT_EQ(docked.count(), 1) << name.toStdString();
    }
}

TEST_F(GameWindowHoverBallTest, APressWakesARestingBallAndHoldsItsIdleCountdown) {
    ball->moveTo(QPoint(0, 500));
    finish("dockAnimation");
    ticks.advance(3000);
    finish("idleAnimation");
    ASSERT_FALSE(ball->isActive());

    const QPoint local(40, 32);
    QCursor::setPos(ball->mapToGlobal(local));
    QTest::mousePress(ball, Qt::LeftButton, {}, local);
    EXPECT_TRUE(ball->isActive());
    EXPECT_TRUE(ball->styleSheet().contains("hover_ball_hover.png"));
    // Held down, it never goes back to rest.
    ticks.advance(10000);
    EXPECT_TRUE(ball->isActive());
    QTest::mouseRelease(ball, Qt::LeftButton, {}, local);
    // The release has to start a dock glide by itself, since finish demands a running one.
    finish("dockAnimation");
    EXPECT_EQ(ball->pos(), QPoint(22, 500));
    ticks.advance(3000);
    EXPECT_FALSE(ball->isActive());
}

TEST_F(GameWindowHoverBallTest, LeavingAnAwakeBallDocksItAndRestartsItsCountdown) {
    ball->keepAwake();
    ball->move(QPoint(200, 700));
    ticks.advance(2000);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(ball, &leave);
    finish("dockAnimation");
    EXPECT_EQ(ball->pos(), QPoint(22, 700));
    // By now 4000 ms have passed since keepAwake but only 2000 since the ball was left, so it is
    // still active only if leaving began a new count.
    ticks.advance(2000);
    EXPECT_TRUE(ball->isActive());
    ticks.advance(1000);
    EXPECT_FALSE(ball->isActive());
}

}  // namespace
