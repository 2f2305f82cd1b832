/*
 * Pins down how events turn into JSON records and how those records leave the process. A reporter
 * gets its settings through setReportInfo, builds a record from an action id and a variant map,
 * and passes it to whichever executor is set at that moment. The executor tests then take over at
 * that point: one signs a record and posts it to a loopback server, the other hands URL and JSON
 * text to a plain function. Names for action ids come from a Qt meta enum, which is compared with
 * a full table. Tests that wait for asynchronous work do so through HttpTest::waitFor, which keeps
 * Qt events running.
 */
#include <gtest/gtest.h>

#include <map>

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QRegularExpression>
#include <QThread>

#include <thread>

#include "HttpTestSupport.h"
#include "reporter/EventActionDefine.h"
#include "reporter/EventReporter.h"
#include "reporter/LogReportExecutor.h"
#include "reporter/OstrelSDKReportExecutor.h"

namespace {

// Shared by the reporter tests, which repeat these values literally in their expectations, so a
// change here has to be made there too. The user id is deliberately wider than 32 bits:
// 12345678901 is above 2147483647.
EventReportSpace::EventReporterConfig sampleConfig() {
    EventReportSpace::EventReporterConfig config;
    config.signSecret = "s3cr3ts3cr3t00";
    config.applicationId = 900005;
    config.applicationName = "cloudvy";
    config.eventId = 100004;
    config.eventName = "ClientReport";
    config.reportUrl = "http://127.0.0.1:1/nimbra/dataUpload";
    config.signType = "sha1";
    config.screenSize = QSize(1920, 1080);
    config.userId = 12345678901;
    return config;
}

// Int, bool, text, map and array values stay native JSON, while other types are written as
// strings. The wide value shows the difference: qint64(1) << 40 arrives as the text
// "1099511627776", not as a number, and 1.5 arrives as "1.5".
TEST(EventReporter, FieldsKeepTheirJsonTypeOnlyForIntBoolTextMapAndArray) {
    EventReportSpace::EventReporter reporter;
    reporter.setReportInfo(sampleConfig());
    const QVariantMap body{{"int", 7},
                           {"bool", true},
                           {"text", QStringLiteral("中文")},
                           {"wide", qint64(1) << 40},
                           {"double", 1.5},
                           {"map", QVariantMap{{"inner", 2}}},
                           {"array", QVariant::fromValue(QJsonArray{1, "a"})}};
    const QJsonObject record = reporter.buildRecord(105, body);
    const QJsonObject log = record["uploadContent"]["logInfo"].toObject();
    // Compared as one whole object, so an extra, missing or differently typed key fails as well as
    // a wrong value.
    EXPECT_EQ(log["cBody"].toObject(), (QJsonObject{{"int", 7},
                                                    {"bool", true},
                                                    {"text", QStringLiteral("中文")},
                                                    {"wide", "1099511627776"},
                                                    {"double", "1.5"},
                                                    {"map", QJsonObject{{"inner", 2}}},
                                                    {"array", QJsonArray{1, "a"}}}));
    EXPECT_EQ(log["actionId"].toInt(), 105);
    EXPECT_EQ(log["actionName"].toString(), "playerAppClose");
    // An id without a name still yields a record. Only its actionName is empty, and an empty
    // variant map gives an empty cBody.
    const QJsonObject unknown = reporter.buildRecord(4711, {});
    EXPECT_EQ(unknown["uploadContent"]["logInfo"]["actionName"].toString(), "");
    EXPECT_EQ(unknown["uploadContent"]["logInfo"]["cBody"].toObject(), QJsonObject());

    EXPECT_EQ(record["eventId"].toInt(), 100004);
    EXPECT_EQ(record["applicationName"].toString(), "cloudvy");
    const QJsonObject device = record["uploadContent"]["deviceInfo"].toObject();
    EXPECT_EQ(device["sciX"].toInt(), 1920);
    EXPECT_EQ(device["isp"].toString(), "unknown");
    // Read through a variant because toInt() falls back to 0 for a number that does not fit an
    // int, and this id does not.
    EXPECT_EQ(record["uploadContent"]["userInfo"]["userId"].toVariant().toLongLong(), 12345678901);
    EXPECT_EQ(record["uploadContent"]["versionInfo"].toObject(),
              (QJsonObject{{"clientVersion", "3.6.1"}, {"logVersion", "1.0.0"}}));
    // The id has 32 lowercase hex digits and must differ between two records even when both carry
    // the same action id.
    const QString id = record["msgId"].toString();
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(id).hasMatch()) << id.toStdString();
    EXPECT_NE(reporter.buildRecord(105, {}).value("msgId").toString(), id);
}

