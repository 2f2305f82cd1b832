/*
 * Turns a record into indented JSON text and passes it with the url to the function set
 * beforehand, on the caller's thread and without queueing; while no function is set, records are
 * dropped with a warning.
 */
#include "reporter/OstrelSDKReportExecutor.h"

#include <QJsonDocument>
#include <QtDebug>

OstrelSDKReportExecutor::OstrelSDKReportExecutor(QObject* parent) : IReportExecutor(parent) {}

void OstrelSDKReportExecutor::setReportFunction(ReportFunction function) {
    reportFunction = std::move(function);
}

void OstrelSDKReportExecutor::report(const QJsonObject& record) {
    if (!reportFunction) {
        qWarning() << "Ostrel sdk report executor unexpected, report function is error.";
        return;
    }
    reportFunction(url, QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Indented)));
}

void OstrelSDKReportExecutor::flush() {
    qWarning() << "OstrelSDKReportExecutor report flush not support.";
}
