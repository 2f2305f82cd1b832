/*
 * Routes timer creation, delayed calls and clock readings through one replaceable source. The free
 * functions look up the current source on every call, so an install takes effect from the next
 * call on, while timers already made stay with the source that made them. The Qt source serves
 * whenever none is installed.
 */
#include "TimerOperator/TimeSource.h"

#include <QDateTime>
#include <QTimer>

#include <atomic>
#include <chrono>

#include "TimerOperator/TickTimer.h"

namespace TimerOperator {

namespace {

// Taken when the program's statics are made, before main.
const std::chrono::steady_clock::time_point processStart = std::chrono::steady_clock::now();

// Adapts a QTimer to the TickTimer interface by passing calls on and chaining its timeout signal
// to the wrapper's own.
class QtTickTimer : public TickTimer {
public:
    // The QTimer is a child of the wrapper, so moveToThread() takes it along. As a member it is
    // destroyed before the QObject base deletes its children, so it is not deleted twice.
    explicit QtTickTimer(QObject* parent) : TickTimer(parent), timer(this) {
        connect(&timer, &QTimer::timeout, this, &TickTimer::timeout);
    }
    void start(int milliseconds) override { timer.start(milliseconds); }
    void stop() override { timer.stop(); }
    bool isActive() const override { return timer.isActive(); }
    void setSingleShot(bool singleShot) override { timer.setSingleShot(singleShot); }
    bool isSingleShot() const override { return timer.isSingleShot(); }
    int interval() const override { return timer.interval(); }

private:
    QTimer timer;
};

class QtTimeSource : public TimeSource {
public:
    TickTimer* createTimer(QObject* parent) override { return new QtTickTimer(parent); }
    void callLater(int milliseconds, QObject* context, std::function<void()> function) override {
        // Without a context or a function the call is dropped silently.
        if (context != nullptr && function) {
            QTimer::singleShot(milliseconds, context, std::move(function));
        }
    }
    qint64 currentMSecsSinceEpoch() const override { return QDateTime::currentMSecsSinceEpoch(); }
    qint64 processMSecs() const override {
        // Taken from the steady clock, so changes to the system time do not affect it; parts of a
        // millisecond are cut off.
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                     processStart)
            .count();
    }
};

QtTimeSource& qtSource() {
    static QtTimeSource* source = new QtTimeSource();  // never destroyed: timers may be made until the end
    return *source;
}

// A function-local static, so it is ready even when another static's constructor asks for the
// source before main.
std::atomic<TimeSource*>& installed() {
    static std::atomic<TimeSource*> source{nullptr};
    return source;
}

}  // namespace

TimeSource& TimeSource::current() {
    // Loaded once, so the null test and the dereference see the same pointer even if another
    // thread installs a source in between.
    TimeSource* source = installed().load();
    return source != nullptr ? *source : qtSource();
}

void TimeSource::install(TimeSource* source) {
    installed().store(source);
}

TickTimer* createTimer(QObject* parent, bool singleShot) {
    TickTimer* timer = TimeSource::current().createTimer(parent);
    // Set while the timer is still stopped, so its first run already follows the chosen mode.
    timer->setSingleShot(singleShot);
    return timer;
}

void callLater(int milliseconds, QObject* context, std::function<void()> function) {
    TimeSource::current().callLater(milliseconds, context, std::move(function));
}

qint64 currentMSecsSinceEpoch() {
    return TimeSource::current().currentMSecsSinceEpoch();
}

qint64 currentSecsSinceEpoch() {
    // Whole seconds, the rest cut off: 1999 ms gives 1.
    return currentMSecsSinceEpoch() / 1000;
}

qint64 processMSecs() {
    return TimeSource::current().processMSecs();
}

}  // namespace TimerOperator
