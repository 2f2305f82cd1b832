/*
 * Builds the JSON event record from the stored configuration, the current time and the caller's
 * fields, and passes it to the executor. report() first moves to the reporter's thread, then calls
 * buildRecord(), which nests the device, user, version and log parts under uploadContent;
 * bodyObject() and bodyValue() call each other to convert nested maps. The configuration has no
 * lock, so it must be set and read on that one thread.
 */
#include "reporter/EventReporter.h"

#include <QJsonArray>
#include <QMetaEnum>
#include <QSysInfo>
#include <QThread>
#include <QUuid>
#include <QtDebug>

#include "TimerOperator/TimeSource.h"
#include "reporter/EventActionDefine.h"

namespace EventReportSpace {

namespace {

QJsonValue bodyValue(const QVariant& value);

QJsonObject bodyObject(const QVariantMap& map) {
    QJsonObject object;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        object.insert(it.key(), bodyValue(it.value()));
    }
    return object;
}

// 32-bit integers, booleans, texts, maps and arrays keep their JSON type; anything else travels as text.
QJsonValue bodyValue(const QVariant& value) {
    // type() and QMetaType share their numbers for built-in types, so the cast lets these labels
    // be used directly.
    switch (static_cast<int>(value.type())) {
        case QMetaType::Bool:
            return value.toBool();
        case QMetaType::Int:
            return value.toInt();
        case QMetaType::QVariantMap:
            return bodyObject(value.toMap());
        case QMetaType::QString:
            return value.toString();
        // What is not an array ends as text below: a qint64 of 5000000000 becomes "5000000000",
        // and unsigned integers and doubles turn into text too.
        default:
            break;
    }
    if (value.userType() == qMetaTypeId<QJsonArray>()) {
        return value.value<QJsonArray>();
    }
    return value.toString();
}

}  // namespace

EventReporter::EventReporter(QObject* parent) : IReporter(parent) {}

void EventReporter::setReportInfo(const EventReporterConfig& value) {
    config = value;
}

QJsonObject EventReporter::buildRecord(int actionId, const QVariantMap& body) const {
    QJsonObject record;
    record.insert(QStringLiteral("applicationId"), config.applicationId);
    record.insert(QStringLiteral("applicationName"), config.applicationName);
    record.insert(QStringLiteral("eventId"), config.eventId);
    record.insert(QStringLiteral("eventName"), config.eventName);
    // Seconds as text, while logTime below goes in unconverted; the two are separate clock
    // readings and may differ by a second.
    record.insert(QStringLiteral("eventTime"), QString::number(TimerOperator::currentSecsSinceEpoch()));
    // 32 hex digits without braces or hyphens, new on each call, so building the same event twice
    // gives two ids.
    record.insert(QStringLiteral("msgId"), QUuid::createUuid().toString(QUuid::Id128));

    QJsonObject device;
    device.insert(QStringLiteral("ip"), config.ip);
    device.insert(QStringLiteral("platform"), config.platform);
    device.insert(QStringLiteral("systemInfo"), QSysInfo::prettyProductName());
    device.insert(QStringLiteral("deviceId"), config.deviceId);
    device.insert(QStringLiteral("deviceName"), QSysInfo::machineHostName());
    device.insert(QStringLiteral("deviceModel"), config.deviceModel);
    device.insert(QStringLiteral("cps"), config.cps);
    device.insert(QStringLiteral("bundleId"), config.bundleId);
    device.insert(QStringLiteral("isp"), config.isp);
    device.insert(QStringLiteral("sciX"), config.screenSize.width());
    device.insert(QStringLiteral("sciY"), config.screenSize.height());

    QJsonObject user;
    // int64_t is long on some platforms, which is ambiguous among QJsonValue's constructors;
    // qint64 matches one exactly.
    user.insert(QStringLiteral("userId"), static_cast<qint64>(config.userId));
    user.insert(QStringLiteral("accountType"), config.accountType);
    user.insert(QStringLiteral("accountId"), config.accountId);
    user.insert(QStringLiteral("channelId"), config.channelId);

    QJsonObject version;
    version.insert(QStringLiteral("clientVersion"), QStringLiteral("3.6.1"));
    version.insert(QStringLiteral("logVersion"), QStringLiteral("1.0.0"));

    const QMetaEnum actions = QMetaEnum::fromType<EventActionDefine::EventActionEnum>();
    // Null for an id the enum lacks: 105 gives "playerAppClose", while 106 gives an empty
    // actionName next to an actionId of 106.
    const char* actionName = actions.valueToKey(actionId);
    QJsonObject log;
    log.insert(QStringLiteral("logTime"), TimerOperator::currentSecsSinceEpoch());
    log.insert(QStringLiteral("actionId"), actionId);
    log.insert(QStringLiteral("actionName"), QString::fromLatin1(actionName != nullptr ? actionName : ""));
    log.insert(QStringLiteral("cBody"), bodyObject(body));

    QJsonObject content;
    content.insert(QStringLiteral("deviceInfo"), device);
    content.insert(QStringLiteral("userInfo"), user);
    content.insert(QStringLiteral("versionInfo"), version);
    content.insert(QStringLiteral("logInfo"), log);
    record.insert(QStringLiteral("uploadContent"), content);
    return record;
}

void EventReporter::report(int actionId, const QVariantMap& body) {
    // A queued call is discarded if the reporter is destroyed first, and the record carries the
    // time at which the call runs, not that of the original call.
    if (QThread::currentThread() != thread()) {
        // The configuration and the executor belong to the reporter's thread.
        QMetaObject::invokeMethod(
            this, [this, actionId, body] { report(actionId, body); }, Qt::QueuedConnection);
        return;
    }
    const QJsonObject record = buildRecord(actionId, body);
    if (!executor) {
        qWarning() << "Event report executor is nullptr.";
        return;
    }
    // Written anew for each record, so a setReportInfo() call counts from the next record on.
    executor->signType = config.signType;
    executor->signSecret = config.signSecret;
    executor->url = config.reportUrl;
    executor->report(record);
}

}  // namespace EventReportSpace
