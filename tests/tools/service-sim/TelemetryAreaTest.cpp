/*
 * Tests how the service simulator receives telemetry over HTTP: signed event uploads, enciphered
 * log batches, scripted failures, and the folder kept after a run. A test starts a simulator
 * process, in most cases through startWith, which first writes the deployment file with the keys.
 * It then posts requests built by signedUpload or batchBody and compares the HTTP statuses with
 * what takeTelemetry and takeRequests return. The process has to be running before upload or batch
 * is called, because both take the port from it.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <memory>

#include <httplib.h>

#include "Arc4.h"
#include "HttpTestSupport.h"
#include "ServiceSimProcess.h"

namespace {

// startWith writes both values to the deployment file. The tests sign and encipher with them, then
// check that the simulator's error output does not contain them.
const QByteArray kSignSecret = "s1mtestsecret0";
const QByteArray kCipherKey = "sim#test&key@thirty-two-chars-ok";

// Lowercase hex, 32 characters for MD5 and 40 for SHA-1. The signature covers the MD5 in this text
// form, not its raw bytes.
QByteArray hex(const QByteArray& bytes, QCryptographicHash::Algorithm algorithm) {
    return QCryptographicHash::hash(bytes, algorithm).toHex();
}

// The MD5 and the signature are kept apart from the body, so that a test can spoil one and leave
// the others right.
struct Upload {
    QByteArray body;
    QByteArray md5;
    QByteArray authorization;
};

// An upload signed as the client signs it, with a secret.
Upload signedUpload(const QByteArray& body, const QByteArray& secret, const QByteArray& date) {
    const QByteArray md5 = hex(body, QCryptographicHash::Md5);
    // The signed text is six lines with the secret last and no newline after it, hashed with plain
    // SHA-1 rather than an HMAC. The date in it must equal the Date header that upload() sends.
    return {
        body, md5,
        hex("POST\n" + md5 + "\napplication/json\n" + date + "\nsha1\n" + secret, QCryptographicHash::Sha1)};
}

// The plain text goes through ARC4, then Base64, into the "data" field. A wrong key still gives
// well-formed Base64, so it shows only after deciphering.
QByteArray batchBody(const QByteArray& key, const QByteArray& plain) {
    return QJsonDocument(QJsonObject{{"data", QString::fromLatin1(TestSupport::arc4(key, plain).toBase64())}})
        .toJson(QJsonDocument::Compact);
}

// The simulator with both telemetry keys in its deployment file.
class TelemetryArea : public ::testing::Test {
protected:
    void SetUp() override { HttpTest::clearProxyEnvironment(); }

    // Takes the process as a parameter so that a test can start one of its own. The file is closed
    // before the start, so the child finds its full content.
    bool startWith(ServiceSimProcess& process, const QByteArray& scenario = QByteArray()) {
        const QString path = folder.filePath("deployment.ini");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            return false;
        }
        file.write("[secrets]\nEVENT_REPORT_SIGN_SECRET=" + kSignSecret +
                   "\nKIBANA_CIPHER_KEY=" + kCipherKey + "\n");
        file.close();
        return process.start(scenario, {"--deployment", path});
    }
    // Sends its own date whatever the upload was signed with, which is how a row can sign one date
    // and send another.
    httplib::Result upload(const Upload& upload, const QByteArray& date = "2024-05-06 07:08:09") {
        httplib::Client client("127.0.0.1", sim.port());
        const httplib::Headers headers = {{"Content-MD5", upload.md5.toStdString()},
                                          {"Date", date.toStdString()},
                                          {"cms-signature", "sha1"},
                                          {"Authorization", upload.authorization.toStdString()}};
        return client.Post("/nimbra/dataUpload", headers, upload.body.toStdString(), "application/json");
    }
    httplib::Result batch(const QByteArray& body,
                          const char* target = "/common/h5log/log/batch?topic=plat_nimbra") {
        httplib::Client client("127.0.0.1", sim.port());
        return client.Post(target, body.toStdString(), "application/json");
    }

    // Declared before sim, so it is destroyed after it and the deployment file outlives the
    // process that was given its path.
    QTemporaryDir folder;
    ServiceSimProcess sim;
};

TEST_F(TelemetryArea, EventUploadsMustCarryTheMd5OfTheBodyAndTheSignatureOfTheSecret) {
    ASSERT_TRUE(startWith(sim)) << sim.errorOutput().toStdString();
    const QByteArray records = R"([{"uploadContent": {"logInfo": {"actionName": "playerStartGame"}}}])";
    Upload wrongMd5 = signedUpload(records, kSignSecret, "2024-05-06 07:08:09");
    // Only the header changes. The Authorization value still covers the MD5 of the real body.
    wrongMd5.md5 = hex("other", QCryptographicHash::Md5);
    const struct {
        const char* name;
        Upload upload;
        int status;
        const char* reason;
    } table[] = {
        {"signed with the secret", signedUpload(records, kSignSecret, "2024-05-06 07:08:09"), 200, ""},
        {"another secret", signedUpload(records, "another secret", "2024-05-06 07:08:09"), 401,
         "Authorization"},
        {"another date than signed", signedUpload(records, kSignSecret, "2024-05-06 07:08:10"), 401,
         "Authorization"},
        {"MD5 of other bytes", wrongMd5, 401, "Content-MD5"},
        {"not an array of records", signedUpload(R"({"a": 1})", kSignSecret, "2024-05-06 07:08:09"), 400,
         "JSON array"},
    };
    for (const auto& row : table) {
        const auto result = upload(row.upload);
        ASSERT_TRUE(result) << row.name;
        EXPECT_EQ(result->status, row.status) << row.name;
        EXPECT_NE(result->body.find(row.reason), std::string::npos) << row.name << ": " << result->body;
    }
    // Of the five uploads only the first is accepted, so one record is expected.
    const QList<QJsonObject> telemetry = sim.takeTelemetry();
    ASSERT_EQ(telemetry.size(), 1);
    EXPECT_EQ(telemetry[0]["channel"].toString(), "event");
    EXPECT_EQ(telemetry[0]["record"]["uploadContent"]["logInfo"]["actionName"].toString(), "playerStartGame");
    sim.stop();
    EXPECT_FALSE(sim.errorOutput().contains(kSignSecret));
}

TEST_F(TelemetryArea, KibanaBatchesMustDecipherToADataArray) {
    ASSERT_TRUE(startWith(sim)) << sim.errorOutput().toStdString();
    const QByteArray plain = R"({"data":[{"module_name":"a","n":1},{"module_name":"b","n":2}]})";
    // The rows vary the key, the shape of the plain text, the encoding or the topic, and only the
    // first row is right in all of them.
    const struct {
        const char* name;
        QByteArray body;
        const char* target;
        int status;
    } table[] = {
        {"the deployment key", batchBody(kCipherKey, plain), "/common/h5log/log/batch?topic=plat_nimbra",
         200},
        {"another key", batchBody("another key", plain), "/common/h5log/log/batch?topic=plat_nimbra", 400},
        {"no data array", batchBody(kCipherKey, R"({"data":{"n":1}})"),
         "/common/h5log/log/batch?topic=plat_nimbra", 400},
        {"plain text", plain, "/common/h5log/log/batch?topic=plat_nimbra", 400},
        {"not Base64", R"({"data":"%%%"})", "/common/h5log/log/batch?topic=plat_nimbra", 400},
        {"another topic", batchBody(kCipherKey, plain), "/common/h5log/log/batch?topic=other", 400},
    };
    for (const auto& row : table) {
        const auto result = batch(row.body, row.target);
        ASSERT_TRUE(result) << row.name;
        EXPECT_EQ(result->status, row.status) << row.name << ": " << result->body;
    }
    // The one accepted batch carries two records, which come out as two telemetry entries in their
    // order.
    const QList<QJsonObject> telemetry = sim.takeTelemetry();
    ASSERT_EQ(telemetry.size(), 2);
    // The whole object is compared, so an extra field in the entry would fail here too.
    EXPECT_EQ(telemetry[0],
              (QJsonObject{{"channel", "kibana"}, {"record", QJsonObject{{"module_name", "a"}, {"n", 1}}}}));
    EXPECT_EQ(telemetry[1]["record"]["module_name"].toString(), "b");
    sim.stop();
    EXPECT_FALSE(sim.errorOutput().contains(kCipherKey));
}

TEST_F(TelemetryArea, ScenarioStepsCanFailOrDelayABatchAndOnlyAcceptedOnesAreKept) {
    // The steps of a route are used up in order: the first batch gets the 503, the second is
    // delayed by 20 ms and then accepted.
    ASSERT_TRUE(
        startWith(sim, R"({"routes": {"common/h5log/log/batch": [{"status": 503}, {"delay_ms": 20}]}})"));
    const QByteArray body = batchBody(kCipherKey, R"({"data":[{"n":1}]})");
    EXPECT_EQ(batch(body)->status, 503);
    EXPECT_EQ(batch(body)->status, 200);
    EXPECT_EQ(batch(batchBody("wrong", "{}"))->status, 400);  // the check comes before the scenario
    // The batch answered with 503 was well formed, yet it leaves no telemetry.
    EXPECT_EQ(sim.takeTelemetry().size(), 1);
    // Requests are logged whatever their outcome: the 503, the 200 and the 400.
    EXPECT_EQ(sim.takeRequests().size(), 3);
}

TEST_F(TelemetryArea, WithoutKeysNothingIsAccepted) {
    // Nothing creates absent.ini in the folder, so the simulator is pointed at a file that is not
    // there.
    ASSERT_TRUE(sim.start(QByteArray(), {"--deployment", folder.filePath("absent.ini")}));
    EXPECT_EQ(upload(signedUpload("[]", "", "2024-05-06 07:08:09"))->status, 401);
    EXPECT_EQ(batch(batchBody("", R"({"data":[]})"))->status, 400);
    EXPECT_TRUE(sim.takeTelemetry().isEmpty());
}

TEST_F(TelemetryArea, AKeepFolderHoldsTheRunForExamination) {
    QTemporaryDir keep;
    qputenv("SERVICE_SIM_KEEP", QFile::encodeName(keep.path()));
    QString kept;
    {
        ServiceSimProcess run;
        // The variable has to be set only while the object is constructed. Clearing it before the
        // first assertion keeps a failure here from leaking it into later tests.
        qunsetenv("SERVICE_SIM_KEEP");
        ASSERT_TRUE(startWith(run, R"({"routes": {}})")) << run.errorOutput().toStdString();
        // Copied out because the process object is gone by the time the folder is examined.
        kept = run.folder();
        httplib::Client client("127.0.0.1", run.port());
        client.Post("/common/h5log/log/batch?topic=plat_nimbra",
                    batchBody(kCipherKey, R"({"data":[{"n":1}]})").toStdString(), "application/json");
    }
    EXPECT_TRUE(kept.startsWith(keep.path() + "/service-sim-")) << kept.toStdString();
    for (const char* name : {"requests.jsonl", "telemetry.jsonl", "scenario.json", "deployment.ini"}) {
        EXPECT_TRUE(QFile::exists(kept + "/" + name)) << name;
    }
    QFile deployment(kept + "/deployment.ini");
    ASSERT_TRUE(deployment.open(QIODevice::ReadOnly));
    EXPECT_TRUE(deployment.readAll().contains("KIBANA_CIPHER_KEY="));
    // Constructed with the variable cleared, so its folder must lie elsewhere.
    ServiceSimProcess ordinary;
    EXPECT_FALSE(ordinary.folder().startsWith(keep.path()));
}

}  // namespace
