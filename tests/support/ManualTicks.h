#pragma once

#include <QPointer>
#include <QtGlobal>

#include <functional>
#include <vector>

#include "TimerOperator/TimeSource.h"

// The time source of a test while it lives: timers, delayed calls, the wall clock and the process
// clock all stand still until advance moves them together. GUI thread only.
class ManualTicks : public TimerOperator::TimeSource {
public:
    // The wall clock starts at this many milliseconds since the epoch, the process clock at 0.
    explicit ManualTicks(qint64 wallClockStartMs = kDefaultWallClockMs);
    ~ManualTicks() override;
    ManualTicks(const ManualTicks&) = delete;
    ManualTicks& operator=(const ManualTicks&) = delete;

    // 2023-11-14 22:13:20 UTC.
    static constexpr qint64 kDefaultWallClockMs = 1700000000000;

    // Fires every timer and delayed call that falls due within the next milliseconds, in time order
    // (for equal times in the order they were armed), with both clocks at the moment each falls due.
    void advance(qint64 milliseconds);
    int activeTimers() const;
    int pendingCalls() const;
    // Wall-clock seconds since the epoch.
    qint64 nowSecs() const { return (wallStart + elapsed) / 1000; }

    TimerOperator::TickTimer* createTimer(QObject* parent) override;
    void callLater(int milliseconds, QObject* context, std::function<void()> function) override;
    qint64 currentMSecsSinceEpoch() const override { return wallStart + elapsed; }
    qint64 processMSecs() const override { return elapsed; }

private:
    class Timer;
    struct Call {
        qint64 due;
        quint64 order;
        QPointer<QObject> context;
        std::function<void()> function;
    };

    std::vector<QPointer<Timer>> timers;
    std::vector<Call> calls;
    const qint64 wallStart;
    qint64 elapsed = 0;
    quint64 armed = 0;  // arming order, so equal due times keep it
};
