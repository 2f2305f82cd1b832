#pragma once

#include "reporter/IReportExecutor.h"

// Uploads each event record on its own as a signed POST to the executor's url.
class LogReportExecutor : public IReportExecutor {
    Q_OBJECT
public:
    explicit LogReportExecutor(QObject* parent = nullptr);

    void report(const QJsonObject& record) override;
    void flush() override;

    // The headers of one upload of body, signed at the given local time.
    static QMap<QString, QString> signedHeaders(const QByteArray& body, const QString& signType,
                                                const QString& signSecret, const QDateTime& localTime);
};
