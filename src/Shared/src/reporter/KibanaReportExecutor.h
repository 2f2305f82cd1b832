#pragma once

#include <QJsonObject>
#include <QList>
#include <QMutex>

#include "reporter/IReportExecutor.h"

// The client's own sender of Kibana records. Records wait in a bounded queue until batches go out.
class KibanaReportExecutor : public IReportExecutor {
    Q_OBJECT
public:
    static constexpr int kCacheLimit = 100;

    explicit KibanaReportExecutor(QObject* parent = nullptr);

    void report(const QJsonObject& record) override;
    void flush() override;

private:
    QMutex queueMutex;
    QList<QJsonObject> queue;
};
