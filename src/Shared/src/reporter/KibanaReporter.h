#pragma once

#include <QJsonObject>
#include <QMutex>
#include <QPointer>

#include "reporter/IReportExecutor.h"

// The log channel of the telemetry: enriches each record and hands it to the executor.
class KibanaReporter {
public:
    static KibanaReporter* instance();

    // Not owned; the reporter forgets an executor that is destroyed.
    void setExecutor(IReportExecutor* executor);
    // Any thread. Without an executor the record is dropped with a warning.
    void report(const QJsonObject& record);

private:
    KibanaReporter() = default;

    QMutex mutex;
    QPointer<IReportExecutor> executor;
    const int code = 0;
};
