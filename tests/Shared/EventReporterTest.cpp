#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "HttpTestSupport.h"
#include "reporter/EventReporter.h"
#include "reporter/LogReportExecutor.h"
#include "reporter/OstrelSDKReportExecutor.h"

namespace {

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
    EXPECT_EQ(log["cBody"].toObject(), (QJsonObject{{"int", 7},
                                                    {"bool", true},
                                                    {"text", QStringLiteral("中文")},
                                                    {"wide", "1099511627776"},
                                                    {"double", "1.5"},
                                                    {"map", QJsonObject{{"inner", 2}}},
                                                    {"array", QJsonArray{1, "a"}}}));
    EXPECT_EQ(log["actionId"].toInt(), 105);
    EXPECT_EQ(log["actionName"].toString(), "playerAppClose");
    const QJsonObject unknown = reporter.buildRecord(4711, {});
    EXPECT_EQ(unknown["uploadContent"]["logInfo"]["actionName"].toString(), "");
    EXPECT_EQ(unknown["uploadContent"]["logInfo"]["cBody"].toObject(), QJsonObject());

    EXPECT_EQ(record["eventId"].toInt(), 100004);
    EXPECT_EQ(record["applicationName"].toString(), "cloudvy");
    const QJsonObject device = record["uploadContent"]["deviceInfo"].toObject();
    EXPECT_EQ(device["sciX"].toInt(), 1920);
    EXPECT_EQ(device["isp"].toString(), "unknown");
    EXPECT_EQ(record["uploadContent"]["userInfo"]["userId"].toVariant().toLongLong(), 12345678901);
    EXPECT_EQ(record["uploadContent"]["versionInfo"].toObject(),
              (QJsonObject{{"clientVersion", "3.6.1"}, {"logVersion", "1.0.0"}}));
    const QString id = record["msgId"].toString();
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(id).hasMatch()) << id.toStdString();
    EXPECT_NE(reporter.buildRecord(105, {}).value("msgId").toString(), id);
}

TEST(EventReporter, HandsEachRecordWithTheSigningSettingsToItsExecutorWhileItLives) {
    EventReportSpace::EventReporter reporter;
    reporter.setReportInfo(sampleConfig());
    reporter.report(105, {});  // no executor: dropped

    auto* executor = new HttpTest::RecordingExecutor();
    reporter.setExecutor(executor);
    reporter.report(105, {{"a", 1}});
    ASSERT_EQ(executor->records().size(), 1);
    EXPECT_EQ(executor->url, "http://127.0.0.1:1/nimbra/dataUpload");
    EXPECT_EQ(executor->signType, "sha1");
    EXPECT_EQ(executor->signSecret, "s3cr3ts3cr3t00");
    delete executor;
    reporter.report(105, {});  // the executor is gone: dropped, no crash
}

TEST(LogReportExecutor, SignsTheExactBodyAndTheDate) {
    const QByteArray body = "[\n    {\n    }\n]\n";
    const QDateTime when(QDate(2024, 5, 6), QTime(7, 8, 9));
    const auto headers = LogReportExecutor::signedHeaders(body, "sha1", "secret", when);
    const QString md5 = QCryptographicHash::hash(body, QCryptographicHash::Md5).toHex();
    EXPECT_EQ(headers.value("Content-MD5"), md5);
    EXPECT_EQ(headers.value("Date"), "2024-05-06 07:08:09");
    EXPECT_EQ(headers.value("cms-signature"), "sha1");
    EXPECT_EQ(headers.value("Content-Type"), "application/json");
    EXPECT_EQ(headers.value("Cache-Control"), "no-cache");
    const QByteArray signedText =
        "POST\n" + md5.toLatin1() + "\napplication/json\n2024-05-06 07:08:09\nsha1\nsecret";
    EXPECT_EQ(headers.value("Authorization"),
              QString(QCryptographicHash::hash(signedText, QCryptographicHash::Sha1).toHex()));
    EXPECT_NE(
        LogReportExecutor::signedHeaders(body, "sha1", "secret", when.addSecs(1)).value("Authorization"),
        headers.value("Authorization"));
}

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

    executor.report(QJsonObject{{"n", 1}});
    executor.enabled = true;
    executor.report(QJsonObject{{"n", 2}});
    // The request is seen when it arrives, its body once it has been read.
    ASSERT_TRUE(HttpTest::waitFor(
        [&] { return server.count("/nimbra/dataUpload") == 1 && !server.seen().at(0).body.empty(); }));
    const HttpTest::SeenRequest request = server.seen().at(0);
    const QByteArray body = QByteArray::fromStdString(request.body);
    EXPECT_EQ(QJsonDocument::fromJson(body).array(), (QJsonArray{QJsonObject{{"n", 2}}}));
    EXPECT_EQ(QString::fromStdString(request.headers.find("Content-MD5")->second),
              QString(QCryptographicHash::hash(body, QCryptographicHash::Md5).toHex()));
    EXPECT_EQ(request.headers.find("cms-signature")->second, "sha1");
    EXPECT_EQ(request.headers.find("Authorization")->second.size(), 40u);
}

TEST(OstrelSDKReportExecutor, ForwardsEveryRecordToItsFunctionWhetherEnabledOrNot) {
    OstrelSDKReportExecutor executor;
    executor.report(QJsonObject{{"dropped", true}});  // no function yet
    QStringList calls;
    executor.setReportFunction([&](const QString& url, const QString& json) { calls << url << json; });
    executor.url = "http://127.0.0.1:1/x";
    executor.report(QJsonObject{{"k", 1}});
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0], "http://127.0.0.1:1/x");
    EXPECT_EQ(QJsonDocument::fromJson(calls[1].toUtf8()).object(), (QJsonObject{{"k", 1}}));
    EXPECT_TRUE(calls[1].contains('\n'));  // indented form
    executor.setReportFunction({});
    executor.report(QJsonObject{{"k", 2}});
    EXPECT_EQ(calls.size(), 2);
}

}  // namespace
