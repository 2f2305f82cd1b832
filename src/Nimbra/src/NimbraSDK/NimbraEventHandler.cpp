#include "NimbraSDK/NimbraEventHandler.h"

#include <QMutexLocker>

namespace NimbraSDKWrapperSpace {

NimbraEventHandler::NimbraEventHandler(QObject* parent) : QObject(parent) {}

void NimbraEventHandler::onPingResult(unsigned value, const corvell::PingTestResult* results,
                                      unsigned count) {
    {
        QMutexLocker lock(&recordLock);
        bandwidth = value;
        records.clear();
        if (results != nullptr) {
            // The core's array is valid only during this call.
            records.reserve(static_cast<int>(count));
            for (uint32_t i = 0; i < count; ++i) {
                records.append(results[i]);
            }
        }
    }
    emit triggerPingResultEvent();
}

bool NimbraEventHandler::onGamepadState(uint16_t, uint16_t, uint16_t, uint8_t, uint8_t, int16_t, int16_t,
                                        int16_t, int16_t) {
    return true;
}

void NimbraEventHandler::onGamepadDevices(const uint16_t*, const uint16_t*, unsigned) {}

uint32_t NimbraEventHandler::pingValue() const {
    QMutexLocker lock(&recordLock);
    return bandwidth;
}

QVector<corvell::PingTestResult> NimbraEventHandler::pingResults() const {
    QMutexLocker lock(&recordLock);
    return records;
}

void NimbraEventHandler::clearPingResults() {
    QMutexLocker lock(&recordLock);
    records.clear();
    bandwidth = 0;
}

}  // namespace NimbraSDKWrapperSpace
