/*
 * Carries out a single blocking libcurl transfer and records what came of it. buildList() turns
 * one set of options into an ordered list of attempts that differ in their route: name server,
 * proxy or direct. perform() settles name resolution and proxy, resets the handle, applies the
 * options and runs the transfer, while static callbacks add headers and body to the attempt's
 * outcome. fillResult() then translates the libcurl code and the HTTP status into the task's
 * result.
 */
#include "qcurl/QCurlAttempt.h"

#include <QHostAddress>
#include <QRegExp>

#include "Config/Deployment.h"
#include "Logging/Logging.h"
#include "qcurl/QCurlDnsCache.h"
#include "qcurl/QCurlProxyResolver.h"
#include "qcurl/QCurlTaskRunner.h"

namespace QCurl {

namespace {

bool isAddressLiteral(const QString& text) {
    QHostAddress address;
    return address.setAddress(text);
}

// The value after the first colon of a header line whose name is name, in any letter case.
bool headerValue(const QString& line, const QString& name, QString* value) {
    if (!line.startsWith(name, Qt::CaseInsensitive) || line.size() <= name.size() ||
        line[name.size()] != ':') {
        return false;
    }
    const QStringList parts = line.split(':', Qt::KeepEmptyParts);
    if (parts.size() < 2) {
        return false;
    }
    *value = parts[1].trimmed();
    return true;
}

// A CR or LF would end the header line early and make the rest go out as a line of its own.
bool holdsLineBreak(const QString& text) {
    return text.contains('\r') || text.contains('\n');
}

// Shared by refusalReason() and buildList(), so that options accepted by the first give the second
// at least one attempt. A host that is already an address needs no look-up.
bool nameServerAttemptPossible(const QCurlRequestOptions& options) {
    return !isAddressLiteral(options.url.host(QUrl::FullyDecoded)) && options.useDnsServer &&
           isAddressLiteral(options.dnsServer);
}

}  // namespace

QCurlRangeHeaders parseRangeHeaders(const QStringList& lines) {
    QCurlRangeHeaders r;
    QString value;
    for (const QString& line : lines) {
        if (headerValue(line, QStringLiteral("Content-Length"), &value)) {
            r.length = value.toLongLong();
            r.total = r.length;
            r.last = r.length;
        }
    }
    // Content-Range is read second so that it overrides the values taken from Content-Length: a
    // length of 100 with "bytes 200-299/1000" gives first 200, last 299, total 1000 and length
    // 100. A total of "*" does not match the pattern, and the earlier values stay.
    const QRegExp range(QStringLiteral("(\\d+)-(\\d+)/(\\d+)"));
    for (const QString& line : lines) {
        if (headerValue(line, QStringLiteral("Content-Range"), &value) && range.indexIn(value) >= 0) {
            r.first = range.cap(1).trimmed().toLongLong();
            r.last = range.cap(2).trimmed().toLongLong();
            r.total = range.cap(3).trimmed().toLongLong();
        }
    }
    return r;
}

QString refusalReason(const QCurlRequestOptions& options) {
    for (const QString& line : options.headers) {
        if (holdsLineBreak(line)) {
            // For a line with a colon only the part before it is quoted, so the header's value
            // stays out of the reason.
            return QStringLiteral("header %1 holds a line break").arg(line.section(':', 0, 0).simplified());
        }
    }
    if (holdsLineBreak(options.cookie)) {
        return QStringLiteral("the cookie holds a line break");
    }
    if (!nameServerAttemptPossible(options) && !options.useProxy && options.directAttempts <= 0) {
        return QStringLiteral("the options allow no transfer attempt");
    }
    return QString();
}

// A 3xx or 416 answer does not count as failed, while a 404 or any libcurl error does.
bool attemptFailed(int curlCode, int httpStatus) {
    return curlCode != CURLE_OK || ((httpStatus < 200 || httpStatus > 399) && httpStatus != 416);
}

QCurlAttempt::QCurlAttempt(const QCurlRequestOptions& options, bool viaNameServer, bool viaProxy,
                           QWeakPointer<QCurlTaskRunner> runner)
    : opts(options), nameServerAttempt(viaNameServer), proxyAttempt(viaProxy), taskRunner(std::move(runner)) {
    // opts is the attempt's own copy, so these changes do not reach the task's options. Only the
    // name-server attempt keeps the server's address.
    opts.headers.removeAll(QString());
    if (!viaNameServer) {
        opts.dnsServer.clear();
    }
}

// libcurl uses both lists by pointer without copying them, so they must last until the transfer
// has ended.
QCurlAttempt::~QCurlAttempt() {
    curl_slist_free_all(headerList);
    curl_slist_free_all(resolveList);
}

// With a usable name server, the proxy on and directAttempts at 2 the list has four entries; with
// none of these it is empty, the case refusalReason() reports.
QList<QSharedPointer<QCurlAttempt>> QCurlAttempt::buildList(const QCurlRequestOptions& options,
                                                            const QWeakPointer<QCurlTaskRunner>& runner) {
    QList<QSharedPointer<QCurlAttempt>> list;
    if (nameServerAttemptPossible(options)) {
        list << QSharedPointer<QCurlAttempt>::create(options, true, false, runner);
    }
    if (options.useProxy) {
        list << QSharedPointer<QCurlAttempt>::create(options, false, true, runner);
    }
    for (int i = 0; i < options.directAttempts; ++i) {
        list << QSharedPointer<QCurlAttempt>::create(options, false, false, runner);
    }
    return list;
}

// The reason must not be empty, since isRefused() tests just that. perform() stops before it
// touches the handle, and fillResult() gives the kind Failed.
QSharedPointer<QCurlAttempt> QCurlAttempt::refused(const QCurlRequestOptions& options, const QString& reason,
                                                   const QWeakPointer<QCurlTaskRunner>& runner) {
    auto attempt = QSharedPointer<QCurlAttempt>::create(options, false, false, runner);
    attempt->refusal = reason;
    return attempt;
}

QString QCurlAttempt::host() const {
    return opts.url.host(QUrl::FullyDecoded);
}

// For host h over https the entries are "-h:443", which drops what libcurl has cached, then
// "h:443:address" from the name server. The removal is needed because curl_easy_reset() keeps the
// handle's DNS cache, so a later direct attempt could otherwise reuse the name server's address.
// If the look-up finds nothing, libcurl resolves the name itself.
QStringList QCurlAttempt::resolveEntries() {
    if (resolveListBuilt) {
        return resolveTexts;
    }
    resolveListBuilt = true;
    const QString name = host();
    if (isAddressLiteral(name)) {
        return resolveTexts;
    }
    const int port = opts.url.port(opts.url.scheme() == QLatin1String("https") ? 443 : 80);
    resolveTexts << QStringLiteral("-%1:%2").arg(name).arg(port);
    if (nameServerAttempt && isAddressLiteral(opts.dnsServer)) {
        const auto record = QCurlDnsCache::instance()->lookup(opts.dnsServer, name);
        if (!record->addresses.isEmpty()) {
            resolveTexts << QStringLiteral("%1:%2:%3").arg(name).arg(port).arg(record->addresses.first());
        }
    }
    for (const QString& entry : resolveTexts) {
        resolveList = curl_slist_append(resolveList, entry.toUtf8().constData());
    }
    return resolveTexts;
}

int QCurlAttempt::perform(CURL* handle) {
    if (isRefused()) {
        LOG_ERROR("Request refused: {}.", refusal);
        outcome.curlCode = CURLE_BAD_FUNCTION_ARGUMENT;
        return outcome.curlCode;
    }
    if (!handle) {
        LOG_ERROR("No easy handle for the transfer.");
        outcome.curlCode = CURLE_FAILED_INIT;
        return outcome.curlCode;
    }
    // Must precede setUp(), which tests resolveList. It may block on a DNS look-up.
    resolveEntries();
    QString proxy;
    if (proxyAttempt) {
        const QStringList proxies = QCurlProxyResolver::instance()->proxiesForUrl(opts.url);
        if (!proxies.isEmpty()) {
            proxy = proxies.first();
        }
    }
    // onWrite() asks this handle for the status, so the member is set just for the length of the
    // transfer.
    easy = handle;
    // Clears the options of an earlier transfer, including pointers to lists that its attempt may
    // have freed since, but keeps open connections.
    curl_easy_reset(handle);
    setUp(handle, proxy);
    outcome.curlCode = curl_easy_perform(handle);
    readOutcome(handle);
    easy = nullptr;
    return outcome.curlCode;
}

void QCurlAttempt::setUp(CURL* h, const QString& proxy) {
    // Encoded: libcurl refuses the spaces and raw non-ASCII that the pretty form shows.
    curl_easy_setopt(h, CURLOPT_URL, opts.url.toString(QUrl::FullyEncoded).toUtf8().constData());
    curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, nullptr);
    curl_easy_setopt(h, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(h, CURLOPT_DEBUGDATA, nullptr);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(opts.timeout));
    curl_easy_setopt(h, CURLOPT_MAX_RECV_SPEED_LARGE, static_cast<curl_off_t>(opts.maxRecvSpeed));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(opts.lowSpeedLimit));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(opts.lowSpeedTime));
    // An empty proxy string turns proxies off, even those from environment variables, while a null
    // one restores that default. The name-server attempt keeps the empty string, so libcurl
    // connects to the resolved address itself; the other two routes override it below.
    if (resolveList) {
        curl_easy_setopt(h, CURLOPT_PROXY, "");
        curl_easy_setopt(h, CURLOPT_RESOLVE, resolveList);
    }
    if (proxyAttempt) {
        const QByteArray entry = proxy.toUtf8();
        curl_easy_setopt(h, CURLOPT_PROXY, proxy.isEmpty() ? nullptr : entry.constData());
    } else if (!nameServerAttempt) {
        curl_easy_setopt(h, CURLOPT_PROXY, nullptr);
    }
    // libcurl unpacks the answer, so onWrite() sees decoded bytes while Content-Length still
    // counts the compressed ones.
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip");
    if (opts.followLocation) {
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        if (opts.maxRedirects > 0) {
            curl_easy_setopt(h, CURLOPT_MAXREDIRS, static_cast<long>(opts.maxRedirects));
        }
    } else {
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    }
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    const QString caBundle =
        Deployment::instance()->value(QStringLiteral("network"), QStringLiteral("CA_BUNDLE"));
    if (!caBundle.isEmpty()) {
        curl_easy_setopt(h, CURLOPT_CAINFO, caBundle.toUtf8().constData());
    }
    if (!headerListBuilt) {
        headerListBuilt = true;
        for (const QString& line : opts.headers) {
            headerList = curl_slist_append(headerList, line.toUtf8().constData());
        }
        if (headerList) {
            // An empty Expect removes the "Expect: 100-continue" that libcurl may add to larger
            // bodies and then wait on.
            headerList = curl_slist_append(headerList, "Expect:");
        }
    }
    if (headerList) {
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headerList);
    }
    if (!opts.cookie.isEmpty()) {
        curl_easy_setopt(h, CURLOPT_COOKIE, opts.cookie.toUtf8().constData());
    }
    if (!opts.method.isEmpty()) {
        // This option changes only the method word. NOBODY is what keeps libcurl from waiting for
        // a body after HEAD, and POSTFIELDS is what makes it send one.
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, opts.method.toUtf8().constData());
        const QString upper = opts.method.toUpper();
        if (upper == QLatin1String("HEAD")) {
            curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
        } else if (upper != QLatin1String("GET")) {
            if (!opts.body.isEmpty()) {
                // Not copied by libcurl: opts.body must stay unchanged until the transfer ends.
                // The explicit size lets the body contain zero bytes.
                curl_easy_setopt(h, CURLOPT_POSTFIELDS, opts.body.constData());
                curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(opts.body.size()));
            } else {
                curl_easy_setopt(h, CURLOPT_POSTFIELDS, nullptr);
                curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, 0L);
            }
        }
    }
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 0L);
    outcome.headers.reserve(50);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &QCurlAttempt::onHeader);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &QCurlAttempt::onWrite);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &QCurlAttempt::onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
    // Without this libcurl never calls onProgress(), and an abort would not stop a running
    // transfer.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
}

