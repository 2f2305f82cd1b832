/*
 * Checks how the polling triggers pick an interval, arm and stop their timer, pause, and signal,
 * all on a clock that the cases move by hand. A case fills the queue of random values before it
 * enables or resumes a trigger, and arming the timer turns the next value into an interval.
 * ticks.advance then lets the timer run out, which emits triggerBusiness and afterwards arms the
 * next interval. The outcome is read from the trigger's child timer and from the log lines.
 */
#include <gtest/gtest.h>

#include <QStringList>

#include <deque>
#include <memory>

#include "Business/Triggers/BusinessBaseTrigger.h"
#include "LogCapture.h"
#include "ManualTicks.h"
#include "TimerOperator/TickTimer.h"

namespace {

// The triggers on the manual clock, with the random values the case gives (0 once they run out).
class Triggers : public ::testing::Test {
protected:
    void SetUp() override {
        // The source is static and so shared by the triggers of a case. The lambda holds this,
        // which is why TearDown has to replace it before the fixture is gone.
        BusinessBaseTrigger::setRandomSource([this] {
            if (randoms.empty()) {
                return quint32(0);
            }
            const quint32 value = randoms.front();
            randoms.pop_front();
            return value;
        });
    }
    void TearDown() override { BusinessBaseTrigger::setRandomSource({}); }

    // Finds the timer by its type among the trigger's children. The result is null while the
    // trigger has not made a timer, and one case relies on that.
    static TimerOperator::TickTimer* timerOf(const BusinessBaseTrigger& trigger) {
        return trigger.findChild<TimerOperator::TickTimer*>();
    }

