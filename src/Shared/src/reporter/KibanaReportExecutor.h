#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QSharedPointer>
#include <QString>

#include <atomic>

#include "reporter/IReportExecutor.h"

class BaseHttpApi;
namespace TimerOperator {
class TickTimer;
}

// The client's own sender of Kibana records: a bounded queue that leaves in enciphered batches of
// at most 20 records, one batch in flight at a time, with a cool-down of 6000 ms after each batch.
// report and flush may be called from any thread; the decisions, the sends and the replies run on
// the thread that made the executor, which is the thread of its request object and its timer.
class KibanaReportExecutor : public IReportExecutor {
    Q_OBJECT
public:
    static constexpr int kReportsPerMinute = 10;
    static constexpr int kCoolDownMs = 60000 / kReportsPerMinute;
    static constexpr int kCacheLimit = 100;
    static constexpr int kBatchSize = 20;

    // Reads the cipher key from the deployment settings ([secrets] KIBANA_CIPHER_KEY).
    explicit KibanaReportExecutor(QObject* parent = nullptr);
    ~KibanaReportExecutor() override;

    // Queues a copy (unless the queue is full) and, while enabled, asks the executor's thread for a
    // send decision.
    void report(const QJsonObject& record) override;
    // A send now, cancelling a cool-down, unless flushes are off, a batch is in flight, the last
    // accepted flush is under minFlushIntervalMs ago or the queue is empty.
    void flush() override;
    // Starts the request of one batch body.
    virtual void send(const QString& body);
    // Base64 of the ARC4 cipher of the text's UTF-8 bytes; empty when it cannot be enciphered.
    virtual QString encrypt(const QString& text);

    // The batch endpoint of the current server environment.
    static QString endpointUrl();

public slots:
    void OnSuccess(QByteArray data);
    void OnFailed(int errorCode, int statusCode, QString msg);

private:
    // The send decision; on the executor's thread.
    void tryReport();
    void flushNow();
    // Takes up to one batch off the queue; the caller holds queueMutex.
    QString buildBody();
    void postDecision();
    void startCoolDown();

    QString cipherKey;
    QMutex queueMutex;
    QSharedPointer<BaseHttpApi> api;
    QList<QJsonObject> queue;
    std::atomic<bool> inProgress{false};
    std::atomic<bool> decisionPosted{false};
    TimerOperator::TickTimer* coolDownTimer = nullptr;
    qint64 lastFlushClock = 0;
};
