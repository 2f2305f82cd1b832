/*
 * Takes timers from the current time source, so an installed one supplies them.
 */
#include "TimerOperator/TickTimer.h"

#include "TimerOperator/TimeSource.h"

namespace TimerOperator {

TickTimer* TickTimer::create(QObject* parent) {
    return TimeSource::current().createTimer(parent);
}

}  // namespace TimerOperator
