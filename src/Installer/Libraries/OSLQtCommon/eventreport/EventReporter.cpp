/*
 * Builds a JSON document for one action and posts it with hashes that cover the exact bytes of the
 * body. report() assembles the document from the stored configuration, the device and the caller's
 * fields, then passes it to sendData if reporting is switched on. sendData derives the headers,
 * among them a signature over body hash, date and configured values, and waits for the request to
 * end. The configuration has to be set before the first report, because the address and the
 * signing values come from it.
 */
#include "eventreport/EventReporter.h"

#include "Network/BaseHttpApi.h"
#include "eventreport/EventActionDefine.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaEnum>
#include <QScreen>
#include <QSysInfo>
#include <QUuid>

namespace EventReportSpace {

EventReporter::EventReporter(QObject* parent) : QObject(parent) {}

void EventReporter::setReportInfo(const EventReporterConfig& value) {
    // Unlike enabled, the configuration is a plain member without a lock, so it must be in place
    // before other threads start to report.
    config = value;
}

void EventReporter::setEnabled(bool value) {
    enabled.store(value);
}

void EventReporter::appendApplicationFields(QJsonObject* event) const {
    event->insert(QStringLiteral("applicationId"), static_cast<qint32>(config.applicationId));
    event->insert(QStringLiteral("applicationName"), config.applicationName);
    event->insert(QStringLiteral("eventId"), config.eventId);
    event->insert(QStringLiteral("eventName"), config.eventName);
    // The time goes out as text here, whereas logInfo sends its seconds as a number.
    event->insert(QStringLiteral("eventTime"), QString::number(QDateTime::currentSecsSinceEpoch()));
    // A fresh id of 32 hex digits, without braces or dashes. Two documents for the same action
    // therefore differ.
    event->insert(QStringLiteral("msgId"), QUuid::createUuid().toString(QUuid::Id128));
}

QJsonObject EventReporter::deviceInfo() const {
    // A default QSize is invalid and is reported as 0 by 0. It stays so in a program without a GUI
    // application object, where there is no screen to ask for.
    QSize screen;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) && QGuiApplication::primaryScreen())
        screen = QGuiApplication::primaryScreen()->size();
    QJsonObject info;
    info.insert(QStringLiteral("ip"), config.ip);
    info.insert(QStringLiteral("platform"), config.platform);
    info.insert(QStringLiteral("systemInfo"), QSysInfo::prettyProductName());
    info.insert(QStringLiteral("deviceId"), config.deviceId);
    info.insert(QStringLiteral("deviceName"), QSysInfo::machineHostName());
    info.insert(QStringLiteral("deviceModel"), config.deviceModel);
    info.insert(QStringLiteral("registerCPS"), config.registerCps);
    info.insert(QStringLiteral("cps"), config.cps);
    info.insert(QStringLiteral("bundleId"), config.bundleId);
    info.insert(QStringLiteral("isp"), config.isp);
    info.insert(QStringLiteral("sciX"), screen.isValid() ? screen.width() : 0);
    info.insert(QStringLiteral("sciY"), screen.isValid() ? screen.height() : 0);
    return info;
}

QJsonObject EventReporter::userInfo() const {
    QJsonObject info;
    info.insert(QStringLiteral("userId"), config.userId);
    info.insert(QStringLiteral("accountType"), config.accountType);
    info.insert(QStringLiteral("accountId"), config.accountId);
    info.insert(QStringLiteral("channelId"), config.channelId);
    return info;
}

QJsonObject EventReporter::logInfo(int actionId, const QVariantMap& fields) const {
    const QMetaEnum actions = QMetaEnum::fromType<EventActionDefine::EventActionEnum>();
    // valueToKey returns null for a number outside the enum; the report then carries that number
    // with an empty name.
    const char* name = actions.valueToKey(actionId);
    QJsonObject info;
    info.insert(QStringLiteral("logTime"), QDateTime::currentSecsSinceEpoch());
    info.insert(QStringLiteral("actionId"), actionId);
    info.insert(QStringLiteral("actionName"), name ? QString::fromLatin1(name) : QString());
    info.insert(QStringLiteral("cBody"), variantMapToJson(fields));
    return info;
}

