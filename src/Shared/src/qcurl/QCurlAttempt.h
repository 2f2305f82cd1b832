#pragma once

#include <QList>
#include <QSharedPointer>
#include <QStringList>
#include <QWeakPointer>

#include <curl/curl.h>

#include "qcurl/QCurlTypes.h"

namespace QCurl {

class QCurlTaskRunner;

struct QCurlRangeHeaders {
    qint64 length = 0;
    qint64 total = 0;
    qint64 first = 0;
    qint64 last = 0;
};

// Content-Length and Content-Range of received header lines; names match in any letter case.
QCurlRangeHeaders parseRangeHeaders(const QStringList& lines);

// Why the options cannot be sent (a header line or the cookie holding CR or LF, no attempt at all);
// empty when they can.
QString refusalReason(const QCurlRequestOptions& options);

// Failed means the next attempt of the task may cure it.
bool attemptFailed(int curlCode, int httpStatus);

// One blocking libcurl transfer of a task.
class QCurlAttempt {
public:
    QCurlAttempt(const QCurlRequestOptions& options, bool viaNameServer, bool viaProxy,
                 QWeakPointer<QCurlTaskRunner> runner);
    ~QCurlAttempt();
    QCurlAttempt(const QCurlAttempt&) = delete;
    QCurlAttempt& operator=(const QCurlAttempt&) = delete;

    // Name-server attempt (when possible), proxy attempt, then the direct attempts.
    static QList<QSharedPointer<QCurlAttempt>> buildList(const QCurlRequestOptions& options,
                                                         const QWeakPointer<QCurlTaskRunner>& runner);
    // An attempt that never reaches libcurl and fails with CURLE_BAD_FUNCTION_ARGUMENT.
    static QSharedPointer<QCurlAttempt> refused(const QCurlRequestOptions& options, const QString& reason,
                                                const QWeakPointer<QCurlTaskRunner>& runner);

    // Runs the transfer to its end on the calling thread; returns the libcurl code.
    int perform(CURL* handle);
    bool failed() const { return attemptFailed(outcome.curlCode, outcome.httpStatus); }
    void fillResult(QCurlTaskResult& result) const;

    bool viaNameServer() const { return nameServerAttempt; }
    bool viaProxy() const { return proxyAttempt; }
    bool isRefused() const { return !refusal.isEmpty(); }
    QString host() const;
    int priority() const { return isRefused() ? 2 : opts.priority; }
    QWeakPointer<QCurlTaskRunner> runner() const { return taskRunner; }
    // CURLOPT_RESOLVE entries, built on first use.
    QStringList resolveEntries();

private:
    static size_t onHeader(char* data, size_t size, size_t count, void* self);
    static size_t onWrite(char* data, size_t size, size_t count, void* self);
    static int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
    void setUp(CURL* handle, const QString& proxy);
    void readOutcome(CURL* handle);

    QCurlRequestOptions opts;
    bool nameServerAttempt;
    bool proxyAttempt;
    QString refusal;
    QWeakPointer<QCurlTaskRunner> taskRunner;

    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    bool headerListBuilt = false;
    curl_slist* resolveList = nullptr;
    QStringList resolveTexts;
    bool resolveListBuilt = false;
    bool bodyStarted = false;
    bool toReader = false;
    // Its headers, body and codes as received; the kind is decided when the result is filled.
    QCurlTaskResult outcome;
};

}  // namespace QCurl
