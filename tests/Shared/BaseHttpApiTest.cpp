/*
 * Sends requests with BaseHttpApi to a loopback server and compares three views of each: the
 * signals, the requests the server saw and the records passed to the reporter's executor. The
 * fixture installs its executor and a retry predicate in process-wide singletons and removes them
 * after each test. Held paths wait at a gate named by their last word, which lets a test cancel or
 * replace a request at a known point. Signals come later than request(), so the tests wait for an
 * outcome before they compare.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include "App/FunctionalPool.h"
#include "HttpTestSupport.h"
#include "network/BaseHttpApi.h"
#include "qcurl/QCurlDnsCache.h"
#include "qcurl/QCurlTypes.h"
#include "reporter/KibanaReporter.h"

namespace {

// Turns the JSON records into short lines, so that a table row can state what it expects as plain
// text.
class RecordingExecutor : public HttpTest::RecordingExecutor {
public:
    // "<module_name> <error> <status> <reason> <retry_count>" of the records whose url holds the text.
    QStringList summary(const QString& urlPart) const {
        QStringList lines;
        for (const QJsonObject& r : records()) {
            // Matches any part of the url, so requests that are to be told apart need different
            // paths.
            if (!r.value("url").toString().contains(urlPart)) {
                continue;
            }
            QString line = r.value("module_name").toString();
            for (const char* key : {"error", "status", "reason"}) {
                // An absent key adds nothing, not even a space. A success record thus becomes
                // network body=fine, without error, status or reason.
                if (r.contains(key)) {
                    line += ' ' + r.value(key).toString();
                }
            }
            if (r.contains("retry_count")) {
                line += ' ' + QString::number(r.value("retry_count").toInt());
            }
            if (r.contains("body")) {
                line += " body=" + r.value("body").toString();
            }
            lines << line;
        }
        return lines;
    }
};

// The signals of one object, as "succeed <body>" and "failed <code> <status> <msg>".
class Outcomes {
public:
    explicit Outcomes(BaseHttpApi* api) {
        QObject::connect(api, &BaseHttpApi::apiSucceed, &context,
                         [this](const QByteArray& data) { events << "succeed " + QString::fromUtf8(data); });
        // The message joins the curl code and the HTTP status: 0-404 is a completed transfer with
        // status 404, 28-0 a timeout and 7-0 a refused connection.
        QObject::connect(api, &BaseHttpApi::apiFailed, &context,
                         [this](int code, int status, const QString& msg) {
                             events << QStringLiteral("failed %1 %2 %3").arg(code).arg(status).arg(msg);
                         });
    }
    bool wait(int n = 1) {
        // Counts from construction on, so a second request on the same object waits with n = 2.
        return HttpTest::waitFor([&] { return events.size() >= n; });
    }
    QStringList events;

private:
    QObject context;
};

// Transfers with a one-second limit, so timeouts come quickly.
class QuickTimeoutApi : public BaseHttpApi {
public:
    // The base class's create() would build a plain BaseHttpApi and lose the override below.
    static QSharedPointer<QuickTimeoutApi> make() {
        return QSharedPointer<QuickTimeoutApi>(new QuickTimeoutApi());
    }

protected:
    void createGetTask() override {
        auto options = getOptions();
        options->timeout = 1;
        submit(options);
    }
};

class BaseHttpApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        // /status/<code>/<name> answers with that status and the name as body.
        server.http().Get(R"(/status/(\d+)/(\w+))", [](const httplib::Request& req, httplib::Response& res) {
            res.status = std::stoi(req.matches[1]);
            res.set_content(req.matches[2], "application/octet-stream");
        });
        server.http().Get(R"(/hold/(\w+))", [this](const httplib::Request& req, httplib::Response& res) {
            // Blocks this handler until the test opens the gate. The name comes from the path, so
            // held requests are released independently.
            server.gate(req.matches[1]).pass();
            res.set_content(req.matches[1], "application/octet-stream");
        });
        server.http().Post(R"(/echo)", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.body, "application/octet-stream");
        });
        server.start();
        KibanaReporter::instance()->setExecutor(&executor);
        // The predicate reads the flag on each call, so a test can switch retries while it runs.
        FunctionalPool::instance()->setHttpRetryChecker([this] { return retryEnabled.load(); });
    }
    // Both singletons outlive the fixture and refer to its members, the executor by pointer and
    // the predicate through this. They must let go before the fixture is destroyed.
    void TearDown() override {
        KibanaReporter::instance()->setExecutor(nullptr);
        FunctionalPool::instance()->clear();
    }

    QSharedPointer<BaseHttpApi> api(const QString& path, int poolType = 0) {
        auto a = BaseHttpApi::create();
        a->setHost(server.url(""));
        a->setPath(path);
        a->setPoolType(poolType);
        return a;
    }

    // Atomic because the predicate may be asked on another thread than the test's.
    std::atomic<bool> retryEnabled{true};
    RecordingExecutor executor;
    HttpTest::LoopbackServer server;
};

// A retried failure is signalled once but recorded twice: the 404 row sends two requests and
// yields an httpRetry record, then a network record. Statuses 429 and 416 are not retried, and
// pool type 2 leaves out the network record.
TEST_F(BaseHttpApiTest, RetriesAndTelemetryRecordsOfEachOutcome) {
    const QString refused = QStringLiteral("http://127.0.0.1:%1").arg(HttpTest::closedPort());
    const struct {
        const char* name;
        QString host;
        QString path;
        bool retry;
        int poolType;
        bool quickTimeout;
        // Requests the server must have received, retries included. Not checked for the refused
        // port, which does not lead to this server.
        int seen;
        QString event;
        QStringList records;
    } table[] = {
        {"success", {}, "/status/200/fine", true, 0, false, 1, "succeed fine", {"network body=fine"}},
        {"404 retried once",
         {},
         "/status/404/a",
         true,
         0,
         false,
         2,
         "failed 3 404 0-404",
         {"httpRetry 3 0-404 http_error(404) 1", "network 3 0-404"}},
        {"retry disabled",
         {},
         "/status/404/b",
         false,
         0,
         false,
         1,
         "failed 3 404 0-404",
         {"network 3 0-404"}},
        {"429 is final", {}, "/status/429/c", true, 0, false, 1, "failed 3 429 0-429", {"network 3 0-429"}},
        {"416 is final", {}, "/status/416/d", true, 0, false, 1, "failed 3 416 0-416", {"network 3 0-416"}},
        {"pool type 2 reports only the retry",
         {},
         "/status/404/e",
         true,
         2,
         false,
         2,
         "failed 3 404 0-404",
         {"httpRetry 3 0-404 http_error(404) 1"}},
        {"refused port",
         refused,
         "/status/200/refused",
         true,
         0,
         false,
         0,
         "failed 3 0 7-0",
         {"httpRetry 3 7-0 http_error(0) 1", "network 3 7-0"}},
        {"two timeouts in a row",
         {},
         "/hold/g",
         true,
         0,
         true,
         2,
         "failed 2 0 28-0",
         {"httpRetry 2 28-0 timeout 1", "network 2 28-0"}},
        {"timeout without retry", {}, "/hold/h", false, 0, true, 1, "failed 2 0 28-0", {"network 2 28-0"}},
    };
    // One predicate for all rows, so the rows that differ run one after the other.
    for (bool retry : {true, false}) {
        // Changed only after the previous group has delivered its outcomes, since the loop below
        // waits for each of them.
        retryEnabled = retry;
        std::vector<QSharedPointer<BaseHttpApi>> apis;
        // The signal lambdas hold the address of their Outcomes, so each lives on the heap and
        // stays put when the vector grows.
        std::vector<std::unique_ptr<Outcomes>> outcomes;
        // Skipped rows make k differ from the table index. With retry off this holds 2 and 8.
        std::vector<int> rows;
        for (int i = 0; i < static_cast<int>(std::size(table)); ++i) {
            if (table[i].retry != retry) {
                continue;
            }
            const auto& row = table[i];
            QSharedPointer<BaseHttpApi> a =
                row.quickTimeout ? QuickTimeoutApi::make() : BaseHttpApi::create();
            a->setHost(row.host.isEmpty() ? server.url("") : row.host);
            a->setPath(row.path);
            a->setPoolType(row.poolType);
            outcomes.push_back(std::make_unique<Outcomes>(a.data()));
            ASSERT_TRUE(a->request()) << row.name;
            apis.push_back(a);
            rows.push_back(i);
        }
        for (size_t k = 0; k < rows.size(); ++k) {
            const auto& row = table[rows[k]];
            ASSERT_TRUE(outcomes[k]->wait()) << row.name;
            EXPECT_EQ(outcomes[k]->events, QStringList{row.event}) << row.name;
            EXPECT_EQ(executor.summary(row.path), row.records) << row.name;
            if (row.host.isEmpty()) {
                EXPECT_EQ(server.count(row.path.toStdString()), row.seen) << row.name;
            }
        }
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (const QJsonObject& record : executor.records()) {
        // The default of -1 makes a missing code fail instead of passing as 0.
        EXPECT_EQ(record.value("code").toInt(-1), 0);
        // Milliseconds since the epoch, written as text; one minute of difference is allowed.
        EXPECT_NEAR(record.value("recordTime").toString().toLongLong(), now, 60000);
        EXPECT_EQ(record.value("method").toString(), "GET");
        EXPECT_TRUE(record.value("param").toString().isEmpty());
    }
}

TEST_F(BaseHttpApiTest, RetryBudgetsLastTheObjectsLifetime) {
    auto a = QuickTimeoutApi::make();
    a->setHost(server.url(""));
    a->setPath("/status/404/spent");
    Outcomes outcomes(a.data());
    ASSERT_TRUE(a->request());
    ASSERT_TRUE(outcomes.wait(1));
    // The HTTP-error retry is spent, and it also gates the timeout retry.
    a->setPath("/hold/later");
    ASSERT_TRUE(a->request());
    ASSERT_TRUE(outcomes.wait(2));
    EXPECT_EQ(outcomes.events, QStringList({"failed 3 404 0-404", "failed 2 0 28-0"}));
    EXPECT_EQ(server.count("/status/404/spent"), 2);
    // A fresh object sends two requests for a timeout, as in the table above. Here the 404 has
    // used up the retry, so there is one.
    EXPECT_EQ(server.count("/hold/later"), 1);
    EXPECT_EQ(executor.summary("/hold/later"), QStringList({"network 2 28-0"}));
}

TEST_F(BaseHttpApiTest, SignalsArriveOnTheObjectsOwnThread) {
    QThread owner;
    owner.start();
    std::mutex mutex;
    std::vector<QThread*> threads;
    for (const char* path : {"/status/200/x", "/status/500/y"}) {
        auto a = api(path);
        // The object changes thread before it has sent anything, so its whole request runs on the
        // new thread.
        a->moveToThread(&owner);
        const auto record = [&] {
            std::lock_guard<std::mutex> lock(mutex);
            threads.push_back(QThread::currentThread());
        };
        // Connected without a receiver, so the lambda runs directly on the thread that emits. That
        // is the thread it records.
        QObject::connect(a.data(), &BaseHttpApi::apiSucceed, record);
        QObject::connect(a.data(), &BaseHttpApi::apiFailed, record);
        // Queued to the owner thread. The captured pointer keeps the object alive until request()
        // has been called there.
        QMetaObject::invokeMethod(a.data(), [a] { a->request(); });
    }
    // EXPECT and not ASSERT: returning early would destroy a QThread that is still running, which
    // aborts the program.
    EXPECT_TRUE(HttpTest::waitFor([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return threads.size() == 2;
    }));
    owner.quit();
    // Once the thread has ended, nothing else writes to the vector and it can be read without the
    // lock.
    owner.wait();
    EXPECT_EQ(threads, (std::vector<QThread*>{&owner, &owner}));
}

TEST_F(BaseHttpApiTest, SecondRequestWhileOneIsInFlightReportsOnlyTheSecond) {
    HttpTest::LogCapture log;
    auto a = api("/hold/one");
    Outcomes outcomes(a.data());
    ASSERT_TRUE(a->request());
    // Waits until the server holds the first request, so the second one replaces a transfer that
    // is really under way.
    ASSERT_TRUE(HttpTest::waitFor([&] { return server.gate("one").waiting() == 1; }));
    a->setPath("/hold/two");
    ASSERT_TRUE(a->request());
    EXPECT_EQ(log.count(server.url("/hold/two") + " networkReplay is running, cancel."), 1);
    ASSERT_TRUE(HttpTest::waitFor([&] { return server.gate("two").waiting() == 1; }));
    // The cancelled transfer ends while the second is still held: nothing may be reported for it.
    ASSERT_TRUE(HttpTest::waitFor([&] { return log.count("Ignore dropped task's callback.") == 1; }));
    EXPECT_TRUE(outcomes.events.isEmpty());
    server.gate("one").open();
    server.gate("two").open();
    ASSERT_TRUE(outcomes.wait());
    // Leaves time for a late signal from the cancelled request, whose gate is open by now.
    HttpTest::waitFor([] { return false; }, 100);
    EXPECT_EQ(outcomes.events, QStringList{"succeed two"});
    EXPECT_EQ(server.count("/hold/one"), 1);  // the cancelled one is not retried
    EXPECT_EQ(executor.summary("/hold/one"), QStringList());
}

// Unlike BaseDownloadTask, which reports failed 3, an aborted api call gives no signal and no
// record. The object can send again afterwards.
TEST_F(BaseHttpApiTest, AbortSilencesTheRequestInFlightAndIsNotRetried) {
    HttpTest::LogCapture log;
    auto a = api("/hold/gone");
    Outcomes outcomes(a.data());
    a->abort();  // idle: nothing happens
    ASSERT_TRUE(a->request());
    ASSERT_TRUE(HttpTest::waitFor([&] { return server.gate("gone").waiting() == 1; }));
    a->abort();
    // Marks the point where the aborted transfer has been wound up, so the checks below do not run
    // too early.
    ASSERT_TRUE(HttpTest::waitFor([&] { return log.count("Already finished.") == 1; }));
    server.gate("gone").open();
    HttpTest::waitFor([] { return false; }, 100);
    EXPECT_TRUE(outcomes.events.isEmpty());
    EXPECT_EQ(server.count("/hold/gone"), 1);
    EXPECT_TRUE(executor.summary("/hold/gone").isEmpty());

    a->setPath("/status/200/again");
    ASSERT_TRUE(a->request());
    ASSERT_TRUE(outcomes.wait());
    EXPECT_EQ(outcomes.events, QStringList{"succeed again"});
}

TEST_F(BaseHttpApiTest, QueryAndBodyAreBuiltFromDataAndParams) {
    auto a = api("/status/200/q");
    Outcomes outcomes(a.data());
    a->setData("a=1&b=2");
    ASSERT_TRUE(a->request());
    ASSERT_TRUE(outcomes.wait(1));
    a->setParams({{"b", 2}, {"a", "x y"}});
    a->setData("zzz=9");  // parameters win over data
    ASSERT_TRUE(a->request());
    ASSERT_TRUE(outcomes.wait(2));
    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].query, "a=1&b=2");
    // Parameters are sorted by name, so a comes before b although it was given second, and the
    // space is sent as %20. The data string is left out entirely.
    EXPECT_EQ(seen[1].query, "a=x%20y&b=2");
    // The url stays without the query that was sent.
    EXPECT_EQ(a->url(), server.url("/status/200/q"));

    auto post = api("/echo");
    // 1 selects POST, and the body is then the parameters printed as indented JSON.
    post->setMethod(1);
    Outcomes echoed(post.data());
    post->setParams({{"k", 1}});
    ASSERT_TRUE(post->request());
    ASSERT_TRUE(echoed.wait(1));
    ASSERT_TRUE(post->request());  // the printed parameters are kept as data
    ASSERT_TRUE(echoed.wait(2));
    // An empty set still counts as given parameters: it replaces the body kept from before with an
    // empty object.
    post->setParams({});
    ASSERT_TRUE(post->request());
    ASSERT_TRUE(echoed.wait(3));
    EXPECT_EQ(echoed.events, QStringList({"succeed {\n    \"k\": 1\n}\n", "succeed {\n    \"k\": 1\n}\n",
                                          "succeed {\n}\n"}));
}

TEST_F(BaseHttpApiTest, HeadersGoInNameOrderBeforeTheContentType) {
    // This peer keeps the request as raw text, so the order of the headers and an empty value can
    // be checked.
    HttpTest::RawHttpPeer peer;
    auto a = BaseHttpApi::create();
    a->setHost(peer.url(""));
    a->setPath("/post");
    a->setMethod(1);
    a->setHeader("B", "1");
    a->setHeader("A", "2");
    // The later B replaces the 1 set above, so only B: 4 is expected.
    a->addHeaders({{"C", "3"}, {"B", "4"}, {"D", ""}});
    a->setData("{\"raw\":true}");
    Outcomes outcomes(a.data());
    ASSERT_TRUE(a->request());
    ASSERT_TRUE(outcomes.wait());
    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 1u);
    const QStringList lines = HttpTest::RawHttpPeer::headerLines(requests[0]);
    const int posA = lines.indexOf("A: 2");
    const int posB = lines.indexOf("B: 4");
    const int posC = lines.indexOf("C: 3");
    const int posD = lines.indexOf("D:");  // an empty value goes out as an empty header, not as none
    const int posType = lines.indexOf("Content-Type: application/json");
    // indexOf gives -1 for a missing line. Testing posA against 0 is enough, as each later
    // position must be greater than the one before.
    EXPECT_TRUE(posA >= 0 && posA < posB && posB < posC && posC < posD && posD < posType)
        << lines.join(" | ").toStdString();
    EXPECT_EQ(HttpTest::RawHttpPeer::bodyOf(requests[0]), "{\"raw\":true}");
}

TEST_F(BaseHttpApiTest, BadInputIsRefusedWithoutSendingAnything) {
    auto empty = BaseHttpApi::create();
    EXPECT_FALSE(empty->request());

    auto unknownMethod = api("/status/200/m");
    unknownMethod->setMethod(2);
    EXPECT_FALSE(unknownMethod->request());

    auto injected = api("/status/200/h");
    injected->setHeader("x-rpc-combo_token", "t\r\nX-Injected: 1");
    Outcomes outcomes(injected.data());
    // The line break in the header value is not noticed by request(), which returns true. The
    // refusal comes as a failed signal with curl code 43 and status 0.
    ASSERT_TRUE(injected->request());
    ASSERT_TRUE(outcomes.wait());
    EXPECT_EQ(outcomes.events, QStringList{"failed 3 0 43-0"});
    HttpTest::waitFor([] { return false; }, 50);
    EXPECT_TRUE(server.seen().empty());
}

// A token holding a space travels encoded ("%20"); redacting its decoded form would stop at the space
// and leave the token's second part in the line and the record.
TEST_F(BaseHttpApiTest, TokenValuesNeverReachLogsOrRecords) {
    const struct {
        const char* token;
        const char* sent;
        QStringList parts;
    } cases[] = {
        {"s3cret", "game_token=s3cret&uid=7", {"s3cret"}},
        {"s3cr3t p4rt", "game_token=s3cr3t%20p4rt&uid=7", {"s3cr3t", "p4rt"}},
    };
    for (const auto& c : cases) {
        HttpTest::LogCapture log;
        // The executor and the server collect over both cases, so each case looks only at what it
        // added.
        const int recordsBefore = executor.records().size();
        const size_t seenBefore = server.seen().size();
        auto a = api("/status/200/t");
        a->setParams({{"game_token", QString::fromUtf8(c.token)}, {"uid", 7}});
        Outcomes outcomes(a.data());
        ASSERT_TRUE(a->request()) << c.token;
        ASSERT_TRUE(outcomes.wait()) << c.token;
        ASSERT_EQ(server.seen().size(), seenBefore + 1) << c.token;
        EXPECT_EQ(server.seen().back().query, c.sent);
        // The encoded token is checked in parts, since the text with the space would not match a
        // line that holds it as %20.
        for (const QString& line : log.lines()) {
            for (const QString& part : c.parts) {
                EXPECT_FALSE(line.contains(part)) << line.toStdString();
            }
        }
        // Only the token value is masked; the name and the uid parameter stay readable.
        EXPECT_EQ(log.count("Get " + server.url("/status/200/t?game_token=***&uid=7") + "."), 1) << c.token;
        const QList<QJsonObject> records = executor.records().mid(recordsBefore);
        ASSERT_FALSE(records.isEmpty()) << c.token;
        for (const QJsonObject& record : records) {
            EXPECT_EQ(record.value("url").toString(), server.url("/status/200/t?game_token=***&uid=7"))
                << c.token;
            // Searches the whole record as text, so a token in a field other than url would be
            // found too.
            const QString text = QString::fromUtf8(QJsonDocument(record).toJson());
            for (const QString& part : c.parts) {
                EXPECT_FALSE(text.contains(part)) << text.toStdString();
            }
        }
    }
}

// Answers each name with the loopback address and counts the questions. The counter is atomic
// because lookups may run outside the test's thread.
class CountingResolver : public QCurl::QCurlDnsResolver {
public:
    QCurl::QCurlDnsAnswer resolve(const QString&, const QString&, int) override {
        ++asked;
        return {true, {"127.0.0.1"}, 0};
    }
    std::atomic<int> asked{0};
};

TEST_F(BaseHttpApiTest, HttpDebugFlagSkipsTheNameServer) {
    HttpTest::NetworkSettings settings("DNS_SERVER=192.0.2.53");
    auto resolver = std::make_shared<CountingResolver>();
    QCurl::QCurlDnsCache::instance()->setResolver(resolver);
    // Both %1 take the port, so with 8080 the host is svc8080.localhost on port 8080.
    const QString host = QStringLiteral("http://svc%1.localhost:%1").arg(server.port());
    for (bool debug : {false, true}) {
        HttpTest::HttpDebugFlag flag(debug);
        auto a = BaseHttpApi::create();
        a->setHost(host);
        a->setPath(debug ? "/status/200/debug" : "/status/200/plain");
        Outcomes outcomes(a.data());
        ASSERT_TRUE(a->request());
        ASSERT_TRUE(outcomes.wait());
        EXPECT_TRUE(outcomes.events.first().startsWith("succeed")) << debug;
        // One resolver serves both passes and its count is not reset: the first pass raises it to
        // 1 and the debug pass must leave it there.
        EXPECT_EQ(resolver->asked.load(), 1) << "debug " << debug;  // asked only without the flag
    }
}

}  // namespace