QJsonObject EventReporter::variantMapToJson(const QVariantMap& fields) {
    QJsonObject object;
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        const QVariant& value = it.value();
        // Maps are converted recursively, and strings, ints and bools keep their JSON type. Other
        // types become text: a qint64 of 5000000000 arrives as a string, and a value without a
        // text form as an empty one.
        switch (static_cast<int>(value.type())) {
        case QMetaType::QVariantMap:
            object.insert(it.key(), variantMapToJson(value.toMap()));
            break;
        case QMetaType::QString:
            object.insert(it.key(), value.toString());
            break;
        case QMetaType::Int:
            object.insert(it.key(), value.toInt());
            break;
        case QMetaType::Bool:
            object.insert(it.key(), value.toBool());
            break;
        default:
            object.insert(it.key(), value.toString());
            break;
        }
    }
    return object;
}

QByteArray EventReporter::document(int actionId, const QVariantMap& fields) const {
    QJsonObject event;
    appendApplicationFields(&event);
    QJsonObject versionInfo;
    versionInfo.insert(QStringLiteral("clientVersion"), config.clientVersion);
    versionInfo.insert(QStringLiteral("logVersion"), QStringLiteral("1.0.0"));
    QJsonObject upload;
    upload.insert(QStringLiteral("deviceInfo"), deviceInfo());
    upload.insert(QStringLiteral("userInfo"), userInfo());
    upload.insert(QStringLiteral("versionInfo"), versionInfo);
    upload.insert(QStringLiteral("logInfo"), logInfo(actionId, fields));
    event.insert(QStringLiteral("uploadContent"), upload);
    // The event is wrapped in an array of one element. The hashes are taken over these indented
    // bytes, so the layout must not change after signing.
    return QJsonDocument(QJsonArray{event}).toJson(QJsonDocument::Indented);
}

void EventReporter::report(int actionId, const QVariantMap& fields) {
    const QByteArray body = document(actionId, fields);
    // sendData does not look at the switch itself, so a direct call posts even while reporting is
    // off.
    if (enabled.load())
        sendData(body);
}

QString EventReporter::signature(const QByteArray& body, const QString& date) const {
    const QByteArray md5 = QCryptographicHash::hash(body, QCryptographicHash::Md5).toHex();
    // Six lines joined by newlines, with none at the end: the method, the body's MD5 in hex, the
    // content type, the date, the signature type and the signing constant. The result is the SHA-1
    // of that text as 40 hex digits.
    const QString toSign = QStringLiteral("POST\n") + QString::fromLatin1(md5) + QStringLiteral("\napplication/json\n") +
                           date + QLatin1Char('\n') + config.signatureType + QLatin1Char('\n') + config.signingConstant;
    return QString::fromLatin1(QCryptographicHash::hash(toSign.toUtf8(), QCryptographicHash::Sha1).toHex());
}

void EventReporter::sendData(const QByteArray& body) {
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Md5).toHex());
    // Local time, formatted once. The Date header and the signature must carry the same text, so a
    // second call to the clock could make them disagree.
    const QString date = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    QMap<QString, QString> headers;
    headers.insert(QStringLiteral("Cache-Control"), QStringLiteral("no-cache"));
    headers.insert(QStringLiteral("cms-signature"), config.signatureType);
    headers.insert(QStringLiteral("Date"), date);
    headers.insert(QStringLiteral("Content-MD5"), md5);
    // signature() contains this content type as a literal, so the two have to change together.
    headers.insert(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    headers.insert(QStringLiteral("Authorization"), signature(body, date));

    // The shared pointer keeps the request object alive until sendAndWait returns.
    QSharedPointer<BaseHttpApi> api = BaseHttpApi::create();
    api->setMethod(1);
    api->setHost(config.reportUrl);
    api->setHeaders(headers);
    api->setData(QString::fromUtf8(body));
    connect(api.data(), &BaseHttpApi::apiSucceed, this, [] { qDebug() << "Event Report succeed"; });
    // A failure is logged and goes no further: report() returns nothing, and the document is not
    // kept for another attempt.
    connect(api.data(), &BaseHttpApi::apiFailed, this, [](int, int statusCode, const QString& msg) {
        qCritical().noquote() << QStringLiteral("Event Report failed, statusCode: ") + QString::number(statusCode) +
                                     QStringLiteral(",error: ") + msg;
    });
    api->sendAndWait();
}

}  // namespace EventReportSpace