// Follows one reporter through three states: no executor, a live one, and a deleted one. Only the
// report made in the middle state may be recorded.
TEST(EventReporter, HandsEachRecordWithTheSigningSettingsToItsExecutorWhileItLives) {
    EventReportSpace::EventReporter reporter;
    reporter.setReportInfo(sampleConfig());
    reporter.report(105, {});  // no executor: dropped

    // Allocated by hand because the test itself ends its life below. The reporter therefore must
    // not delete the executor it was given.
    auto* executor = new HttpTest::RecordingExecutor();
    reporter.setExecutor(executor);
    reporter.report(105, {{"a", 1}});
    // Read straight after report() without waiting: on the reporter's own thread the record is
    // handed over before the call returns. The count of 1 also proves that the earlier report was
    // not kept and delivered late.
    ASSERT_EQ(executor->records().size(), 1);
    EXPECT_EQ(executor->url, "http://127.0.0.1:1/nimbra/dataUpload");
    EXPECT_EQ(executor->signType, "sha1");
    EXPECT_EQ(executor->signSecret, "s3cr3ts3cr3t00");
    delete executor;
    reporter.report(105, {});  // the executor is gone: dropped, no crash
}

// Every id the service knows, with its name.
TEST(EventCatalogue, FiftyNineIdsWithTheirKeys) {
    // Kept as literals instead of being derived from the enum, so renaming or renumbering an
    // enumerator fails here. Ids have gaps, for instance 111 is followed by 115, and a new event
    // needs both a row here and a change to the two counts.
    const struct {
        int id;
        const char* key;
    } table[] = {
        {0, "unknown"},
        {102, "playerAppLogin"},
        {103, "playerAppLogout"},
        {104, "playerAppOpen"},
        {105, "playerAppClose"},
        {106, "playerStartGame"},
        {107, "playerEnterGame"},
        {108, "playerQuitGame"},
        {109, "playerNetState"},
        {110, "playerStartGameFailed"},
        {111, "playerOnLine"},
        {115, "playerSettingInfoChange"},
        {118, "playerPatchDownloadStart"},
        {119, "playerPatchDownloadEnd"},
        {120, "playerPatchInstallStart"},
        {121, "playerPatchInstallEnd"},
        {301, "playerGameSetting"},
        {304, "playerSettingStart"},
        {305, "pictureDownloadEnd"},
        {306, "pictureDownloadStart"},
        {307, "pictureSaveEnd"},
        {401, "playerSpeedTest"},
        {402, "playerInLine"},
        {403, "playerLeftLine"},
        {404, "playerReSpeedTest"},
        {406, "playerTimeOutChoice"},
        {407, "playerNetOutChoice"},
        {410, "playerNodeChoiceStart"},
        {411, "playerNodeChoiceEnd"},
        {412, "playerRecharge"},
        {413, "playerCostNoticeStart"},
        {414, "playerCostNoticeEnd"},
        {417, "playerDisplayModeChoice"},
        {418, "playerBlackPageStart"},
        {419, "playerBlackPageEnd"},
        {425, "playerPCNetworkPoorStart"},
        {426, "playerPCNetworkPoorEnd"},
        {428, "playerSettingInfoSummary"},
        {429, "playerNoActionStart"},
        {430, "playerNoActionEnd"},
        {431, "playerNoActionOutKnockWindow"},
        {434, "playerGlintCoinLineChoose"},
        {501, "playerIngameBanner"},
        {601, "playerInstallHomeOpen"},
        {602, "playerInstallHomeAgreement"},
        {603, "playerInstallHomeInstall"},
        {604, "playerInstallingPage"},
        {605, "playerInstallingFinish"},
        {606, "playerInstallRunNow"},
        {607, "playerInstallCancelInstall"},
        {608, "playerUninstallConfirm"},
        {609, "playerUninstallStart"},
        {610, "playerUninstallFinish"},
        {611, "playerUpdatePageShow"},
        {612, "playerUpdateDownloadStart"},
        {613, "playerUpdateDownloadDownloading"},
        {614, "playerUpdateDownloadFinish"},
        {615, "playerUpdateUnzipStart"},
        {616, "playerUpdateUnzipFinish"},
    };
    ASSERT_EQ(std::size(table), 59u);
    const QMetaEnum catalogue = QMetaEnum::fromType<EventActionDefine::EventActionEnum>();
    // Together with the loop below this makes the match exact in both directions: 59 distinct rows
    // are found in the enum, and the enum has 59 keys, so no key can exist without a row.
    EXPECT_EQ(catalogue.keyCount(), 59);
    EventReportSpace::EventReporter reporter;
    // Looks the name up through a complete record, so the loop checks the reporter's output and
    // not just the enum behind it.
    const auto actionName = [&](int id) {
        const QJsonObject record = reporter.buildRecord(id, {});
        return record["uploadContent"]["logInfo"]["actionName"].toString();
    };
    for (const auto& row : table) {
        // valueToKey returns a null pointer for a value it does not know. EXPECT_STREQ copes with
        // that and reports a mismatch, where building a string from it would not be allowed.
        EXPECT_STREQ(catalogue.valueToKey(row.id), row.key) << row.id;
        EXPECT_EQ(actionName(row.id), row.key);
    }
    // These ids lie in the gaps and just beyond the ends: 101 is right below 102, 112 follows 111,
    // 405 sits between 404 and 406, and 617 is one past the last id.
    for (int outside : {1, 101, 112, 405, 617, -1}) {
        EXPECT_EQ(actionName(outside), "") << outside;
    }
}