    ManualTicks ticks;
    std::deque<quint32> randoms;
};

TEST_F(Triggers, TheExtremeRandomValuesGiveTheMinimumAndTheMaximumLessOneInWholeSeconds) {
    // The random value is scaled over the width of the range, not reduced by a remainder. For
    // 50..70, 0x80000000 is half of 2^32 and gives 50 + 10 = 60, and 0xFFFFFFFF gives 69; a
    // remainder by 20 would give 58 and 65. Equal bounds give the bound itself.
    const struct {
        int minimum;
        int maximum;
        quint32 random;
        int seconds;
    } table[] = {
        {50, 70, 0, 50},          {50, 70, 0xFFFFFFFFu, 69},          {50, 70, 0x80000000u, 60},
        {86400, 86500, 0, 86400}, {86400, 86500, 0xFFFFFFFFu, 86499}, {30, 30, 0xFFFFFFFFu, 30},
    };
    for (const auto& row : table) {
        TestSupport::LogCapture log;
        RefreshCookieTrigger trigger;
        trigger.setRange(row.minimum, row.maximum);
        randoms = {row.random};
        trigger.setEnabled(true);
        const QString where =
            QStringLiteral("%1..%2 with %3").arg(row.minimum).arg(row.maximum).arg(row.random);
        // The lines below dereference the timer, so a missing one has to end the case here.
        ASSERT_NE(timerOf(trigger), nullptr) << where.toStdString();
        EXPECT_TRUE(timerOf(trigger)->isSingleShot());
        EXPECT_TRUE(timerOf(trigger)->isActive());
        EXPECT_EQ(timerOf(trigger)->interval(), row.seconds * 1000) << where.toStdString();
        EXPECT_EQ(
            log.count(QStringLiteral("Polling RefreshCookieTrigger time interval: %1.").arg(row.seconds)), 1)
            << where.toStdString();
    }
}

TEST_F(Triggers, EachClassNamesItselfAndStartsFromTheDefaultRange) {
    TestSupport::LogCapture log;
    RefreshWalletTrigger wallet;
    RefreshAnnouncementInfoTrigger announcement;
    // The values are taken in the order of enabling: the wallet gets the largest one and 69 s, the
    // announcement gets 0 and 50 s.
    randoms = {0xFFFFFFFFu, 0};
    wallet.setEnabled(true);
    announcement.setEnabled(true);
    EXPECT_EQ(log.count("Polling RefreshWalletTrigger time interval: 69."), 1);
    EXPECT_EQ(log.count("Polling RefreshAnnouncementInfoTrigger time interval: 50."), 1);
}

TEST_F(Triggers, TheStopLineIsWrittenOnlyWhenAnActiveTimerStopped) {
    TestSupport::LogCapture log;
    RefreshWalletTrigger trigger;
    trigger.setEnabled(false);  // no timer yet
    // The holder may be any QObject, here the trigger itself.
    trigger.pause(true, &trigger);
    EXPECT_EQ(log.count("Polling timer stopped."), 0);
    EXPECT_EQ(timerOf(trigger), nullptr);

    trigger.pause(false, &trigger);  // no timer: nothing to arm
    trigger.setEnabled(true);
    trigger.setEnabled(false);
    EXPECT_EQ(log.count("Polling timer stopped."), 1);
    // The timer already stands still, so neither disabling again nor pausing adds a second line.
    trigger.setEnabled(false);
    trigger.pause(true, &trigger);
    EXPECT_EQ(log.count("Polling timer stopped."), 1);
    EXPECT_FALSE(timerOf(trigger)->isActive());
}

TEST_F(Triggers, TheSignalComesBeforeTheReArmingAndNothingIsArmedWhileTheHandlerRuns) {
    TestSupport::LogCapture log;
    RefreshWalletTrigger trigger;
    QStringList events;
    // Records the state at the moment of the signal. The single-shot timer has run out and the
    // next interval is not drawn yet, so no timer is armed and the log has only the line from
    // setEnabled.
    QObject::connect(&trigger, &BusinessBaseTrigger::triggerBusiness, [&] {
        events << QStringLiteral("triggerBusiness, armed timers %1").arg(ticks.activeTimers());
        events << QStringLiteral("log lines %1").arg(log.count("time interval"));
    });
    randoms = {0, 0xFFFFFFFFu, 0};
    trigger.setEnabled(true);  // 50 s
    ticks.advance(49999);
    EXPECT_TRUE(events.isEmpty());
    ticks.advance(1);
    // However long the handler took, no timer was armed during it, so it cannot fire twice.
    EXPECT_EQ(events, (QStringList{"triggerBusiness, armed timers 0", "log lines 1"}));
    EXPECT_EQ(log.count("Polling RefreshWalletTrigger time interval: 69."), 1);
    EXPECT_EQ(timerOf(trigger)->interval(), 69000);

    // The next one a fresh interval after the handler.
    ticks.advance(68999);
    // A signal adds two entries, so 2 means that the second one is still to come and 4 that it
    // came.
    EXPECT_EQ(events.size(), 2);
    ticks.advance(1);
    EXPECT_EQ(events.size(), 4);
    EXPECT_EQ(timerOf(trigger)->interval(), 50000);
}

TEST_F(Triggers, OnlyTheLastHolderResumes) {
    RefreshWalletTrigger trigger;
    trigger.setEnabled(true);
    QObject a;
    QObject b;
    // Holders are told apart by their address. Releasing a leaves b in place, so the trigger stays
    // paused and its timer stopped.
    trigger.pause(true, &a);
    trigger.pause(true, &b);
    trigger.pause(false, &a);
    EXPECT_TRUE(trigger.isPaused());
    EXPECT_FALSE(timerOf(trigger)->isActive());
    trigger.pause(false, &b);
    EXPECT_FALSE(trigger.isPaused());
    EXPECT_TRUE(timerOf(trigger)->isActive());
    // With no holder stored, any resume arms again.
    randoms = {0xFFFFFFFFu};
    // The timer is stopped first, so the 69 s below can only come from a new arming by the resume.
    trigger.setEnabled(false);
    trigger.pause(false, &a);
    EXPECT_TRUE(timerOf(trigger)->isActive());
    EXPECT_EQ(timerOf(trigger)->interval(), 69000);
}

TEST_F(Triggers, EnablingNeitherSetsNorClearsThePause) {
    RefreshWalletTrigger trigger;
    QObject holder;
    trigger.setEnabled(true);
    trigger.pause(true, &holder);
    trigger.setEnabled(false);
    EXPECT_TRUE(trigger.isPaused());
    // Enabling arms the timer although the holder is still stored: the two states are kept apart.
    trigger.setEnabled(true);
    EXPECT_TRUE(trigger.isPaused());
    EXPECT_TRUE(timerOf(trigger)->isActive());
    trigger.pause(false, &holder);
    EXPECT_FALSE(trigger.isPaused());
}

TEST_F(Triggers, AHandlerMayDeleteItsTrigger) {
    auto* trigger = new RefreshWalletTrigger();
    int fired = 0;
    // The trigger is destroyed in the middle of its own signal, so whatever follows the signal in
    // the trigger must not touch its members without checking that it still exists.
    QObject::connect(trigger, &BusinessBaseTrigger::triggerBusiness, [&] {
        ++fired;
        delete trigger;
    });
    trigger->setEnabled(true);
    ticks.advance(50000);
    EXPECT_EQ(fired, 1);
    // The timer is a child of the trigger and goes with it, and no new one is armed after the
    // handler.
    EXPECT_EQ(ticks.activeTimers(), 0);
}

}  // namespace
