/*
 * Checks what the launcher's report workers send: the event number, the body's fields and the way
 * values are encoded. Each case fills a worker, triggers it and reads the recorded log entries
 * back through the fixture. Times come from the fixture's clock, so durations and speeds are exact
 * numbers. The self-update download reporter has a fixture of its own, because its progress events
 * depend on the calls before them. Several cases compare the complete key list, which also catches
 * a field that should not be there.
 */
#include <gtest/gtest.h>

#include <QPointer>
#include <QWidget>

#include <climits>
#include <cmath>

#include "Business/BusinessData/BusinessDataOperator.h"
#include "Business/ReportWorker/LauncherReportWorker.h"
#include "QtMessageCapture.h"
#include "TelemetryFixture.h"

namespace {

using BusinessTest::TelemetryFixture;

// Pure functions, so the table stores their results at once and the loop only compares. Most
// settings shift up by one, which leaves 0 free for an unknown or hidden one: close 1 gives 2,
// close 2 gives 0. For the card only the low 8 bits count, so 0x105 becomes 5 and then 6. INT_MAX
// stays as it is, since adding one would overflow.
TEST(ReportValueEncoders, SettingsBecomeTheirReportValues) {
    const struct {
        const char* name;
        int value;
        int expected;
    } table[] = {
        {"close 0", closeBehaviorReportValue(0), 1},
        {"close 1", closeBehaviorReportValue(1), 2},
        {"close 2", closeBehaviorReportValue(2), 0},
        {"close -1", closeBehaviorReportValue(-1), 0},
        {"card hidden", netToastReportValue(false, 1), 0},
        {"card 1", netToastReportValue(true, 1), 2},
        {"card 0", netToastReportValue(true, 0), 1},
        {"card low 8 bits", netToastReportValue(true, 0x105), 6},
        {"quality 0", qualityModeReportValue(0), 1},
        {"quality 1", qualityModeReportValue(1), 2},
        {"quality at the bound", qualityModeReportValue(INT_MAX), INT_MAX},
        {"false", boolReportValue(false), 0},
        {"true", boolReportValue(true), 1},
    };
    for (const auto& row : table) {
        EXPECT_EQ(row.value, row.expected) << row.name;
    }
}

class LauncherReports : public TelemetryFixture {};

TEST_F(LauncherReports, ACloseRightAfterAnOpenMeasuresFromTheOpensEnd) {
    auto* open = new OpenAppReportWorker();
    // The worker deletes itself after reporting; this pointer turns null once that has happened
    // and never dangles.
    QPointer<OpenAppReportWorker> alive(open);
    ticks.advance(1000);
    // The clock stands still between ticks, so this is exactly the time the worker sees.
    const qint64 openedAt = ticks.currentMSecsSinceEpoch();
    open->triggerReport();
    // The worker's deletion is deferred, so it takes effect only when these events are run.
    runDeferredDeletes();
    EXPECT_TRUE(alive.isNull());
    // The only time that passes between the two reports, hence the duration of 15 below.
    ticks.advance(15);
    CloseAppReportWorker close;
    close.triggerReport();
    ASSERT_EQ(actionIds(), (QList<int>{104, 105}));
    EXPECT_EQ(logInfos()[0]["actionName"].toString(), "playerAppOpen");
    const QJsonObject closed = lastBody();
    EXPECT_EQ(closed["duration"].toString(), "15");  // 64-bit, as text
    EXPECT_EQ(closed["startTime"].toString(), QString::number(openedAt));
    EXPECT_EQ(ReportDataSource::instance()->openTimeMs(), openedAt);
}

TEST_F(LauncherReports, TheSettingsDialogSendsItsValuesWithTheReducedCommonSet) {
    SettingInfoChangeReportWorker worker;
    // Arguments come in pairs of before and after: auto run, close setting, stay-active time. The
    // close setting goes out encoded, 5 as 2 and 0 as 1, while the times go out unchanged.
    worker.report(false, true, 5, 0, 300, 600);
    ASSERT_EQ(actionIds(), QList<int>{115});
    const QJsonObject body = lastBody();
    // QJsonObject returns its keys sorted, so the expected list must be alphabetical. Fields of
    // the larger common set, such as session and gameBiz, must be absent.
    EXPECT_EQ(body.keys(), (QStringList{"auto_run_after", "auto_run_before", "close_setting_after",
                                        "close_setting_before", "debugMode", "env", "nodeType",
                                        "platform_features", "stay_active_after", "stay_active_before"}));
    EXPECT_EQ(body["close_setting_before"].toInt(), 2);
    EXPECT_EQ(body["close_setting_after"].toInt(), 1);
    // Comparing with a QJsonValue checks the type too: a number or a text in place of the boolean
    // would fail.
    EXPECT_EQ(body["auto_run_before"], QJsonValue(false));
    EXPECT_EQ(body["auto_run_after"], QJsonValue(true));
    EXPECT_EQ(body["stay_active_before"].toInt(), 300);
    EXPECT_EQ(body["stay_active_after"].toInt(), 600);
}

TEST_F(LauncherReports, ASettingSummaryNamesItsKindAndSendsItsValuesAsTexts) {
    SettingInfoSummaryReportWorker worker;
    // The first argument is the kind, which picks the name; the second is the source. A size
    // becomes width*height, here 1920*1080.
    worker.reportSize(3, 1, QSize(1920, 1080), QSize(1280, 720));
    worker.reportNumber(6, 5, 30, 60);
    worker.reportBool(5, 1, true, false);
    // The kind 42 has no name; the report still goes out, as Unknown, with its values intact.
    worker.reportNumber(42, 2, -1, 0);
    ASSERT_EQ(actionIds(), (QList<int>{428, 428, 428, 428}));
    const struct {
        const char* name;
        int source;
        const char* before;
        const char* after;
    } expected[] = {{"sci_type", 1, "1920*1080", "1280*720"},
                    {"fps_type", 5, "30", "60"},
                    {"auto_run", 1, "true", "false"},
                    {"Unknown", 2, "-1", "0"}};
    for (int i = 0; i < 4; ++i) {
        const QJsonObject body = logInfos()[i]["cBody"].toObject();
        EXPECT_EQ(body["SettingName"].toString(), expected[i].name);
        EXPECT_EQ(body["source"].toInt(), expected[i].source);
        EXPECT_EQ(body["before"].toString(), expected[i].before);
        EXPECT_EQ(body["after"].toString(), expected[i].after);
    }
    // Kinds start at 1, so kind n stands at index n - 1; a new kind has to keep this order.
    const QStringList names = {"stayactive_time", "window_type",   "sci_type", "close_type",    "auto_run",
                               "fps_type",        "image_quality", "net_type", "picQualityType"};
    for (int kind = 1; kind <= 9; ++kind) {
        EXPECT_EQ(SettingInfoSummaryReportWorker::settingName(kind), names[kind - 1]);
    }
    EXPECT_EQ(SettingInfoSummaryReportWorker::settingName(0), "Unknown");
}

TEST_F(LauncherReports, TheChosenSizeIsFullScreenOnlyAtTheScreenResolution) {
    QWidget window;
    doubles.windowManager.window = &window;
    // Read from the running system, so the rows derive their sizes from it and hold on whatever
    // screen the tests run.
    const QSize screen = BusinessDataOperator::getCurrentScreenResolution();
    ASSERT_TRUE(screen.isValid());
    const struct {
        // A height one pixel short is already no full screen: the comparison is exact, without
        // tolerance.
        QSize size;
        int windowType;
    } table[] = {{screen, 1}, {QSize(screen.width(), screen.height() - 1), 0}, {QSize(1, 1), 0}};
    for (const auto& row : table) {
        DisplayModeChoiceReportWorker worker;
        worker.setSize(row.size);
        worker.triggerReport();
        const QJsonObject body = lastBody();
        EXPECT_EQ(logInfos().constLast()["actionId"].toInt(), 417);
        // The default of -1 tells a missing field from a real 0.
        EXPECT_EQ(body["window_type"].toInt(-1), row.windowType);
        EXPECT_EQ(body["sci_type"].toString(),
                  QStringLiteral("%1*%2").arg(row.size.width()).arg(row.size.height()));
        EXPECT_TRUE(body.contains("session") && body.contains("gameBiz"));
    }
}

TEST_F(LauncherReports, PatchStepsHaveTheirEventsAndAnUnknownStepGoesOutAsUnknown) {
    const struct {
        int step;
        int event;
        const char* actionName;
        bool withResult;
    } table[] = {{1, 118, "playerPatchDownloadStart", false},
                 {2, 119, "playerPatchDownloadEnd", true},
                 {3, 120, "playerPatchInstallStart", false},
                 {4, 121, "playerPatchInstallEnd", true},
                 {5, 0, "unknown", false}};
    // Steps 1 to 4 map to the events 118 to 121, and only the two end steps, 2 and 4, carry the
    // result. Step 5 is outside the range and goes out as event 0 without start time, version or
    // result.
    for (const auto& row : table) {
        SCOPED_TRACE(row.step);
        SDKPatchUpdateReportWorker worker(row.step, "1700000000000", "3.6.0.7", 2);
        worker.triggerReport();
        const QJsonObject log = logInfos().constLast();
        // Event 0 is a valid expectation here, so a missing id must read as -1 and not as 0.
        EXPECT_EQ(log["actionId"].toInt(-1), row.event);
        EXPECT_EQ(log["actionName"].toString(), row.actionName);
        const QJsonObject body = log["cBody"].toObject();
        EXPECT_EQ(body.contains("start_time"), row.event != 0);
        EXPECT_EQ(body["target_version"].toString(), row.event != 0 ? "3.6.0.7" : "");
        EXPECT_EQ(body.contains("result"), row.withResult);
        if (row.withResult) {
            EXPECT_EQ(body["result"].toInt(), 2);
        }
    }
}

TEST_F(LauncherReports, PurchaseAndCostDialogsSendTheirChoices) {
    OpenRechargeReportWorker recharge;
    recharge.setSource(8);
    recharge.setType(1);
    recharge.triggerReport();
    CostNoticeReportWorker cost;
    cost.reportStart();
    cost.reportEnd(4, true);
    ASSERT_EQ(actionIds(), (QList<int>{412, 413, 414}));
    const QList<QJsonObject> logs = logInfos();
    EXPECT_EQ(logs[0]["cBody"]["source"].toInt(), 8);
    EXPECT_EQ(logs[0]["cBody"]["type"].toInt(), 1);
    // The start of the notice has no answer yet, so the field must be missing and not merely 0.
    EXPECT_FALSE(logs[1]["cBody"].toObject().contains("result"));
    EXPECT_EQ(logs[2]["cBody"]["result"].toInt(), 4);
    EXPECT_EQ(logs[2]["cBody"]["checkBox"], QJsonValue(true));
}

TEST_F(LauncherReports, TheUpdatePageAnswerCarriesTheSelfUpdateCommonSet) {
    const struct {
        int updateFlag;
        int op;
        int updateType;
    } table[] = {{0, 2, 1}, {1, 2, 2}, {1, 1, 2}};
    // The flag is shifted by one, 0 to 1 and 1 to 2, while op passes through unchanged; the last
    // two rows differ in op alone to show that they are independent.
    for (const auto& row : table) {
        SelfUpdateReportWorker worker("2.1.0");
        worker.reportPageShow(row.updateFlag, row.op);
        const QJsonObject body = lastBody();
        EXPECT_EQ(logInfos().constLast()["actionId"].toInt(), 611);
        EXPECT_EQ(body.keys(), (QStringList{"cps", "debugMode", "env", "op", "platform_features",
                                            "targetVersion", "updateType"}));
        EXPECT_EQ(body["updateType"].toInt(), row.updateType);
        EXPECT_EQ(body["op"].toInt(), row.op);
        EXPECT_EQ(body["targetVersion"].toString(), "2.1.0");
    }
}

// The reporter as the updater controller drives it: the release's facts, then the download.
class DownloadReports : public TelemetryFixture {
protected:
    void SetUp() override {
        TelemetryFixture::SetUp();
        reporter = new SelfUpdateDownloadReporter();
        // Tracks the reporter, so a test can see whether it is still there after a report.
        alive = reporter;
        reporter->setForceUpdate(true);
        reporter->setUrl("http://127.0.0.1/halvern/files/setup");
        reporter->setMd5("0123abcd");
        reporter->setTargetVersion("2.1.0");
        // 1024000 bytes are 1000 KiB, so one percent is 10 KiB and the expected speeds come out
        // round.
        reporter->setPackageSize(1024000);
    }
    void TearDown() override {
        // If the reporter were already gone the pointer would be null, and deleting null does
        // nothing; this avoids a double deletion.
        delete alive.data();
        TelemetryFixture::TearDown();
    }
    // Keeps the order of sending, so an index into the result is the nth event of that kind.
    QList<QJsonObject> bodiesOf(int event) const {
        QList<QJsonObject> list;
        for (const QJsonObject& log : logInfos()) {
            if (log["actionId"].toInt() == event) {
                list << log["cBody"].toObject();
            }
        }
        return list;
    }
    // Joins progress and speed into one text such as "10 100.0", so a single comparison covers the
    // order and both values.
    QStringList progressTexts() const {
        QStringList texts;
        for (const QJsonObject& body : bodiesOf(613)) {
            texts << QStringLiteral("%1 %2").arg(body["progress"].toInt()).arg(body["speed"].toString());
        }
        return texts;
    }

