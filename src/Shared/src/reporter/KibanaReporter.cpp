#include "reporter/KibanaReporter.h"

#include <QMutexLocker>

#include "Logging/Logging.h"
#include "TimerOperator/TimeSource.h"

KibanaReporter* KibanaReporter::instance() {
    static KibanaReporter* reporter = new KibanaReporter();  // pool threads may report until the end
    return reporter;
}

void KibanaReporter::setExecutor(IReportExecutor* e) {
    QMutexLocker lock(&mutex);
    executor = e;
}

void KibanaReporter::setCommonFields(const QMap<QString, QString>& fields) {
    QMutexLocker lock(&mutex);
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it) {
        commonFields.insert(it.key(), it.value());
    }
}

void KibanaReporter::report(const QJsonObject& record) {
    QMutexLocker lock(&mutex);
    QJsonObject enriched = commonFields;
    enriched.insert(QStringLiteral("recordTime"), QString::number(TimerOperator::currentMSecsSinceEpoch()));
    enriched.insert(QStringLiteral("code"), code);
    for (auto it = record.constBegin(); it != record.constEnd(); ++it) {
        enriched.insert(it.key(), it.value());
    }
    if (!executor) {
        LOG_WARN("Kibana report executor is nullptr.");
        return;
    }
    executor->report(enriched);
}
