#pragma once

#include <QJsonObject>
#include <QMap>
#include <QMutex>
#include <QString>

#include <functional>

#include "reporter/IReporter.h"

// The log channel of the telemetry: puts the client's common fields into each record and hands it
// to the executor. Called from any thread.
class KibanaReporter : public IReporter {
    Q_OBJECT
public:
    // Made on first use, never destroyed: the HTTP layer's threads report until the end.
    static KibanaReporter* instance();
    // Where the common field "deviceID" comes from; the application sets it before the first record.
    // Reporters made earlier keep the id they were made with.
    static void setDeviceIdSource(std::function<QString()> source);

    explicit KibanaReporter(QObject* parent = nullptr);

    // Not owned; forgotten by itself when the executor is destroyed.
    void setExecutor(IReportExecutor* value);
    // The common fields, then "recordTime" and "code", then the record's own keys, which win. Without
    // an executor the record is dropped with a warning.
    void report(const QJsonObject& record);
    void flush();
    // Text fields that every later record carries; records already handed on keep theirs.
    void setCommonFields(const QMap<QString, QString>& fields);
    QJsonObject commonFields() const;

private:
    mutable QMutex mutex;
    const QString clientType = QStringLiteral("pc");
    const int code = 0;
    QJsonObject common;
};
