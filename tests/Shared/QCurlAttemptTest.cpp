/*
 * Checks the steps around a request that need no network: turning options into an ordered list of
 * attempts, building the host entries each attempt gives to curl, reading lengths and ranges from
 * header lines, and refusing options with line breaks. A last case runs an attempt without a curl
 * handle and follows its error into the result. Addresses come from a resolver placed in the
 * process-wide DNS cache.
 */
#include <gtest/gtest.h>

#include "qcurl/QCurlAttempt.h"
#include "qcurl/QCurlDnsCache.h"

namespace {

using QCurl::QCurlAttempt;
using QCurl::QCurlRequestOptions;

// Writes one letter per attempt, N for name server, P for proxy and D for direct, so a whole list
// compares as a short string such as NPD. The name server is tested first and wins over the proxy
// flag.
QString kinds(const QList<QSharedPointer<QCurlAttempt>>& attempts) {
    QString text;
    for (const auto& a : attempts) {
        text += a->viaNameServer() ? 'N' : a->viaProxy() ? 'P' : 'D';
    }
    return text;
}

// The name-server attempt comes first, but only if it is switched on, the server is given as an IP
// address and the URL's host is a name. The proxy attempt follows, then directAttempts direct
// ones. A negative count adds none, so -2 with a proxy gives just P, and with everything off the
// list is empty.
TEST(QCurlAttemptList, FollowsTheOptionsInOrder) {
    const struct {
        const char* url;
        bool useDnsServer;
        const char* dnsServer;
        bool useProxy;
        int directAttempts;
        const char* expected;
    } table[] = {
        {"https://127.0.0.1/x", true, "192.0.2.53", true, 1, "PD"},
        {"https://[::1]:8443/x", true, "192.0.2.53", true, 1, "PD"},
        {"https://svc.test/x", true, "192.0.2.53", true, 1, "NPD"},
        {"https://svc.test/x", true, "2001:db8::53", true, 1, "NPD"},
        {"https://svc.test/x", true, "dns.example", true, 1, "PD"},
        {"https://svc.test/x", true, "", true, 1, "PD"},
        {"https://svc.test/x", false, "192.0.2.53", true, 1, "PD"},
        {"https://svc.test/x", true, "192.0.2.53", false, 0, "N"},
        {"https://svc.test/x", false, "192.0.2.53", true, 3, "PDDD"},
        {"https://svc.test/x", false, "192.0.2.53", true, -2, "P"},
        {"https://svc.test/x", false, "192.0.2.53", false, 0, ""},
    };
    for (const auto& row : table) {
        QCurlRequestOptions options;
        options.url = QUrl(row.url);
        options.useDnsServer = row.useDnsServer;
        options.dnsServer = row.dnsServer;
        options.useProxy = row.useProxy;
        options.directAttempts = row.directAttempts;
        EXPECT_EQ(kinds(QCurlAttempt::buildList(options, {})), row.expected)
            << row.url << " dns " << row.dnsServer << " direct " << row.directAttempts;
    }
}

class PinningResolver : public QCurl::QCurlDnsResolver {
public:
    QCurl::QCurlDnsAnswer resolve(const QString&, const QString& host, int) override {
        if (host == "none.test") {
            return {};
        }
        // Two addresses, so the test can tell pinning the first from pinning them all.
        return {true, {"10.0.0.7", "10.0.0.8"}, 60};
    }
};

TEST(QCurlAttemptList, ResolveListUnpinsTheHostAndPinsOnlyTheFirstAddress) {
    // The cache instance is shared by the process and this resolver stays in it after the test, so
    // a test that depends on particular answers has to set its own.
    QCurl::QCurlDnsCache::instance()->setResolver(std::make_shared<PinningResolver>());
    // In curl's resolve syntax "-host:port" drops an entry from the handle's DNS cache and
    // "host:port:address" adds one. Dropping comes first, so an address pinned by an earlier
    // attempt can't linger. The port is the URL's own or the scheme's default, 443 or 80. A name
    // without an answer is only unpinned, and an address as host needs no entry.
    const struct {
        const char* url;
        int attempt;  // index in the list
        QStringList expected;
    } table[] = {
        {"https://svc.test/x", 0, {"-svc.test:443", "svc.test:443:10.0.0.7"}},
        {"http://svc.test/x", 0, {"-svc.test:80", "svc.test:80:10.0.0.7"}},
        {"http://svc.test:8080/x", 0, {"-svc.test:8080", "svc.test:8080:10.0.0.7"}},
        {"https://svc.test/x", 1, {"-svc.test:443"}},  // the proxy attempt pins nothing
        {"https://none.test/x", 0, {"-none.test:443"}},
        {"https://127.0.0.1/x", 0, {}},
    };
    for (const auto& row : table) {
        QCurlRequestOptions options;
        options.url = QUrl(row.url);
        // Only the URL and the name server are set, so the rows rely on the defaults of the other
        // options: for a host name, attempt 0 uses the name server and attempt 1 the proxy.
        options.dnsServer = "192.0.2.53";
        auto attempts = QCurlAttempt::buildList(options, {});
        ASSERT_GT(attempts.size(), row.attempt);
        EXPECT_EQ(attempts[row.attempt]->resolveEntries(), row.expected) << row.url << " #" << row.attempt;
    }
}

// Without a usable Content-Range the range is 0 to the length, so last equals the length (1000
// bytes give 0 and 1000); with one, last is the inclusive end from the header (199 for
// 100-199/1000). Code that uses last has to allow for both. The later of two Content-Length lines
// wins, a value that isn't a number counts as 0, and names must match in full.
TEST(QCurlRangeHeaders, LengthAndRangeComeFromTheHeaderLinesInAnyLetterCase) {
    const struct {
        QStringList lines;
        qint64 length, total, first, last;
    } table[] = {
        {{"HTTP/1.1 200 OK\r\n", "Content-Length: 1000\r\n", "\r\n"}, 1000, 1000, 0, 1000},
        {{"HTTP/1.1 206 Partial\r\n", "Content-Range: bytes 100-199/1000\r\n", "Content-Length: 100\r\n"},
         100,
         1000,
         100,
         199},
        {{"HTTP/2 206\r\n", "content-length: 100\r\n", "content-range: bytes 100-199/1000\r\n"},
         100,
         1000,
         100,
         199},
        {{"CONTENT-LENGTH:  42 \r\n"}, 42, 42, 0, 42},
        {{"Content-Length: 10\r\n", "Content-Length: 20\r\n"}, 20, 20, 0, 20},
        {{"Content-Length: many\r\n"}, 0, 0, 0, 0},
        {{"Content-Range: bytes */1000\r\n", "Content-Length: 5\r\n"}, 5, 5, 0, 5},
        {{"Content-Lengthy: 7\r\n", "X-Content-Length: 8\r\n"}, 0, 0, 0, 0},
        {{}, 0, 0, 0, 0},
    };
    for (const auto& row : table) {
        const QCurl::QCurlRangeHeaders r = QCurl::parseRangeHeaders(row.lines);
        const std::string name = row.lines.join('|').toStdString();
        EXPECT_EQ(r.length, row.length) << name;
        EXPECT_EQ(r.total, row.total) << name;
        EXPECT_EQ(r.first, row.first) << name;
        EXPECT_EQ(r.last, row.last) << name;
    }
}

TEST(QCurlAttempt, LineBreaksInHeadersOrTheCookieAreRefusedByName) {
    QCurlRequestOptions clean;
    clean.headers = QStringList{"X-A: 1", "Authorization: Bearer t"};
    clean.cookie = "a=1;b=2;";
    EXPECT_TRUE(QCurl::refusalReason(clean).isEmpty());

    // Each case changes one field of a copy of the accepted options, so a refusal can only come
    // from that field.
    QCurlRequestOptions header = clean;
    header.headers << "X-Combo: secret\r\nX-Injected: 1";
    const QString reason = QCurl::refusalReason(header);
    EXPECT_TRUE(reason.contains("X-Combo")) << reason.toStdString();
    // The reason names the header but leaves out its value, which may be a credential and could
    // otherwise end up in a log.
    EXPECT_FALSE(reason.contains("secret"));

    QCurlRequestOptions lf = clean;
    // A single LF at the very end is enough for a refusal; it takes neither a CR nor a second
    // header after it.
    lf.headers = QStringList{"X-A: 1\n"};
    EXPECT_FALSE(QCurl::refusalReason(lf).isEmpty());

    QCurlRequestOptions cookie = clean;
    cookie.cookie = "a=1;\r\nX-Injected: 1";
    EXPECT_FALSE(QCurl::refusalReason(cookie).isEmpty());
}

TEST(QCurlAttempt, WithoutAnEasyHandleTheAttemptFailsInsteadOfSucceeding) {
    QCurlRequestOptions options;
    options.url = QUrl("http://127.0.0.1:9/x");
    QCurlAttempt attempt(options, false, false, {});
    // CURLE_OK is 0, so a result left at its zero value would read as success. The error has to be
    // stored in the attempt for failed() and fillResult() to pass it on.
    EXPECT_EQ(attempt.perform(nullptr), CURLE_FAILED_INIT);
    EXPECT_TRUE(attempt.failed());
    QCurl::QCurlTaskResult result;
    attempt.fillResult(result);
    EXPECT_EQ(result.kind, QCurl::Failed);
    EXPECT_EQ(result.curlCode, CURLE_FAILED_INIT);
    EXPECT_EQ(result.httpStatus, 0);
}

}  // namespace
