#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>

#include <cstdint>

// Base of every telemetry event: gathers the flat field map of one event and hands it with the
// event's action id to the application's event reporter. GUI thread.
class AbstractReportWorker : public QObject {
    Q_OBJECT
public:
    explicit AbstractReportWorker(QObject* parent = nullptr);

    int eventId() const { return event; }
    // The fields of the last report.
    const QMap<QString, QVariant>& reportFields() const { return fields; }
    // Inserts the key or replaces its value.
    void setField(const QString& key, const QVariant& value);

public slots:
    // Common fields, then the event's fields, then the hand-over to the reporter (dropped silently
    // when there is none); then, reporter or not, the deletion when the worker deletes itself, and
    // afterReport. A collect step that returns false ends the report with nothing sent.
    void triggerReport();

protected:
    // Replaces the whole field map.
    virtual bool collectCommonFields() = 0;
    virtual bool collectEventFields() = 0;
    virtual void afterReport() {}

    bool autoDelete = true;
    int32_t event = 0;
    QMap<QString, QVariant> fields;
};

// The report-worker base that fills the common field set. A plain one sends the common set alone,
// under the event id its creator gives it.
class CommonReportWorker : public AbstractReportWorker {
    Q_OBJECT
public:
    using AbstractReportWorker::AbstractReportWorker;
    void setEventId(int32_t id) { event = id; }

    // The device block "platform_features" of the common set.
    static QVariantMap platformFeatures();
    // A 64-bit count for a 32-bit field: clamped to the int32 range.
    static int saturatedInt(qint64 value);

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

// The app-open event: the common field set only. Every report starts a new open period for the
// next close.
class OpenAppReportWorker : public CommonReportWorker {
    Q_OBJECT
public:
    explicit OpenAppReportWorker(QObject* parent = nullptr);

protected:
    void afterReport() override;
};

// The first graphics adapter's description, NUL-terminated in out (128 wide characters); 0 on success,
// -1 without one. The first success is kept for the machine facts in use.
int32_t queryGpuDescription(wchar_t* out);
// True when the Run key holds a value of that name whose text is the running program's quoted path
// in Windows form (backslashes).
bool isAutoRunEnabled(const QString& valueName);
