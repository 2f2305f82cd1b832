/*
 * Runs BoxCenter against a scripted loopback server and checks what ends up in box.json and in the
 * values it answers. The fixture points the process-wide request object at that server. A case
 * then scripts a reply with answer(), sends one request through fetch(), and compares the cache
 * file, the values and the log. The later cases leave the network out: they load a prepared cache
 * file directly, or look values up through the current centre. Because the request object outlives
 * each case, its host has to be put back at the end.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

#include "Config/BoxCenter.h"
#include "Config/ConfigHeader.h"
#include "ConfigTestSupport.h"
#include "HttpTestSupport.h"
#include "NetworkManager/HttpRequestManager.h"
#include "TempHome.h"
#include "Utils/PathHelper.h"
#include "localbox/LocalBoxCenter.h"
#include "network/BaseHttpApi.h"

namespace {

// The members outside vals are there to be dropped: "other" sits beside vals within data, and
// retcode sits outside data. pc_resolutions is a text that itself holds a JSON array, hence the
// escaped quotes.
const QByteArray kGoodReply = R"({"retcode":0,"message":"OK","data":{"vals":{"enable_http_retry":false,
    "bad_network_tip_limit_per_hour":3,"pc_resolutions":"[\"1280*720\"]"},"other":1}})";

// A function rather than a constant, so the config directory is asked for at each use.
QString boxPath() {
    return PathHelper::configDir() + "/box.json";
}

class BoxCenterTest : public TestSupport::TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        // The request object is the process's: later cases see the host it had before this one.
        originalHost = HttpRequestManager::instance()->requestBoxJson()->url();
        HttpRequestManager::instance()->requestBoxJson()->setHost(box.url());
    }
    // The host goes back while the server still exists: box is a member, destroyed only after
    // TearDown(), so the shared request object never keeps the address of a server that is gone.
    void TearDown() override {
        HttpRequestManager::instance()->requestBoxJson()->setHost(originalHost);
        TempHomeTest::TearDown();
    }

    void answer(const QByteArray& reply, int httpStatus = 200) { box.answer(reply, httpStatus); }

    // One request, its reply handled and its cache job done.
    void fetch(BoxCenter& center) {
        // The request goes in as a function, so the helper decides when it is sent. A failed
        // ASSERT in this void helper returns from fetch() only; the calling test goes on with its
        // own checks.
        ASSERT_TRUE(ConfigTest::awaitExchange(HttpRequestManager::instance()->requestBoxJson().data(),
                                              [&] { center.requestBox(); }));
    }

    ConfigTest::ScriptedServer box{"/box"};
    // Holds what url() returned, which is host and path together, and is handed back to setHost()
    // unchanged.
    QString originalHost;
};

TEST_F(BoxCenterTest, TheRequestIsAPlainGetWithTheJsonContentType) {
    BoxCenter center;
    answer(kGoodReply);
    fetch(center);
    const auto seen = box.loopback.seen();
    // Fatal, because the checks below index seen[0].
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].query, "");
    // The header is looked up in lower case, and its presence is asserted before the iterator is
    // read.
    const auto type = seen[0].headers.find("content-type");
    ASSERT_NE(type, seen[0].headers.end());
    EXPECT_EQ(type->second, "application/json");
}

// Uses no fixture, so it sees the environment's own host. It depends on TearDown() having restored
// that host if fixture cases ran earlier in the same process.
TEST(RequestObjects, MadeOnceForTheEnvironmentHostAndPath) {
    HttpRequestManager* manager = HttpRequestManager::instance();
    const ServerEnvironment env = currentServerEnvironment();
    EXPECT_EQ(manager->requestBoxJson()->url(),
              Config::host(Config::HostSetting::BOX_CONFIG_URL, env) + Config::boxConfigPath(env));
    EXPECT_EQ(manager->requestLanguageJson()->url(),
              Config::host(Config::HostSetting::LANGUAGE_JSON_URL, env) + Config::LANGUAGE_JSON_PATH);
    // Equal handles from repeated calls show that one object is shared, which is why a changed
    // host would carry over into other cases.
    EXPECT_EQ(manager->requestBoxJson(), manager->requestBoxJson());
    EXPECT_EQ(manager->requestLanguageJson(), manager->requestLanguageJson());
    EXPECT_NE(manager->requestBoxJson(), manager->requestLanguageJson());
}

TEST_F(BoxCenterTest, AReplyWritesOnlyItsValsAndValueAnswersFromThem) {
    BoxCenter center;
    // A new centre holds nothing until it loads the cache or takes a reply.
    EXPECT_FALSE(center.value("enable_http_retry").isValid());
    answer(kGoodReply);
    fetch(center);
    const QByteArray file = ConfigTest::readFile(boxPath());
    const QJsonObject expected =
        QJsonDocument::fromJson(kGoodReply).object()["data"].toObject()["vals"].toObject();
    // Compared byte for byte, so the file must hold exactly the vals object in Qt's indented form,
    // without the reply's outer members.
    EXPECT_EQ(file, QJsonDocument(expected).toJson(QJsonDocument::Indented));
    EXPECT_TRUE(file.contains("\n    \"bad_network_tip_limit_per_hour\": 3"));
    EXPECT_EQ(center.value("enable_http_retry"), QVariant(false));
    EXPECT_EQ(center.value("bad_network_tip_limit_per_hour").toInt(), 3);
    EXPECT_FALSE(center.value("other").isValid());
    EXPECT_FALSE(center.value("retcode").isValid());

    // The next start reads the same box from the cache.
    BoxCenter next;
    EXPECT_TRUE(next.load());
    EXPECT_EQ(next.value("pc_resolutions").toString(), QString(R"(["1280*720"])"));

    // An empty vals object empties the box.
    answer(R"({"retcode":0,"data":{"vals":{}}})");
    // An empty vals is a valid box, unlike a missing one. It replaces the earlier values instead
    // of being merged into them.
    fetch(center);
    EXPECT_EQ(QJsonDocument::fromJson(ConfigTest::readFile(boxPath())).object(), QJsonObject());
    EXPECT_FALSE(center.value("enable_http_retry").isValid());
}

TEST_F(BoxCenterTest, BadRepliesLeaveFileAndValuesAsTheyWere) {
    // The rows that carry enable_http_retry set it to true, while the good reply loaded first set
    // it to false. A row that was wrongly taken would therefore show up as a changed value.
    const struct {
        const char* name;
        QByteArray body;
        int status;
        const char* log;  // a line the case must log, or null
        bool unwritable;
    } table[] = {
        {"retcode -1", R"({"retcode":-1,"data":{"vals":{"enable_http_retry":true}}})", 200,
         "Update local box data failed, ret code error: -1.", false},
        {"vals an array", R"({"retcode":0,"data":{"vals":[1,2]}})", 200, nullptr, false},
        {"vals missing", R"({"retcode":0,"data":{}})", 200, nullptr, false},
        {"no data", R"({"retcode":0,"vals":{"enable_http_retry":true}})", 200, nullptr, false},
        {"data not an object", R"({"retcode":0,"data":"x"})", 200, nullptr, false},
        {"not JSON", "<html>busy</html>", 200, nullptr, false},
        {"a JSON array", "[]", 200, nullptr, false},
        {"empty body", "", 200, "Request box data is empty.", false},
        {"transport failure", "down", 503, "Request box failed: ", false},
        {"cache that cannot be written", R"({"retcode":0,"data":{"vals":{"enable_http_retry":true,"pad":
            "a text long enough to pass the file size limit of this case"}}})",
         200, nullptr, true},
    };
    BoxCenter center;
    answer(kGoodReply);
    fetch(center);
    const QByteArray good = ConfigTest::readFile(boxPath());
    ASSERT_FALSE(good.isEmpty());
    for (const auto& row : table) {
        HttpTest::LogCapture log;
        answer(row.body, row.status);
        {
            // The limit lives only in this block, so it covers the request and its cache job but
            // is gone before the file is read back.
            std::unique_ptr<ConfigTest::FileSizeLimit> limit;
            if (row.unwritable) {
                limit = std::make_unique<ConfigTest::FileSizeLimit>(16);
            }
            fetch(center);
        }
        EXPECT_EQ(ConfigTest::readFile(boxPath()), good) << row.name;
        EXPECT_EQ(center.value("enable_http_retry"), QVariant(false)) << row.name;
        EXPECT_EQ(center.value("bad_network_tip_limit_per_hour").toInt(), 3) << row.name;
        // Only the unwritable row carries "pad". Its absence shows that values which could not be
        // cached are not taken into memory either.
        EXPECT_FALSE(center.value("pad").isValid()) << row.name;
        if (row.log != nullptr) {
            EXPECT_EQ(log.count(row.log), 1) << row.name;
        }
        EXPECT_EQ(log.count("Update local box file succeed"), 0) << row.name;
        // box.json must be the only file in the directory, so a failed write may leave no partial
        // or temporary file beside it.
        EXPECT_EQ(QDir(PathHelper::configDir()).entryList(QDir::Files), QStringList{"box.json"}) << row.name;
    }
    // Still able to take the next good reply.
    answer(R"({"retcode":0,"data":{"vals":{"enable_http_retry":true}}})");
    fetch(center);
    EXPECT_EQ(center.value("enable_http_retry"), QVariant(true));
}

TEST_F(BoxCenterTest, TwoRequestsBeforeTheReplyReachTheServerOnce) {
    // Holding the reply keeps the first request in flight while the second one is made.
    box.hold(true);
    answer(kGoodReply);
    BoxCenter center;
    int outcomes = 0;
    // Declared after outcomes and so destroyed before it, which cuts the connection while the
    // counter it writes to still exists.
    QObject context;
    QObject::connect(HttpRequestManager::instance()->requestBoxJson().data(), &BaseHttpApi::apiSucceed,
                     &context, [&] { ++outcomes; });
    center.requestBox();
    // Waits until the server has the first request and is holding its reply; only then is the
    // second call certain to overlap it.
    ASSERT_TRUE(HttpTest::waitFor([&] { return box.loopback.gate("reply").waiting() == 1; }));
    center.requestBox();
    box.loopback.gate("reply").open();
    ASSERT_TRUE(HttpTest::waitFor([&] { return outcomes == 1; }));
    // The success signal alone does not show that the cache job is done, so the jobs are awaited
    // before the values are read.
    ConfigTest::waitForJobs();
    EXPECT_EQ(box.count(), 1);
    EXPECT_EQ(center.value("bad_network_tip_limit_per_hour").toInt(), 3);
    // Once the reply is handled the next request goes out.
    fetch(center);
    EXPECT_EQ(box.count(), 2);
}

TEST_F(BoxCenterTest, AFailedRequestIsNotLeftInFlight) {
    BoxCenter center;
    // With an empty host the request is refused within the call itself, so the log can be checked
    // at once without waiting.
    HttpRequestManager::instance()->requestBoxJson()->setHost(QString());
    HttpTest::LogCapture log;
    center.requestBox();
    EXPECT_EQ(log.count("was not sent."), 1);
    HttpRequestManager::instance()->requestBoxJson()->setHost(box.url());
    answer(kGoodReply);
    fetch(center);
    // Only the second request reached the server. Had the refused one still counted as in flight,
    // fetch() would have sent nothing, as an overlapping request is dropped.
    EXPECT_EQ(box.count(), 1);
}

TEST_F(BoxCenterTest, CacheLoadingAtStart) {
    const struct {
        const char* name;
        const char* content;  // null: no file
        bool loads;
        const char* log;
    } table[] = {
        {"no file", nullptr, false, "Load local box file failed: "},
        {"an array", "[1]", false, "Decode box json failed."},
        {"broken", "{\"a\":", false, "Decode box json failed."},
        {"an object", "{\"a\": 1, \"b\": null}", true, nullptr},
    };
    for (const auto& row : table) {
        // Each row starts without a file, so the row with null content really tests a missing
        // cache.
        QFile::remove(boxPath());
        if (row.content != nullptr) {
            ASSERT_TRUE(ConfigTest::writeFile(boxPath(), row.content));
        }
        HttpTest::LogCapture log;
        BoxCenter center;
        EXPECT_EQ(center.load(), row.loads) << row.name;
        // Only the row that loads has a readable "a", so whether the value is valid must match the
        // result of load().
        EXPECT_EQ(center.value("a").isValid(), row.loads) << row.name;
        if (row.log != nullptr) {
            EXPECT_EQ(log.count(row.log), 1) << row.name;
        }
    }
    LocalBox::LocalBoxCenter local;
    EXPECT_EQ(local.filePath(), boxPath());
    EXPECT_TRUE(local.decode("{\"a\": 2}"));
    // A refused decode keeps the earlier values: "a" is still 2 afterwards.
    EXPECT_FALSE(local.decode("[]"));
    EXPECT_EQ(local.value("a").toInt(), 2);
}

TEST_F(BoxCenterTest, TheCurrentCentreAnswersForTheGettersUntilItGoes) {
    ASSERT_TRUE(ConfigTest::writeFile(boxPath(), "{\"k\": \"v\"}"));
    // The file already exists, but without a current centre nothing reads it.
    EXPECT_FALSE(BoxCenter::currentValue("k").isValid());
    {
        BoxCenter center;
        ASSERT_TRUE(center.load());
        BoxCenter::setCurrent(&center);
        EXPECT_EQ(BoxCenter::currentValue("k").toString(), QString("v"));
    }
    // The centre was destroyed at the end of the block without setCurrent() being called again, so
    // its destruction alone must end its role as the current one.
    EXPECT_FALSE(BoxCenter::currentValue("k").isValid());
}

}  // namespace