// Notes the thread each record reaches it on.
class ThreadNotingExecutor : public IReportExecutor {
public:
    // Runs on whatever thread the reporter chooses, which is exactly what is being measured. The
    // list has no lock, so it relies on the test not reading it while another thread may be
    // appending.
    void report(const QJsonObject&) override { threads << QThread::currentThread(); }
    void flush() override {}
    QList<QThread*> threads;
};

// A report made elsewhere is queued to the reporter's thread, and one made on that thread is
// carried out directly. The reporter belongs to the test's thread because it is created there.
TEST(EventReporter, AReportFromAnotherThreadIsCarriedOutOnTheReportersThread) {
    EventReportSpace::EventReporter reporter;
    ThreadNotingExecutor executor;
    reporter.setExecutor(&executor);
    // Joining at once means the worker's report() has returned before the first check. The queued
    // call cannot have run yet, since this thread has not processed events in between.
    std::thread([&] { reporter.report(105, {{"from", "worker"}}); }).join();
    EXPECT_TRUE(executor.threads.isEmpty());  // not on the worker
    // Waiting here runs the event loop, and that is what delivers the queued report. A plain sleep
    // would never let it through.
    ASSERT_TRUE(HttpTest::waitFor([&] { return executor.threads.size() == 1; }));
    EXPECT_EQ(executor.threads[0], reporter.thread());
    reporter.report(105, {});
    EXPECT_EQ(executor.threads.size(), 2);  // on its own thread at once
}

// Recomputes the signature independently of the executor. A fixed body and time make the outcome
// repeatable.
TEST(LogReportExecutor, SignsTheExactBodyAndTheDate) {
    // Signing works on bytes, so the line breaks and spaces count: the same JSON in compact form
    // would have another MD5.
    const QByteArray body = "[\n    {\n    }\n]\n";
    const QDateTime when(QDate(2024, 5, 6), QTime(7, 8, 9));
    const auto headers = LogReportExecutor::signedHeaders(body, "sha1", "secret", when);
    const QString md5 = QCryptographicHash::hash(body, QCryptographicHash::Md5).toHex();
    EXPECT_EQ(headers.value("Content-MD5"), md5);
    EXPECT_EQ(headers.value("Date"), "2024-05-06 07:08:09");
    EXPECT_EQ(headers.value("cms-signature"), "sha1");
    EXPECT_EQ(headers.value("Content-Type"), "application/json");
    EXPECT_EQ(headers.value("Cache-Control"), "no-cache");
    // The signed text is six parts joined by single line feeds: method, hex MD5 of the body,
    // content type, date, signature type and secret. Nothing follows the secret, and a trailing
    // line feed would change the hash.
    const QByteArray signedText =
        "POST\n" + md5.toLatin1() + "\napplication/json\n2024-05-06 07:08:09\nsha1\nsecret";
    EXPECT_EQ(headers.value("Authorization"),
              QString(QCryptographicHash::hash(signedText, QCryptographicHash::Sha1).toHex()));
    // One second more changes the Date line and nothing else, which shows that the time is covered
    // by the signature.
    EXPECT_NE(
        LogReportExecutor::signedHeaders(body, "sha1", "secret", when.addSecs(1)).value("Authorization"),
        headers.value("Authorization"));
}

