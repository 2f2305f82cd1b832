/*
 * Tests how the switch centre fetches shield rules, applies them to the running version and keeps
 * them in an enciphered cache. A scripted server supplies the replies, and the fixture points the
 * host setting at it. Most checks go through fetch(), which sends one request and waits for its
 * update signal, and shieldedIds(), which turns the centre's state into a list of ids. A second
 * centre that only loads the local cache shows what the next start would see.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <memory>

#include "Apis/Gamer/GetFunctionShieldNew.h"
#include "Config/FunctionSwitchCenter.h"
#include "ConfigTestSupport.h"
#include "HttpTestSupport.h"
#include "System/AesHelper.h"
#include "TempHome.h"
#include "Utils/PathHelper.h"

namespace {

// The host setting ends in a slash and the client appends the rest, so this must equal the full
// path of the request for the server to answer it.
const std::string kPath = "/bz6w_cn/nq/gamer/api/getFunctionShieldNew";

QString cachePath() {
    return PathHelper::configDir() + "/functionshield.nq";
}

// A reply whose config shields each name for the given versions.
QByteArray reply(const QJsonObject& rules) {
    QJsonObject config;
    for (auto it = rules.constBegin(); it != rules.constEnd(); ++it) {
        config.insert(it.key(), QJsonObject{{"versions", it.value()}});
    }
    return QJsonDocument(
               QJsonObject{{"retcode", 0}, {"message", "OK"}, {"data", QJsonObject{{"config", config}}}})
        .toJson(QJsonDocument::Compact);
}

// Asks for ids 0 to 16 in ascending order, so expected lists must be sorted as well. An empty list
// means that none of these ids is shielded.
QList<int> shieldedIds(FunctionSwitchCenter& center) {
    QList<int> ids;
    for (int id = 0; id <= 16; ++id) {
        if (!center.isFunctionEnabled(id)) {
            ids << id;
        }
    }
    return ids;
}

class FunctionSwitchTest : public TestSupport::TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        // The server is a member and is already running here, so its address is known when the
        // settings file is written.
        hosts = std::make_unique<ConfigTest::DeploymentHosts>(
            QMap<QString, QString>{{"FUNCTION_SHIELD_API_HOST", service.loopback.url("/")}});
    }
    void TearDown() override {
        hosts.reset();
        TempHomeTest::TearDown();
    }

    // One fetch answered with the body; whether it succeeded.
    bool fetch(FunctionSwitchCenter& center, const QByteArray& answer, int httpStatus = 200) {
        // The reply is set before the request is sent, because the server answers with whatever it
        // holds at that moment.
        service.answer(answer, httpStatus);
        QSignalSpy updated(&center, &FunctionSwitchCenter::RulesUpdated);
        center.requestFunctionShield(nullptr);
        // These are EXPECT checks because an ASSERT cannot be used in a function that returns a
        // value. The isEmpty() test below then keeps at(0) valid after a timeout.
        EXPECT_TRUE(updated.wait(10000));
        EXPECT_EQ(updated.count(), 1);
        return !updated.isEmpty() && updated.at(0).at(0).toBool();
    }

    // Deciphers the file with the test key and parses it. Content that is not a JSON object comes
    // back as an empty object, the same as an empty rule set.
    QJsonObject cachedRules() const {
        return QJsonDocument::fromJson(
                   AesHelper::decrypt(QString::fromUtf8(ConfigTest::readFile(cachePath())),
                                      ConfigTest::kCacheKey)
                       .toUtf8())
            .object();
    }

    ConfigTest::ScriptedServer service{kPath};
    std::unique_ptr<ConfigTest::DeploymentHosts> hosts;
};

TEST_F(FunctionSwitchTest, NoCacheAndNoReplyEnablesEverything) {
    FunctionSwitchCenter center;
    center.loadLocal();
    EXPECT_EQ(shieldedIds(center), QList<int>());
}

TEST_F(FunctionSwitchTest, AFunctionIsShieldedWhenItsListHoldsThisVersionExactly) {
    const struct {
        const char* name;
        QJsonObject rules;
        QList<int> shielded;
    } table[] = {
        {"listed with another version", {{"nq.key_function_charge", QJsonArray{"3.6.0", "3.6.1"}}}, {1}},
        {"a longer version", {{"nq.key_function_charge", QJsonArray{"3.6.10"}}}, {}},
        {"the build number added", {{"nq.key_function_charge", QJsonArray{"3.6.1.743"}}}, {}},
        {"a leading blank", {{"nq.key_function_charge", QJsonArray{" 3.6.1"}}}, {}},
        {"other versions only", {{"nq.key_function_feedback", QJsonArray{"3.5.9", "3.6.2"}}}, {}},
        {"several switches",
         {{"nq.key_function_announcement", QJsonArray{"3.6.1"}},
          {"nq.key_function_check_game_environment", QJsonArray{"3.6.1"}},
          {"nq.key_ingame_payment", QJsonArray{"3.6.1"}},
          {"nq.key_function_video_mode", QJsonArray{}}},
         {2, 8, 15}},
        {"a name outside the table", {{"nq.key_function_other", QJsonArray{"3.6.1"}}}, {}},
        {"an empty config", {}, {}},
    };
    // One centre serves all rows, so each reply must replace the earlier rules: the first row
    // shields id 1, and the second expects nothing to be shielded.
    FunctionSwitchCenter center;
    for (const auto& row : table) {
        ASSERT_TRUE(fetch(center, reply(row.rules))) << row.name;
        EXPECT_EQ(shieldedIds(center), row.shielded) << row.name;
        // The cache holds the rules as received, unknown names included.
        EXPECT_EQ(cachedRules(), row.rules) << row.name;
        // A fresh centre has only the cache file to go by, so equal ids prove that the rules
        // survive being written and read back.
        FunctionSwitchCenter next;
        next.loadLocal();
        EXPECT_EQ(shieldedIds(next), row.shielded) << row.name;
    }
}

TEST_F(FunctionSwitchTest, TheRequestAndItsTelemetry) {
    ConfigTest::RecordingExecutor telemetry;
    FunctionSwitchCenter center;
    ASSERT_TRUE(fetch(center, reply({})));
    const auto seen = service.loopback.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].query, "client_type=3&nq_game_biz=bz6w_cn");
    // The marker tells a header that is missing from one that was sent empty.
    const auto header = [&](const char* name) {
        const auto it = seen[0].headers.find(name);
        return it == seen[0].headers.end() ? std::string("<none>") : it->second;
    };
    EXPECT_EQ(header("x-rpc-client_type"), "3");
    EXPECT_EQ(header("x-rpc-app_version"), "3.6.1");
    EXPECT_EQ(header("x-rpc-channel"), "ostrel");
    EXPECT_EQ(header("x-rpc-preview"), "0");
    QStringList actions;
    for (const QJsonObject& record : telemetry.records()) {
        // Other modules report through the same executor, so only this module's records are
        // compared.
        if (record.value("module_name") == "FunctionShield") {
            actions << record.value("action").toString() + " " + record.value("url").toString();
        }
    }
    // This address has no query part, so the comparison also fixes that the reported address
    // leaves the query out.
    const QString url = service.url();
    EXPECT_EQ(actions, (QStringList{"requestStart " + url, "success " + url}));
}

// Starts from rules that shield id 1 and expects every later row to leave both the rules in memory
// and the bytes of the cache file as they were.
TEST_F(FunctionSwitchTest, FailedRepliesAndFailedCacheWritesKeepTheRules) {
    FunctionSwitchCenter center;
    ASSERT_TRUE(fetch(center, reply({{"nq.key_function_charge", QJsonArray{"3.6.1"}}})));
    const QByteArray cache = ConfigTest::readFile(cachePath());
    // The first four rows fail at different levels: the service's own code, the HTTP status, the
    // JSON syntax and the type of the config value. In the last row the fetch succeeds and only
    // the cache write fails, yet the new rules are not taken over.
    const struct {
        const char* name;
        QByteArray body;
        int status;
        bool succeeds;
        bool unwritable;
    } table[] = {
        {"service error", R"({"retcode":-1,"message":"no","data":{}})", 200, false, false},
        {"HTTP failure", "", 500, false, false},
        {"not JSON", "<html>", 200, false, false},
        {"config of the wrong form", R"({"retcode":0,"message":"","data":{"config":[1]}})", 200, false,
         false},
        {"cache that cannot be written", reply({{"nq.key_function_play_card", QJsonArray{"3.6.1"}}}), 200,
         true, true},
    };
    for (const auto& row : table) {
        ConfigTest::RecordingExecutor telemetry;
        {
            // The limit applies to the fetch alone; leaving this block lifts it before the cache
            // and the telemetry are examined.
            std::unique_ptr<ConfigTest::FileSizeLimit> limit;
            if (row.unwritable) {
                limit = std::make_unique<ConfigTest::FileSizeLimit>(8);
            }
            EXPECT_EQ(fetch(center, row.body, row.status), row.succeeds) << row.name;
        }
        EXPECT_EQ(shieldedIds(center), QList<int>{1}) << row.name;
        EXPECT_EQ(ConfigTest::readFile(cachePath()), cache) << row.name;
        EXPECT_EQ(telemetry.records().last().value("action").toString(),
                  QString(row.succeeds ? "success" : "failure"))
            << row.name;
    }
    // A failed write must not leave a partial or temporary file beside the cache.
    EXPECT_EQ(QDir(PathHelper::configDir()).entryList(QDir::Files), QStringList{"functionshield.nq"});
}

TEST_F(FunctionSwitchTest, UnreadableCachesEnableEverything) {
    // The cache is flatter than the reply: each name maps straight to its version array, without
    // the "versions" object in between.
    const QByteArray rules = R"({"nq.key_function_charge": ["3.6.1"]})";
    const struct {
        const char* name;
        // The other key is as long as the right one, 16 characters, so that row tests a wrong key
        // and not a wrong key length.
        QByteArray content;
    } table[] = {
        {"another key", AesHelper::encrypt(rules, "AnotherKey000016").toUtf8()},
        {"not enciphered", rules},
        {"enciphered non-JSON", AesHelper::encrypt("rules", ConfigTest::kCacheKey).toUtf8()},
        {"empty", ""},
    };
    // A readable cache is tried first. It shields id 1, so the empty lists below come from the
    // damaged content and not from a badly formed rule set.
    ASSERT_TRUE(
        ConfigTest::writeFile(cachePath(), AesHelper::encrypt(rules, ConfigTest::kCacheKey).toUtf8()));
    FunctionSwitchCenter center;
    center.loadLocal();
    ASSERT_EQ(shieldedIds(center), QList<int>{1});
    for (const auto& row : table) {
        ASSERT_TRUE(ConfigTest::writeFile(cachePath(), row.content));
        FunctionSwitchCenter next;
        next.loadLocal();
        EXPECT_EQ(shieldedIds(next), QList<int>()) << row.name;
    }
}

TEST_F(FunctionSwitchTest, OneFetchAtATime) {
    FunctionSwitchCenter center;
    service.answer(reply({{"nq.key_function_charge", QJsonArray{"3.6.1"}}}));
    QSignalSpy updated(&center, &FunctionSwitchCenter::RulesUpdated);
    center.requestFunctionShield(nullptr);
    auto dropped = QSharedPointer<Apis::Gamer::GetFunctionShieldNew>::create();
    // No event loop runs between the two calls, so the first fetch is still under way. The second
    // request object is never sent: its state stays 0 and the server counts one request.
    center.requestFunctionShield(dropped);
    ASSERT_TRUE(updated.wait(10000));
    EXPECT_EQ(updated.count(), 1);
    EXPECT_EQ(service.count(), 1);
    EXPECT_EQ(dropped->state, 0);
    // Once handled, the next fetch goes out.
    ASSERT_TRUE(fetch(center, reply({})));
    EXPECT_EQ(service.count(), 2);
}

TEST_F(FunctionSwitchTest, ARequestThatCannotStartFailsAtOnce) {
    ConfigTest::RecordingExecutor telemetry;
    HttpTest::LogCapture log;
    auto busy = QSharedPointer<Apis::Gamer::GetFunctionShieldNew>::create();
    // The object is already running when the centre gets it, so the centre's own attempt to start
    // it fails.
    ASSERT_TRUE(busy->request());
    FunctionSwitchCenter center;
    QSignalSpy updated(&center, &FunctionSwitchCenter::RulesUpdated);
    center.requestFunctionShield(busy);
    // Checked without a wait: the failure must be signalled before requestFunctionShield()
    // returns.
    ASSERT_EQ(updated.count(), 1);
    EXPECT_FALSE(updated.at(0).at(0).toBool());
    EXPECT_EQ(log.count("Send request failed."), 1);
    EXPECT_TRUE(telemetry.records().isEmpty());
    // The centre is idle again.
    EXPECT_TRUE(fetch(center, reply({})));
}

}  // namespace
