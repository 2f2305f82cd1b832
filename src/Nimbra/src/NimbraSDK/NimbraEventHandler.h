#pragma once

#include <QMutex>
#include <QObject>
#include <QVector>

#include <cstdint>

#include "api/corvell.h"

namespace NimbraSDKWrapperSpace {

// The client's receiver of the core's session events. The core calls it on its own threads; it only
// copies what it is given and signals from there, so receivers connect queued.
class NimbraEventHandler : public QObject, public corvell::IEventHandler {
    Q_OBJECT
public:
    explicit NimbraEventHandler(QObject* parent = nullptr);

    // Replaces the stored bandwidth (bits per second) and ping records with copies of the count
    // records, then emits triggerPingResultEvent on the calling thread.
    void onPingResult(unsigned value, const corvell::PingTestResult* results, unsigned count) override;
    // Gamepad traffic passes unfiltered.
    bool onGamepadState(uint16_t vendorId, uint16_t productId, uint16_t buttons, uint8_t leftTrigger,
                        uint8_t rightTrigger, int16_t leftThumbX, int16_t leftThumbY, int16_t rightThumbX,
                        int16_t rightThumbY) override;
    void onGamepadDevices(const uint16_t* vendorIds, const uint16_t* productIds, unsigned count) override;

    virtual uint32_t pingValue() const;
    virtual QVector<corvell::PingTestResult> pingResults() const;
    // Before every new ping.
    virtual void clearPingResults();

signals:
    void triggerPingResultEvent();

private:
    mutable QMutex recordLock;  // held for copies only, never while signalling
    uint32_t bandwidth = 0;
    QVector<corvell::PingTestResult> records;
};

}  // namespace NimbraSDKWrapperSpace
