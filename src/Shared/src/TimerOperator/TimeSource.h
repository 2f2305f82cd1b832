#pragma once

#include <QtGlobal>

#include <functional>

class QObject;

namespace TimerOperator {

class TickTimer;

// The one source of timers and clocks for the business layer and the telemetry. Qt's timers and
// clocks by default; a test installs a manual one and moves time itself.
class TimeSource {
public:
    virtual ~TimeSource() = default;

    // The installed source, else the Qt one. Any thread.
    static TimeSource& current();
    // Not owned; null brings the Qt source back. Install from the GUI thread while no timer of the
    // previous source is still wanted.
    static void install(TimeSource* source);

    // A stopped repeating timer, a QObject child of parent.
    virtual TickTimer* createTimer(QObject* parent) = 0;
    // Calls the function once after the delay on the context's thread, unless the context is gone.
    virtual void callLater(int milliseconds, QObject* context, std::function<void()> function) = 0;
    // Wall clock, milliseconds since the Unix epoch.
    virtual qint64 currentMSecsSinceEpoch() const = 0;
    // Monotonic milliseconds since the process started; never goes back.
    virtual qint64 processMSecs() const = 0;
};

// Shorthands for the current source.
TickTimer* createTimer(QObject* parent, bool singleShot = false);
void callLater(int milliseconds, QObject* context, std::function<void()> function);
qint64 currentMSecsSinceEpoch();
qint64 currentSecsSinceEpoch();
qint64 processMSecs();

}  // namespace TimerOperator
