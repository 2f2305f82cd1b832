/*
 * Runs whole transfers against local servers and compares the result with what the server saw:
 * outcomes, gzip, streamed bodies, pinned addresses, the request as sent and TLS checks. Options
 * from optionsFor() are adjusted by a test and run by perform() or the task pool, which yields a
 * QCurlTaskResult. By default a request has two attempts, proxy and then direct, so a server can
 * see a failing request twice. The request shaping test uses a raw peer instead, because it
 * compares the received bytes.
 */
#include <gtest/gtest.h>

#include <chrono>

#include <curl/curl.h>

#include "HttpTestSupport.h"
#include "qcurl/QCurlDnsCache.h"
#include "qcurl/QCurlTaskPool.h"

namespace {

using HttpTest::optionsFor;
using HttpTest::perform;
using QCurl::QCurlTaskResult;

class QCurlTransferTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& http = server.http();
        http.Get("/ok", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("hello", "application/octet-stream");
        });
        http.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("not here", "text/plain");
        });
        http.Get("/range", [](const httplib::Request&, httplib::Response& res) { res.status = 416; });
        // The two redirects have paths of their own because their rows run at the same time and
        // requests are counted by path. They share the target, so its count shows how many were
        // followed.
        http.Get("/moved",
                 [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/landing"); });
        http.Get("/moved2",
                 [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/landing"); });
        http.Get("/landing", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("landed", "application/octet-stream");
        });
        // The outcomes test never opens this gate, so only the client's timeout ends the request.
        http.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            server.gate("slow").pass();
            res.set_content("late", "text/plain");
        });
        http.Get("/trickle", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/octet-stream",
                                             [this](size_t, httplib::DataSink& sink) {
                                                 // 10 bytes a second, below any low-speed limit of the tests.
                                                 std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                                 // Returning false ends the endless body, either
                                                 // because the test is over or because the client has
                                                 // gone.
                                                 return !stopping && sink.is_writable() && sink.write("x", 1);
                                             });
        });
        http.Get("/sized", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(1000, 'b'), "application/octet-stream");
        });
        // httplib compresses text types for clients that accept gzip, and 20000 equal letters
        // shrink well. /sized uses a binary type, so its Content-Length stays at 1000.
        http.Get("/text", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(20000, 'z'), "text/plain");
        });
        server.start();
    }
    // Runs before the members are destroyed, so the trickle handler can stop before the server is
    // taken down.
    void TearDown() override { stopping = true; }

    // Atomic because server threads read it, and declared above the server so that it outlives the
    // handlers using it.
    std::atomic<bool> stopping{false};
    HttpTest::LoopbackServer server;
};