// Receives the status line and headers of each response, redirects included. Returning a count
// other than the one given would make libcurl fail the transfer.
size_t QCurlAttempt::onHeader(char* data, size_t size, size_t count, void* self) {
    auto* attempt = static_cast<QCurlAttempt*>(self);
    attempt->outcome.headers << QString::fromUtf8(data, static_cast<int>(size * count));
    return size * count;
}

size_t QCurlAttempt::onWrite(char* data, size_t size, size_t count, void* self) {
    auto* attempt = static_cast<QCurlAttempt*>(self);
    const qint64 bytes = static_cast<qint64>(size * count);
    if (!attempt->bodyStarted) {
        attempt->bodyStarted = true;
        // Only a 2xx body is the content: an error page must not land in the reader's file.
        long status = 0;
        curl_easy_getinfo(attempt->easy, CURLINFO_RESPONSE_CODE, &status);
        attempt->toReader = attempt->opts.streamReader && status >= 200 && status <= 299;
        // The reader learns the sizes before its first bytes. For a 404, or without a reader, the
        // bytes collect in outcome.body instead.
        if (attempt->toReader) {
            const QCurlRangeHeaders r = parseRangeHeaders(attempt->outcome.headers);
            attempt->opts.streamReader->onContentLength(r.length);
            attempt->opts.streamReader->onTotalLength(r.total);
            attempt->opts.streamReader->onContentRange(r.first, r.last);
        }
    }
    if (attempt->toReader) {
        attempt->opts.streamReader->onData(data, bytes);
    } else {
        attempt->outcome.body.append(data, static_cast<int>(bytes));
    }
    return size * count;
}

