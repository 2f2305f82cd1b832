#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>

// Sends the records a reporter hands it, later and on its own terms.
class IReportExecutor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void report(const QJsonObject& record) = 0;
    virtual void flush() = 0;

    // Set by the reporter before each record, on the GUI thread.
    QString signType;
    QString signSecret;
    QString url;
    // Nothing is sent while false.
    std::atomic<bool> enabled{false};
    // With false, records wait for their batch instead of going out on an explicit flush.
    std::atomic<bool> flushEnabled{true};
    // The shortest time between two explicit flushes that are carried out.
    std::atomic<int32_t> minFlushIntervalMs{3000};
};
