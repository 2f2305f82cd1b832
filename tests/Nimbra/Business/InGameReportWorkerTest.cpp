/*
 * Drives the in-game report workers by hand and checks the records that reach the recording
 * telemetry: action ids, the fields and value types of the JSON body, and the log lines. For the
 * network summary a Sample is turned into a StatisticInfo, addStatisticInfo() gathers sixty of
 * them and the last one sends the record. That worker deletes itself through a deferred delete and
 * so is made with new, while the other workers belong to the test and live on the stack. The
 * workers also read process-wide state from ReportDataSource and ConfigCenter, which has to be set
 * before the report is made.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonArray>
#include <QPointer>

#include <functional>
#include <vector>

#include "Business/ReportWorker/InGameReportWorker.h"
#include "LogCapture.h"
#include "TelemetryFixture.h"
#include "api/corvell.h"

namespace {

using BusinessTest::TelemetryFixture;

// One statistics tick as the test writes it; the lists live as long as the sample.
struct Sample {
    uint32_t bandwidth = 0;
    uint32_t bitrate = 0;
    float loss = 0;
    uint32_t clientFps = 0;
    uint32_t decodingFps = 0;
    uint32_t renderFps = 0;
    uint32_t serverFps = 0;
    uint32_t rtt = 0;
    std::vector<uint32_t> videoLags;
    std::vector<uint32_t> audioLags;
    uint8_t codec = 1;

    // The lag lists are passed as pointer and count without a copy, so the sample must stay alive
    // and unchanged for as long as the returned struct is used.
    corvell::StatisticInfo info() const {
        // The braces zero the whole struct, so a field that is not set below reaches the worker as
        // 0 and not as garbage.
        corvell::StatisticInfo sample{};
        sample.receiveRate = bandwidth;
        sample.serverBitrate = bitrate;
        sample.lossRate = loss;
        sample.receiveFps = clientFps;
        sample.decodeFps = decodingFps;
        sample.renderFps = renderFps;
        sample.serverFps = serverFps;
        sample.rtt = rtt;
        // data() of an empty vector may or may not be null; the explicit null gives an empty list
        // one fixed form, null with a count of 0.
        sample.videoJanks = videoLags.empty() ? nullptr : videoLags.data();
        sample.videoJankCount = static_cast<uint32_t>(videoLags.size());
        sample.audioJanks = audioLags.empty() ? nullptr : audioLags.data();
        sample.audioJankCount = static_cast<uint32_t>(audioLags.size());
        sample.videoCodec = codec;
        return sample;
    }
};

// Sixty samples; the i-th one is shaped by the function.
std::vector<Sample> sixtySamples(const std::function<void(int, Sample&)>& shape) {
    std::vector<Sample> samples(60);
    for (int i = 0; i < 60; ++i) {
        // Plain defaults for a steady connection. The shape function runs after them and has the
        // last word, so a test writes only the values it is about.
        samples[i].bandwidth = 1000;
        samples[i].bitrate = 5000;
        samples[i].clientFps = samples[i].decodingFps = samples[i].renderFps = samples[i].serverFps = 60;
        samples[i].rtt = 20;
        shape(i, samples[i]);
    }
    return samples;
}

class InGameReports : public TelemetryFixture {
protected:
    // Feeds the samples to a worker made on the heap, as the game window's controller does.
    QPointer<PlayerNetStateReportWorker> feed(const std::vector<Sample>& samples) {
        // The worker frees itself after its report, so nothing here deletes it, and the QPointer
        // tells whether it is still there.
        auto* worker = new PlayerNetStateReportWorker();
        QPointer<PlayerNetStateReportWorker> alive(worker);
        for (const Sample& sample : samples) {
            // A worker that goes before all samples are in fails the test and ends the loop,
            // instead of being called after its deletion.
            EXPECT_FALSE(alive.isNull());
            if (alive.isNull()) {
                break;
            }
            alive->addStatisticInfo(sample.info());
        }
        // Still set after the sixtieth sample, because the deletion is only posted; the pointer
        // turns null once runDeferredDeletes() has run.
        return alive;
    }
};

TEST_F(InGameReports, SixtySamplesGiveOneSummaryWithIntegerAveragesAndTheWorkerGoes) {
    ReportDataSource::instance()->setNodeId("node-7");
    const std::vector<Sample> samples = sixtySamples([](int i, Sample& s) {
        s.bandwidth = static_cast<uint32_t>(i + 1);  // 1..60: sum 1830, max 60
        s.bitrate = i == 0 ? 1059 : 1000;            // 60059 / 60 = 1000.98
        s.clientFps = 50 + i % 2;                    // 3030 / 60 = 50.5
        s.decodingFps = i == 3 ? 47 : 40;            // min 40
        s.renderFps = i == 10 ? 10 : 30;             // 1780 / 60 = 29.67, min 10
        s.serverFps = i == 59 ? 0 : 60;              // 3540 / 60 = 59, min 0
        s.rtt = i == 59 ? 100 : 50;                  // 3050 / 60 = 50.83, max 100
        if (i == 0) {
            s.audioLags = {50, 90};  // one lag of 90
        }
        if (i == 1) {
            s.videoLags = {83, 90};  // 83 is not above 83.3
        }
        if (i == 2) {
            s.videoLags = {1200};
        }
        if (i == 3) {
            s.audioLags = {1500};
        }
        s.loss = i == 59 ? 0.0123f : 0.5f;  // only the last counts
        s.codec = i == 59 ? 2 : 1;
    });
    // The first 59 samples are fed on their own to show that they send nothing; the sixtieth alone
    // sets off the report.
    std::vector<Sample> firstFiftyNine(samples.begin(), samples.end() - 1);
    auto* worker = new PlayerNetStateReportWorker();
    QPointer<PlayerNetStateReportWorker> alive(worker);
    for (const Sample& sample : firstFiftyNine) {
        worker->addStatisticInfo(sample.info());
    }
    EXPECT_TRUE(events.records().isEmpty());
    worker->addStatisticInfo(samples.back().info());
    ASSERT_EQ(actionIds(), QList<int>{109});
    EXPECT_EQ(logInfos()[0]["actionName"].toString(), "playerNetState");
    // The worker may not vanish inside its own addStatisticInfo() call, so its deletion waits
    // until the deferred deletes are run.
    runDeferredDeletes();
    EXPECT_TRUE(alive.isNull());

    const QJsonObject body = lastBody();
    // Unsigned and floating values travel as texts, 32-bit integers as numbers.
    const struct {
        const char* key;
        QJsonValue value;
    } expected[] = {
        {"speed", "3904"},        // 1830 x 128 / 60
        {"speed_max", "7680"},    // 60 x 128
        {"bitrate_avg", "1000"},  // integer division
        {"bitrate_max", "1059"},  {"bitrate_min", "1000"},    {"client_fps", "50"},  {"client_min_fps", "50"},
        {"decoding_fps", "40"},   {"decoding_min_fps", "40"}, {"render_fps", "29"},  {"render_min_fps", "10"},
        {"server_fps", "59"},     {"server_min_fps", "0"},    {"ping", "50"},        {"ping_max", "100"},
        {"audioLagCount", 2},     {"audioLagTime", "1590"},   {"videoLagCount", 2},  {"lagRate", 2},
        {"videoLagTime", "1290"}, {"videoCode", "H265"},      {"loss", "1.2"},       {"netLevel", 3},
        {"nodeId", "node-7"},     {"gameBiz", "bz6w_cn"},     {"vendorId", "2"},     {"gs_ip", "-"},
        {"machine_room", "-"},    {"coin_change_type", 1},    {"picQualityType", 1},
    };
    for (const auto& row : expected) {
        // The comparison covers the JSON type too, so the text 2 does not equal the number 2, and
        // a missing key yields an undefined value that matches no row.
        EXPECT_EQ(body.value(row.key), row.value) << row.key;
    }
    // The steps come in the order of the samples: the video lag lies in the sample with index 2,
    // the audio lag in the one with index 3.
    EXPECT_EQ(stepMessages(), (QStringList{"Video jank over 1000, current value:1200.",
                                           "Audio jank over 1000, current value:1500."}));
}

// By default 180 ms is still level 3 and 181 ms is level 4, so the upper bound belongs to the
// lower level. The delays from the box move the bounds: with 120, 200 and 300, 100 ms drops from
// level 3 to 1. A list that does not rise gives 181 ms the same level 4 as the defaults.
TEST_F(InGameReports, TheNetLevelFollowsTheLastRoundTripAndTheBoxThresholds) {
    const struct {
        const char* name;
        const char* box;  // net_state_config, none when null
        uint32_t lastRtt;
        int netLevel;
    } table[] = {
        {"default, 100 ms", nullptr, 100, 3},
        {"default, 180 ms", nullptr, 180, 3},
        {"default, 181 ms", nullptr, 181, 4},
        {"default, 30 ms", nullptr, 30, 1},
        {"default, 75 ms", nullptr, 75, 2},
        {"box, 100 ms", R"({"delay": [120, 200, 300]})", 100, 1},
        {"box, 180 ms", R"({"delay": [120, 200, 300]})", 180, 2},
        {"box, 301 ms", R"({"delay": [120, 200, 300]})", 301, 4},
        {"box not rising", R"({"delay": [300, 200, 100]})", 181, 4},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        // Each row starts without a box value, so a row with null really runs on the defaults and
        // not on the list of the row before.
        box.reset();
        if (row.box != nullptr) {
            setBox({{"net_state_config", QString::fromLatin1(row.box)}});
        }
        const int before = events.records().size();
        // All round trips but the last are 1 ms. An average would be (59 + 181) / 60 = 4 ms and
        // give level 1, so a level of 4 can only come from the last sample.
        feed(sixtySamples([&](int i, Sample& s) { s.rtt = i == 59 ? row.lastRtt : 1; }));
        // Checked before the body is read; without a new record lastBody() would return that of
        // the row before.
        ASSERT_EQ(events.records().size(), before + 1);
        // The default of -1 keeps a missing or non-numeric field from passing as level 0.
        EXPECT_EQ(lastBody()["netLevel"].toInt(-1), row.netLevel);
        runDeferredDeletes();
    }
}

// The total is checked after every lag in the list, counted or not. In the last row 40000 stays
// below 60000, 30000 brings the total to 70000 and is reported, and the 10 adds nothing but
// reports the same 70000 again. A lag of exactly 1000 counts as a lag but causes no jank step.
TEST_F(InGameReports, LagsCountAboveTheThresholdAndTheirTotalsAreWatched) {
    const struct {
        const char* name;
        std::vector<uint32_t> audio;
        std::vector<uint32_t> video;
        int audioCount;
        QString audioTime;
        int videoCount;
        QString videoTime;
        QStringList steps;
    } table[] = {
        {"none", {}, {}, 0, "0", 0, "0", {}},
        {"below and above", {50, 90}, {83, 90}, 1, "90", 1, "90", {}},
        {"exactly 1000 is no jank", {1000}, {1000}, 1, "1000", 1, "1000", {}},
        {"over the total",
         {40000, 30000, 10},
         {61000},
         2,
         "70000",
         1,
         "61000",
         {"Audio jank over 1000, current value:40000.", "Audio jank over 1000, current value:30000.",
          "Audio lag time total is over 60000, current value:70000.",
          "Audio lag time total is over 60000, current value:70000.",
          "Video jank over 1000, current value:61000.",
          "Video lag time total is over 60000, current value:61000."}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        // stepMessages() grows over the rows, so the length before the feed marks where this row's
        // messages begin.
        const int stepsBefore = stepMessages().size();
        feed(sixtySamples([&](int i, Sample& s) {
            // All lags sit in the first sample, so the expected order, audio before video, is the
            // order within a single call.
            if (i == 0) {
                s.audioLags = row.audio;
                s.videoLags = row.video;
            }
        }));
        const QJsonObject body = lastBody();
        EXPECT_EQ(body["audioLagCount"].toInt(-1), row.audioCount);
        EXPECT_EQ(body["audioLagTime"].toString(), row.audioTime);
        EXPECT_EQ(body["videoLagCount"].toInt(-1), row.videoCount);
        EXPECT_EQ(body["videoLagTime"].toString(), row.videoTime);
        EXPECT_EQ(stepMessages().mid(stepsBefore), row.steps);
        runDeferredDeletes();
    }
}

// With no samples there is nothing to divide by, and the averages must come out as 0 instead of
// failing on a division by zero.
TEST_F(InGameReports, ASummaryAskedForBeforeAnySampleHasZeroAverages) {
    auto* worker = new PlayerNetStateReportWorker();
    worker->triggerReport();
    ASSERT_EQ(actionIds(), QList<int>{109});
    const QJsonObject body = lastBody();
    for (const char* key : {"speed", "bitrate_avg", "client_fps", "ping"}) {
        EXPECT_EQ(body[key].toString(), "0") << key;
    }
    // The largest 32-bit unsigned value: the minimum starts there and no sample has lowered it.
    EXPECT_EQ(body["bitrate_min"].toString(), "4294967295");
    runDeferredDeletes();
}

TEST_F(InGameReports, TheBlackPageMeasuresFromItsStartOnTheManualClock) {
    ReportDataSource::instance()->setSession("sid-1");
    // Lives on the stack, so it must not delete itself as the net-state worker does; the deferred
    // deletes below would otherwise free memory that was never on the heap.
    BlackPageReportWorker worker;
    worker.reportStart();
    ticks.advance(4321);
    worker.reportEnd(2);
    runDeferredDeletes();  // kept by its owner
    ASSERT_EQ(actionIds(), (QList<int>{418, 419}));
    const QJsonObject start = logInfos()[0]["cBody"].toObject();
    EXPECT_EQ(start["session"].toString(), "sid-1");
    // The start event has no duration or result yet, and the keys are left out altogether rather
    // than sent as 0.
    EXPECT_FALSE(start.contains("stay_time"));
    EXPECT_FALSE(start.contains("result"));
    const QJsonObject end = lastBody();
    EXPECT_EQ(end["stay_time"].toString(), "4321");  // 64-bit, as text
    EXPECT_EQ(end["result"].toInt(), 2);
    for (const char* key : {"transno", "session", "gameBiz", "vendorId"}) {
        EXPECT_TRUE(end.contains(key)) << key;
    }
}

TEST_F(InGameReports, IdleTypesSendTheirEventsAndMarkTheIdleState) {
    ReportDataSource* report = ReportDataSource::instance();
    // The idle start is set before the clock moves on by 90 s; every duration and record time
    // below is that difference.
    report->setNoActionStartTime(ticks.nowSecs());
    ticks.advance(90000);
    TestSupport::LogCapture log;
    const struct {
        int type;
        int op;
        int event;
        const char* actionName;
        bool inNoAction;
        QStringList keys;  // beyond session, transno and stayactivetime
    } table[] = {
        {1, 0, 429, "playerNoActionStart", true, {"alreadyrecordtime"}},
        {2, 2, 430, "playerNoActionEnd", false, {"durationtime", "op"}},
        {3, 0, 431, "playerNoActionOutKnockWindow", false, {"durationtime"}},
        {7, 0, 0, "unknown", false, {}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.type);
        GameNoActionReportWorker worker(row.type, row.op);
        // Checked before triggerReport(), so it is the constructor that sets the idle state, not
        // the report.
        EXPECT_EQ(report->isInNoAction(), row.inNoAction);
        worker.triggerReport();
        // This log is the sent record and hides the LogCapture of the same name; the counts after
        // the loop use the outer one again.
        const QJsonObject log = logInfos().constLast();
        EXPECT_EQ(log["actionId"].toInt(-1), row.event);
        EXPECT_EQ(log["actionName"].toString(), row.actionName);
        const QJsonObject body = log["cBody"].toObject();
        QStringList keys = row.keys;
        keys << "session"
             << "transno"
             << "stayactivetime";
        for (const QString& key : keys) {
            EXPECT_TRUE(body.contains(key)) << key.toStdString();
        }
        for (const char* key : {"alreadyrecordtime", "durationtime", "op"}) {
            // The three optional keys are tested in both directions: a row must carry those it
            // lists and lack the others. An unknown type still sends a record, with id 0 and none
            // of them.
            EXPECT_EQ(body.contains(key), row.keys.contains(key)) << key;
        }
        if (body.contains("durationtime")) {
            EXPECT_EQ(body["durationtime"].toString(), "90");
        }
        if (row.event == 430) {
            EXPECT_EQ(body["op"].toInt(), 2);
        }
    }
    EXPECT_EQ(lastBody()["stayactivetime"].toInt(-1), report->stayActiveTime());
    // Index 0 is the record of the first row, the idle start, while lastBody() above belongs to
    // the unknown type.
    EXPECT_EQ(logInfos()[0]["cBody"].toObject()["alreadyrecordtime"].toString(), "90");
    // The clock has not moved since the 90 s step, so going back 90 s from now gives the idle
    // start again, in the format of the log lines.
    const QString start = QDateTime::fromSecsSinceEpoch(ticks.nowSecs() - 90).toString("hh:mm:ss:zzz");
    EXPECT_EQ(log.count("Report no action start, start time:" + start + ", record time:90s."), 1);
    EXPECT_EQ(log.count("Report no action end, start time:" + start), 1);
    EXPECT_EQ(log.count("Report no action be knock out, start time:" + start), 1);
}

TEST_F(InGameReports, TheHoverBoardOpeningCarriesEveryFieldOfTheSettingsPlusTheSource) {
    ReportDataSource::instance()->setImageQuality(3);
    ConfigCenter::instance()->setGameWindowNetToastVisible(true);
    ConfigCenter::instance()->setGameWindowNetToastType(true);
    HoverBallSettingReportWorker setting;
    setting.reportSetting();
    HoverBallSettingStartReportWorker opening;
    opening.reportStart(3);
    runDeferredDeletes();
    ASSERT_EQ(actionIds(), (QList<int>{301, 304}));
    const QJsonObject settings = logInfos()[0]["cBody"].toObject();
    const QJsonObject opened = lastBody();
    EXPECT_EQ(settings["netType"].toInt(), 2);
    EXPECT_EQ(settings["imageQuality"].toInt(), 3);
    EXPECT_FALSE(settings.contains("source"));
    EXPECT_EQ(opened["source"].toInt(), 3);
    // QJsonObject returns its keys sorted, so once source is removed the two lists can be compared
    // directly, whatever order the fields were added in.
    QStringList openedKeys = opened.keys();
    openedKeys.removeAll("source");
    EXPECT_EQ(openedKeys, settings.keys());
    for (const char* key : {"session", "gameBiz", "vendorId", "nodeId", "provider", "imageQuality",
                            "picQualityType", "fpsType", "netType", "settingno"}) {
        EXPECT_TRUE(opened.contains(key)) << key;
        // The values agree as well, settingno included, although the two records come from
        // different workers.
        EXPECT_EQ(opened[key], settings[key]) << key;
    }

    // The net-status card: hidden 0, shown 1 or 2 by its type.
    const struct {
        bool visible;
        bool type;
        int netType;
    } cards[] = {{false, true, 0}, {true, false, 1}, {true, true, 2}};
    // The same worker reports each time, so it must read the settings when it reports and not when
    // it is made. Hidden wins over the type: the first card has type true and still gives 0.
    for (const auto& card : cards) {
        ConfigCenter::instance()->setGameWindowNetToastVisible(card.visible);
        ConfigCenter::instance()->setGameWindowNetToastType(card.type);
        setting.reportSetting();
        EXPECT_EQ(lastBody()["netType"].toInt(-1), card.netType);
    }
}

TEST_F(InGameReports, BannerDialogAndPictureEventsCarryTheirFields) {
    IngameBannerReportWorker(4, 2).triggerReport();
    NetworkPoorReportWorker poor;
    poor.reportStart();
    poor.reportEnd(2);
    PictureDownloadReportWorker picture("shot.png");
    picture.reportDownloadStart();
    picture.reportSaveEnd(1, 12, 3456);
    picture.reportDownloadEnd(1, 800, 3456);
    // The save ends before the download is reported as ended, so the ids follow the order of the
    // calls and not their numeric order.
    ASSERT_EQ(actionIds(), (QList<int>{501, 425, 426, 306, 307, 305}));
    const QList<QJsonObject> logs = logInfos();
    // The index is the position in the id list above: 0 is the banner, 1 and 2 the dialog, 3 to 5
    // the picture.
    const auto body = [&](int i) { return logs[i]["cBody"].toObject(); };
    EXPECT_EQ(body(0)["type"].toInt(), 4);
    EXPECT_EQ(body(0)["op"].toInt(), 2);
    EXPECT_FALSE(body(1).contains("op"));
    EXPECT_EQ(body(2)["op"].toInt(), 2);
    EXPECT_EQ(body(3)["pictureName"].toString(), "shot.png");
    EXPECT_FALSE(body(3).contains("pictureSize"));
    EXPECT_EQ(body(4)["saveTime"].toInt(), 12);
    // Each picture event carries only what belongs to it: the start has the name without a size,
    // the end of the save has saveTime, and downloadTime comes with the end of the download.
    EXPECT_FALSE(body(4).contains("downloadTime"));
    EXPECT_EQ(body(5)["downloadTime"].toInt(), 800);
    EXPECT_EQ(body(5)["pictureSize"].toInt(), 3456);
    EXPECT_EQ(body(5)["op"].toInt(), 1);
}

}  // namespace
