#pragma once

#include <QObject>

namespace TimerOperator {

// A timer of the time source: repeating unless made single-shot. Qt timers by default; a test's time
// source hands out timers of its own so that time advances without waiting.
class TickTimer : public QObject {
    Q_OBJECT
public:
    // A stopped repeating timer from the current time source.
    static TickTimer* create(QObject* parent);

    virtual void start(int milliseconds) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    // A single-shot timer stops itself before it signals.
    virtual void setSingleShot(bool singleShot) = 0;
    virtual bool isSingleShot() const = 0;
    virtual int interval() const = 0;

signals:
    void timeout();

protected:
    explicit TickTimer(QObject* parent) : QObject(parent) {}
};

}  // namespace TimerOperator
