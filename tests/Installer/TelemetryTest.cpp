/*
 * Runs the installer's two reporters against a simulated service and checks what reaches it. The
 * fixture's start() launches the simulator with a deployment file and only then fills config,
 * because the shipped hosts are replaced by the simulator's address; a test that needs the service
 * calls it before building a reporter from config. Reports go out over HTTP, and the tests read
 * back the raw requests or the accepted records by channel. Reporters are off until a test enables
 * them, which the consent test relies on. The table-driven test at the end needs no service.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>

#include "Arc4.h"
#include "InstallRegistry.h"
#include "InstallerConfig.h"
#include "KibanaReporter.h"
#include "LocalHttpServer.h"
#include "Network/BaseHttpApi.h"
#include "Network/ErrorDefine.h"
#include "QtMessageCapture.h"
#include "Reporter.h"
#include "ServiceSimProcess.h"
#include "eventreport/EventReporter.h"
#include "win/machine_facts.h"
#include "win/registry.h"

using InstallerTest::waitFor;

namespace {

// The simulator is started with this file and secret() reads it too, so both sides of a comparison
// use the same keys.
const QString kShippedDeployment = QStringLiteral(NIMBRA_SOURCE_DIR "/deployment/deployment.ini");
// Has to match the host text in installer.json character for character, slash included. Otherwise
// the replacement in shippedConfig() finds nothing and the reports go to the shipped address
// instead of the simulator.
const QString kShippedHost = QStringLiteral("http://127.0.0.1:18080/");

// Walks the file line by line and returns the value of the first matching key inside [secrets];
// another section header ends that section. The "=" belongs to the comparison, so asking for KEY
// passes over a line such as KEY2=abc. An unreadable file and an absent key both give an empty
// array.
QByteArray secret(const QString& deploymentFile, const QByteArray& name) {
    QFile file(deploymentFile);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    bool inSecrets = false;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        // Trimming also drops the carriage return of a CRLF file, which would make the comparison
        // with "[secrets]" fail.
        const QByteArray line = raw.trimmed();
        if (line.startsWith('['))
            inSecrets = line == "[secrets]";
        else if (inSecrets && line.startsWith(name + "="))
            return line.mid(name.size() + 1).trimmed();
    }
    return QByteArray();
}

// The shipped configuration with its hosts pointed at the simulator.
InstallerConfig shippedConfig(const ServiceSimProcess& sim) {
    QFile file(QStringLiteral(NIMBRA_SOURCE_DIR "/src/Installer/config/installer.json"));
    // ASSERT macros work only in functions that return void, so a file that cannot be opened is
    // recorded as a failure and the text stays empty.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray json = file.readAll();
    // Replacing in the raw text before parsing reaches every field that contains the host, without
    // a list of field names to keep up to date.
    json.replace(kShippedHost.toUtf8(), sim.url().toUtf8());
    InstallerConfig config;
    config.parseJson(json);
    return config;
}

// Undoes the two layers of a log body: the outer JSON holds Base64 text under "data", and the
// deciphered bytes are JSON again, with the record as the first element of their own "data" array.
// A wrong key gives bytes that do not parse, and each later step then yields an empty value, so
// the caller sees an empty object and no crash.
QJsonObject plainRecord(const QString& body, const QByteArray& key) {
    const QByteArray cipher =
        QByteArray::fromBase64(QJsonDocument::fromJson(body.toUtf8()).object()["data"].toString().toLatin1());
    // ARC4 combines the data with a keystream by XOR, so the same function enciphers and
    // deciphers.
    return QJsonDocument::fromJson(TestSupport::arc4(key, cipher)).object()["data"].toArray().at(0).toObject();
}

// The default of -1 separates an absent or non-numeric id from a real 0, which is the value one
// test expects.
int onlyApplicationId(Reporter& reporter) {
    const QJsonDocument document = QJsonDocument::fromJson(reporter.eventReporter()->document(0, {}));
    return document.array().at(0).toObject()["applicationId"].toInt(-1);
}

class InstallerTelemetry : public ::testing::Test {
protected:
    // Proxy settings of the machine would send the requests for the local simulator elsewhere.
    // Both spellings are cleared because environment names are case-sensitive on Unix.
    void SetUp() override {
        for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            qunsetenv(name);
    }
    // Kept out of SetUp() because scenario and deployment file differ between tests. A failed
    // ASSERT returns from this helper alone; the test goes on with a default config.
    void start(const QByteArray& scenario = QByteArray(), const QString& deployment = kShippedDeployment) {
        ASSERT_TRUE(sim.start(scenario, {"--deployment", deployment})) << sim.errorOutput().toStdString();
        config = shippedConfig(sim);
    }
    // Takes what the simulator has collected and keeps the records of one channel. Lines of other
    // channels in the same batch are dropped.
    QList<QJsonObject> telemetry(const QString& channel) {
        QList<QJsonObject> records;
        for (const QJsonObject& line : sim.takeTelemetry()) {
            if (line["channel"].toString() == channel)
                records << line["record"].toObject();
        }
        return records;
    }

    ServiceSimProcess sim;
    InstallerConfig config;
};

TEST_F(InstallerTelemetry, StepReportPassesTheSimulatorsChecks) {
    start();
    // Asked for before the registry is read, so the stored value can be compared with the id the
    // installer hands out. The report's deviceInfo must carry the same one.
    const QString deviceId = InstallRegistry::deviceId();
    QString stored;
    ASSERT_TRUE(win::readRegistryString(QStringLiteral("HKEY_CURRENT_USER\\Software\\OstrelSDK"),
                                        QStringLiteral("OSTRELSDK_DEVICE_ID"), &stored));
    EXPECT_EQ(deviceId, stored);

    // Four parts on purpose: the unzip report below must carry the shortened 3.6.1 as its
    // targetVersion.
    config.Version = QStringLiteral("3.6.1.27");
    Reporter reporter(config);
    reporter.setEnabled(true);
    reporter.reportInstallingFinish(1);
    reporter.reportUpdateUnzipStart();
    // There is no polling here, so the test also relies on both report calls having delivered
    // their record before they return.
    const QList<QJsonObject> events = telemetry(QStringLiteral("event"));
    ASSERT_EQ(events.size(), 2);

    const QJsonObject& finish = events[0];
    EXPECT_EQ(finish["applicationId"].toInt(), config.ReportAppId.toInt());
    EXPECT_EQ(finish["applicationName"].toString(), config.ReportAppName);
    EXPECT_EQ(finish["eventId"].toInt(), 100004);
    EXPECT_EQ(finish["eventName"].toString(), QStringLiteral("ClientReport"));
    const QJsonObject upload = finish["uploadContent"].toObject();
    const QJsonObject log = upload["logInfo"].toObject();
    EXPECT_EQ(log["actionId"].toInt(), 605);
    EXPECT_EQ(log["actionName"].toString(), QStringLiteral("playerInstallingFinish"));
    EXPECT_EQ(upload["versionInfo"].toObject()["logVersion"].toString(), QStringLiteral("1.0.0"));
    const QJsonObject device = upload["deviceInfo"].toObject();
    EXPECT_EQ(device["platform"].toString(), QStringLiteral("pc"));
    EXPECT_EQ(device["bundleId"].toString(), QStringLiteral("com.Ostrel.nimbras.vy"));
    EXPECT_EQ(device["isp"].toString(), QStringLiteral("unknown"));
    EXPECT_EQ(device["deviceId"].toString(), stored);
    const QJsonObject body = log["cBody"].toObject();
    EXPECT_EQ(body["type"].toInt(-1), 1);
    // Comparing whole JSON values checks the type as well. An absent field is undefined and
    // differs from false or 0, whereas toBool() or toInt() would turn it into exactly those.
    EXPECT_EQ(body["debugMode"], QJsonValue(false));
    EXPECT_EQ(body["env"], QJsonValue(0));
    EXPECT_EQ(body["cps"].toString(), config.CPS);
    QStringList keys = body["platform_features"].toObject().keys();
    // QJsonObject returns its keys sorted, so the expected list is alphabetical and an additional
    // or absent key fails the check.
    EXPECT_EQ(keys, (QStringList{"autoRun", "cpu", "gpu", "memory", "osb", "ost", "osv", "scn"}));

    const QJsonObject unzip = events[1]["uploadContent"].toObject()["logInfo"].toObject();
    EXPECT_EQ(unzip["actionId"].toInt(), 615);
    EXPECT_EQ(unzip["cBody"].toObject()["targetVersion"].toString(), QStringLiteral("3.6.1"));

    // Accepted means both signature headers passed; they cover the bytes the record holds.
    const QList<QJsonObject> requests = sim.takeRequests();
    ASSERT_FALSE(requests.isEmpty());
    const QJsonObject headers = requests[0]["headers"].toObject();
    // The digest is expected as lowercase hex text and is computed from the body exactly as
    // received; serialising the parsed JSON again could change the bytes.
    EXPECT_EQ(headers["Content-MD5"].toString().toLatin1(),
              QCryptographicHash::hash(requests[0]["body"].toString().toUtf8(), QCryptographicHash::Md5).toHex());
    EXPECT_EQ(headers["Authorization"].toString().size(), 40);
}

TEST_F(InstallerTelemetry, StepMessageFromAPoolJobReachesTheLog) {
    start();
    KibanaReporter kibana(config);
    kibana.setEnabled(true);
    QThreadPool pool;
    pool.start([&] { reportActionStepMsg(&kibana, QStringLiteral("Unzip failed.")); });
    // The job holds a reference to kibana, so it has to end before the test can leave this scope.
    pool.waitForDone();
    QList<QJsonObject> records;
    // The end of the job does not prove that its record has arrived, hence the polling. Records
    // are appended to a list outside the lambda, so those taken in the successful poll are still
    // there for the checks.
    ASSERT_TRUE(waitFor([&] {
        records << telemetry(QStringLiteral("kibana"));
        return !records.isEmpty();
    }));
    const QJsonObject& record = records[0];
    EXPECT_EQ(record["module_name"].toString(), QStringLiteral("actionStepsMsg"));
    EXPECT_EQ(record["StepMsg"].toString(), QStringLiteral("Unzip failed."));
    EXPECT_EQ(record["code"], QJsonValue(0));
    EXPECT_EQ(record["env"], QJsonValue(4));
    EXPECT_EQ(record["clientType"].toString(), QStringLiteral("pc"));
    EXPECT_EQ(record["appVersion"].toString(), config.Version);
    EXPECT_EQ(record["deviceID"].toString(), InstallRegistry::deviceId());
    EXPECT_TRUE(record["timestamp"].isString());
    EXPECT_TRUE(record["recordTime"].isString());
}

TEST_F(InstallerTelemetry, RecordFieldsMergeAndEveryBodyStartsTheKeystream) {
    const QByteArray key = secret(kShippedDeployment, "KIBANA_CIPHER_KEY");
    // Stops here when secret() found no usable key; otherwise the decipher steps below would fail
    // and point at the body instead.
    ASSERT_EQ(key.size(), 32);
    KibanaReporter kibana(InstallerConfig{});
    struct Case {
        const char* name;
        QJsonObject record;
        // The code expected after merging: the caller's 7 wins, and 0 is filled in where the
        // caller gave none.
        QJsonValue code;
        // True where the caller's recordTime "42" must survive. A caller's timestamp has no such
        // flag, because the reporter's own value replaces it in every case.
        bool ownRecordTime;
    } cases[] = {
        {"plain", {{"StepMsg", ""}}, 0, false},
        {"own code and time", {{"code", 7}, {"recordTime", "42"}}, 7, true},
        {"own timestamp", {{"timestamp", "1"}}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each body deciphers alone: its keystream starts at position 0.
        const QJsonObject merged = plainRecord(kibana.body(c.record), key);
        ASSERT_FALSE(merged.isEmpty());
        EXPECT_EQ(merged["code"], c.code);
        // Compares two booleans, so one line checks both directions: the second case must keep
        // "42" and the other two must not show it.
        EXPECT_EQ(merged["recordTime"].toString() == QStringLiteral("42"), c.ownRecordTime);
        EXPECT_NE(merged["timestamp"].toString(), QStringLiteral("1"));
        EXPECT_EQ(merged["clientType"].toString(), QStringLiteral("pc"));
    }
    // An empty message has to stay in the record as an empty string. A field that had been left
    // out would be undefined and compare unequal.
    EXPECT_EQ(plainRecord(kibana.body({{"StepMsg", ""}}), key)["StepMsg"], QJsonValue(QString()));
}

// A machine whose free memory the test sets.
class ChangingMemory : public win::MachineFacts {
public:
    // The cast comes before the shift because 3 << 30 does not fit a 32-bit int. The result is 3
    // GiB, which the report prints as 3.00 GB.
    quint64 available = quint64(3) << 30;
    QString processorName() override { return QStringLiteral("Test CPU"); }
    QString systemManufacturer() override { return QString(); }
    quint64 totalPhysicalMemory() override { return quint64(8) << 30; }
    quint64 availablePhysicalMemory() override { return available; }
    bool listGraphicsAdapters(std::vector<win::GraphicsAdapter>* adapters) override {
        adapters->push_back({QStringLiteral("Test GPU")});
        return true;
    }
};

// Free memory drops from 3 GiB to 1 GiB after the first report. Features rebuilt for each report
// would show 1.00 GB in the second and third; equal objects show that the first set is reused.
TEST_F(InstallerTelemetry, EveryReportOfARunCarriesTheFirstReportsPlatformFeatures) {
    start();
    ChangingMemory machine;
    win::setMachineFacts(&machine);
    Reporter reporter(config);
    reporter.setEnabled(true);
    reporter.reportInstallHomeInstall();
    machine.available = quint64(1) << 30;
    reporter.reportInstallingPage();
    reporter.reportInstallingFinish(1);
    // The global pointer refers to a local object, so it is cleared before the first ASSERT, which
    // could leave the test early and keep the pointer to a destroyed machine.
    win::setMachineFacts(nullptr);
    const QList<QJsonObject> events = telemetry(QStringLiteral("event"));
    ASSERT_EQ(events.size(), 3);
    const auto features = [&](int i) {
        return events[i]["uploadContent"].toObject()["logInfo"].toObject()["cBody"].toObject()["platform_features"].toObject();
    };
    EXPECT_EQ(features(0)["memory"].toString(), QStringLiteral("(3.00 GB / 8.00 GB)"));
    EXPECT_EQ(features(0)["cpu"].toString(), QStringLiteral("Test CPU"));
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(features(i), features(0)) << i;
    }
}

TEST_F(InstallerTelemetry, NothingLeavesWithoutConsent) {
    start();
    Reporter reporter(config);
    KibanaReporter kibana(config);
    const QString run = QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
    // Empties the autorun value so that the first report sees autorun off. The same line at the
    // end clears what setAutoRun() wrote.
    win::writeRegistryString(run, QStringLiteral("VeyraNimbra"), QString());
    reporter.reportInstallHomeAgreement();
    reporter.reportInstallingFinish(2);
    reportActionStepMsg(&kibana, QStringLiteral("Unzip failed."));
    // Looks at raw requests rather than accepted records, so a request the simulator had refused
    // would be noticed too.
    EXPECT_TRUE(sim.takeRequests().isEmpty());
    // Built at the first report and kept: a later autorun value does not show.
    EXPECT_EQ(reporter.commonFields()["autoRun"], QVariant(false));
    InstallRegistry::setAutoRun(QStringLiteral("\"/opt/VeyraNimbra/Nimbra\""));
    EXPECT_TRUE(InstallRegistry::checkAutoRun());
    EXPECT_EQ(reporter.commonFields()["autoRun"], QVariant(false));
    QString value;
    win::readRegistryString(run, QStringLiteral("VeyraNimbra"), &value);
    // Forward slashes in the command come back as backslashes, while the quotes around the path
    // stay.
    EXPECT_EQ(value, QStringLiteral("\"\\opt\\VeyraNimbra\\Nimbra\""));
    win::writeRegistryString(run, QStringLiteral("VeyraNimbra"), QString());

    // One call switches both reporters, so consent cannot apply to just one of them.
    setReportingEnabled(true, &reporter, &kibana);
    EXPECT_TRUE(reporter.eventReporter()->isEnabled());
    EXPECT_TRUE(kibana.isEnabled());
    setReportingEnabled(false, &reporter, &kibana);
    EXPECT_FALSE(reporter.eventReporter()->isEnabled());
    EXPECT_FALSE(kibana.isEnabled());
    // Consent has been withdrawn again by now, and a report that follows must send nothing.
    reporter.reportInstallRunNow();
    EXPECT_TRUE(sim.takeRequests().isEmpty());
}

// Gives the simulator a deployment file with a different signing secret, so it answers the
// client's event report with 401. The log lines written for refused and failed requests must then
// contain neither key.
TEST_F(InstallerTelemetry, RefusalsAreLoggedWithoutKeys) {
    QTemporaryDir folder;
    QFile shipped(kShippedDeployment);
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    QByteArray text = shipped.readAll();
    const QByteArray signSecret = secret(kShippedDeployment, "EVENT_REPORT_SIGN_SECRET");
    const QByteArray cipherKey = secret(kShippedDeployment, "KIBANA_CIPHER_KEY");
    // With an empty secret the replacement would match the bare "EVENT_REPORT_SIGN_SECRET=" and
    // leave the old value behind the new one. The new secret is 14 characters long as well, so it
    // differs in content and not in length.
    ASSERT_EQ(signSecret.size(), 14);
    text.replace("EVENT_REPORT_SIGN_SECRET=" + signSecret, "EVENT_REPORT_SIGN_SECRET=another-secret");
    QFile other(folder.filePath(QStringLiteral("deployment.ini")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write(text);
    // Closing flushes the text to disk before the simulator opens the file.
    other.close();
    start(R"({"routes": {"status/none": {"status": 204}}})", other.fileName());

    TestSupport::QtMessageCapture capture;
    Reporter reporter(config);
    reporter.setEnabled(true);
    reporter.reportInstallingPage();
    EXPECT_EQ(capture.count(QStringLiteral("Event Report failed, statusCode: 401,error: ")), 1);
    EXPECT_TRUE(telemetry(QStringLiteral("event")).isEmpty());

    QSharedPointer<BaseHttpApi> api = BaseHttpApi::create();
    // Connected before Send(), so the failure signal cannot be missed.
    QSignalSpy failed(api.data(), &BaseHttpApi::apiFailed);
    api->setMethod(0);
    api->setHost(sim.url(QStringLiteral("status/none")));
    api->Send();
    ASSERT_TRUE(failed.wait(5000));
    EXPECT_EQ(failed[0][0].toInt(), ErrorDefine::HTTP_REQUEST_FILA);
    // Even 204, a success code in HTTP, is reported as a failure by this API; the second signal
    // argument carries the status.
    EXPECT_EQ(failed[0][1].toInt(), 204);

    KibanaReporter kibana(config);
    kibana.setEnabled(true);
    reportActionStepMsg(&kibana, QStringLiteral("Unzip failed."));
    // Covers all lines captured since the first report, including those of the direct API call and
    // the log reporter.
    for (const QString& line : capture.messages()) {
        EXPECT_FALSE(line.contains(QString::fromLatin1(signSecret))) << line.toStdString();
        EXPECT_FALSE(line.contains(QString::fromLatin1(cipherKey))) << line.toStdString();
    }
}

TEST_F(InstallerTelemetry, ADelayedUploadEndsTheWaitAndNeverArrives) {
    start(R"({"routes": {"nimbra/dataUpload": {"delay_ms": 3000}}})");
    TestSupport::QtMessageCapture capture;
    Reporter reporter(config);
    reporter.setEnabled(true);
    QElapsedTimer clock;
    clock.start();
    reporter.reportInstallCancelInstall();
    // The answer is held back for 3000 ms. Returning in under 2500 ms therefore shows that the
    // reporter gave up waiting and was not released by the answer.
    EXPECT_LT(clock.elapsed(), 2500);
    EXPECT_EQ(capture.count(QStringLiteral("Event Report")), 0);
    EXPECT_EQ(sim.stop(), 0);
    // Read after the simulator has ended, when a late upload can no longer be accepted.
    EXPECT_TRUE(telemetry(QStringLiteral("event")).isEmpty());
    EXPECT_EQ(capture.count(QStringLiteral("Event Report")), 0);
}

// shortVersion() keeps at most three dot-separated parts and counts empty ones: "3..1.5" splits
// into "3", "", "1", "5" and becomes "3..1". Shorter input comes back unchanged.
TEST(StepReportValuesTest, VersionsAndUrls) {
    struct Version {
        QString in;
        QString out;
    } versions[] = {{"3.6.1.27", "3.6.1"}, {"3.6", "3.6"}, {"", ""}, {"3..1.5", "3..1"}};
    for (const Version& v : versions)
        EXPECT_EQ(shortVersion(v.in), v.out) << v.in.toStdString();

    InstallerConfig config;
    config.ReportAppId = QStringLiteral("not a number");
    Reporter dev(config);
    EXPECT_TRUE(dev.eventReportUrl().endsWith(QStringLiteral("/client/event/dataUpload")));
    EXPECT_FALSE(dev.eventReportUrl().contains(QStringLiteral("//client")));
    // An id that is not a number is sent as 0 and not left out, which would give -1 here.
    EXPECT_EQ(onlyApplicationId(dev), 0);
    config.Env = 1;
    EXPECT_TRUE(Reporter(config).eventReportUrl().endsWith(QStringLiteral("/nimbra/dataUpload")));
    config.ReportUrl = QStringLiteral("http://example.invalid/up");
    // Env is still 1 at this point, so this also shows that an explicit address wins over the one
    // derived from Env.
    EXPECT_EQ(Reporter(config).eventReportUrl(), QStringLiteral("http://example.invalid/up"));
}

}  // namespace
