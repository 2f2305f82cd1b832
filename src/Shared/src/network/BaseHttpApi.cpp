/*
 * Builds GET and POST requests from fields set beforehand, hands them to the libcurl task pool and
 * turns the outcome into reports and signals. request() checks the URL and picks a builder, whose
 * options go through submit(); that numbers the submission and attaches a Flight carrying the
 * number. The completion returns through onTaskFinished(), which drops outdated numbers and either
 * retries through request() or lets deliver() queue the outcome to the object's thread. One
 * non-recursive mutex guards the fields, so code running under it must not call the setters,
 * url(), request() or abort().
 */
#include "network/BaseHttpApi.h"

#include <algorithm>

#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QMutexLocker>
#include <QUrl>
#include <QUrlQuery>

#include "App/FunctionalPool.h"
#include "Debug/RemoteDebuggerServer.h"
#include "Logging/Logging.h"
#include "Logging/Redaction.h"
#include "qcurl/QCurlTaskPool.h"
#include "reporter/KibanaReporter.h"

using QCurl::QCurlRequestOptions;
using QCurl::QCurlTask;
using QCurl::QCurlTaskResult;

namespace {

// The URL and the body pass through redactTokens() before they enter the record; a new field that
// can carry a credential needs the same.
QJsonObject exchangeRecord(const char* module, const QCurlRequestOptions& options) {
    QJsonObject record;
    record.insert(QStringLiteral("module_name"), QString::fromLatin1(module));
    record.insert(QStringLiteral("url"), Logging::redactTokens(options.url));
    record.insert(QStringLiteral("method"), options.method);
    record.insert(QStringLiteral("param"), Logging::redactTokens(QString::fromUtf8(options.body)));
    return record;
}

// A completed transfer answered with 404 gives "0-404"; a libcurl timeout before any answer gives
// "28-0".
QString failureStatus(const QCurlTaskResult& result) {
    return QStringLiteral("%1-%2").arg(result.curlCode).arg(result.httpStatus);
}

}  // namespace

// The callback of one submission: tells the object which submission completed.
class BaseHttpApi::Flight : public QCurl::QCurlTaskCallback {
public:
    Flight(QSharedPointer<BaseHttpApi> owner, quint64 id) : api(std::move(owner)), flight(id) {}
    void onTaskFinished() override {
        // Dropping the object here breaks the object-task-callback cycle.
        const QSharedPointer<BaseHttpApi> owner = std::move(api);
        if (owner) {
            owner->onTaskFinished(flight);
        }
    }

private:
    QSharedPointer<BaseHttpApi> api;
    const quint64 flight;
};

// submit() and deliver() call sharedFromThis(), which needs an object already owned by a
// QSharedPointer, so instances must be made here.
QSharedPointer<BaseHttpApi> BaseHttpApi::create() {
    return QSharedPointer<BaseHttpApi>(new BaseHttpApi());
}

BaseHttpApi::BaseHttpApi() = default;
BaseHttpApi::~BaseHttpApi() = default;

void BaseHttpApi::setHost(const QString& value) {
    QMutexLocker lock(&mutex);
    host = value;
}

void BaseHttpApi::setPath(const QString& value) {
    QMutexLocker lock(&mutex);
    path = value;
}

void BaseHttpApi::setMethod(int value) {
    QMutexLocker lock(&mutex);
    method = value;
}

void BaseHttpApi::setData(const QString& value) {
    QMutexLocker lock(&mutex);
    data = value;
}

void BaseHttpApi::setHeader(const QString& name, const QString& value) {
    QMutexLocker lock(&mutex);
    headers.insert(name, value);
}

void BaseHttpApi::setHeaders(const QMap<QString, QString>& value) {
    QMutexLocker lock(&mutex);
    headers = value;
}

void BaseHttpApi::addHeaders(const QMap<QString, QString>& value) {
    QMutexLocker lock(&mutex);
    for (auto it = value.constBegin(); it != value.constEnd(); ++it) {
        headers.insert(it.key(), it.value());
    }
}