    SelfUpdateDownloadReporter* reporter = nullptr;
    QPointer<SelfUpdateDownloadReporter> alive;
};

TEST_F(DownloadReports, ProgressInStepsOfOnePercentSendsElevenEventsWithTheirSpeeds) {
    // Opened before the download starts, so that it catches every line the reporter prints.
    TestSupport::QtMessageCapture qt;
    reporter->reportDownloadStart();
    // 101 calls, 100 ms apart; only 0, 10, 20 and so on up to 100 reach the threshold, which makes
    // eleven events.
    for (int percent = 0; percent <= 100; ++percent) {
        ticks.advance(100);
        reporter->reportProgress(percent);
    }
    reporter->reportResult(true, 0);
    // Gives a deferred deletion the chance to run; unlike the open worker above, this reporter
    // must survive it.
    runDeferredDeletes();
    EXPECT_FALSE(alive.isNull());  // owned by the updater controller

    QList<int> expected{612};
    for (int i = 0; i < 11; ++i) {
        expected << 613;
    }
    expected << 614;
    EXPECT_EQ(actionIds(), expected);
    const QJsonObject start = bodiesOf(612).value(0);
    EXPECT_EQ(start["url"].toString(), "http://127.0.0.1/halvern/files/setup");
    EXPECT_EQ(start["updateType"].toInt(), 2);
    EXPECT_EQ(start["targetVersion"].toString(), "2.1.0");
    // 10 percent of 1024000 bytes in 1000 ms: 100 KiB/s; the first step, 100 ms after the start, gained
    // nothing.
    QStringList texts{"0 0.0"};
    for (int percent = 10; percent <= 100; percent += 10) {
        texts << QStringLiteral("%1 100.0").arg(percent);
    }
    EXPECT_EQ(progressTexts(), texts);
    // value() returns an empty object when there are too few events, so the check fails instead of
    // crashing.
    EXPECT_EQ(bodiesOf(613).value(1)["md5"].toString(), "0123abcd");
    const QJsonObject finish = bodiesOf(614).value(0);
    EXPECT_EQ(finish["type"].toInt(), 1);
    EXPECT_EQ(finish["errorCode"].toInt(-1), 0);
    EXPECT_EQ(qt.count("url: http://127.0.0.1/halvern/files/setup"), 11);
    // One fewer than the eleven url lines, because the event at 0 percent has the speed 0.0.
    EXPECT_EQ(qt.count("speed: 100.0"), 10);
}

TEST_F(DownloadReports, AJumpSendsOneEventAndTheNextThresholdIsTenFurther) {
    reporter->reportDownloadStart();
    // The threshold rises by 10 with each event: 0 sends (next 10), 5 does not, the jump to 37
    // sends once (next 20), so the following calls send until the threshold passes them.
    const int percents[] = {0, 5, 37, 38, 39, 40, 41};
    for (int percent : percents) {
        ticks.advance(500);
        reporter->reportProgress(percent);
    }
    QStringList progress;
    for (const QJsonObject& body : bodiesOf(613)) {
        progress << QString::number(body["progress"].toInt());
    }
    // After 37 the threshold is 20, so 38, 39 and 40 each pass it and raise it to 30, 40 and 50;
    // 41 is then below it.
    EXPECT_EQ(progress, (QStringList{"0", "37", "38", "39", "40"}));
    // 37 percent of 1024000 bytes in the 1000 ms since the last event.
    EXPECT_EQ(bodiesOf(613).value(1)["speed"].toString(), "370.0");
}

TEST_F(DownloadReports, AStepNoTimeAfterThePreviousOneStillHasAFiniteSpeed) {
    reporter->reportDownloadStart();
    reporter->reportProgress(10);  // 0 ms after the start
    const QString speed = bodiesOf(613).value(0)["speed"].toString();
    bool number = false;
    const double value = speed.toDouble(&number);
    EXPECT_TRUE(number) << speed.toStdString();
    EXPECT_TRUE(std::isfinite(value)) << speed.toStdString();
    // 10 percent are 102400 bytes or 100 KiB; in 1 ms that makes 100000 KiB/s.
    EXPECT_EQ(speed, "100000.0");  // counted as 1 ms
}

TEST_F(DownloadReports, AFailedDownloadSendsTypeTwoWithTheControllersCode) {
    reporter->reportDownloadStart();
    // The code 28 must arrive unchanged; the type alone, 2 instead of 1, marks the failure.
    reporter->reportResult(false, 28);
    const QJsonObject finish = bodiesOf(614).value(0);
    EXPECT_EQ(finish["type"].toInt(), 2);
    EXPECT_EQ(finish["errorCode"].toInt(), 28);
    EXPECT_EQ(finish["url"].toString(), "http://127.0.0.1/halvern/files/setup");
    EXPECT_EQ(finish.keys(), (QStringList{"cps", "debugMode", "env", "errorCode", "platform_features",
                                          "targetVersion", "type", "url"}));
}

}  // namespace