// An HTTP error is no curl error: a 404 ends as Failed with curlCode 0 and the status set. A
// failure normally uses up both attempts, hence two requests for the 404 and the timeouts, while a
// 416 and an unfollowed redirect end after one. A timeout before any response leaves the status at
// 0.
TEST_F(QCurlTransferTest, OutcomesOfTheTransferAttempts) {
    const int refusedPort = HttpTest::closedPort();
    struct Row {
        const char* name;
        QString url;
        std::function<void(QCurl::QCurlRequestOptions&)> tune;
        int kind, curlCode, status;
        // Left empty in the refused port row, which reaches no server and so has nothing to count.
        std::string seenPath;
        int seen;
        QByteArray body;
    };
    const auto none = [](QCurl::QCurlRequestOptions&) {};
    const Row table[] = {
        {"200", server.url("/ok"), none, QCurl::Succeeded, 0, 200, "/ok", 1, "hello"},
        {"404 on every attempt", server.url("/missing"), none, QCurl::Failed, 0, 404, "/missing", 2,
         "not here"},
        {"416 ends at once", server.url("/range"), none, QCurl::Failed, 0, 416, "/range", 1, ""},
        {"redirect followed", server.url("/moved"), none, QCurl::Succeeded, 0, 200, "/moved", 1, "landed"},
        {"redirect not followed", server.url("/moved2"),
         [](QCurl::QCurlRequestOptions& o) { o.followLocation = false; }, QCurl::Failed, 0, 302, "/moved2", 1,
         ""},
        {"slower than the timeout", server.url("/slow"), [](QCurl::QCurlRequestOptions& o) { o.timeout = 1; },
         QCurl::TimedOut, CURLE_OPERATION_TIMEDOUT, 0, "/slow", 2, ""},
        {"trickle below the low-speed limit", server.url("/trickle"),
         [](QCurl::QCurlRequestOptions& o) {
             // The server sends about 10 bytes a second, under the limit of 30, so curl gives up
             // after about a second. The headers had already arrived, hence status 200 next to
             // TimedOut; the bytes received so far don't appear in the result.
             o.lowSpeedLimit = 30;
             o.lowSpeedTime = 1;
         },
         QCurl::TimedOut, CURLE_OPERATION_TIMEDOUT, 200, "/trickle", 2, ""},
        {"refused port", QStringLiteral("http://127.0.0.1:%1/ok").arg(refusedPort), none, QCurl::Failed,
         CURLE_COULDNT_CONNECT, 0, "", 0, ""},
    };
    // All rows at once: the slow ones overlap instead of adding up.
    std::vector<QSharedPointer<QCurl::QCurlTask>> tasks;
    std::vector<QSharedPointer<HttpTest::Completion>> completions;
    for (const Row& row : table) {
        auto options = optionsFor(row.url);
        row.tune(*options);
        // One Completion per row, so the calls() check below speaks for a single task.
        completions.push_back(QSharedPointer<HttpTest::Completion>::create());
        tasks.push_back(QCurl::QCurlTaskPool::instance()->submit(options, completions.back()));
    }
    for (size_t i = 0; i < tasks.size(); ++i) {
        const Row& row = table[i];
        ASSERT_TRUE(completions[i]->wait()) << row.name;
        const QCurlTaskResult& r = *tasks[i]->result;
        EXPECT_EQ(r.kind, row.kind) << row.name;
        EXPECT_EQ(r.curlCode, row.curlCode) << row.name;
        EXPECT_EQ(r.httpStatus, row.status) << row.name;
        EXPECT_EQ(r.body, row.body) << row.name;
        if (!row.seenPath.empty()) {
            EXPECT_EQ(server.count(row.seenPath), row.seen) << row.name;
        }
        EXPECT_EQ(completions[i]->calls(), 1) << row.name;
    }
    EXPECT_EQ(server.count("/landing"), 1);  // only the followed redirect went on
    // Rows are picked by position here: 3 is the followed redirect and 0 the plain 200. Inserting
    // or moving rows above means changing these indices.
    EXPECT_TRUE(tasks[3]->result->effectiveUrl.endsWith("/landing"));
    EXPECT_EQ(tasks[0]->result->contentLength, 5);
    EXPECT_EQ(tasks[0]->result->primaryIp, "127.0.0.1");
    EXPECT_TRUE(tasks[0]->result->headers.first().startsWith("HTTP/1.1 200"));
}

TEST_F(QCurlTransferTest, BodiesArriveGzipDecoded) {
    const QCurlTaskResult r = perform(optionsFor(server.url("/text")));
    EXPECT_EQ(r.kind, QCurl::Succeeded);
    EXPECT_EQ(r.body, QByteArray(20000, 'z'));
    // The header stays in the result although the body is already decoded. It proves that the body
    // was compressed on the way; the text alone would match without gzip as well.
    EXPECT_TRUE(r.headers.filter(QRegExp("^Content-Encoding: gzip", Qt::CaseInsensitive)).size() == 1)
        << r.headers.join("").toStdString();
    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].headers.find("Accept-Encoding")->second, "gzip");
}

class RecordingReader : public QCurl::QCurlTaskStreamReader {
public:
    void onContentLength(qint64 length) override { calls << QStringLiteral("length %1").arg(length); }
    void onTotalLength(qint64 total) override { calls << QStringLiteral("total %1").arg(total); }
    // Data is gathered apart from the other calls, because the number and size of the pieces vary
    // from run to run.
    void onData(const char* data, qint64 size) override { bytes.append(data, static_cast<int>(size)); }
    void onContentRange(qint64 first, qint64 last) override {
        calls << QStringLiteral("range %1-%2").arg(first).arg(last);
    }
    QStringList calls;
    QByteArray bytes;
};

