/*
 * Runs the report executor against a simulator process over loopback HTTP and checks batch sizes,
 * spacing, loss, threads, record contents and the cipher. Records go in through the reporter,
 * leave the executor as enciphered batches, and are read back from the simulator both as accepted
 * records and as raw requests. The executor's timers follow a manual clock while the network runs
 * in real time. A test therefore waits for the simulator to accept a batch, then for the cool-down
 * timer to run, and only then advances the clock.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "App/FunctionalPool.h"
#include "Arc4.h"
#include "HttpTestSupport.h"
#include "LogCapture.h"
#include "ManualTicks.h"
#include "QtMessageCapture.h"
#include "ServiceSimProcess.h"
#include "reporter/KibanaReportExecutor.h"
#include "reporter/KibanaReporter.h"

namespace {

// A test key, not the shipped one; "&", "#" and "@" as in a real one.
const QByteArray kCipherKey = "t3st&k3y#0f@thirty-two-character";
const QString kBatchPath = QStringLiteral("/common/h5log/log/batch");

QByteArray deploymentText(int port) {
    return "[Prod]\nKIBANA_HOST=http://127.0.0.1:" + QByteArray::number(port) +
           "/\n[secrets]\nKIBANA_CIPHER_KEY=" + kCipherKey + "\n";
}

// Notes the clock and the thread of every batch it starts.
class NotingExecutor : public KibanaReportExecutor {
public:
    // The time is in process milliseconds of the manual clock, so differences between sends are
    // exact and do not depend on the speed of the machine.
    struct Send {
        qint64 at;
        QThread* thread;
    };
    // The note is taken before the batch is handed on. The list has no lock: the test reads it on
    // its own thread, which is also the thread that creates the executor and on which the sends
    // are expected.
    void send(const QString& body) override {
        sends.push_back({TimerOperator::processMSecs(), QThread::currentThread()});
        KibanaReportExecutor::send(body);
    }
    std::vector<Send> sends;
};

// The executor and a reporter of its own against tools/service-sim, on the manual clock.
class KibanaBatches : public ::testing::Test {
protected:
    void SetUp() override {
        HttpTest::clearProxyEnvironment();
        FunctionalPool::instance()->clear();  // no retries: a failed batch is a failed request
    }
    void TearDown() override {
        // The reporter points at the executor and goes first; the deployment file goes last, so
        // the settings stand for as long as the executor lives. The device id source is static and
        // would otherwise carry over into later tests.
        reporter.reset();
        executor.reset();
        client.reset();
        KibanaReporter::setDeviceIdSource(nullptr);
    }

    void start(const QByteArray& scenario = QByteArray()) {
        {
            // The simulator's port is not known before it runs, so its own copy of the settings
            // holds port 0 and serves to hand over the key. The inner scope matters: a deployment
            // file redirects the settings for its lifetime, so this one must be gone before the
            // client's takes over.
            HttpTest::DeploymentFile keys(deploymentText(0));
            ASSERT_TRUE(sim.start(scenario, {"--deployment", keys.path()}))
                << sim.errorOutput().toStdString();
        }
        client = std::make_unique<HttpTest::DeploymentFile>(deploymentText(sim.port()));
        // Set before the reporter is constructed, because the reporter keeps the device id it
        // finds at that time.
        KibanaReporter::setDeviceIdSource([] { return QStringLiteral("device-under-test"); });
        executor = std::make_unique<NotingExecutor>();
        reporter = std::make_unique<KibanaReporter>();
        reporter->setExecutor(executor.get());
    }
    void reportNumbered(int from, int to) {
        for (int n = from; n < to; ++n) {
            reporter->report(QJsonObject{{"module_name", "test"}, {"n", n}});
        }
    }
    // Waits until the simulator has accepted that many records in all.
    bool accepted(int count) {
        // The records pile up in the member over polls and calls, so the count is a total since
        // the start of the test and not the size of the latest batch. After two batches of 20 the
        // caller asks for 40.
        return HttpTest::waitFor([&] {
            for (const QJsonObject& line : sim.takeTelemetry()) {
                records << line.value("record").toObject();
            }
            return records.size() >= count;
        });
    }
    // Waits until the executor has had the answer to its batch: its cool-down runs.
    bool coolingDown() {
        // The simulator accepts a batch before its answer is back at the executor. Advancing the
        // clock in between would move it before the cool-down has begun, and the next batch would
        // be late. Exactly one timer is expected, so a stale one beside it also fails the wait.
        return HttpTest::waitFor([&] { return ticks.activeTimers() == 1; });
    }
    // The batches the simulator received, each deciphered.
    QList<QJsonObject> batches() {
        QList<QJsonObject> plain;
        for (const QJsonObject& request : sim.takeRequests()) {
            if (request.value("path").toString() != kBatchPath) {
                continue;
            }
            EXPECT_EQ(request.value("query").toString(), "topic=plat_nimbra");
            const QJsonObject body =
                QJsonDocument::fromJson(request.value("body").toString().toUtf8()).object();
            EXPECT_EQ(body.keys(), QStringList{"data"});
            // ARC4 is symmetric: the same key stream that enciphered the body deciphers it. A
            // wrong key yields bytes that do not parse as JSON, which the error check reports.
            const QByteArray cipher = QByteArray::fromBase64(body.value("data").toString().toLatin1());
            QJsonParseError error;
            const QJsonDocument document =
                QJsonDocument::fromJson(TestSupport::arc4(kCipherKey, cipher), &error);
            EXPECT_EQ(error.error, QJsonParseError::NoError);
            plain << document.object();
        }
        return plain;
    }
    QList<int> numbers() const {
        QList<int> seen;
        for (const QJsonObject& record : records) {
            // A record without a number shows as -1, since 0 is a number the tests use.
            seen << record.value("n").toInt(-1);
        }
        return seen;
    }
    // The upper end is excluded: range(20, 25) is 20 to 24, matching the loop in reportNumbered().
    static QList<int> range(int from, int to) {
        QList<int> list;
        for (int n = from; n < to; ++n) {
            list << n;
        }
        return list;
    }

    // Declared first and so destroyed last: the manual clock outlasts the objects whose timers run
    // on it.
    ManualTicks ticks;
    ServiceSimProcess sim;
    std::unique_ptr<HttpTest::DeploymentFile> client;
    std::unique_ptr<NotingExecutor> executor;
    std::unique_ptr<KibanaReporter> reporter;
    QList<QJsonObject> records;  // accepted by the simulator so far
};

TEST_F(KibanaBatches, FortyFiveRecordsLeaveInBatchesOfTwentyTwentyAndFiveACoolDownApart) {
    start();
    executor->enabled = true;
    // Record 0 brings its own values for fields that are otherwise filled in; the checks at the
    // end tell which of them survive.
    reporter->report(QJsonObject{{"module_name", "own"},
                                 {"n", 0},
                                 {"recordTime", "own time"},
                                 {"code", 7},
                                 {"deviceID", "own device"},
                                 {"timestamp", "own stamp"}});
    reportNumbered(1, 45);

    ASSERT_TRUE(accepted(20));
    ASSERT_TRUE(coolingDown());
    // One millisecond short of the cool-down nothing may leave; the next one completes 6000 and
    // releases the second batch.
    ticks.advance(5999);
    EXPECT_EQ(executor->sends.size(), 1u);
    ticks.advance(1);
    ASSERT_TRUE(accepted(40));
    ASSERT_TRUE(coolingDown());
    ticks.advance(6000);
    ASSERT_TRUE(accepted(45));

    ASSERT_EQ(executor->sends.size(), 3u);
    EXPECT_GE(executor->sends[1].at - executor->sends[0].at, 6000);
    EXPECT_GE(executor->sends[2].at - executor->sends[1].at, 6000);
    EXPECT_EQ(numbers(), range(0, 45));

    const QList<QJsonObject> plain = batches();
    ASSERT_EQ(plain.size(), 3);
    QList<int> sizes;
    QJsonArray all;
    for (const QJsonObject& batch : plain) {
        EXPECT_EQ(batch.keys(), QStringList{"data"});
        sizes << batch.value("data").toArray().size();
        // The deciphered records are strung together in sending order, so they can be compared one
        // by one with what the simulator stored.
        for (const QJsonValue& record : batch.value("data").toArray()) {
            all.append(record);
        }
    }
    EXPECT_EQ(sizes, (QList<int>{20, 20, 5}));
    ASSERT_EQ(all.size(), records.size());
    for (int i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].toObject(), records[i]) << i;  // the simulator read what the test read
    }

    const QStringList common = {"appVersion", "appVersionWithBuild", "clientType", "arch",       "sysVersion",
                                "deviceName", "deviceType",          "env",        "recordTime", "code",
                                "timestamp",  "module_name"};
    const qint64 startMs = ManualTicks::kDefaultWallClockMs;
    for (const QJsonObject& record : records) {
        for (const QString& key : common) {
            EXPECT_TRUE(record.contains(key)) << key.toStdString();
        }
        EXPECT_EQ(record.value("appVersion").toString(), "3.6.1");
        EXPECT_EQ(record.value("appVersionWithBuild").toString(), "3.6.1.743");
        EXPECT_EQ(record.value("clientType").toString(), "pc");
        EXPECT_TRUE(record.value("env").isDouble());
        EXPECT_TRUE(record.value("timestamp").isString());
        const qint64 stamp = record.value("timestamp").toString().toLongLong();
        // The timestamp is set when a batch leaves: the start for records 0 to 19, 6000 ms later
        // for 20 to 39 and 12000 ms later for 40 to 44. The record time below stays at the start,
        // because the clock had not moved when they were reported.
        EXPECT_TRUE(stamp == startMs || stamp == startMs + 6000 || stamp == startMs + 12000) << stamp;
        if (record.value("n").toInt() != 0) {
            EXPECT_EQ(record.value("recordTime").toString(), QString::number(startMs));
            // The default of -1 tells a missing code from the expected 0.
            EXPECT_EQ(record.value("code").toInt(-1), 0);
            EXPECT_EQ(record.value("deviceID").toString(), "device-under-test");
        }
    }
    // The caller's own values win, except its timestamp, which is the batch's.
    EXPECT_EQ(records[0].value("recordTime").toString(), "own time");
    EXPECT_EQ(records[0].value("code").toInt(), 7);
    EXPECT_EQ(records[0].value("deviceID").toString(), "own device");
    EXPECT_EQ(records[0].value("timestamp").toString(), QString::number(startMs));
}

TEST_F(KibanaBatches, AFullQueueBeforeEnablingDrainsFromTheNextReportWithoutAFlush) {
    start();
    TestSupport::LogCapture log;
    reportNumbered(0, 150);
    // The queue holds 100 records while the executor is disabled. Of 150 the first 100 stay and
    // the newest 50 are dropped, each with a log line.
    EXPECT_EQ(log.count("Kibana cache limit reached!"), 50);
    executor->enabled = true;
    reportNumbered(150, 151);  // dropped as well, but the decision runs
    EXPECT_EQ(log.count("Kibana cache limit reached!"), 51);
    // 100 queued records make five batches of 20. The clock is advanced after the fifth as well,
    // and the count of sends below shows that an empty queue adds no sixth.
    for (int batch = 1; batch <= 5; ++batch) {
        ASSERT_TRUE(accepted(batch * 20)) << batch;
        ASSERT_TRUE(coolingDown()) << batch;
        ticks.advance(6000);
    }
    EXPECT_EQ(numbers(), range(0, 100));
    EXPECT_EQ(executor->sends.size(), 5u);
}

TEST_F(KibanaBatches, AFailedBatchIsLostAndTheNextWaitsTheCoolDown) {
    // The first batch is answered with status 500; the second gets the simulator's ordinary
    // answer.
    start(R"({"routes": {"common/h5log/log/batch": [{"status": 500}, {}]}})");
    executor->enabled = true;
    reportNumbered(0, 25);
    // A failed batch does not appear among the accepted records, so the running cool-down is the
    // sign that its answer has arrived.
    ASSERT_TRUE(coolingDown());
    ASSERT_EQ(executor->sends.size(), 1u);
    ticks.advance(5999);
    EXPECT_EQ(executor->sends.size(), 1u);
    ticks.advance(1);
    ASSERT_TRUE(accepted(5));
    ASSERT_EQ(executor->sends.size(), 2u);
    EXPECT_GE(executor->sends[1].at - executor->sends[0].at, 6000);
    // Records 0 to 19 went with the failed batch; only the remaining five arrive.
    EXPECT_EQ(numbers(), range(20, 25));
    EXPECT_EQ(batches().size(), 2);  // the lost batch was not sent again
}

TEST_F(KibanaBatches, FlushesAreSpacedAndAnEmptyQueueSendsNothing) {
    start();
    TestSupport::LogCapture log;
    executor->enabled = true;
    // With no cool-down running, a single record leaves at once instead of waiting for a full
    // batch.
    reportNumbered(0, 1);
    ASSERT_TRUE(accepted(1));
    ASSERT_TRUE(coolingDown());
    reportNumbered(1, 2);  // waits out the cool-down

    // Within the first 3000 ms of the process: nothing happens, nothing is logged.
    const auto silentFlush = [&](const char* when) {
        const QStringList before = log.lines();
        const size_t sent = executor->sends.size();
        executor->flush();
        EXPECT_EQ(log.lines(), before) << when;
        EXPECT_EQ(executor->sends.size(), sent) << when;
    };
    silentFlush("at the start");
    ticks.advance(2999);
    silentFlush("2999 ms in");
    ticks.advance(1);
    // The refused flush one millisecond earlier did not restart the spacing, or this one would be
    // refused too. The cool-down begun at 0 would have lasted until 6000, so a send at 3000 can
    // only come from the flush.
    executor->flush();  // cancels the cool-down
    ASSERT_EQ(executor->sends.size(), 2u);
    EXPECT_EQ(executor->sends[1].at, 3000);
    ASSERT_TRUE(accepted(2));
    ASSERT_TRUE(coolingDown());

    reportNumbered(2, 3);
    // The clock now stands at 5999, which is 2999 after the flush accepted at 3000; the spacing is
    // counted from there and no longer from the start.
    ticks.advance(2999);
    silentFlush("2999 ms after the accepted flush");
    ticks.advance(1);
    executor->flush();
    ASSERT_EQ(executor->sends.size(), 3u);
    ASSERT_TRUE(accepted(3));
    ASSERT_TRUE(coolingDown());

    // At 9000 the spacing since the flush at 6000 has passed and the queue is empty, so the flush
    // is accepted, finds nothing to send and says so.
    ticks.advance(3000);
    const int said = log.count("No need to report kibana.");
    executor->flush();
    EXPECT_EQ(log.count("No need to report kibana."), said + 1);
    EXPECT_EQ(executor->sends.size(), 3u);
    EXPECT_EQ(numbers(), range(0, 3));
}

TEST_F(KibanaBatches, RecordsFromFourThreadsEachLeaveOnceFromTheExecutorsThread) {
    start();
    // Qt only prints a warning when a timer is started or stopped from the wrong thread, so the
    // messages are collected and searched at the end.
    TestSupport::QtMessageCapture qt;
    executor->enabled = true;
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                // Each thread numbers within its own hundred (0 to 19, 100 to 119 and so on),
                // which keeps the 80 numbers distinct.
                reporter->report(QJsonObject{{"module_name", "thread"}, {"n", t * 100 + i}});
            }
            ++done;
        });
    }
    // Batches go out while the threads report; the clock stands still until they are done.
    ASSERT_TRUE(HttpTest::waitFor([&] { return done == 4; }));
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Batch sizes depend on timing: if the first takes a single record, 79 remain and five batches
    // are needed. Each round waits for some progress, and the limit of ten ends the loop if
    // records are missing; the assertion after it decides.
    for (int round = 0; round < 10 && records.size() < 80; ++round) {
        accepted(records.size() + 1);
        coolingDown();
        ticks.advance(6000);
    }
    ASSERT_TRUE(accepted(80));
    QList<int> seen = numbers();
    // The order between threads is open, so the numbers are sorted. Equality with the full list
    // then rules out both lost and repeated records.
    std::sort(seen.begin(), seen.end());
    QList<int> expected;
    for (int t = 0; t < 4; ++t) {
        expected << range(t * 100, t * 100 + 20);
    }
    EXPECT_EQ(seen, expected);
    for (const NotingExecutor::Send& send : executor->sends) {
        EXPECT_EQ(send.thread, executor->thread());
    }
    for (const QString& message : qt.messages()) {
        EXPECT_FALSE(message.contains("imer", Qt::CaseInsensitive)) << message.toStdString();
    }
}

TEST(KibanaReporter, WithoutAnExecutorRecordsAndFlushesAreDroppedWithAWarning) {
    TestSupport::QtMessageCapture qt;
    KibanaReporter reporter;
    reporter.report(QJsonObject{{"module_name", "x"}});
    reporter.flush();
    EXPECT_EQ(qt.count("Kibana report executor is nullptr."), 2);
    {
        // The executor is destroyed at the end of this block without being taken off the reporter.
        // The third warning below shows that the reporter notices this and does not call it.
        HttpTest::RecordingExecutor executor;
        reporter.setExecutor(&executor);
        reporter.setCommonFields({{"aid", "a-1"}});
        reporter.report(QJsonObject{{"module_name", "y"}});
        reporter.setCommonFields({{"aid", "a-2"}});
        ASSERT_EQ(executor.records().size(), 1);
        EXPECT_EQ(executor.records()[0].value("aid").toString(), "a-1");  // kept as it was built
        EXPECT_EQ(reporter.commonFields().value("aid").toString(), "a-2");
    }
    reporter.report(QJsonObject{{"module_name", "z"}});  // the executor is gone
    EXPECT_EQ(qt.count("Kibana report executor is nullptr."), 3);
}

TEST(KibanaReporter, TheCommonFieldsAreBuiltOnceWithTheDeviceIdOfTheirTime) {
    KibanaReporter::setDeviceIdSource([] { return QStringLiteral("first-id"); });
    KibanaReporter reporter;
    KibanaReporter::setDeviceIdSource([] { return QStringLiteral("second-id"); });
    const QJsonObject common = reporter.commonFields();
    // Reset because the source is static and shared with later tests.
    KibanaReporter::setDeviceIdSource(nullptr);
    EXPECT_EQ(common.value("deviceID").toString(), "first-id");
    EXPECT_EQ(common.value("deviceType").toString(),
              QStringLiteral("%1/%2").arg(QSysInfo::kernelType(), QSysInfo::productType()));
    EXPECT_EQ(common.value("arch").toString(), QSysInfo::currentCpuArchitecture());
    EXPECT_EQ(common.value("sysVersion").toString(), QSysInfo::kernelVersion());
    EXPECT_EQ(common.value("deviceName").toString(), QSysInfo::machineHostName());
    EXPECT_EQ(common.value("env").toInt(-1), 4);  // production
    // Six fields are checked above; the two version fields and the client type make nine. The
    // record time, code and timestamp are added per record and do not belong here.
    EXPECT_EQ(common.keys().size(), 9);
}

TEST(KibanaCipher, EncryptIsBase64OfArc4WithTheDeploymentKey) {
    HttpTest::DeploymentFile keys(deploymentText(1));
    KibanaReportExecutor executor;
    // The Chinese text fixes the encoding: the string must become UTF-8 before it is enciphered,
    // or the comparison of bytes below fails.
    const QString plain = QStringLiteral(R"({"data":[{"text":"中文 & more"}]})");
    const QString cipher = executor.encrypt(plain);
    // The pattern admits the standard Base64 alphabet with padding at the end, and no line breaks
    // inside.
    EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9+/]+=*$").match(cipher).hasMatch());
    EXPECT_EQ(TestSupport::arc4(kCipherKey, QByteArray::fromBase64(cipher.toLatin1())), plain.toUtf8());
}

TEST(KibanaCipher, WithoutAKeyNothingIsEnciphered) {
    HttpTest::DeploymentFile keys("[secrets]\n");
    TestSupport::LogCapture log;
    KibanaReportExecutor executor;
    // Without a key the result is empty and not the plain text, so readable records are not passed
    // on by mistake.
    EXPECT_EQ(executor.encrypt(QStringLiteral("text")), QString());
    EXPECT_EQ(log.count("Deployment secret KIBANA_CIPHER_KEY is not set."), 1);
}

}  // namespace