void BaseHttpApi::setParams(const QMap<QString, QVariant>& value) {
    QMutexLocker lock(&mutex);
    params = value;
    // postOptions() builds the JSON body only while data is empty and then keeps it there; without
    // this a later POST would send the old body instead of the new parameters.
    data.clear();
}

void BaseHttpApi::setPoolType(int value) {
    QMutexLocker lock(&mutex);
    poolType = value;
}

QString BaseHttpApi::url() const {
    QMutexLocker lock(&mutex);
    return host + path;
}

bool BaseHttpApi::request() {
    QMutexLocker lock(&mutex);
    const QString urlText = host + path;
    if (urlText.isEmpty() || (method != 0 && method != 1)) {
        return false;
    }
    // A missing host setting leaves only the path, which libcurl would send to a guessed host.
    const QUrl target(urlText, QUrl::TolerantMode);
    // A host given without a scheme parses as part of the path, so "host/a" is refused as well as
    // "/a".
    if (target.host().isEmpty() || (target.scheme() != QLatin1String("http") &&
                                    target.scheme() != QLatin1String("https"))) {
        LOG_ERROR("Request {} has no service host, not sent.", Logging::redactTokens(target));
        return false;
    }
    // The old task only gets a flag, and its completion may still arrive. submit() moves
    // currentFlight on, say from 4 to 5, so onTaskFinished(4) no longer matches and is ignored.
    if (!finished) {
        LOG_WARN("{} networkReplay is running, cancel.", Logging::redactTokens(target));
        if (task) {
            task->aborted = true;
        }
    }
    if (method == 0) {
        createGetTask();
    } else {
        createPostTask();
    }
    return true;
}

// currentFlight stays as it is, so the aborted task's completion still matches, finds finished
// already true and ends in onTaskFinished() with no retry or signal. Once a completion has been
// taken there, this call changes nothing.
void BaseHttpApi::abort() {
    QMutexLocker lock(&mutex);
    if (!finished && task) {
        finished = true;
        task->aborted = true;
    }
}

void BaseHttpApi::createGetTask() {
    submit(getOptions());
}

void BaseHttpApi::createPostTask() {
    submit(postOptions());
}

QStringList BaseHttpApi::headerLines() const {
    QStringList lines;
    for (auto it = headers.constBegin(); it != headers.constEnd(); ++it) {
        // libcurl drops a header written "Name:" with nothing after it; "Name;" sends it empty.
        lines << (it.value().trimmed().isEmpty() ? it.key() + QLatin1Char(';')
                                                 : QStringLiteral("%1: %2").arg(it.key(), it.value()));
    }
    return lines;
}

void BaseHttpApi::applyCommonOptions(QCurlRequestOptions& options) const {
    options.poolType = poolType;
    if (Debug::RemoteDebuggerServer::instance()->httpDebugFlag()) {
        options.useDnsServer = false;
    }
    // Without direct attempts only the name-server and proxy routes remain, and the debug flag
    // takes away the first.
    options.directAttempts = 0;
    // An attempt ends as timed out when it stays below 100 bytes per second for 10 seconds, or
    // when it runs longer than 10 seconds in all.
    options.lowSpeedLimit = 100;
    options.lowSpeedTime = 10;
    options.timeout = 10;
}

QSharedPointer<QCurlRequestOptions> BaseHttpApi::getOptions() {
    auto options = QSharedPointer<QCurlRequestOptions>::create();
    QUrl target(host + path, QUrl::TolerantMode);
    options->headers = headerLines();
    // setQuery() replaces a query already in the path: "/a?x=1" with the parameter y=2 becomes
    // "/a?y=2". Without parameters and data the path's own query stays.
    if (!params.isEmpty()) {
        QUrlQuery query;
        for (auto it = params.constBegin(); it != params.constEnd(); ++it) {
            query.addQueryItem(it.key(), it.value().toString());
        }
        target.setQuery(query);
    } else if (!data.isEmpty()) {
        target.setQuery(data, QUrl::TolerantMode);
    }
    options->url = target;
    options->method = QStringLiteral("GET");
    applyCommonOptions(*options);
    LOG_DEBUG("Get {}.", Logging::redactTokens(target));
    return options;
}

