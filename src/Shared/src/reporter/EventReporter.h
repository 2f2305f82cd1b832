#pragma once

#include <QSize>
#include <QString>
#include <QVariantMap>

#include "reporter/IReporter.h"

namespace EventReportSpace {

struct EventReporterConfig {
    QString signSecret;
    int32_t applicationId = 0;
    QString applicationName;
    int32_t eventId = 0;
    QString eventName;
    QString reportUrl;
    QString signType;
    QString ip;
    QString platform;
    QString deviceId;
    QString deviceModel;
    QString cps;
    QString bundleId;
    QString isp = QStringLiteral("unknown");
    QSize screenSize{0, 0};
    int64_t userId = 0;
    int32_t accountType = 0;
    QString accountId;
    int32_t channelId = 0;
};

// The event channel: wraps an action id and its fields into the uploaded event record.
class EventReporter : public IReporter {
    Q_OBJECT
public:
    explicit EventReporter(QObject* parent = nullptr);

    void setReportInfo(const EventReporterConfig& value);
    const EventReporterConfig& reportInfo() const { return config; }

    // A call from another thread is carried out on the reporter's thread. Without an executor the
    // record is dropped with a warning.
    void report(int actionId, const QVariantMap& body);
    // The record report() hands over, built at the current time.
    QJsonObject buildRecord(int actionId, const QVariantMap& body) const;

private:
    EventReporterConfig config;
};

}  // namespace EventReportSpace
