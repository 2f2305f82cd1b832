#pragma once

#include <QMutex>
#include <QObject>
#include <QVector>

#include <cstdint>

#include "api/ping_test_result.h"

namespace NimbraSDKWrapperSpace {

// The client's receiver of the core's session events. The core calls it on its own threads; it only
// copies what it is given and signals from there, so receivers connect queued.
class NimbraEventHandler : public QObject {
    Q_OBJECT
public:
    explicit NimbraEventHandler(QObject* parent = nullptr);

    // Replaces the stored bandwidth (bits per second) and ping records with copies of the count
    // records, then emits triggerPingResultEvent on the calling thread.
    virtual void onPingResult(uint32_t value, const corvell::PingTestResult* results, uint32_t count);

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