QSharedPointer<QCurlRequestOptions> BaseHttpApi::postOptions() {
    auto options = QSharedPointer<QCurlRequestOptions>::create();
    options->url = QUrl(host + path, QUrl::TolerantMode);
    options->headers = headerLines();
    // The body built here is stored back in data, so a retry sends the same text. Without data and
    // parameters it is an empty JSON object.
    if (data.isEmpty()) {
        data = QString::fromUtf8(
            QJsonDocument(QJsonObject::fromVariantMap(params)).toJson(QJsonDocument::Indented));
    }
    options->body = data.toUtf8();
    options->method = QStringLiteral("POST");
    // A caller that signs its Content-Type has set it already; a second line would send it twice.
    const bool typed = std::any_of(options->headers.cbegin(), options->headers.cend(), [](const QString& line) {
        return line.startsWith(QLatin1String("Content-Type:"), Qt::CaseInsensitive) ||
               line.startsWith(QLatin1String("Content-Type;"), Qt::CaseInsensitive);
    });
    if (!typed) {
        options->headers << QStringLiteral("Content-Type: application/json");
    }
    applyCommonOptions(*options);
    LOG_DEBUG("Post {}.", Logging::redactTokens(options->url));
    LOG_TRACE("Params: {}.", Logging::redactTokens(data));
    return options;
}

// Callers hold the mutex. Numbers start at 1 because 0 means that no submission counts. The
// Flight's shared pointer keeps this object alive until the completion has run. The pool must not
// call back on this thread from inside its submit(), since onTaskFinished() takes the same mutex.
void BaseHttpApi::submit(const QSharedPointer<QCurlRequestOptions>& options) {
    finished = false;
    currentFlight = ++lastFlight;
    // The lock is held until the task is stored, so a fast completion finds it.
    task = QCurl::QCurlTaskPool::instance()->submit(
        options, QSharedPointer<Flight>::create(sharedFromThis(), currentFlight));
}

// Decides whether a submission may run again and spends one retry. A timeout needs both budgets
// above zero but spends only its own: from the starting values of 1, a timeout followed by a 500
// allows three submissions, a 500 followed by a timeout only two. Nothing here refills the
// budgets, so they span all requests of the object.
bool BaseHttpApi::takeRetry(int kind, int httpStatus, QString* reason) {
    QMutexLocker lock(&mutex);
    if (kind == QCurl::Aborted) {
        return false;
    }
    if (kind == QCurl::TimedOut) {
        if (timeoutRetries <= 0 || httpErrorRetries <= 0) {
            return false;
        }
        --timeoutRetries;
        *reason = QStringLiteral("timeout");
    } else {
        // These statuses are final even if libcurl reported an error, so a body cut off after a
        // 200 is not retried. Without any answer the status is 0, which gives "http_error(0)".
        if ((httpStatus >= 200 && httpStatus <= 399) || httpStatus == 416 || httpStatus == 429 ||
            httpErrorRetries <= 0) {
            return false;
        }
        --httpErrorRetries;
        *reason = QStringLiteral("http_error(%1)").arg(httpStatus);
    }
    ++retryCount;
    return true;
}

