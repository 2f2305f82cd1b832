/*
 * Sends a record as soon as it is reported, with no queue and no retry. The record becomes a JSON
 * array of one element, its bytes are hashed and signed into the headers, and a request object
 * made for this upload carries both. The outcome is only logged, so the caller of report does not
 * learn of a failure.
 */
#include "reporter/LogReportExecutor.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QtDebug>

#include "TimerOperator/TimeSource.h"
#include "network/BaseHttpApi.h"

namespace {
constexpr int kLogPostMethod = 1;
constexpr int kLogWorkerPool = 2;
}  // namespace

LogReportExecutor::LogReportExecutor(QObject* parent) : IReportExecutor(parent) {}

// The signed text is six lines in a fixed order: method, body MD5, content type, date, sign type,
// secret. Its SHA-1 in hex becomes Authorization. MD5, content type and date must be the same
// strings in the text and in the headers, or the signature does not match what is sent; the secret
// itself is not among the headers.
QMap<QString, QString> LogReportExecutor::signedHeaders(const QByteArray& body, const QString& signType,
                                                        const QString& signSecret,
                                                        const QDateTime& localTime) {
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Md5).toHex());
    const QString date = localTime.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    const QString signedText =
        QStringList{
            QStringLiteral("POST"), md5, QStringLiteral("application/json"), date, signType, signSecret}
            .join('\n');
    const QString authorization =
        QString::fromLatin1(QCryptographicHash::hash(signedText.toUtf8(), QCryptographicHash::Sha1).toHex());
    return {{QStringLiteral("Cache-Control"), QStringLiteral("no-cache")},
            {QStringLiteral("cms-signature"), signType},
            {QStringLiteral("Date"), date},
            {QStringLiteral("Content-MD5"), md5},
            {QStringLiteral("Content-Type"), QStringLiteral("application/json")},
            {QStringLiteral("Authorization"), authorization}};
}

void LogReportExecutor::report(const QJsonObject& record) {
    if (!enabled) {
        qInfo() << "Log report is disabled.";
        return;
    }
    const QByteArray body = QJsonDocument(QJsonArray{record}).toJson(QJsonDocument::Indented);
    QSharedPointer<BaseHttpApi> api = BaseHttpApi::create();
    // The handlers capture nothing of the executor and are bound to the request object, so a reply
    // that comes after the executor is gone touches none of its members.
    connect(api.data(), &BaseHttpApi::apiSucceed, api.data(), [] { qDebug() << "Event Report succeed"; });
    connect(api.data(), &BaseHttpApi::apiFailed, api.data(), [](int, int statusCode, const QString& msg) {
        qCritical().noquote().nospace()
            << "Log Event Report failed, statusCode: " << statusCode << ",error: " << msg;
    });
    api->setMethod(kLogPostMethod);
    api->setPoolType(kLogWorkerPool);
    api->setHost(url);
    api->setHeaders(signedHeaders(body, signType, signSecret,
                                  QDateTime::fromMSecsSinceEpoch(TimerOperator::currentMSecsSinceEpoch())));
    // This must be the text whose bytes were signed above; formatting the JSON again in another
    // style would change its MD5.
    api->setData(QString::fromUtf8(body));
    api->request();
}

void LogReportExecutor::flush() {
    qWarning() << "Log report flush not support.";
}