TEST_F(QCurlTransferTest, StreamReaderTakesOnlySuccessfulBodies) {
    auto reader = QSharedPointer<RecordingReader>::create();
    auto options = optionsFor(server.url("/sized"));
    options->streamReader = reader;
    QCurlTaskResult r = perform(options);
    EXPECT_EQ(r.kind, QCurl::Succeeded);
    EXPECT_TRUE(r.body.isEmpty());
    // The length comes first, then the total, then the range. Without a Content-Range header the
    // range runs from 0 to the length, so its end is 1000 and not 999.
    EXPECT_EQ(reader->calls, QStringList({"length 1000", "total 1000", "range 0-1000"}));
    EXPECT_EQ(reader->bytes, QByteArray(1000, 'b'));

    // An error page stays in the result and never reaches the reader.
    auto errorReader = QSharedPointer<RecordingReader>::create();
    options = optionsFor(server.url("/missing"));
    options->streamReader = errorReader;
    r = perform(options);
    EXPECT_EQ(r.kind, QCurl::Failed);
    EXPECT_EQ(r.body, "not here");
    EXPECT_TRUE(errorReader->calls.isEmpty());
    EXPECT_TRUE(errorReader->bytes.isEmpty());
}

// Sends names under .nimbra.test to the local server and leaves others without an answer. The
// counter is atomic because the question may come from a pool thread while the test thread reads
// it.
class FixedResolver : public QCurl::QCurlDnsResolver {
public:
    QCurl::QCurlDnsAnswer resolve(const QString&, const QString& host, int) override {
        ++asked;
        return host.endsWith(".nimbra.test") ? QCurl::QCurlDnsAnswer{true, {"127.0.0.1"}, 60}
                                             : QCurl::QCurlDnsAnswer{};
    }
    std::atomic<int> asked{0};
};

TEST_F(QCurlTransferTest, NameServerAttemptReachesTheHostAtThePinnedAddress) {
    auto resolver = std::make_shared<FixedResolver>();
    QCurl::QCurlDnsCache::instance()->setResolver(resolver);
    // A host of its own: the process-wide cache may remember an earlier run.
    const QString host = QStringLiteral("svc%1.nimbra.test").arg(server.port());
    auto options = optionsFor(QStringLiteral("http://%1:%2/ok").arg(host).arg(server.port()));
    // The resolver ignores this value, but it has to be an IP address, or no name-server attempt
    // is made.
    options->dnsServer = "192.0.2.53";
    // With the proxy and the direct attempts off, the name-server attempt is the only one, so a
    // success can't come from a fallback.
    options->useProxy = false;
    options->directAttempts = 0;
    const QCurlTaskResult r = perform(options);
    EXPECT_EQ(r.kind, QCurl::Succeeded);
    EXPECT_EQ(r.body, "hello");
    EXPECT_EQ(r.primaryIp, "127.0.0.1");
    EXPECT_EQ(resolver->asked.load(), 1);
    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), 1u);
    // Pinning changes only the address connected to; the Host header still carries the name and
    // port from the URL.
    EXPECT_EQ(seen[0].headers.find("Host")->second,
              QStringLiteral("%1:%2").arg(host).arg(server.port()).toStdString());
}