void BaseHttpApi::onTaskFinished(quint64 flight) {
    QSharedPointer<QCurlTask> done;
    {
        QMutexLocker lock(&mutex);
        if (flight != currentFlight) {
            LOG_DEBUG("Ignore dropped task's callback.");
            return;
        }
        if (finished) {
            LOG_ERROR("Already finished.");
            task.reset();
            currentFlight = 0;
            return;
        }
        // The completion is claimed and the task moved out under the lock, so a later abort() or
        // request() cannot touch this result. The lock ends before the retry because takeRetry()
        // and request() take it themselves.
        finished = true;
        currentFlight = 0;
        done = std::exchange(task, QSharedPointer<QCurlTask>());
    }
    const QCurlTaskResult& result = *done->result;
    if (FunctionalPool::instance()->isHttpRetryEnabled()) {
        QString reason;
        if (takeRetry(result.kind, result.httpStatus, &reason)) {
            int retries = 0;
            {
                QMutexLocker lock(&mutex);
                retries = retryCount;
            }
            OnHttpRetry(*done->options, result, reason, retries);
            // request() can refuse, for example when the host was changed meanwhile; the failed
            // result is then delivered instead of being lost.
            if (request()) {
                return;
            }
        }
    }
    deliver(done);
}

// Runs on the thread that called the Flight; only the queued lambda runs on the object's thread,
// which therefore needs an event loop. An aborted task ends here with neither report nor signal.
void BaseHttpApi::deliver(const QSharedPointer<QCurlTask>& done) {
    const QCurlTaskResult& result = *done->result;
    const QString urlText = Logging::redactTokens(done->options->url);
    switch (result.kind) {
        case QCurl::Aborted:
            return;
        case QCurl::TimedOut:
            LOG_ERROR("Http request timeout, url: {}.", urlText);
            break;
        case QCurl::Failed:
            LOG_ERROR("Http request error, url: {}, error: {}, net: {}.", urlText, result.curlCode,
                      result.httpStatus);
            break;
        default:
            break;
    }
    // The lambda holds the object and the task, so both outlive the wait in the event queue.
    QMetaObject::invokeMethod(
        this,
        [self = sharedFromThis(), done] {
            const QCurlTaskResult& r = *done->result;
            // Pool type 2 keeps successes and errors out of the reports but still emits the
            // signals. Retries are reported earlier, whatever the pool type.
            const bool reported = done->options->poolType != 2;
            if (r.kind == QCurl::Succeeded) {
                if (reported) {
                    self->OnHttpSuccess(*done->options, r);
                }
                emit self->apiSucceed(r.body);
                return;
            }
            if (reported) {
                self->OnHttpError(*done->options, r);
            }
            emit self->apiFailed(r.kind, r.httpStatus, failureStatus(r));
        },
        Qt::QueuedConnection);
}

void BaseHttpApi::OnHttpSuccess(const QCurlRequestOptions& options, const QCurlTaskResult& result) {
    QJsonObject record = exchangeRecord("network", options);
    LOG_TRACE("OnHttpSuccess {}.", record.value(QStringLiteral("url")).toString());
    record.insert(QStringLiteral("body"), Logging::redactTokens(QString::fromUtf8(result.body)));
    KibanaReporter::instance()->report(record);
}

void BaseHttpApi::OnHttpError(const QCurlRequestOptions& options, const QCurlTaskResult& result) {
    QJsonObject record = exchangeRecord("network", options);
    LOG_TRACE("OnHttpError: {}.", record.value(QStringLiteral("url")).toString());
    record.insert(QStringLiteral("error"), QString::number(result.kind));
    record.insert(QStringLiteral("status"), failureStatus(result));
    KibanaReporter::instance()->report(record);
}

// The result is that of the submission being replaced, and the report goes out before the new one
// starts. The retry count runs over the object's lifetime, beginning at 1.
void BaseHttpApi::OnHttpRetry(const QCurlRequestOptions& options, const QCurlTaskResult& result,
                              const QString& reason, int retries) {
    QJsonObject record = exchangeRecord("httpRetry", options);
    LOG_TRACE("OnHttpRetry: {}.", record.value(QStringLiteral("url")).toString());
    record.insert(QStringLiteral("error"), QString::number(result.kind));
    record.insert(QStringLiteral("status"), failureStatus(result));
    record.insert(QStringLiteral("reason"), reason);
    record.insert(QStringLiteral("retry_count"), retries);
    KibanaReporter::instance()->report(record);
}
