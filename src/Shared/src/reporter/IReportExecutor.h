#pragma once

#include <QJsonObject>
#include <QObject>

// Sends the records a reporter hands it, later and on its own terms.
class IReportExecutor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Called from any thread.
    virtual void report(const QJsonObject& record) = 0;
    virtual void flush() = 0;
};
