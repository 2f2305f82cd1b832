/*
 * Checks the way of an event report from a worker to its record and on to the service. A triggered
 * worker collects the common fields, adds its event fields over them and hands the result to the
 * application's event reporter. The ReportWorkers cases end at a recording executor and read the
 * records back; the EventUploadSim cases use the real executor against a simulator and check the
 * signed request. Both fixtures register their reporter through a component scope, which has to
 * happen before a report is triggered. The remaining cases cover the clamping of 64-bit counts and
 * the caches of machine facts.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QMap>
#include <QEvent>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>

#include <climits>
#include <functional>

#include "Business/BusinessData/BusinessDataOperator.h"
#include "Business/BusinessData/BusinessDataSource.h"
#include "Business/ReportWorker/ReportWorker.h"
#include "Doubles.h"
#include "HttpTestSupport.h"
#include "LogCapture.h"
#include "MachineDoubles.h"
#include "ManualTicks.h"
#include "QtMessageCapture.h"
#include "ServiceSimFixture.h"
#include "TempHome.h"
#include "reporter/EventReporter.h"
#include "reporter/LogReportExecutor.h"
#include "wallet/wallet.pb.h"
#include "win/registry.h"

namespace {

// Windows starts the programs named under this key when the user signs in. The auto-run case
// writes its values here and expects isAutoRunEnabled() to find them.
const QString kRunKey =
    QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");

// A worker kept by its owner, whose event fields and collect results the test sets.
class ScriptedWorker : public CommonReportWorker {
public:
    // Deletion is off by default so that a case can keep the worker on the stack, where a worker
    // deleting itself would be destroyed twice. Pass true only for one made with new.
    explicit ScriptedWorker(bool deletes = false) { autoDelete = deletes; }
    QVariantMap eventFields;
    bool commonResult = true;
    bool eventResult = true;
    // May stay empty; when set, it lets a case count how often the last step of a report was
    // reached.
    std::function<void()> onAfterReport;

protected:
    // The base collects first, and commonResult is looked at only after that. A scripted refusal
    // therefore meets a worker that already holds its common fields.
    bool collectCommonFields() override { return CommonReportWorker::collectCommonFields() && commonResult; }
    bool collectEventFields() override {
        // The fields are set before the result is given, so a refusal by eventResult also leaves a
        // worker with data in it that must not be sent.
        for (auto it = eventFields.constBegin(); it != eventFields.constEnd(); ++it) {
            setField(it.key(), it.value());
        }
        return eventResult;
    }
    void afterReport() override {
        if (onAfterReport) {
            onAfterReport();
        }
    }
};

// The application's event reporter, recording what it hands on; the doubles and a scripted
// machine; the manual clock.
class ReportWorkers : public TestSupport::TempHomeTest {
protected:
    // The reporter has its recording executor before the scope makes it the application's
    // reporter, so no report of these cases goes elsewhere.
    void SetUp() override {
        TempHomeTest::SetUp();
        reporter.setExecutor(&executor);
        scope.setEventReporter(&reporter);
    }
    // Takes the worker's own fields out of the envelope of each record, in the order they were
    // handed on. The list is built from all records so far at each call, so index 1 is the second
    // report of the whole case.
    QList<QJsonObject> bodies() const {
        QList<QJsonObject> list;
        for (const QJsonObject& record : executor.records()) {
            list << record["uploadContent"]["logInfo"]["cBody"].toObject();
        }
        return list;
    }
    // A deferred deletion waits for its event to be delivered. Sending those events by hand puts
    // the deletion at a known point, without running an event loop.
    static void runDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    ManualTicks ticks;
    BusinessTest::Doubles doubles;
    BusinessTest::MachineFactsDouble machine;
    // Each member refers to the one above it: the reporter to the executor, the scope to the
    // reporter. Destruction in reverse order then leaves no pointer to something already gone.
    HttpTest::RecordingExecutor executor;
    EventReportSpace::EventReporter reporter;
    NimbraApp::ComponentScope scope;
};

// The full set of keys a worker without event fields sends. A new common field has to be added
// here, or the exact comparison below fails.
const QStringList kCommonKeys = {
    "logTime_ms",   "platform_features", "coin1", "coin2",    "debugMode",       "env",
    "leftFreeTime", "netState",          "cps",   "nodeType", "client_language", "system_language"};

TEST_F(ReportWorkers, APlainWorkerSendsExactlyTheCommonKeysUnderItsId) {
    CommonReportWorker worker;
    // The id also decides the action name: 103 comes out as playerAppLogout below, while 106 gives
    // playerStartGame in the upload case.
    worker.setEventId(103);
    worker.triggerReport();
    ASSERT_EQ(executor.records().size(), 1);
    const QJsonObject log = executor.records().at(0)["uploadContent"]["logInfo"].toObject();
    EXPECT_EQ(log["actionId"].toInt(), 103);
    EXPECT_EQ(log["actionName"].toString(), "playerAppLogout");
    // QJsonObject::keys() returns its keys sorted, so the list is sorted before the comparison.
    // Comparing whole lists catches an extra key as well as a missing one.
    QStringList keys = kCommonKeys;
    keys.sort();
    EXPECT_EQ(log["cBody"].toObject().keys(), keys);
    EXPECT_EQ(log["cBody"]["platform_features"].toObject().keys(),
              (QStringList{"autoRun", "cpu", "gpu", "memory", "osb", "ost", "osv", "scn"}));
}

TEST_F(ReportWorkers, TheCommonValuesTravelWithTheirJsonTypes) {
    wallet::CoinItem coins;
    coins.set_coin_num(qint64(1) << 40);
    BusinessDataSource::instance()->setCoinItem(coins);
    // Two adapters are offered, but only the first one's name is reported as the gpu.
    machine.adapters = {QStringLiteral("First Adapter"), QStringLiteral("Second Adapter")};
    CommonReportWorker worker;
    worker.triggerReport();
    // The session source is shared by the whole process. The coins are cleared before the first
    // assertion, because a failed ASSERT leaves the function and would skip a clean-up placed at
    // the end.
    BusinessDataSource::instance()->setCoinItem(wallet::CoinItem());

    ASSERT_EQ(bodies().size(), 1);
    const QJsonObject body = bodies()[0];
    EXPECT_EQ(body["logTime_ms"].toString(), QString::number(ManualTicks::kDefaultWallClockMs));
    EXPECT_TRUE(body["coin1"].isDouble());
    EXPECT_EQ(body["coin1"].toInt(), INT_MAX);  // 2^40 coins, clamped
    // The default of -1 tells a real zero from a field that is missing or is not a number; a plain
    // toInt() gives 0 for all three.
    EXPECT_EQ(body["coin2"].toInt(-1), 0);
    EXPECT_EQ(body["leftFreeTime"].toInt(-1), 0);
    EXPECT_EQ(body["debugMode"], QJsonValue(false));
    EXPECT_EQ(body["env"].toInt(-1), 2);
    EXPECT_TRUE(body["netState"].isDouble());
    EXPECT_EQ(body["cps"].toString(), "ostrel");
    EXPECT_EQ(body["nodeType"].toInt(), 2);
    EXPECT_EQ(body["client_language"].toString(), "zh-CN");
    const QJsonObject device = body["platform_features"].toObject();
    EXPECT_EQ(device["cpu"].toString(), "Test CPU @ 3.00GHz");
    EXPECT_EQ(device["gpu"].toString(), "First Adapter");
    // The memory travels as text, counted in MiB: 16384 stands for 16 GiB.
    EXPECT_EQ(device["memory"].toString(), "16384");
    EXPECT_EQ(device["scn"].toInt(-1), QGuiApplication::screens().size());
    EXPECT_EQ(device["autoRun"], QJsonValue(false));
    EXPECT_EQ(device["osv"].toString(), QSysInfo::productVersion());
}

TEST(ReportWorkerFields, SixtyFourBitCountsAreClampedToTheInt32Range) {
    // The rows lie far outside the range, on its upper edge, one past that edge and well inside.
    // The edge row converts INT_MAX to 64 bits before adding 1, since the same sum in int would
    // overflow.
    const struct {
        qint64 value;
        int clamped;
    } table[] = {{qint64(1) << 40, INT_MAX},
                 {-(qint64(1) << 40), INT_MIN},
                 {INT_MAX, INT_MAX},
                 {qint64(INT_MAX) + 1, INT_MAX},
                 {-7, -7},
                 {0, 0}};
    for (const auto& row : table) {
        EXPECT_EQ(CommonReportWorker::saturatedInt(row.value), row.clamped) << row.value;
    }
}

TEST_F(ReportWorkers, AKeptWorkerReportedTwiceCarriesNothingOfItsFirstReport) {
    ScriptedWorker worker;
    worker.setEventId(111);
    worker.eventFields = {{"first", 1}, {"session", "s-1"}};
    worker.triggerReport();
    // Replacing the script's map does not clear what the worker itself still holds. The worker has
    // to start each report empty, or "first" and "session" would turn up in the second body.
    worker.eventFields = {{"second", 2}};
    worker.triggerReport();
    runDeferredDeletes();  // a kept worker does not delete itself
    ASSERT_EQ(bodies().size(), 2);
    EXPECT_TRUE(bodies()[0].contains("first"));
    EXPECT_FALSE(bodies()[1].contains("first"));
    EXPECT_FALSE(bodies()[1].contains("session"));
    EXPECT_EQ(bodies()[1]["second"].toInt(), 2);
}

TEST_F(ReportWorkers, AnEventFieldReplacesACommonValue) {
    ScriptedWorker worker;
    // Event fields are collected after the common ones, and an equal key takes the later value.
    // The type follows that value too: env, otherwise a number, arrives here as text.
    worker.eventFields = {{"env", "the event's"}, {"coin1", qint64(5)}};
    worker.triggerReport();
    ASSERT_EQ(bodies().size(), 1);
    EXPECT_EQ(bodies()[0]["env"].toString(), "the event's");
    EXPECT_EQ(bodies()[0]["coin1"].toString(), "5");  // a 64-bit value travels as text
}

TEST_F(ReportWorkers, DeletionAndAfterReportRunWithoutAReporterButNotAfterAFailedCollect) {
    // A refused collect ends the report at once: nothing is sent, afterReport() is not called and
    // the worker stays alive. A missing reporter only leaves out the sending; the steps after it
    // still run.
    const struct {
        const char* name;
        bool withReporter;
        bool commonResult;
        bool eventResult;
        int sent;
        int afterReports;
        bool deleted;
    } table[] = {
        {"reported", true, true, true, 1, 1, true},
        {"no reporter", false, true, true, 0, 1, true},
        {"common fields refused", true, false, true, 0, 0, false},
        {"event fields refused", true, true, false, 0, 0, false},
    };
    for (const auto& row : table) {
        // This scope lies inside the fixture's. Setting null here hides the fixture's reporter for
        // one row, and the next row finds it again.
        NimbraApp::ComponentScope noReporter;
        if (!row.withReporter) {
            noReporter.setEventReporter(nullptr);
        }
        // The executor keeps its records over all rows, so a row counts only what it added itself.
        const int before = executor.records().size();
        int afterReports = 0;
        auto* worker = new ScriptedWorker(true);
        worker->commonResult = row.commonResult;
        worker->eventResult = row.eventResult;
        worker->onAfterReport = [&] { ++afterReports; };
        // Becomes null when the worker is destroyed, so the deletion can be checked without
        // touching freed memory.
        QPointer<ScriptedWorker> alive(worker);
        worker->triggerReport();
        runDeferredDeletes();
        EXPECT_EQ(executor.records().size() - before, row.sent) << row.name;
        EXPECT_EQ(afterReports, row.afterReports) << row.name;
        EXPECT_EQ(alive.isNull(), row.deleted) << row.name;
        // Frees the worker where a refused collect left it alive. For a worker that deleted itself
        // the pointer is null, and deleting null does nothing.
        delete alive.data();
    }
}

TEST_F(ReportWorkers, AutoRunOnlyForTheExactQuotedNativePath) {
    QString native = QCoreApplication::applicationFilePath();
    // Qt gives the path with forward slashes, but the entry has to hold backslashes to count.
    native.replace('/', '\\');
    const QString name = QCoreApplication::applicationName();
    // The whole text has to match. For a program at C:/App/a.exe, only "C:\App\a.exe" with its
    // quotes counts. The bare path, the slashed form and the form followed by --hidden do not, and
    // neither does the right text under another value name.
    const struct {
        const char* name;
        QString valueName;
        QString value;
        bool autoRun;
    } table[] = {
        {"quoted native path", name, "\"" + native + "\"", true},
        {"without quotes", name, native, false},
        {"forward slashes", name, "\"" + QCoreApplication::applicationFilePath() + "\"", false},
        {"with an argument", name, "\"" + native + "\" --hidden", false},
        {"under another name", name + "2", "\"" + native + "\"", false},
    };
    for (const auto& row : table) {
        // A fresh home for each row starts without entries. Otherwise the matching value of the
        // first row would still be found by the later ones.
        TestSupport::TempHome home;
        ASSERT_TRUE(win::writeRegistryString(kRunKey, row.valueName, row.value));
        EXPECT_EQ(isAutoRunEnabled(name), row.autoRun) << row.name;
        CommonReportWorker worker;
        worker.triggerReport();
        // The bodies of earlier rows are still in the list, so the last one belongs to this row.
        EXPECT_EQ(bodies().constLast()["platform_features"]["autoRun"], QJsonValue(row.autoRun)) << row.name;
    }
    TestSupport::TempHome empty;
    EXPECT_FALSE(isAutoRunEnabled(name));
}

TEST(DeviceCaches, TheFirstAdapterIsKeptAndTheMemoryIsAskedOnceForTheFactsInUse) {
    wchar_t out[128] = {};
    {
        // The inner block ends the life of these facts. What was kept belongs to the facts in use,
        // so the double made after the block is asked anew instead of getting "First" and 8192.
        BusinessTest::MachineFactsDouble machine;
        EXPECT_EQ(queryGpuDescription(out), -1);  // no adapter: nothing kept
        machine.adapters = {QStringLiteral("First"), QStringLiteral("Second")};
        ASSERT_EQ(queryGpuDescription(out), 0);
        EXPECT_EQ(QString::fromWCharArray(out), "First");
        machine.adapters = {QStringLiteral("Changed")};
        ASSERT_EQ(queryGpuDescription(out), 0);
        EXPECT_EQ(QString::fromWCharArray(out), "First");  // for the whole run of these facts

        machine.memory = 0;
        EXPECT_EQ(BusinessDataOperator::getTotalMemoryMiB(), 0u);
        // The facts give bytes: 8 << 30 is 8 GiB, which is read back as 8192 MiB.
        machine.memory = quint64(8) << 30;
        EXPECT_EQ(BusinessDataOperator::getTotalMemoryMiB(), 8192u);  // 0 is asked again
        machine.memory = quint64(4) << 30;
        EXPECT_EQ(BusinessDataOperator::getTotalMemoryMiB(), 8192u);
        // Three reads but two queries: one that answered 0 and one that answered 8 GiB. The third
        // read was served from the kept value.
        EXPECT_EQ(machine.memoryQueries, 2);
    }
    BusinessTest::MachineFactsDouble other;
    // A name of 200 characters is longer than the buffer, so it is cut to fit and still ends in a
    // NUL.
    other.adapters = {QString(200, QChar('x'))};
    ASSERT_EQ(queryGpuDescription(out), 0);
    EXPECT_EQ(QString::fromWCharArray(out), QString(127, QChar('x')));  // 128 characters with the NUL
    EXPECT_EQ(BusinessDataOperator::getTotalMemoryMiB(), 16384u);
}

// The signed upload of an event record, against tools/service-sim.
class EventUploadSim : public BusinessTest::ServiceSimFixture {
protected:
    void SetUp() override {
        ServiceSimFixture::SetUp();
        // These cases use the real executor, which is switched on before it is given to the
        // reporter.
        executor.enabled = true;
        reporter.setExecutor(&executor);
        scope.setEventReporter(&reporter);
    }
    // The worker is already gone when this returns, while the upload ends later. Callers therefore
    // have to wait for its outcome.
    void report() {
        CommonReportWorker worker;
        worker.setEventId(106);
        worker.triggerReport();
    }
    // The client's log and Qt messages, and what the simulator wrote on its error output, which
    // it only gives up once it has ended.
    QString everyLog(bool stopSim = false) {
        // A stopped simulator can no longer be asked, so callers take its telemetry and requests
        // before they pass true.
        if (stopSim) {
            sim().stop();
        }
        return (log.lines() + qt.messages()).join('\n') + sim().errorOutput();
    }

    TestSupport::LogCapture log;
    TestSupport::QtMessageCapture qt;
    BusinessTest::Doubles doubles;
    LogReportExecutor executor;
    EventReportSpace::EventReporter reporter;
    NimbraApp::ComponentScope scope;
};

TEST_F(EventUploadSim, AnUploadSignedWithTheDeploymentSecretIsAccepted) {
    ASSERT_TRUE(startSim());
    report();
    QList<QJsonObject> telemetry;
    ASSERT_TRUE(HttpTest::waitFor([&] {
        // Each round takes out what has arrived since the last one, so the records are gathered
        // over the rounds. The client's own success message is awaited too, since the simulator
        // can have the record before the client has seen the answer.
        telemetry << sim().takeTelemetry();
        return !telemetry.isEmpty() && qt.count("Event Report succeed") == 1;
    }));
    ASSERT_EQ(telemetry.size(), 1);
    EXPECT_EQ(telemetry[0]["channel"].toString(), "event");
    const QJsonObject record = telemetry[0]["record"].toObject();
    // The record's eventId is not the 106 given to the worker; that id shows in the action name on
    // the next line.
    EXPECT_EQ(record["eventId"].toInt(), 100004);
    EXPECT_EQ(record["uploadContent"]["logInfo"]["actionName"].toString(), "playerStartGame");
    EXPECT_EQ(record["uploadContent"]["deviceInfo"]["cps"].toString(), "ostrel");
    // With no request at all this gives an empty object, so the checks below fail instead of
    // reading past the end.
    const QJsonObject request = takeRequests().value(0);
    EXPECT_EQ(request["path"].toString(), "/nimbra/dataUpload");
    EXPECT_EQ(request["headers"]["cms-signature"].toString(), "sha1");
    // Each header once: the simulator records a repeated one as "a, b" ("application/json,
    // application/json" once, when the HTTP layer added its own Content-Type to the signed one).
    const QJsonObject headers = request["headers"].toObject();
    // HTTP header names do not depend on case. Stored in lower case, two spellings of one name
    // count as the repeat they are.
    QMap<QString, QString> byName;
    for (auto it = headers.begin(); it != headers.end(); ++it) {
        EXPECT_FALSE(byName.contains(it.key().toLower())) << it.key().toStdString();
        EXPECT_FALSE(it.value().toString().contains(", ")) << it.key().toStdString() << ": "
                                                          << it.value().toString().toStdString();
        byName[it.key().toLower()] = it.value().toString();
    }
    EXPECT_EQ(byName.value("content-type"), "application/json");
    // The signature recomputed from what arrived.
    const QByteArray body = request["body"].toString().toUtf8();
    const QByteArray md5 = QCryptographicHash::hash(body, QCryptographicHash::Md5).toHex();
    EXPECT_EQ(byName.value("content-md5").toLatin1(), md5);
    // Six parts joined by newlines, with none at the end: method, MD5 of the body, content type,
    // date, signature header and the secret. Date and header are taken from the request itself, so
    // the check does not depend on the clock. The result is a plain SHA-1 in hex.
    const QByteArray signedText = "POST\n" + md5 + "\napplication/json\n" + byName.value("date").toUtf8() + "\n" +
                                  byName.value("cms-signature").toUtf8() + "\n" +
                                  BusinessTest::kEventReportSignSecret;
    EXPECT_EQ(byName.value("authorization").toLatin1(),
              QCryptographicHash::hash(signedText, QCryptographicHash::Sha1).toHex());
    // The secret goes into the signed text but must not appear in a log. This comes last because
    // it stops the simulator.
    EXPECT_FALSE(everyLog(true).contains(BusinessTest::kEventReportSignSecret));
}

TEST_F(EventUploadSim, AnotherSecretIsRefusedAndTheFailureLoggedWithoutEitherSecret) {
    const QByteArray other = "0therclientkey";
    // Only the simulator is given the other secret. The client still signs with its own, so the
    // two signatures differ and the service answers 401.
    ASSERT_TRUE(startSim(QByteArray(), "EVENT_REPORT_SIGN_SECRET=" + other));
    report();
    ASSERT_TRUE(HttpTest::waitFor([&] { return qt.count("Log Event Report failed, statusCode: 401") == 1; }))
        << everyLog().toStdString();
    EXPECT_TRUE(sim().takeTelemetry().isEmpty());
    // The upload did reach the service, so the missing telemetry above comes from the refusal and
    // not from a request that was never sent.
    ASSERT_EQ(takeRequests().size(), 1);
    const QString logs = everyLog(true);
    EXPECT_FALSE(logs.contains(BusinessTest::kEventReportSignSecret));
    EXPECT_FALSE(logs.contains(QString::fromLatin1(other)));
}

}  // namespace
