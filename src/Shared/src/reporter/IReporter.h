#pragma once

#include <QObject>
#include <QPointer>

#include "reporter/IReportExecutor.h"

// A telemetry channel that hands its records to an executor it does not own.
class IReporter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Forgotten by itself when the executor is destroyed.
    void setExecutor(IReportExecutor* value) { executor = value; }

protected:
    QPointer<IReportExecutor> executor;
};
