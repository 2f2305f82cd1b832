#pragma once

#include <functional>

#include "reporter/IReportExecutor.h"

// Hands each record as JSON text to a report function, normally the account SDK's telemetry.
class OstrelSDKReportExecutor : public IReportExecutor {
    Q_OBJECT
public:
    using ReportFunction = std::function<void(const QString& url, const QString& jsonText)>;

    explicit OstrelSDKReportExecutor(QObject* parent = nullptr);

    // An empty function unsets it.
    void setReportFunction(ReportFunction function);
    void report(const QJsonObject& record) override;
    void flush() override;

private:
    ReportFunction reportFunction;
};
