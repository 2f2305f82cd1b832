/*
 * Collects records in a bounded queue and posts them in enciphered batches, one request at a time.
 * report() queues under the mutex and posts a decision to the executor's thread, where tryReport()
 * checks that reporting is enabled, no request is running and no cool-down is active, then has
 * buildBody() take a batch and send() post it. Either outcome clears inProgress and starts the
 * cool-down, whose timeout calls tryReport() again, so a long queue drains batch by batch. flush()
 * can cut a cool-down short, within its own minimum interval.
 */
#include "reporter/KibanaReportExecutor.h"

// Must stand before the include: arc4.h provides the namespace that encrypt() names only when this
// is set.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/arc4.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QThread>

#include "Config/ConfigHeader.h"
#include "Config/Deployment.h"
#include "Logging/Logging.h"
#include "TimerOperator/TickTimer.h"
#include "TimerOperator/TimeSource.h"
#include "network/BaseHttpApi.h"

namespace {
constexpr int kPostMethod = 1;
constexpr int kSingleWorkerPool = 2;
}  // namespace

KibanaReportExecutor::KibanaReportExecutor(QObject* parent)
    : IReportExecutor(parent),
      cipherKey(Deployment::instance()->secret(QStringLiteral("KIBANA_CIPHER_KEY"))),
      api(BaseHttpApi::create()),
      coolDownTimer(TimerOperator::createTimer(this, true)) {
    api->setMethod(kPostMethod);
    api->setPoolType(kSingleWorkerPool);
    connect(api.data(), &BaseHttpApi::apiSucceed, this, &KibanaReportExecutor::OnSuccess);
    connect(api.data(), &BaseHttpApi::apiFailed, this, &KibanaReportExecutor::OnFailed);
    connect(coolDownTimer, &TimerOperator::TickTimer::timeout, this, &KibanaReportExecutor::tryReport,
            Qt::DirectConnection);
}

// A batch still in flight completes without anyone to hear it.
KibanaReportExecutor::~KibanaReportExecutor() = default;

QString KibanaReportExecutor::endpointUrl() {
    return Config::host(Config::HostSetting::KIBANA_HOST) + QLatin1String(Config::KIBANA_PATH);
}

void KibanaReportExecutor::report(const QJsonObject& record) {
    {
        QMutexLocker lock(&queueMutex);
        // When the queue is full the new record is dropped and the older ones stay.
        if (queue.size() >= kCacheLimit) {
            LOG_WARN("Kibana cache limit reached!");
        } else {
            queue.append(record);
        }
    }
    // Also for a dropped record: a queue that filled up before reporting was enabled drains from
    // the first report after it.
    if (enabled) {
        postDecision();
    }
}

void KibanaReportExecutor::postDecision() {
    // One decision waiting is enough: it sees every record queued before it runs.
    if (decisionPosted.exchange(true)) {
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before tryReport(), so a record queued meanwhile posts a fresh decision
            // instead of relying on one that has already looked.
            decisionPosted = false;
            tryReport();
        },
        Qt::QueuedConnection);
}

void KibanaReportExecutor::flush() {
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, &KibanaReportExecutor::flushNow, Qt::QueuedConnection);
        return;
    }
    flushNow();
}

void KibanaReportExecutor::flushNow() {
    if (!flushEnabled || inProgress) {
        return;
    }
    const qint64 now = TimerOperator::processMSecs();
    // With an interval of 3000 and a flush carried out at 10000, one at 12000 is ignored and one
    // at 13000 passes.
    if (now - lastFlushClock < minFlushIntervalMs) {
        return;
    }
    {
        QMutexLocker lock(&queueMutex);
        if (queue.isEmpty()) {
            LOG_TRACE("No need to report kibana.");
            return;
        }
    }
    // tryReport() declines while the cool-down runs, so an explicit flush has to end it first.
    if (coolDownTimer->isActive()) {
        coolDownTimer->stop();
    }
    lastFlushClock = now;
    tryReport();
}

