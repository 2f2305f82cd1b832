#include "TimerOperator/TickTimer.h"

#include <QTimer>

namespace TimerOperator {

namespace {

class QtTickTimer : public TickTimer {
public:
    explicit QtTickTimer(QObject* parent) : TickTimer(parent), timer(this) {
        connect(&timer, &QTimer::timeout, this, &TickTimer::timeout);
    }
    void start(int milliseconds) override { timer.start(milliseconds); }
    void stop() override { timer.stop(); }
    bool isActive() const override { return timer.isActive(); }

private:
    QTimer timer;
};

TickTimer::Factory& factory() {
    static TickTimer::Factory instance;
    return instance;
}

}  // namespace

TickTimer* TickTimer::create(QObject* parent) {
    if (factory()) {
        return factory()(parent);
    }
    return new QtTickTimer(parent);
}

void TickTimer::setFactory(Factory value) {
    factory() = std::move(value);
}

}  // namespace TimerOperator
