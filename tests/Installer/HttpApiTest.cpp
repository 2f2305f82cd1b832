/*
 * Checks the HTTP request class BaseHttpApi against a local server: what it sends for each method,
 * how it reports the answer, and how it behaves on timeouts, repeated sends and other threads. A
 * test creates an api object, connects to its success and failure signals, sets method, host and
 * data, and only then sends. After Send it uses waitFor until a signal has arrived, while
 * sendAndWait does its waiting inside the call. The server records the requests it saw, so both
 * ends of the exchange can be compared.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTcpServer>
#include <QThread>
#include <QThreadPool>

#include <atomic>

#include "LocalHttpServer.h"
#include "Network/BaseHttpApi.h"
#include "Network/ErrorDefine.h"
#include "Network/HttpNetworkManager.h"
#include "QtMessageCapture.h"

using InstallerTest::LocalHttpServer;
using InstallerTest::waitFor;

namespace {

// Success and failure are separate flags, so a test can see which signal came. The codes stay 0
// unless apiFailed sets them, which is what the success case expects.
struct Outcome {
    bool succeeded = false;
    bool failed = false;
    int errorCode = 0;
    int statusCode = 0;
    QString message;
    QByteArray data;
    bool done() const { return succeeded || failed; }
};

// The lambdas write through a raw pointer, so the outcome has to stay valid for as long as the api
// can emit.
void watch(BaseHttpApi* api, Outcome* outcome) {
    QObject::connect(api, &BaseHttpApi::apiSucceed, [outcome](const QByteArray& data) {
        outcome->succeeded = true;
        outcome->data = data;
    });
    QObject::connect(api, &BaseHttpApi::apiFailed, [outcome](int errorCode, int statusCode, const QString& msg) {
        outcome->failed = true;
        outcome->errorCode = errorCode;
        outcome->statusCode = statusCode;
        outcome->message = msg;
    });
}

// One value is text and one is a number, so the JSON body has to keep both types while the query
// writes both plainly. QVariantMap sorts its keys, which fixes the order step=3&strategy_id=7.
QVariantMap stepParams() {
    return {{QStringLiteral("step"), QStringLiteral("3")}, {QStringLiteral("strategy_id"), 7}};
}

// Method 1 posts and method 0 gets. For a post, data that is set takes the place of the params,
// which otherwise go out as indented JSON. A get puts the params into the query and ignores the
// data.
TEST(HttpApiRequestTest, BuildsTheRequestOfItsMethod) {
    const QByteArray indented = QJsonDocument(QJsonObject::fromVariantMap(stepParams())).toJson();
    struct Case {
        const char* name;
        int method;
        QString data;
        std::string wantMethod;
        std::string wantBody;
        std::string wantQuery;
    } cases[] = {
        {"post of params", 1, QString(), "POST", indented.toStdString(), ""},
        {"post of data", 1, QStringLiteral("{\"raw\":1}"), "POST", "{\"raw\":1}", ""},
        {"get of params", 0, QStringLiteral("never sent"), "GET", "", "step=3&strategy_id=7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalHttpServer server;
        QSharedPointer<BaseHttpApi> api = BaseHttpApi::create();
        Outcome outcome;
        watch(api.data(), &outcome);
        api->setMethod(c.method);
        api->setHost(server.url());
        api->setPath(QStringLiteral("api/step"));
        api->setParams(stepParams());
        api->setData(c.data);
        api->Send();
        ASSERT_TRUE(waitFor([&] { return outcome.done(); }));
        EXPECT_TRUE(outcome.succeeded);
        const auto seen = server.requests();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].method, c.wantMethod);
        EXPECT_EQ(seen[0].path, "/api/step");
        EXPECT_EQ(seen[0].body, c.wantBody);
        EXPECT_EQ(seen[0].query, c.wantQuery);
        if (c.method == 1) {
            EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
        }
    }
}

TEST(HttpApiRequestTest, JoinsHostAndPathAsTextAndSendsUtf8) {
    LocalHttpServer server;
    QSharedPointer<BaseHttpApi> api = BaseHttpApi::create();
    Outcome outcome;
    watch(api.data(), &outcome);
    api->setMethod(1);
    // No slash is added between the two parts: a host ending in /common and the path log give
    // /commonlog. A caller that wants a separator has to supply it.
    api->setHost(server.url(QStringLiteral("common")));
    api->setPath(QStringLiteral("log"));
    api->setData(QStringLiteral("{\"StepMsg\":\"解压失败\"}"));
    api->setHeaders({{QStringLiteral("X-Step"), QStringLiteral("unzip")}});
    api->Send();
    ASSERT_TRUE(waitFor([&] { return outcome.done(); }));
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, "/commonlog");
    // The expected text is spelled out as bytes, three for each of the four Chinese characters, so
    // the comparison does not depend on the encoding of this source.
    EXPECT_EQ(seen[0].body, std::string("{\"StepMsg\":\"\xE8\xA7\xA3\xE5\x8E\x8B\xE5\xA4\xB1\xE8\xB4\xA5\"}"));
    EXPECT_EQ(seen[0].header("X-Step"), "unzip");
}

// Only the 200 answer succeeds here. A 204 is reported as a failure although it is a 2xx status,
// with the same error code as 404 and 500, and the status code tells them apart.
TEST(HttpApiOutcomeTest, ReportsBodyOrFailureByStatus) {
    struct Case {
        int status;
        bool succeeded;
        int errorCode;
    } cases[] = {{200, true, 0}, {204, false, ErrorDefine::HTTP_REQUEST_FILA}, {404, false, ErrorDefine::HTTP_REQUEST_FILA},
                 {500, false, ErrorDefine::HTTP_REQUEST_FILA}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        LocalHttpServer server([&](const httplib::Request&, httplib::Response& response) {
            response.status = c.status;
            // A 204 response must not carry a body.
            if (c.status != 204)
                response.set_content("{\"ok\":true}", "application/json");
        });
        QSharedPointer<BaseHttpApi> api = BaseHttpApi::create();
        Outcome outcome;
        watch(api.data(), &outcome);
        api->setMethod(0);
        api->setHost(server.url(QStringLiteral("x")));
        // No path is set, so the host alone is the complete url.
        api->Send();
        ASSERT_TRUE(waitFor([&] { return outcome.done(); }));
        EXPECT_EQ(outcome.succeeded, c.succeeded);
        EXPECT_EQ(outcome.errorCode, c.errorCode);
        if (c.succeeded) {
            EXPECT_EQ(outcome.data, QByteArray("{\"ok\":true}"));
        } else {
            EXPECT_EQ(outcome.statusCode, c.status);
        }
        EXPECT_FALSE(api->isRunning());
    }
}

TEST(HttpApiOutcomeTest, SilentServerTimesOutWithTheMarker) {
    // This server listens but never answers, so the connection opens and only the request timeout
    // can end the wait.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QSharedPointer<BaseHttpApi> api = BaseHttpApi::create();
    Outcome outcome;
    int emitted = 0;
    watch(api.data(), &outcome);
    QObject::connect(api.data(), &BaseHttpApi::apiFailed, [&] { ++emitted; });
    api->setRequestTimeout(50);
    api->setMethod(1);
    api->setHost(QStringLiteral("http://127.0.0.1:%1/quiet").arg(silent.serverPort()));
    api->Send();
    ASSERT_TRUE(waitFor([&] { return outcome.done(); }));
    EXPECT_EQ(outcome.errorCode, ErrorDefine::HTTP_REQUEST_TIMEOUT);
    // No HTTP answer exists on a timeout, so the status is the fixed marker 638, and the message
    // is the name of the error code as text.
    EXPECT_EQ(outcome.statusCode, 638);
    EXPECT_EQ(outcome.message, QStringLiteral("ErrorDefine::HTTP_REQUEST_TIMEOUT"));
    EXPECT_FALSE(api->isRunning());
    // The cancelled reply ends without a second signal.
    waitFor([] { return false; }, 100);
    EXPECT_EQ(emitted, 1);
}

TEST(HttpApiSendTest, RefusesASecondSendAndAnEmptyUrl) {
    TestSupport::QtMessageCapture capture;
    LocalHttpServer server;
    QSharedPointer<BaseHttpApi> api = BaseHttpApi::create();
    int finished = 0;
    QObject::connect(api.data(), &BaseHttpApi::apiSucceed, [&] { ++finished; });
    QObject::connect(api.data(), &BaseHttpApi::apiFailed, [&] { ++finished; });
    api->setMethod(0);
    api->setHost(server.url(QStringLiteral("once")));
    api->Send();
    // The first request is still open, since nothing has handled its answer between the two calls.
    // The second Send is dropped with a log line and emits no signal of its own, so finished stays
    // at 1.
    api->Send();
    ASSERT_TRUE(waitFor([&] { return finished == 1; }));
    waitFor([] { return false; }, 100);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(capture.count(server.url(QStringLiteral("once")) + " networkReplay is running"), 1);

    QSharedPointer<BaseHttpApi> empty = BaseHttpApi::create();
    empty->setMethod(1);
    // Without a url nothing is started, and the object does not count as running afterwards.
    empty->Send();
    EXPECT_FALSE(empty->isRunning());
    EXPECT_EQ(capture.count(QStringLiteral(" http url is empty")), 1);
    QSharedPointer<BaseHttpApi> odd = BaseHttpApi::create();
    // Method 2 is neither get nor post, so Send starts nothing even though the url is valid.
    odd->setMethod(2);
    odd->setHost(server.url(QStringLiteral("odd")));
    odd->Send();
    EXPECT_FALSE(odd->isRunning());
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(HttpApiSendTest, SendAndWaitGivesUpAfterTheWait) {
    std::atomic<bool> release{false};
    LocalHttpServer server([&](const httplib::Request&, httplib::Response& response) {
        // The handler runs on a server thread and holds its answer until the flag is set, so the
        // request outlasts the 50 given as the wait.
        while (!release.load())
            std::this_thread::yield();
        response.set_content("late", "text/plain");
    });
    int emitted = 0;
    {
        // The api lives only in this block and is destroyed while its request is still open. The
        // answer sent later must then reach neither signal.
        QSharedPointer<BaseHttpApi> api = BaseHttpApi::create();
        QObject::connect(api.data(), &BaseHttpApi::apiSucceed, [&] { ++emitted; });
        QObject::connect(api.data(), &BaseHttpApi::apiFailed, [&] { ++emitted; });
        api->setWaitInterval(50);
        api->setMethod(1);
        api->setHost(server.url(QStringLiteral("slow")));
        QElapsedTimer clock;
        clock.start();
        api->sendAndWait();
        // The limit is far above the wait of 50, so a slow machine does not fail the test, but a
        // call that waited for the answer would never return.
        EXPECT_LT(clock.elapsed(), 5000);
        // Giving up the wait does not cancel the request.
        EXPECT_TRUE(api->isRunning());
    }
    // Must be set before the server goes out of scope, or its handler would spin forever.
    release = true;
    waitFor([] { return false; }, 100);
    EXPECT_EQ(emitted, 0);
}

TEST(HttpApiThreadTest, EachThreadSendsThroughItsOwnManager) {
    LocalHttpServer server;
    // A QNetworkAccessManager may only be used from the thread it belongs to, so manager() has to
    // return a different one on each thread.
    QNetworkAccessManager* guiManager = HttpNetworkManager::instance()->manager();
    EXPECT_EQ(guiManager->thread(), QThread::currentThread());
    std::atomic<bool> ownManager{false};
    std::atomic<bool> succeeded{false};
    std::atomic<bool> done{false};
    QThreadPool pool;
    pool.start([&] {
        QNetworkAccessManager* mine = HttpNetworkManager::instance()->manager();
        ownManager = mine != guiManager && mine->thread() == QThread::currentThread();
        QSharedPointer<BaseHttpApi> api = BaseHttpApi::create();
        QObject::connect(api.data(), &BaseHttpApi::apiSucceed, [&] { succeeded = true; });
        api->setWaitInterval(5000);
        api->setMethod(1);
        api->setHost(server.url(QStringLiteral("pool")));
        api->setData(QStringLiteral("{}"));
        // The job ends right after this call, so succeeded can only be set if the answer is
        // handled while sendAndWait is waiting.
        api->sendAndWait();
        done = true;
    });
    // Blocks the test's thread until the job is done, so the request cannot depend on events being
    // handled here. It also keeps the captured locals alive while the job uses them.
    pool.waitForDone();
    EXPECT_TRUE(done);
    EXPECT_TRUE(ownManager);
    EXPECT_TRUE(succeeded);
    EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
