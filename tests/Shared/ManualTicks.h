#pragma once

#include <QPointer>
#include <QtGlobal>
#include <vector>

namespace TimerOperator {
class TickTimer;
}

// Stands in for the Qt timers of countdowns and toasts while it lives; time moves only by advance.
class ManualTicks {
public:
    ManualTicks();
    ~ManualTicks();
    ManualTicks(const ManualTicks&) = delete;
    ManualTicks& operator=(const ManualTicks&) = delete;

    // Fires every timer that falls due within the next milliseconds, in time order.
    void advance(int milliseconds);
    int activeTimers() const;

private:
    class Timer;
    std::vector<QPointer<Timer>> timers;
    qint64 now = 0;
};
