/*
 * Replaces the timers that TickTimer's factory hands out with ones driven by a simulated clock.
 * The factory adds each new timer to a list of guarded pointers, and advance walks the clock from
 * one due time to the next, firing as it goes. The factory is shared and the destructor clears it,
 * so two instances must not overlap.
 */
#include "ManualTicks.h"

#include "TimerOperator/TickTimer.h"

class ManualTicks::Timer : public TimerOperator::TickTimer {
public:
    Timer(QObject* parent, const qint64& clock) : TickTimer(parent), clock(clock) {}

    void start(int milliseconds) override {
        interval = milliseconds;
        due = clock + milliseconds;
        active = true;
    }
    void stop() override { active = false; }
    bool isActive() const override { return active; }

    void fire() {
        // Moves on before the signal, so a slot that stops or restarts the timer has the last
        // word. The minimum of 1 keeps a zero interval from trapping advance in its loop.
        due += qMax(interval, 1);
        emit timeout();
    }

    const qint64& clock;
    qint64 due = 0;
    int interval = 0;
    bool active = false;
};

ManualTicks::ManualTicks() {
    TimerOperator::TickTimer::setFactory([this](QObject* parent) {
        auto* timer = new Timer(parent, now);
        timers.emplace_back(timer);
        return timer;
    });
}

ManualTicks::~ManualTicks() {
    TimerOperator::TickTimer::setFactory({});
}

void ManualTicks::advance(int milliseconds) {
    const qint64 end = now + milliseconds;
    for (;;) {
        Timer* next = nullptr;
        // Searched afresh after each firing, since slots may start, stop, create or delete timers;
        // deleted ones read as null.
        for (const QPointer<Timer>& timer : timers) {
            if (timer && timer->active && timer->due <= end && (!next || timer->due < next->due)) {
                next = timer;
            }
        }
        if (!next) {
            break;
        }
        // Slots see the clock at the due time, so a timer started in one counts from there.
        now = next->due;
        next->fire();
    }
    now = end;
}

int ManualTicks::activeTimers() const {
    int count = 0;
    for (const QPointer<Timer>& timer : timers) {
        count += timer && timer->active ? 1 : 0;
    }
    return count;
}
