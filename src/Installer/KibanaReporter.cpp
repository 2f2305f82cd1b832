/*
 * Turns step records into enciphered JSON requests and posts them to the configured address. The
 * common device fields are gathered once at construction, body merges them with each record and
 * enciphers the result, and send posts it. The enabled switch is tested between those two steps,
 * so a disabled reporter still builds the body but sends nothing. The free functions at the end
 * write a message to the local log and then pass it on as a record.
 */
#include "KibanaReporter.h"

// Must stand before the Crypto++ header, which reads it to decide how the names of its Weak1
// namespace are exposed.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/arc4.h>

#include <QDateTime>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>

#include "DataCenter.h"
#include "InstallRegistry.h"
#include "Network/BaseHttpApi.h"
#include "Tool/PcInfo.h"
#include "installer_keys.h"

KibanaReporter::KibanaReporter(const InstallerConfig& value, const QString& cipherKey, QObject* parent)
    : QObject(parent),
      config(value),
      clientType(QStringLiteral("pc")),
      key(cipherKey.isEmpty() ? QString::fromLatin1(InstallerKeys::kKibanaCipherKey) : cipherKey) {
    // Runs in the body because it needs config and clientType already set. It also asks for the
    // device id, so making a reporter can store a new one.
    setCommonFields({});
}

namespace {
std::atomic<KibanaReporter*> madeKibanaReporter{nullptr};
QMutex madeKibanaReporterMutex;
}  // namespace

void KibanaReporter::resetInstanceForTest() {
    QMutexLocker lock(&madeKibanaReporterMutex);
    // Frees the object, so pointers from earlier instance() calls must no longer be used.
    delete madeKibanaReporter.exchange(nullptr);
}

KibanaReporter* KibanaReporter::instance() {
    // The acquire load pairs with the release store below: a thread that sees the pointer also
    // sees the finished object, without taking the lock.
    KibanaReporter* current = madeKibanaReporter.load(std::memory_order_acquire);
    if (!current) {
        QMutexLocker lock(&madeKibanaReporterMutex);
        // Another thread may have made the reporter while this one waited for the lock, so it is
        // looked at again. Relaxed order is enough here because the mutex already orders the two
        // threads.
        current = madeKibanaReporter.load(std::memory_order_relaxed);
        if (!current) {
            current = new KibanaReporter(DataCenter::instance()->config());
            madeKibanaReporter.store(current, std::memory_order_release);
        }
    }
    return current;
}

void KibanaReporter::setEnabled(bool value) {
    enabled.store(value);
}

// Starts from an empty object, so extras of an earlier call are dropped. Extras go in last and
// replace a built-in field of the same name.
void KibanaReporter::setCommonFields(const QMap<QString, QString>& extra) {
    QJsonObject fields;
    fields.insert(QStringLiteral("appVersion"), config.Version);
    fields.insert(QStringLiteral("clientType"), clientType);
    fields.insert(QStringLiteral("arch"), PcInfo::getCpuArchitecture());
    fields.insert(QStringLiteral("sysVersion"), PcInfo::getOsVersion());
    fields.insert(QStringLiteral("deviceName"), PcInfo::getHostName());
    fields.insert(QStringLiteral("deviceType"), PcInfo::getSystemType());
    fields.insert(QStringLiteral("deviceID"), InstallRegistry::deviceId());
    fields.insert(QStringLiteral("env"), 4);
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        fields.insert(it.key(), it.value());
    common = fields;
}

QString KibanaReporter::encrypt(const QString& text) const {
    const QByteArray plain = text.toUtf8();
    const QByteArray keyBytes = key.toUtf8();
    QByteArray cipher(plain.size(), '\0');
    // The cipher's state moves on with each byte, so every call makes its own object and encrypt
    // can stay const. The output is as long as the input, and Base64 then makes it text: 10 bytes
    // become 16 characters.
    CryptoPP::Weak1::ARC4 arc4(reinterpret_cast<const CryptoPP::byte*>(keyBytes.constData()), keyBytes.size());
    arc4.ProcessData(reinterpret_cast<CryptoPP::byte*>(cipher.data()),
                     reinterpret_cast<const CryptoPP::byte*>(plain.constData()), plain.size());
    return QString::fromLatin1(cipher.toBase64());
}

// Later inserts win: a record may replace common fields, recordTime and code, but not timestamp,
// which is set after it. The merged record becomes the single element of a data array; that JSON
// is enciphered and wrapped as the data string of an outer object.
QString KibanaReporter::body(const QJsonObject& record) const {
    QJsonObject merged = common;
    merged.insert(QStringLiteral("recordTime"), QString::number(QDateTime::currentMSecsSinceEpoch()));
    merged.insert(QStringLiteral("code"), 0);
    const QVariantMap own = record.toVariantMap();
    for (auto it = own.cbegin(); it != own.cend(); ++it)
        merged.insert(it.key(), QJsonValue::fromVariant(it.value()));
    merged.insert(QStringLiteral("timestamp"), QString::number(QDateTime::currentMSecsSinceEpoch()));
    const QJsonObject inner{{QStringLiteral("data"), QJsonArray{merged}}};
    const QString cipher = encrypt(QString::fromUtf8(QJsonDocument(inner).toJson(QJsonDocument::Compact)));
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("data"), cipher}}).toJson(QJsonDocument::Compact));
}

void KibanaReporter::report(const QJsonObject& record) {
    const QString text = body(record);
    if (enabled.load())
        send(text);
}

void KibanaReporter::send(const QString& text) {
    QSharedPointer<BaseHttpApi> api = BaseHttpApi::create();
    api->setMethod(1);
    api->setHost(config.KibanaUrl);
    api->setData(text);
    // Both handlers are connected before the request starts, so neither outcome can be missed. The
    // local shared pointer keeps the request object alive until sendAndWait returns.
    connect(api.data(), &BaseHttpApi::apiSucceed, this, [] { qDebug() << "Kibana Report succeed"; });
    connect(api.data(), &BaseHttpApi::apiFailed, this, [](int, int statusCode, const QString& msg) {
        qCritical().noquote() << QStringLiteral("Kibana Report failed, statusCode: ") + QString::number(statusCode) +
                                     QStringLiteral(",error: ") + msg;
    });
    api->sendAndWait();
}

void reportActionStepMsg(const QString& text) {
    reportActionStepMsg(KibanaReporter::instance(), text);
}

void reportActionStepMsg(KibanaReporter* reporter, const QString& text) {
    // Logged first, so the step is in the local log even while reporting is disabled. The reporter
    // is used without a null test and must exist.
    qInfo().noquote() << QStringLiteral("Installer message:%1").arg(text);
    reporter->report(
        QJsonObject{{QStringLiteral("module_name"), QStringLiteral("actionStepsMsg")}, {QStringLiteral("StepMsg"), text}});
}
