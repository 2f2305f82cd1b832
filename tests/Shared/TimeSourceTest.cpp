/*
 * Checks timers, delayed calls and both clocks, first under ManualTicks, where time moves only
 * through advance, and then on Qt's own clocks. The manual cases create their ManualTicks first,
 * arm timers through createTimer and callLater, and find the callbacks already run when advance
 * returns, without an event loop. The last case creates none, so it has to process events until
 * its callbacks arrive.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QStringList>

#include <memory>

#include "ManualTicks.h"
#include "TimerOperator/TickTimer.h"
#include "TimerOperator/TimeSource.h"

namespace {

using TimerOperator::TickTimer;

TEST(TimeSource, ManualTimeMovesTimersDelayedCallsAndBothClocksTogether) {
    ManualTicks ticks;
    QObject owner;
    QStringList fired;
    TickTimer* repeating = TimerOperator::createTimer(&owner);
    TickTimer* once = TimerOperator::createTimer(&owner, true);
    QObject::connect(repeating, &TickTimer::timeout,
                     [&] { fired << QStringLiteral("repeat@%1").arg(TimerOperator::processMSecs()); });
    QObject::connect(once, &TickTimer::timeout,
                     [&] { fired << QStringLiteral("once@%1").arg(TimerOperator::processMSecs()); });
    repeating->start(500);
    once->start(1200);
    // Records both clocks, to show that the wall clock has moved by the same 1000 ms as the
    // process clock.
    TimerOperator::callLater(1000, &owner, [&] {
        fired << QStringLiteral("call@%1 wall+%2")
                     .arg(TimerOperator::processMSecs())
                     .arg(TimerOperator::currentMSecsSinceEpoch() - ManualTicks::kDefaultWallClockMs);
    });
    // The delayed call is counted apart from the running timers.
    EXPECT_EQ(ticks.activeTimers(), 2);
    EXPECT_EQ(ticks.pendingCalls(), 1);

    // Stops one millisecond short of the third repeat at 1500, so the repeating timer has fired
    // only at 500 and 1000.
    ticks.advance(1499);
    // At equal times, in the order they were armed: the call before the timer re-armed at 500.
    EXPECT_EQ(fired, (QStringList{"repeat@500", "call@1000 wall+1000", "repeat@1000", "once@1200"}));
    EXPECT_FALSE(once->isActive());
    EXPECT_TRUE(once->isSingleShot());
    EXPECT_EQ(repeating->interval(), 500);
    EXPECT_EQ(TimerOperator::processMSecs(), 1499);
    EXPECT_EQ(TimerOperator::currentSecsSinceEpoch(), (ManualTicks::kDefaultWallClockMs + 1499) / 1000);
    EXPECT_EQ(ticks.activeTimers(), 1);
    EXPECT_EQ(ticks.pendingCalls(), 0);
}

TEST(TimeSource, DelayedCallsAndTimersDieWithTheirObjects) {
    ManualTicks ticks;
    int runs = 0;
    {
        // Destroyed at the end of this block, before time moves, and takes its child timer and the
        // pending call with it.
        QObject context;
        TimerOperator::callLater(100, &context, [&] { ++runs; });
        TickTimer* timer = TimerOperator::createTimer(&context);
        QObject::connect(timer, &TickTimer::timeout, [&] { ++runs; });
        timer->start(50);
    }
    // A whole day, far beyond both delays, so a survivor would have run.
    ticks.advance(86400 * 1000);
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(ticks.activeTimers(), 0);
}

TEST(TimeSource, AHandlerThatRearmsItsTimerIsNotFiredTwiceInOneTick) {
    ManualTicks ticks;
    QObject owner;
    TickTimer* timer = TimerOperator::createTimer(&owner, true);
    int runs = 0;
    QObject::connect(timer, &TickTimer::timeout, [&] {
        ++runs;
        timer->start(1000);
    });
    timer->start(1000);
    // Each restart counts from the moment of firing: runs at 1000, 2000 and 3000, and the next,
    // due at 4000, lies beyond 3500.
    ticks.advance(3500);
    EXPECT_EQ(runs, 3);
}

TEST(TimeSource, WithoutAManualSourceTheQtClocksAndTimersRun) {
    // Readings of Qt's clock before and after enclose the tested one, so no exact time is needed.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const qint64 wall = TimerOperator::currentMSecsSinceEpoch();
    EXPECT_GE(wall, before);
    EXPECT_LE(wall, QDateTime::currentMSecsSinceEpoch());
    const qint64 first = TimerOperator::processMSecs();
    EXPECT_GE(first, 0);
    EXPECT_GE(TimerOperator::processMSecs(), first);

    QObject owner;
    // Created without a parent, so the unique_ptr is its only owner.
    std::unique_ptr<TickTimer> timer(TimerOperator::createTimer(nullptr, true));
    int fired = 0;
    int called = 0;
    QObject::connect(timer.get(), &TickTimer::timeout, [&] { ++fired; });
    timer->start(0);
    TimerOperator::callLater(0, &owner, [&] { ++called; });
    // The bound on the passes lets a callback that does not come fail the test instead of hanging
    // it.
    for (int i = 0; i < 100 && (fired == 0 || called == 0); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(called, 1);
    EXPECT_FALSE(timer->isActive());
}

}  // namespace