// Goes over a real socket: the record is reported, posted by the executor, and read back from the
// server's list of seen requests.
TEST(LogReportExecutor, UploadsOneSignedRecordPerReportOnlyWhileEnabled) {
    HttpTest::clearProxyEnvironment();
    HttpTest::LoopbackServer server;
    server.http().Post("/nimbra/dataUpload", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("{}", "application/json");
    });
    server.start();
    LogReportExecutor executor;
    executor.url = server.url("/nimbra/dataUpload");
    executor.signType = "sha1";
    executor.signSecret = "secret";

    // The executor starts out disabled, so record 1 is dropped and not saved up. That is why the
    // body further down may hold record 2 alone.
    executor.report(QJsonObject{{"n", 1}});
    executor.enabled = true;
    executor.report(QJsonObject{{"n", 2}});
    // The server counts a request before it has stored its body.
    ASSERT_TRUE(HttpTest::waitFor([&] {
        const std::vector<HttpTest::SeenRequest> seen = server.seen();
        return seen.size() == 1 && !seen[0].body.empty();
    }));
    const HttpTest::SeenRequest request = server.seen().at(0);
    const QByteArray body = QByteArray::fromStdString(request.body);
    // A single record still travels inside a JSON array.
    EXPECT_EQ(QJsonDocument::fromJson(body).array(), (QJsonArray{QJsonObject{{"n", 2}}}));
    EXPECT_EQ(QString::fromStdString(request.headers.find("Content-MD5")->second),
              QString(QCryptographicHash::hash(body, QCryptographicHash::Md5).toHex()));
    EXPECT_EQ(request.headers.find("cms-signature")->second, "sha1");
    // Every header once: the HTTP layer's own Content-Type once went out beside the signed one.
    std::map<std::string, int> names;
    // The header container allows repeated names, so a duplicate shows up as a second entry.
    // Lowercasing first makes "Content-Type" and "content-type" count as the same header.
    for (const auto& [name, value] : request.headers) {
        ++names[QString::fromStdString(name).toLower().toStdString()];
    }
    for (const auto& [name, count] : names) {
        EXPECT_EQ(count, 1) << name;
    }
    // Indexing the map creates a 0 for a header that never arrived, so a missing header fails this
    // check just as a doubled one does.
    for (const char* name : {"content-type", "content-md5", "date", "authorization", "cms-signature", "cache-control"}) {
        EXPECT_EQ(names[name], 1) << name;
    }
    EXPECT_EQ(request.headers.find("Content-Type")->second, "application/json");
    // The signature recomputed from what arrived.
    const QByteArray signedText = "POST\n" + QByteArray::fromStdString(request.headers.find("Content-MD5")->second) +
                                  "\napplication/json\n" +
                                  QByteArray::fromStdString(request.headers.find("Date")->second) + "\nsha1\nsecret";
    EXPECT_EQ(request.headers.find("Authorization")->second,
              QCryptographicHash::hash(signedText, QCryptographicHash::Sha1).toHex().toStdString());
}

// Records go synchronously to a replaceable function. Without one, whether never set or taken away
// again, they are dropped.
TEST(OstrelSDKReportExecutor, ForwardsEveryRecordToItsFunctionWhetherEnabledOrNot) {
    OstrelSDKReportExecutor executor;
    executor.report(QJsonObject{{"dropped", true}});  // no function yet
    QStringList calls;
    // Each call appends two strings, URL first and JSON second, so one forwarded record makes the
    // list two long.
    executor.setReportFunction([&](const QString& url, const QString& json) { calls << url << json; });
    // Set after the function, yet still passed on: the URL is read when a record is reported, not
    // when the function is stored.
    executor.url = "http://127.0.0.1:1/x";
    executor.report(QJsonObject{{"k", 1}});
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0], "http://127.0.0.1:1/x");
    EXPECT_EQ(QJsonDocument::fromJson(calls[1].toUtf8()).object(), (QJsonObject{{"k", 1}}));
    EXPECT_TRUE(calls[1].contains('\n'));  // indented form
    // An empty function unsets the previous one. The list staying at 2 shows that the next record
    // reached nobody.
    executor.setReportFunction({});
    executor.report(QJsonObject{{"k", 2}});
    EXPECT_EQ(calls.size(), 2);
}

}  // namespace
