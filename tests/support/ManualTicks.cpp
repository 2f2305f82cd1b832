/*
 * Runs a test's timers and delayed calls on a hand-driven clock: time is a plain counter, and
 * nothing fires until advance moves it. Timers and calls draw their order numbers from one shared
 * counter, so advance can merge both lists into a single sequence by due time, then by arming
 * order. The object installs itself as the time source when built and clears that slot when
 * destroyed.
 */
#include "ManualTicks.h"

#include <utility>

#include "TimerOperator/TickTimer.h"

class ManualTicks::Timer : public TimerOperator::TickTimer {
public:
    Timer(QObject* parent, ManualTicks& owner) : TickTimer(parent), owner(owner) {}

    void start(int milliseconds) override {
        period = milliseconds;
        due = owner.elapsed + milliseconds;
        order = ++owner.armed;
        active = true;
    }
    void stop() override { active = false; }
    bool isActive() const override { return active; }
    void setSingleShot(bool value) override { singleShot = value; }
    bool isSingleShot() const override { return singleShot; }
    int interval() const override { return period; }

    // The state is updated before the signal goes out, so a slot that stops or restarts the timer
    // has the last word. No member is touched after the emit, since a slot may delete the timer.
    void fire() {
        if (singleShot) {
            active = false;
        } else {
            // At least 1 ms is added so that a zero-interval timer cannot hold advance in an
            // endless loop: started at 0, it fires at 0, 1, 2 and 3 during advance(3).
            due += qMax(period, 1);
            order = ++owner.armed;
        }
        emit timeout();
    }

    ManualTicks& owner;
    qint64 due = 0;
    quint64 order = 0;
    int period = 0;
    bool active = false;
    bool singleShot = false;
};

ManualTicks::ManualTicks(qint64 wallClockStartMs) : wallStart(wallClockStartMs) {
    TimerOperator::TimeSource::install(this);
}

ManualTicks::~ManualTicks() {
    TimerOperator::TimeSource::install(nullptr);
}

TimerOperator::TickTimer* ManualTicks::createTimer(QObject* parent) {
    auto* timer = new Timer(parent, *this);
    timers.emplace_back(timer);
    return timer;
}

void ManualTicks::callLater(int milliseconds, QObject* context, std::function<void()> function) {
    if (context != nullptr && function) {
        // A negative delay counts as zero, and even a zero-delay call waits for advance to reach
        // it.
        calls.push_back({elapsed + qMax(milliseconds, 0), ++armed, context, std::move(function)});
    }
}

void ManualTicks::advance(qint64 milliseconds) {
    const qint64 end = elapsed + milliseconds;
    using Key = std::pair<qint64, quint64>;  // due time, arming order
    // Each round fires one item and searches again, because its callback may arm, stop or delete
    // others. A 400 ms repeating timer started at 0 fires at 400 and 800 in advance(1000) and is
    // next due at 1200.
    for (;;) {
        Timer* nextTimer = nullptr;
        for (const QPointer<Timer>& timer : timers) {
            if (timer && timer->active && timer->due <= end &&
                (!nextTimer || Key(timer->due, timer->order) < Key(nextTimer->due, nextTimer->order))) {
                nextTimer = timer;
            }
        }
        auto nextCall = calls.end();
        for (auto it = calls.begin(); it != calls.end(); ++it) {
            if (it->due <= end &&
                (nextCall == calls.end() || Key(it->due, it->order) < Key(nextCall->due, nextCall->order))) {
                nextCall = it;
            }
        }
        if (nextCall != calls.end() &&
            (!nextTimer || Key(nextCall->due, nextCall->order) < Key(nextTimer->due, nextTimer->order))) {
            // Taken out of the list before it runs, since the function may add calls and so
            // invalidate the iterator.
            Call call = std::move(*nextCall);
            calls.erase(nextCall);
            elapsed = call.due;
            if (call.context) {
                call.function();
            }
        } else if (nextTimer) {
            elapsed = nextTimer->due;
            nextTimer->fire();
        } else {
            break;
        }
    }
    elapsed = end;
}

int ManualTicks::activeTimers() const {
    int count = 0;
    for (const QPointer<Timer>& timer : timers) {
        count += timer && timer->active ? 1 : 0;
    }
    return count;
}

int ManualTicks::pendingCalls() const {
    int count = 0;
    for (const Call& call : calls) {
        // A call whose context has been deleted stays listed until its due time but will not run,
        // so it is not counted.
        count += call.context ? 1 : 0;
    }
    return count;
}