TEST(QCurlRequestShaping, TheServerReceivesMethodsBodiesHeadersAndCookieAsGiven) {
    HttpTest::RawHttpPeer peer;
    // The length is given because the data starts with a zero byte, where a plain C string would
    // end.
    const QByteArray binary("\x00\x01 exact\xff\r\n{}", 12);
    // The method goes out exactly as spelled, in lower case too. GET and HEAD drop the body they
    // are given, also when written "get", while POST, PUT and "patch" send theirs byte for byte.
    const struct {
        const char* method;
        QByteArray body;
        const char* requestLine;
        QByteArray sentBody;
    } table[] = {
        {"POST", binary, "POST /shape HTTP/1.1", binary},
        {"POST", QByteArray(2048, 'p'), "POST /shape HTTP/1.1", QByteArray(2048, 'p')},
        {"POST", "", "POST /shape HTTP/1.1", ""},
        {"PUT", "abc", "PUT /shape HTTP/1.1", "abc"},
        {"DELETE", "", "DELETE /shape HTTP/1.1", ""},
        {"GET", "ignored", "GET /shape HTTP/1.1", ""},
        {"get", "ignored", "get /shape HTTP/1.1", ""},
        {"patch", "lower", "patch /shape HTTP/1.1", "lower"},
        {"HEAD", "ignored", "HEAD /shape HTTP/1.1", ""},
    };
    for (const auto& row : table) {
        auto options = optionsFor(peer.url("/shape"));
        options->method = row.method;
        options->body = row.body;
        // The empty entry must not disturb its neighbours: both real headers have to arrive, X-B
        // before X-A as listed.
        options->headers = QStringList{"X-B: 1", "", "X-A: 2"};
        options->cookie = "a=1;b=2;";
        const QCurlTaskResult r = perform(options);
        EXPECT_EQ(r.kind, QCurl::Succeeded) << row.method;
    }
    const auto requests = peer.requests();
    // Requests are matched to rows by position. This holds because the rows run one after the
    // other and each succeeds on its first attempt; a retry would add a request and fail here.
    ASSERT_EQ(requests.size(), std::size(table));
    for (size_t i = 0; i < requests.size(); ++i) {
        const auto& row = table[i];
        const QByteArray& raw = requests[i];
        EXPECT_TRUE(raw.startsWith(QByteArray(row.requestLine) + "\r\n")) << raw.left(40).toStdString();
        EXPECT_EQ(HttpTest::RawHttpPeer::bodyOf(raw), row.sentBody) << row.method;
        const QStringList lines = HttpTest::RawHttpPeer::headerLines(raw);
        const int b = lines.indexOf("X-B: 1");
        const int a = lines.indexOf("X-A: 2");
        EXPECT_TRUE(b >= 0 && a > b) << lines.join(" | ").toStdString();
        EXPECT_TRUE(lines.contains("Cookie: a=1;b=2;"));
        EXPECT_TRUE(lines.contains("Accept-Encoding: gzip"));
        // libcurl can add "Expect: 100-continue" to larger bodies by itself and then hold the body
        // back while it waits for a reply. The 2048 byte row is the likeliest to bring that out.
        EXPECT_TRUE(lines.filter(QRegExp("^Expect:", Qt::CaseInsensitive)).isEmpty()) << row.method;
        // A POST has to announce its length even when empty, as Content-Length: 0. For other
        // methods without a body the header is not checked.
        if (!row.sentBody.isEmpty() || QByteArray(row.method) == "POST") {
            EXPECT_TRUE(lines.contains(QStringLiteral("Content-Length: %1").arg(row.sentBody.size())))
                << lines.join(" | ").toStdString();
        }
    }
}

TEST(QCurlTls, PeerIsVerifiedAgainstTheConfiguredAuthority) {
    HttpTest::TestCa ca;
    HttpTest::LoopbackServer server(&ca);
    server.http().Get("/ok", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("secure", "text/plain");
    });
    server.start();

    // The server's certificate comes from the test authority, which is not configured yet, so the
    // handshake fails before any HTTP is exchanged and the body stays empty.
    const QCurlTaskResult untrusted = perform(optionsFor(server.url("/ok")));
    EXPECT_EQ(untrusted.kind, QCurl::Failed);
    EXPECT_EQ(untrusted.curlCode, CURLE_PEER_FAILED_VERIFICATION);
    EXPECT_TRUE(untrusted.body.isEmpty());

    // In force from here on, so the untrusted request has to run before this line. The server and
    // the URL stay the same; only the configured authority changes the outcome.
    HttpTest::NetworkSettings settings("CA_BUNDLE=" + ca.caFile());
    const QCurlTaskResult trusted = perform(optionsFor(server.url("/ok")));
    EXPECT_EQ(trusted.kind, QCurl::Succeeded);
    EXPECT_EQ(trusted.body, "secure");
}

}  // namespace