int QCurlAttempt::onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* attempt = static_cast<QCurlAttempt*>(self);
    const QSharedPointer<QCurlTaskRunner> runner = attempt->taskRunner.toStrongRef();
    // A non-zero value ends the transfer with CURLE_ABORTED_BY_CALLBACK, which fillResult()
    // reports as Aborted. If the runner is gone, the transfer goes on.
    return runner && runner->isAborted() ? -1 : 0;
}

void QCurlAttempt::readOutcome(CURL* h) {
    char* text = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_PRIMARY_IP, &text) == CURLE_OK && text) {
        outcome.primaryIp = QString::fromUtf8(text);
    }
    text = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_LOCAL_IP, &text) == CURLE_OK && text) {
        outcome.localIp = QString::fromUtf8(text);
    }
    long status = 0;
    outcome.httpStatus =
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK ? static_cast<int>(status) : 0;
    text = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &text) == CURLE_OK && text) {
        outcome.effectiveUrl = QString::fromUtf8(text);
    }
    curl_off_t length = 0;
    // Relies on perform() having stored curlCode before this call. libcurl gives -1 for an unknown
    // length, so contentLength can be -1.
    if (outcome.curlCode == CURLE_OK && outcome.httpStatus >= 200 && outcome.httpStatus <= 399 &&
        curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK) {
        outcome.contentLength = length;
    }
}

void QCurlAttempt::fillResult(QCurlTaskResult& result) const {
    result = outcome;
    switch (outcome.curlCode) {
        case CURLE_OK:
            // Narrower than attemptFailed(): a 304 or a 416 is not a failed attempt, yet the
            // result's kind is Failed.
            result.kind = outcome.httpStatus >= 200 && outcome.httpStatus <= 299 ? Succeeded : Failed;
            break;
        case CURLE_ABORTED_BY_CALLBACK:
            result.kind = Aborted;
            break;
        case CURLE_OPERATION_TIMEDOUT:
            result.kind = TimedOut;
            break;
        default:
            result.kind = Failed;
    }
    // Partial headers and body are dropped after a libcurl error, but the status stays: a body cut
    // off after a 200 gives Failed with httpStatus 200.
    if (outcome.curlCode != CURLE_OK) {
        result.headers.clear();
        result.body.clear();
    }
}

}  // namespace QCurl
