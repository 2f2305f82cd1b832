#pragma once

#include <QByteArray>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>

namespace QCurl {

enum QCurlResultKind { Succeeded = 0, Aborted = 1, TimedOut = 2, Failed = 3 };

// Receives a response body as it arrives, on the pool thread that performs the attempt. The three
// length calls come once per attempt, before its first chunk, and only for a 2xx response.
class QCurlTaskStreamReader {
public:
    virtual ~QCurlTaskStreamReader() = default;
    virtual void onContentLength(qint64 length) = 0;
    virtual void onTotalLength(qint64 total) = 0;
    virtual void onData(const char* data, qint64 size) = 0;
    virtual void onContentRange(qint64 first, qint64 last) = 0;
};

// The name server of name-server attempts, a deployment setting ([network] DNS_SERVER).
QString defaultDnsServer();

// One request. Not changed after it was submitted.
struct QCurlRequestOptions {
    QUrl url;
    int timeout = 0;  // seconds for the whole transfer, 0 for none
    QString method = QStringLiteral("GET");
    QByteArray body;      // sent for every method but GET and HEAD
    QStringList headers;  // "Name: value" lines
    int poolType = 0;     // 0..3
    bool useDnsServer = true;
    QString dnsServer = defaultDnsServer();
    bool useProxy = true;
    int directAttempts = 1;
    int priority = 0;  // 2 high, 0 normal, anything else low
    QSharedPointer<QCurlTaskStreamReader> streamReader;
    bool followLocation = true;
    int maxRedirects = 10;
    qint64 maxRecvSpeed = 0;  // bytes per second, 0 for none
    int lowSpeedLimit = 30;   // bytes per second ...
    int lowSpeedTime = 10;    // ... over this many seconds
    QString cookie;           // "name=value;" pairs
};

struct QCurlTaskResult {
    QStringList headers;  // every response line of the last attempt, line ends kept; only when curlCode is 0
    QByteArray body;      // empty when a stream reader took it; only when curlCode is 0
    int kind = Succeeded;
    int curlCode = 0;
    int httpStatus = 0;
    qint64 contentLength = 0;
    QString primaryIp;
    QString localIp;
    QString effectiveUrl;
};

// Called once per task, on the pool thread that ran its last attempt, after the result is filled.
class QCurlTaskCallback {
public:
    virtual ~QCurlTaskCallback() = default;
    virtual void onTaskFinished() = 0;
};

class QCurlTaskPoolCallback {
public:
    virtual ~QCurlTaskPoolCallback() = default;
    virtual void onPoolTaskFinished(qint64 taskId) = 0;
};

// A submitted request. Setting aborted is the only way to cancel it; its callback still follows.
struct QCurlTask {
    QSharedPointer<QCurlRequestOptions> options;
    QSharedPointer<QCurlTaskResult> result;
    qint64 id = 0;
    std::atomic<bool> aborted{false};
    QSharedPointer<QCurlTaskCallback> callback;
};

}  // namespace QCurl
