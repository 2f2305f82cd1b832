#include "reporter/KibanaReportExecutor.h"

#include <QMutexLocker>

#include "Logging/Logging.h"

KibanaReportExecutor::KibanaReportExecutor(QObject* parent) : IReportExecutor(parent) {}

void KibanaReportExecutor::report(const QJsonObject& record) {
    QMutexLocker lock(&queueMutex);
    if (queue.size() >= kCacheLimit) {
        LOG_WARN("Kibana cache limit reached!");
        return;
    }
    queue.append(record);
}

void KibanaReportExecutor::flush() {
    if (!enabled) {
        LOG_INFO("Kibana report is disabled.");
    }
}
