#include "reporter/KibanaReporter.h"

#include <QDateTime>
#include <QMutexLocker>

#include "Logging/Logging.h"

KibanaReporter* KibanaReporter::instance() {
    static KibanaReporter* reporter = new KibanaReporter();  // pool threads may report until the end
    return reporter;
}

void KibanaReporter::setExecutor(IReportExecutor* e) {
    QMutexLocker lock(&mutex);
    executor = e;
}

void KibanaReporter::report(const QJsonObject& record) {
    QJsonObject enriched;
    enriched.insert(QStringLiteral("recordTime"), QString::number(QDateTime::currentMSecsSinceEpoch()));
    enriched.insert(QStringLiteral("code"), code);
    for (auto it = record.constBegin(); it != record.constEnd(); ++it) {
        enriched.insert(it.key(), it.value());
    }
    QMutexLocker lock(&mutex);
    if (!executor) {
        LOG_WARN("Kibana report executor is nullptr.");
        return;
    }
    executor->report(enriched);
}
