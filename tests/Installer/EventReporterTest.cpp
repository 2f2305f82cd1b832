/*
 * Checks how EventReporter turns a set of fields into a JSON event document and how it posts that
 * document. The document tests build the JSON without a server and follow the nesting
 * uploadContent, logInfo, cBody down to the caller's fields. The upload tests configure the
 * reporter with setReportInfo, switch it on, call report and then look at what a local HTTP server
 * received. Log lines are captured where the expected result is a message instead of a request.
 * The upload tests do not wait after report, so they rely on it having finished its exchange when
 * it returns.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "LocalHttpServer.h"
#include "QtMessageCapture.h"
#include "eventreport/EventReporter.h"

using EventReportSpace::EventReporter;
using EventReportSpace::EventReporterConfig;
using InstallerTest::LocalHttpServer;

namespace {

// The application id is wider than 32 bits on purpose: (5 << 32) | 77 is 21474836557. A test can
// then tell the whole number from its low half, 77. An empty url gives a reporter that has nowhere
// to send.
EventReporterConfig testConfig(const QString& url) {
    EventReporterConfig config;
    config.signingConstant = QStringLiteral("test-constant1");
    config.applicationId = (qint64(5) << 32) | 77;
    config.applicationName = QStringLiteral("VeyraNimbra");
    config.clientVersion = QStringLiteral("3.6.1.743");
    config.eventId = 100004;
    config.eventName = QStringLiteral("ClientReport");
    config.reportUrl = url;
    config.signatureType = QStringLiteral("sha1");
    config.platform = QStringLiteral("pc");
    config.deviceId = QStringLiteral("dev-1");
    config.bundleId = QStringLiteral("com.Ostrel.nimbras.vy");
    config.userId = 9;
    return config;
}

// EXPECT is used because a gtest ASSERT cannot return from a function with a result. If the
// document is not an array or is empty, at(0) yields an undefined value and toObject an empty
// object, so the caller's own checks fail without a crash.
QJsonObject onlyEvent(const QByteArray& document) {
    const QJsonDocument parsed = QJsonDocument::fromJson(document);
    EXPECT_TRUE(parsed.isArray());
    EXPECT_EQ(parsed.array().size(), 1);
    return parsed.array().at(0).toObject();
}

// Int, bool, string and nested map keep their JSON type, while qint64 and double become text. For
// example 8589934592, which is 2 to the power 33, must arrive as the string "8589934592".
TEST(EventDocumentTest, ConvertsTheFieldMapByType) {
    struct Case {
        const char* name;
        QVariantMap fields;
        QJsonObject want;
    } cases[] = {
        {"empty", {}, QJsonObject()},
        {"int, string and nested map",
         {{"type", 1}, {"cps", QStringLiteral("pc_official")},
          {"platform_features", QVariantMap{{"scn", 2}, {"autoRun", false}}}},
         QJsonObject{{"type", 1}, {"cps", "pc_official"},
                     {"platform_features", QJsonObject{{"scn", 2}, {"autoRun", false}}}}},
        {"64-bit number as text", {{"size", qint64(8589934592LL)}}, QJsonObject{{"size", "8589934592"}}},
        {"double as text", {{"ratio", 0.5}}, QJsonObject{{"ratio", "0.5"}}},
    };
    EventReporter reporter;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EventReporter::variantMapToJson(c.fields), c.want);
        // The same fields go through the whole document as well, so the conversion must not change
        // once it is nested. This reporter never had setReportInfo called, and document must still
        // work.
        const QJsonObject event = onlyEvent(reporter.document(605, c.fields));
        EXPECT_EQ(event["uploadContent"].toObject()["logInfo"].toObject()["cBody"].toObject(), c.want);
    }
}

TEST(EventDocumentTest, CarriesTheRecordAndTheActionName) {
    EventReporter reporter;
    reporter.setReportInfo(testConfig(QString()));
    const QByteArray document = reporter.document(605, {});
    EXPECT_TRUE(document.contains("\n    "));  // indented
    const QJsonObject event = onlyEvent(document);
    // Only the low 32 bits of the configured id are written: 21474836557 becomes 77. The whole
    // number would not fit an int, and toInt would return 0.
    EXPECT_EQ(event["applicationId"].toInt(), 77);
    EXPECT_EQ(event["eventId"].toInt(), 100004);
    EXPECT_EQ(event["eventName"].toString(), QStringLiteral("ClientReport"));
    EXPECT_TRUE(event["eventTime"].isString());
    // 32 characters without a hyphen is the length of a UUID's hex digits alone, without its four
    // hyphens and two braces.
    EXPECT_EQ(event["msgId"].toString().size(), 32);
    EXPECT_FALSE(event["msgId"].toString().contains('-'));
    const QJsonObject upload = event["uploadContent"].toObject();
    EXPECT_EQ(upload["deviceInfo"].toObject()["isp"].toString(), QStringLiteral("unknown"));
    EXPECT_EQ(upload["deviceInfo"].toObject()["deviceId"].toString(), QStringLiteral("dev-1"));
    EXPECT_EQ(upload["userInfo"].toObject()["userId"].toInt(), 9);
    EXPECT_EQ(upload["versionInfo"].toObject()["logVersion"].toString(), QStringLiteral("1.0.0"));
    EXPECT_EQ(upload["logInfo"].toObject()["actionName"].toString(), QStringLiteral("playerInstallingFinish"));
    // An action id with no known name still produces a complete event, whose action name reads as
    // empty.
    const QJsonObject unknownAction = onlyEvent(reporter.document(999, {}));
    EXPECT_EQ(unknownAction["uploadContent"].toObject()["logInfo"].toObject()["actionName"].toString(), QString());
}

TEST(EventUploadTest, SignsExactlyTheBytesSent) {
    LocalHttpServer server;
    EventReporter reporter;
    reporter.setReportInfo(testConfig(server.url(QStringLiteral("nimbra/dataUpload"))));
    reporter.setEnabled(true);
    // The non-ASCII note makes the body's byte count differ from its character count, so a digest
    // taken over anything but the UTF-8 bytes sent would not match.
    reporter.report(602, {{"note", QStringLiteral("云·Veyra")}});
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    const QByteArray body = QByteArray::fromStdString(seen[0].body);
    const QByteArray md5 = QCryptographicHash::hash(body, QCryptographicHash::Md5).toHex();
    EXPECT_EQ(seen[0].header("Content-MD5"), md5.toStdString());
    // The signed text is six lines joined by newlines with none at the end: method, body MD5 in
    // hex, content type, date, signature type and constant. The date is read back from the request
    // because it is only settled at sending, and the signature must cover that same value.
    const QByteArray toSign = "POST\n" + md5 + "\napplication/json\n" +
                              QByteArray::fromStdString(seen[0].header("Date")) + "\nsha1\ntest-constant1";
    EXPECT_EQ(seen[0].header("Authorization"),
              QCryptographicHash::hash(toSign, QCryptographicHash::Sha1).toHex().toStdString());
    EXPECT_EQ(seen[0].header("cms-signature"), "sha1");
    EXPECT_EQ(seen[0].header("Cache-Control"), "no-cache");
    EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
    const QJsonObject event = onlyEvent(body);
    EXPECT_EQ(event["uploadContent"].toObject()["logInfo"].toObject()["cBody"].toObject()["note"].toString(),
              QStringLiteral("云·Veyra"));
}

TEST(EventUploadTest, DisabledOrWithoutUrlSendsNothing) {
    TestSupport::QtMessageCapture capture;
    LocalHttpServer server;
    EventReporter reporter;
    reporter.setReportInfo(testConfig(server.url(QStringLiteral("nimbra/dataUpload"))));
    // A new reporter is off until setEnabled(true), so this report sends nothing even though its
    // url is valid. The next one covers switching on and off again.
    reporter.report(603, {});
    reporter.setEnabled(true);
    reporter.setEnabled(false);
    reporter.report(603, {});
    EXPECT_TRUE(server.requests().empty());

    EventReporter noUrl;
    noUrl.setReportInfo(testConfig(QString()));
    noUrl.setEnabled(true);
    noUrl.report(603, {});
    EXPECT_EQ(capture.count(QStringLiteral(" http url is empty")), 1);
    // The signing constant goes into the signature and must not show up in any message logged
    // during this test.
    for (const QString& line : capture.messages())
        EXPECT_FALSE(line.contains(QStringLiteral("test-constant1"))) << line.toStdString();
}

TEST(EventUploadTest, LogsARefusal) {
    TestSupport::QtMessageCapture capture;
    // The server answers every request with 401, so the exchange itself completes and only the
    // status tells the reporter that the event was refused.
    LocalHttpServer server([](const httplib::Request&, httplib::Response& response) {
        response.status = 401;
        response.set_content("bad signature", "text/plain");
    });
    EventReporter reporter;
    reporter.setReportInfo(testConfig(server.url(QStringLiteral("nimbra/dataUpload"))));
    reporter.setEnabled(true);
    reporter.report(605, {});
    EXPECT_EQ(capture.count(QStringLiteral("Event Report failed, statusCode: 401,error: ")), 1);
    EXPECT_EQ(capture.count(QStringLiteral("Event Report succeed")), 0);
}

}  // namespace
