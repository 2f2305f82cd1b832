#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <atomic>

namespace EventReportSpace {

struct EventReporterConfig {
    QString signingConstant;
    qint64 applicationId = 0;
    QString applicationName;
    QString clientVersion;
    qint32 eventId = 0;
    QString eventName;
    QString reportUrl;
    QString signatureType;
    QString ip;
    QString platform;
    QString deviceId;
    QString deviceModel;
    QString registerCps;
    QString cps;
    QString bundleId;
    QString isp = QStringLiteral("unknown");
    qint64 userId = 0;
    qint32 accountType = 0;
    QString accountId;
    qint32 channelId = 0;
};

// Turns one action and its fields into the event document of the report service and posts it
// signed. Disabled until switched on; a disabled reporter builds the document and drops it.
class EventReporter : public QObject {
    Q_OBJECT
public:
    explicit EventReporter(QObject* parent = nullptr);

    void setReportInfo(const EventReporterConfig& config);
    void setEnabled(bool enabled);
    bool isEnabled() const { return enabled.load(); }

    void report(int actionId, const QVariantMap& fields);
    void sendData(const QByteArray& body);

    // The document that report sends.
    QByteArray document(int actionId, const QVariantMap& fields) const;
    void appendApplicationFields(QJsonObject* event) const;
    QJsonObject deviceInfo() const;
    QJsonObject userInfo() const;
    QJsonObject logInfo(int actionId, const QVariantMap& fields) const;
    static QJsonObject variantMapToJson(const QVariantMap& fields);
    // The Authorization of a body sent with this Date.
    QString signature(const QByteArray& body, const QString& date) const;

private:
    // Written by the GUI thread, read by the threads that report.
    std::atomic<bool> enabled{false};
    EventReporterConfig config;
};

}  // namespace EventReportSpace