void KibanaReportExecutor::tryReport() {
    QString body;
    {
        QMutexLocker lock(&queueMutex);
        if (!enabled) {
            LOG_INFO("Kibana report is disabled.");
            return;
        }
        if (queue.isEmpty()) {
            LOG_TRACE("No need to report kibana.");
            return;
        }
        if (inProgress) {
            LOG_TRACE("Report in progress, waiting.");
            return;
        }
        if (coolDownTimer->isActive()) {
            LOG_TRACE("Waiting for report cold down.");
            return;
        }
        // Needs the lock still held, as it removes the batch's records from the queue.
        body = buildBody();
    }
    if (body.isEmpty()) {
        return;
    }
    // Set before send(): a request that cannot start calls OnFailed() at once, which clears the
    // flag, and setting it afterwards would block all later batches.
    inProgress = true;
    send(body);
}

QString KibanaReportExecutor::buildBody() {
    QJsonArray batch;
    // One time in milliseconds for the whole batch, taken when it is built; it replaces a
    // timestamp field that a record already has.
    const QString timestamp = QString::number(TimerOperator::currentMSecsSinceEpoch());
    while (!queue.isEmpty() && batch.size() < kBatchSize) {
        QJsonObject record = queue.takeFirst();
        record.insert(QStringLiteral("timestamp"), timestamp);
        batch.append(record);
    }
    const QByteArray plain =
        QJsonDocument(QJsonObject{{QStringLiteral("data"), batch}}).toJson(QJsonDocument::Compact);
    LOG_TRACE("Kibana data raw: {}.", plain);
    const QString cipher = encrypt(QString::fromUtf8(plain));
    if (cipher.isEmpty()) {
        LOG_ERROR("Kibana batch of {} records cannot be enciphered, dropped.", batch.size());
        return QString();
    }
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("data"), cipher}}).toJson(QJsonDocument::Compact));
}

QString KibanaReportExecutor::encrypt(const QString& text) {
    const QByteArray key = cipherKey.toUtf8();
    // The empty result makes buildBody() drop the batch, so no request goes out unenciphered.
    if (key.isEmpty()) {
        return QString();
    }
    QByteArray bytes = text.toUtf8();
    try {
        CryptoPP::Weak::ARC4 cipher(reinterpret_cast<const CryptoPP::byte*>(key.constData()),
                                    static_cast<size_t>(key.size()));
        cipher.ProcessString(reinterpret_cast<CryptoPP::byte*>(bytes.data()),
                             static_cast<size_t>(bytes.size()));
    } catch (const CryptoPP::Exception& error) {
        LOG_ERROR("Kibana encrypt failed: {}.", error.what());
        return QString();
    }
    // The cipher's output is arbitrary bytes, not text; base64 makes it fit a JSON string, turning
    // 300 bytes into 400 characters.
    return QString::fromLatin1(bytes.toBase64());
}

void KibanaReportExecutor::send(const QString& body) {
    LOG_TRACE("Send kibana request: {}.", body);
    api->setData(body);
    api->setHost(endpointUrl());
    if (!api->request()) {
        LOG_ERROR("Kibana request cannot be started.");
        OnFailed(0, 0, QString());
    }
}

void KibanaReportExecutor::OnSuccess(QByteArray) {
    inProgress = false;
    startCoolDown();
}

void KibanaReportExecutor::OnFailed(int, int statusCode, QString msg) {
    inProgress = false;
    LOG_WARN("Kibana batch failed, status {}, {}: its records are dropped.", statusCode, msg);
    // As after a success: a dead endpoint does not drain the whole queue in a burst.
    startCoolDown();
}

void KibanaReportExecutor::startCoolDown() {
    // A cool-down that is already running is left as it is, not extended.
    if (!coolDownTimer->isActive()) {
        coolDownTimer->start(kCoolDownMs);
    }
}
