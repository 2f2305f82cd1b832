#pragma once

#include <QByteArray>
#include <QEnableSharedFromThis>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QVariant>

namespace QCurl {
struct QCurlRequestOptions;
struct QCurlTask;
struct QCurlTaskResult;
}  // namespace QCurl

// One HTTP exchange at a time over the QCurl pools; the outcome arrives as a signal on the object's
// own thread. Every outcome is also reported to the Kibana channel.
class BaseHttpApi : public QObject, public QEnableSharedFromThis<BaseHttpApi> {
    Q_OBJECT
public:
    static QSharedPointer<BaseHttpApi> create();
    ~BaseHttpApi() override;

    void setHost(const QString& host);
    void setPath(const QString& path);
    void setMethod(int method);  // 0 GET, 1 POST
    // The query of a GET or the body of a POST; parameters win over it for a GET.
    void setData(const QString& data);
    void setHeader(const QString& name, const QString& value);
    void setHeaders(const QMap<QString, QString>& headers);
    void addHeaders(const QMap<QString, QString>& headers);
    // Query items of a GET, JSON members of a POST body; clears the data.
    void setParams(const QMap<QString, QVariant>& params);
    void setPoolType(int poolType);
    QString url() const;

    // False when nothing was started (empty URL, unknown method). A request in flight is cancelled:
    // only the new one is reported.
    virtual bool request();
    // Cancels the request in flight; no signal follows.
    void abort();

signals:
    void apiSucceed(QByteArray data);
    // errorCode: 2 timed out, 3 failed; msg: "<curl code>-<HTTP status>".
    void apiFailed(int errorCode, int statusCode, QString msg);

protected:
    BaseHttpApi();

    // Both run with the object's lock held; each builds its options and hands them to submit().
    virtual void createGetTask();
    virtual void createPostTask();
    QSharedPointer<QCurl::QCurlRequestOptions> getOptions();
    QSharedPointer<QCurl::QCurlRequestOptions> postOptions();
    void submit(const QSharedPointer<QCurl::QCurlRequestOptions>& options);

private:
    class Flight;

    QStringList headerLines() const;
    void applyCommonOptions(QCurl::QCurlRequestOptions& options) const;
    void onTaskFinished(quint64 flight);
    bool takeRetry(int kind, int httpStatus, QString* reason);
    void deliver(const QSharedPointer<QCurl::QCurlTask>& task);

    void OnHttpSuccess(const QCurl::QCurlRequestOptions& options, const QCurl::QCurlTaskResult& result);
    void OnHttpError(const QCurl::QCurlRequestOptions& options, const QCurl::QCurlTaskResult& result);
    void OnHttpRetry(const QCurl::QCurlRequestOptions& options, const QCurl::QCurlTaskResult& result,
                     const QString& reason, int retries);

    mutable QMutex mutex;
    int method = 0;
    QString host;
    QString path;
    QMap<QString, QString> headers;
    QMap<QString, QVariant> params;
    QString data;
    QSharedPointer<QCurl::QCurlTask> task;
    bool finished = true;
    int poolType = 0;
    int timeoutRetries = 1;
    int httpErrorRetries = 1;
    int retryCount = 0;
    quint64 lastFlight = 0;
    quint64 currentFlight = 0;  // the submission whose completion counts; 0 for none
};
