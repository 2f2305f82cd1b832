#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>

// Base of every telemetry event: gathers the fields of one event and hands them to the event reporter.
class AbstractReportWorker : public QObject {
    Q_OBJECT
public:
    explicit AbstractReportWorker(QObject* parent = nullptr);

    // Collects the fields and reports them now; false when nothing was handed over.
    bool report();
    int eventId() const { return event; }
    const QMap<QString, QVariant>& reportFields() const { return fields; }

public slots:
    // report(), then the worker deletes itself when it auto-deletes.
    void triggerReport();

protected:
    virtual bool collectCommonFields() = 0;
    virtual bool collectEventFields() = 0;
    virtual void afterReport() {}

    bool autoDelete = true;
    int32_t event = 0;
    QMap<QString, QVariant> fields;
};

// The report-worker base that fills the common field set.
class CommonReportWorker : public AbstractReportWorker {
    Q_OBJECT
public:
    using AbstractReportWorker::AbstractReportWorker;

protected:
    bool collectCommonFields() override;
    bool collectEventFields() override { return true; }
};

// The app-close event.
class CloseAppReportWorker : public CommonReportWorker {
    Q_OBJECT
public:
    explicit CloseAppReportWorker(QObject* parent = nullptr);

protected:
    bool collectEventFields() override;
};
