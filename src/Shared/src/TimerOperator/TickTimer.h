#pragma once

#include <QObject>
#include <functional>

namespace TimerOperator {

// The repeating timer behind countdowns and display times. Qt timers by default; tests install a
// factory of their own so that time advances without waiting.
class TickTimer : public QObject {
    Q_OBJECT
public:
    using Factory = std::function<TickTimer*(QObject* parent)>;

    static TickTimer* create(QObject* parent);
    // An empty factory brings the Qt timers back. GUI thread only.
    static void setFactory(Factory factory);

    virtual void start(int milliseconds) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;

signals:
    void timeout();

protected:
    explicit TickTimer(QObject* parent) : QObject(parent) {}
};

}  // namespace TimerOperator
