#pragma once

#include <QJsonObject>
#include <QMap>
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
    // Text fields that every later record carries; records already handed on keep theirs.
    void setCommonFields(const QMap<QString, QString>& fields);

private:
    KibanaReporter() = default;

    QMutex mutex;
    QPointer<IReportExecutor> executor;
    QJsonObject commonFields;
    const int code = 0;
};
