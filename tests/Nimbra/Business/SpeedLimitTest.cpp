/*
 * Checks how a speed limit configuration becomes a list of gears, which gear is then selected, and
 * how the runner fetches that configuration. The SpeedLimitData cases feed JSON straight into a
 * data source of their own and read back gears, keys and log warnings. The SpeedLimitRunnerSim
 * cases run the whole way: the runner sends a request to the simulator, and its reply goes to the
 * process-wide data source, a Kibana record and the overlay. Because that data source and
 * ConfigCenter are shared by the process, the fixtures put known values into them so that no case
 * depends on an earlier one.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QSignalSpy>

#include <climits>
#include <memory>

#include "Business/BusinessData/SpeedLimitDataSource.h"
#include "Business/Operator/GetSpeedLimitConfigOperator.h"
#include "Business/Runner/GetSpeedLimitConfigRunner.h"
#include "Config/ConfigCenter.h"
#include "Doubles.h"
#include "HttpTestSupport.h"
#include "LogCapture.h"
#include "ServiceSimFixture.h"
#include "TempHome.h"
#include "gamer/gamer.pb.h"
#include "reporter/KibanaReporter.h"

namespace {

// The default gear is an index into the list, so 1 means "clear" with id 12. The fluent bottom of
// 2000 differs from each gear's own bottom, which lets a test tell the two apart.
constexpr char kThreeGears[] = R"({"list": [{"name": "smooth", "id": "11", "top": 8000, "bottom": 3000},
                                            {"name": "clear", "id": "12", "top": 15000, "bottom": 8000},
                                            {"name": "sharp", "id": "13", "top": 30000, "bottom": 15000}],
                                   "default_gear": 1, "fluent_bottom": 2000})";

// The arg call with two strings fills %1 and %2 in one pass, then each further arg fills the
// lowest marker left, %3 and then %4. The second gear above becomes "clear 12 15000 8000".
QString gearText(const SpeedLimitGear& gear) {
    return QStringLiteral("%1 %2 %3 %4").arg(gear.name, gear.id).arg(gear.top).arg(gear.bottom);
}

QStringList gearTexts(const SpeedLimitDataSource& source) {
    QStringList texts;
    for (const SpeedLimitGear& gear : source.gears()) {
        texts << gearText(gear);
    }
    return texts;
}

// Each case with a data source of its own; the settings it changes go back.
class SpeedLimitData : public TestSupport::TempHomeTest {
protected:
    // The mode lives in the process-wide ConfigCenter. Left at 1, it would change the bottom that
    // findGear gives in a later case.
    void TearDown() override {
        ConfigCenter::instance()->setGameVideoQualityMode(0);
        TempHomeTest::TearDown();
    }
    SpeedLimitDataSource source;
};

TEST_F(SpeedLimitData, GearsAreReadWithTopAndBottomAtLeastOneAndLargeNumbersHeldAtTheirBound) {
    source.parseConfig(R"({"list": [{"name": "a", "id": "11", "top": 0, "bottom": -5},
                                    {"name": "b", "id": "9007199254740993"},
                                    7,
                                    {"name": "c", "id": 14, "top": 1e12, "bottom": 2.5}],
                           "default_gear": -1e12, "fluent_bottom": 1e12})");
    EXPECT_EQ(gearTexts(source),
              (QStringList{"a 11 1 1", "b 9007199254740993 1 1", QStringLiteral("c 14 %1 1").arg(INT_MAX)}));
    // The lower bound of 1 is for top and bottom alone: the default gear may be negative and is
    // only held within the range of int.
    EXPECT_EQ(source.defaultGear(), INT_MIN);
    EXPECT_EQ(source.fluentBottom(), INT_MAX);
    EXPECT_EQ(source.defaultGearKey(), "14");  // out of range: the last gear
}

// A document is refused as a whole when it does not parse, its root is not an object or its list
// is not an array. The first row also carries a default gear of 0 and a fluent bottom of 9, which
// would show up if values were taken over before the list was checked.
TEST_F(SpeedLimitData, AnUnusableConfigurationLeavesEverythingInPlace) {
    const struct {
        const char* name;
        const char* json;
        const char* warning;
    } table[] = {
        {"list as an object", R"({"list": {"name": "x"}, "default_gear": 0, "fluent_bottom": 9})",
         "Invalid list property, should be an array."},
        {"no list", R"({"default_gear": 0})", "Invalid list property, should be an array."},
        {"an array", R"([{"list": []}])", "Invalid JSON document, root should be an object."},
        {"empty", "", "Invalid JSON document: "},
        {"not JSON", "{list", "Invalid JSON document: "},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        // Each row starts again from the same good configuration, so a row that went wrong cannot
        // spoil the next one.
        source.parseConfig(kThreeGears);
        // Created after the good parse, so that the count below covers the unusable text alone.
        TestSupport::LogCapture log;
        source.parseConfig(row.json);
        EXPECT_EQ(gearTexts(source),
                  (QStringList{"smooth 11 8000 3000", "clear 12 15000 8000", "sharp 13 30000 15000"}));
        EXPECT_EQ(source.defaultGear(), 1);
        EXPECT_EQ(source.fluentBottom(), 2000);
        EXPECT_EQ(log.count(row.warning), 1) << log.lines().join('\n').toStdString();
    }
    // A bad entry, unlike a bad list, does not reject the document: the 3 is dropped with a
    // warning and the object after it is kept with an empty name. Since this parse succeeds, the
    // absent default gear and fluent bottom become 0 instead of keeping 1 and 2000.
    TestSupport::LogCapture log;
    source.parseConfig(R"({"list": [3, {"id": "1"}]})");
    EXPECT_EQ(log.count("Invalid node found."), 1);
    EXPECT_EQ(gearTexts(source), QStringList{" 1 1 1"});
    EXPECT_EQ(source.defaultGear(), 0);
    EXPECT_EQ(source.fluentBottom(), 0);
}

// The default index is used only when it lies in the list and its gear has an id. Of three gears,
// index 5, index -1 and an index pointing at an empty id all give the last key "3", while an
// absent index counts as 0 and gives "1". An empty list has no last gear, so the key is empty.
TEST_F(SpeedLimitData, TheDefaultGearKeyFallsBackToTheLastGear) {
    const struct {
        const char* json;
        const char* key;
    } table[] = {
        {R"({"list": [{"id": "1"}, {"id": "2"}, {"id": "3"}], "default_gear": 5})", "3"},
        {R"({"list": [{"id": "1"}, {"id": "2"}, {"id": "3"}], "default_gear": 1})", "2"},
        {R"({"list": [{"id": "1"}, {"id": "2"}, {"id": "3"}], "default_gear": -1})", "3"},
        {R"({"list": [{"id": "1"}, {"id": ""}, {"id": "3"}], "default_gear": 1})", "3"},
        {R"({"list": [{"id": "1"}, {"id": "2"}, {"id": "3"}]})", "1"},
        {R"({"list": [], "default_gear": 0})", ""},
    };
    for (const auto& row : table) {
        source.parseConfig(row.json);
        EXPECT_EQ(source.defaultGearKey(), row.key) << row.json;
    }
}

// Mode 1 is the fluent one, and a fluent bottom of 0 means that none is set. With mode 1 and 2000
// the gear found has bottom 2000 instead of 8000; modes 0 and 2 ignore the 2000. The replacement
// is made in the caller's copy, so switching the mode back needs no new parse.
TEST_F(SpeedLimitData, TheFluentModeTakesTheFluentBottomOnlyWhenOneIsSet) {
    const struct {
        int mode;
        int fluentBottom;
        int bottom;
    } table[] = {{1, 0, 8000}, {1, 2000, 2000}, {0, 2000, 8000}, {2, 2000, 8000}};
    for (const auto& row : table) {
        SCOPED_TRACE(testing::Message() << row.mode << " " << row.fluentBottom);
        ConfigCenter::instance()->setGameVideoQualityMode(row.mode);
        source.parseConfig(
            QStringLiteral(R"({"list": [{"name": "clear", "id": "12", "top": 15000, "bottom": 8000}],
                                              "fluent_bottom": %1})")
                .arg(row.fluentBottom)
                .toStdString());
        SpeedLimitGear gear;
        ASSERT_TRUE(source.findGear(gear, "12"));
        EXPECT_EQ(gear.bottom, row.bottom);
        EXPECT_EQ(gear.top, 15000);
        EXPECT_EQ(source.gears().value(0).bottom, 8000);  // the stored gear is unchanged
    }
    // A failed search must not write to the output gear, so a caller may keep using what it passed
    // in.
    SpeedLimitGear untouched;
    untouched.name = "kept";
    EXPECT_FALSE(source.findGear(untouched, "99"));
    EXPECT_EQ(untouched.name, "kept");
}

// A saved key wins only if the list still has it: "13" is restored, while "99" and the empty key
// give way to the default, index 1, which is "12". Only "13" is the last of the three gears.
TEST_F(SpeedLimitData, TheSavedGearIsRestoredWhileItIsOfferedAndTheLastGearIsKnown) {
    ConfigCenter* config = ConfigCenter::instance();
    source.parseConfig(kThreeGears);
    const struct {
        const char* saved;
        const char* current;
        bool last;
    } table[] = {{"13", "13", true}, {"11", "11", false}, {"99", "12", false}, {"", "12", false}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.saved);
        config->setGameLastSpeedLimitGear(row.saved);
        source.restoreSavedGear();
        EXPECT_EQ(source.currentGearKey(), row.current);
        EXPECT_EQ(config->gameLastSpeedLimitGear("none"), row.saved);  // not changed here
        EXPECT_EQ(source.isLastGearSelected(), row.last);
        SpeedLimitGear gear;
        ASSERT_TRUE(source.currentGear(gear));
        EXPECT_EQ(gear.id, row.current);
    }
    // An empty key matches no gear, so currentGear reports false.
    source.setCurrentGearKey(QString());
    SpeedLimitGear none;
    EXPECT_FALSE(source.currentGear(none));
    // With no gears at all isLastGearSelected answers true, so a caller must not take true to mean
    // that a gear exists.
    source.parseConfig(R"({"list": []})");
    EXPECT_TRUE(source.isLastGearSelected());
}

// The runner against tools/service-sim, with the doubles of the game window and its overlay.
class SpeedLimitRunnerSim : public BusinessTest::ServiceSimFixture {
protected:
    // The old gear and its fluent bottom of 3 are unlike both a reply's values and zeros, so the
    // failure cases can tell an untouched data source from one that was emptied.
    void SetUp() override {
        ServiceSimFixture::SetUp();
        KibanaReporter::instance()->setExecutor(&kibana);
        // What an earlier game left.
        SpeedLimitDataSource::instance()->parseConfig(
            R"({"list": [{"name": "old", "id": "7", "top": 5, "bottom": 4}], "default_gear": 0, "fluent_bottom": 3})");
    }
    void TearDown() override {
        // The reporter outlives the case while the executor is a member of it, so the pointer has
        // to be taken back before that member is destroyed.
        KibanaReporter::instance()->setExecutor(nullptr);
        ServiceSimFixture::TearDown();
    }
    // The step is pasted in as JSON text and the two closing braces end the routes and the root,
    // so it must be one complete value, such as {"status": 503}.
    static QByteArray routeTo(const char* step) {
        return QByteArray(R"({"routes": {"bz6w_nq_cn/gamer/api/getSpeedLimitConfig": )") + step + "}}";
    }
    // Runs a runner to its end; the signals it gave, in order.
    QStringList runToEnd(GameWindowDataController* controller) {
        // Declared before the runner, so it is destroyed after it and the lambdas never hold a
        // dangling reference.
        QStringList signalsSeen;
        GetSpeedLimitConfigRunner runner;
        runner.setGameWindowDataController(controller);
        QObject::connect(&runner, &BusinessAbstractRunner::finishedBusiness,
                         [&] { signalsSeen << "finishedBusiness"; });
        QObject::connect(&runner, &BusinessAbstractRunner::hittingLoginStateFailed,
                         [&](QString msg) { signalsSeen << "hittingLoginStateFailed " + msg; });
        QObject::connect(&runner, &BusinessAbstractRunner::hittingAppMaintenance,
                         [&](QString msg) { signalsSeen << "hittingAppMaintenance " + msg; });
        QObject::connect(&runner, &BusinessAbstractRunner::hittingGloalAppMaintenance,
                         [&](QString msg) { signalsSeen << "hittingGloalAppMaintenance " + msg; });
        QSignalSpy finished(&runner, &BusinessAbstractRunner::finishedBusiness);
        EXPECT_TRUE(runner.run());
        // QSignalSpy::wait waits for a further emission, so after a finish inside run() it would
        // sit out the full 20 seconds and fail.
        if (finished.isEmpty()) {
            EXPECT_TRUE(finished.wait(20000));
        }
        // Lets events already queued at the finish be handled, so a signal that comes late or
        // twice appears in the list too.
        QCoreApplication::processEvents();
        return signalsSeen;
    }
    QStringList bitrateRecords() const {
        QStringList data;
        for (const QJsonObject& record : kibana.records()) {
            if (record["module_name"].toString() == "game" &&
                record["step"].toString() == "get_bitrate_config") {
                data << record["data"].toString();
            }
        }
        return data;
    }

    BusinessTest::Doubles doubles;
    HttpTest::RecordingExecutor kibana;
    // Captures across the whole case and is not cleared between rows, so a row that expects a
    // count of 1 needs a text that no other row logs.
    TestSupport::LogCapture log;
};

// Started without a route of its own, the simulator answers with its built-in configuration, which
// both rows share. The overlay is optional: without it the gears and the record must still arrive.
TEST_F(SpeedLimitRunnerSim, TheGearsReachTheDataSourceTheKibanaRecordAndAnExistingOverlay) {
    ASSERT_TRUE(startSim());
    const struct {
        const char* name;
        bool overlay;
        int refreshes;
    } table[] = {{"with an overlay", true, 1}, {"without an overlay", false, 0}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        // Cleared for each row, or the refresh of the first would be counted in the second.
        doubles.log.clear();
        doubles.windowManager.overlay = row.overlay ? &doubles.overlay : nullptr;
        EXPECT_EQ(runToEnd(&doubles.gameWindow), QStringList{"finishedBusiness"});
        const SpeedLimitDataSource* source = SpeedLimitDataSource::instance();
        EXPECT_EQ(gearTexts(*source),
                  (QStringList{"smooth 1 8000 3000", "clear 2 15000 8000", "sharp 3 30000 15000"}));
        EXPECT_EQ(source->defaultGear(), 2);
        EXPECT_EQ(source->fluentBottom(), 3000);
        EXPECT_EQ(doubles.log.count("GameWindowOverlayController::refreshVideoQualityOptions"),
                  row.refreshes);
    }
    const QStringList records = bitrateRecords();
    // One record for each of the two runs, whether or not there was an overlay.
    ASSERT_EQ(records.size(), 2);
    const QJsonObject sent = QJsonDocument::fromJson(records[0].toUtf8()).object();
    EXPECT_EQ(sent["list"].toArray().at(2)["id"].toString(), "3");  // 64-bit ids as texts
    EXPECT_EQ(sent["default_gear"].toInt(), 2);

    const QList<QJsonObject> requests = takeRequests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0]["method"].toString(), "GET");
    EXPECT_EQ(requests[0]["path"].toString(), "/bz6w_nq_cn/gamer/api/getSpeedLimitConfig");
    EXPECT_EQ(requests[0]["query"].toString(), "speed_client_type=SpeedClientTypePC");
    EXPECT_EQ(requests[0]["headers"]["x-rpc-combo_token"].toString(), "");
}

// An empty reply is a success, so it replaces the old gear instead of keeping it. Protobuf's JSON
// printing leaves out fields at their default value unless told otherwise, and the record must
// still name all three.
TEST_F(SpeedLimitRunnerSim, AReplyWithoutGearsReachesTheDataSourceWithItsZerosPrinted) {
    ASSERT_TRUE(startSim(routeTo(R"({"data": {}})")));
    EXPECT_EQ(runToEnd(&doubles.gameWindow), QStringList{"finishedBusiness"});
    const SpeedLimitDataSource* source = SpeedLimitDataSource::instance();
    EXPECT_TRUE(source->gears().isEmpty());
    EXPECT_EQ(source->defaultGear(), 0);
    EXPECT_EQ(source->fluentBottom(), 0);
    EXPECT_EQ(bitrateRecords(), QStringList{R"({"list":[],"default_gear":0,"fluent_bottom":0})"});
}

// Where a retcode has a signal of its own, that signal comes before finishedBusiness, so a
// listener learns the reason before the end. Code 100005 has none here and ends like any failed
// operator, and the 503 is logged as a network error.
TEST_F(SpeedLimitRunnerSim, FailuresEndTheRunnerAndLeaveTheDataSourceAsItWas) {
    const struct {
        const char* name;
        const char* step;
        QStringList signalsSeen;
        const char* logLine;
    } table[] = {
        {"login state",
         R"({"retcode": 100, "message": "m100"})",
         {"hittingLoginStateFailed m100", "finishedBusiness"},
         "error,code:100,msg:m100."},
        {"app maintenance",
         R"({"retcode": 100002, "message": "m2"})",
         {"hittingAppMaintenance m2", "finishedBusiness"},
         "error,code:100002,msg:m2."},
        {"global maintenance",
         R"({"retcode": 104999, "message": "m9"})",
         {"hittingGloalAppMaintenance m9", "finishedBusiness"},
         "error,code:104999,msg:m9."},
        {"register limit is not this operator's",
         R"({"retcode": 100005, "message": "m5"})",
         {"finishedBusiness"},
         "Get speed limit config operator failed: m5."},
        {"HTTP 503",
         R"({"status": 503})",
         {"finishedBusiness"},
         "Get speed limit config operator networkError: 3, 503."},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(startSim(routeTo(row.step)));
        // With an overlay present, a refresh count of 0 shows that the runner did not ask for one,
        // not that there was nothing to refresh.
        doubles.windowManager.overlay = &doubles.overlay;
        doubles.log.clear();
        EXPECT_EQ(runToEnd(&doubles.gameWindow), row.signalsSeen);
        EXPECT_EQ(gearTexts(*SpeedLimitDataSource::instance()), QStringList{"old 7 5 4"});
        EXPECT_EQ(SpeedLimitDataSource::instance()->fluentBottom(), 3);
        EXPECT_EQ(log.count(row.logLine), 1) << log.lines().join('\n').toStdString();
        EXPECT_EQ(doubles.log.count("GameWindowOverlayController::refreshVideoQualityOptions"), 0);
    }
    EXPECT_TRUE(bitrateRecords().isEmpty());
}

// The 200 ms delay keeps the reply away until the controller is destroyed. The runner does not own
// the controller and has to notice that it is gone, yet the data source does not depend on it and
// still gets its three gears.
TEST_F(SpeedLimitRunnerSim, AControllerGoneBeforeTheReplyStillUpdatesTheDataButRefreshesNothing) {
    ASSERT_TRUE(startSim(routeTo(R"({"delay_ms": 200})")));
    doubles.windowManager.overlay = &doubles.overlay;
    auto controller = std::make_unique<BusinessTest::GameWindowDataControllerDouble>(doubles.log);
    GetSpeedLimitConfigRunner runner;
    runner.setGameWindowDataController(controller.get());
    QSignalSpy finished(&runner, &BusinessAbstractRunner::finishedBusiness);
    ASSERT_TRUE(runner.run());
    // Destroyed before the event loop runs again, so the reply cannot be handled while the
    // controller still exists.
    controller.reset();
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_EQ(SpeedLimitDataSource::instance()->gears().size(), 3);
    EXPECT_EQ(doubles.log.count("GameWindowOverlayController::refreshVideoQualityOptions"), 0);
}

// The controller is a precondition of run(), and a refused run leaves no operator behind. An
// operator is built once for each runner; a second build is refused with a log line.
TEST_F(SpeedLimitRunnerSim, WithoutAControllerOrWithAnOperatorAlreadyMadeTheRunnerDoesNotStart) {
    GetSpeedLimitConfigRunner runner;
    EXPECT_FALSE(runner.run());
    EXPECT_EQ(log.count("Business runner pointer check failed: GetSpeedLimitConfigRunner."), 1);
    EXPECT_EQ(runner.currentOperator(), nullptr);
    runner.setGameWindowDataController(&doubles.gameWindow);
    ASSERT_TRUE(runner.buildOperator());
    EXPECT_FALSE(runner.buildOperator());
    EXPECT_EQ(log.count("Business operator exist."), 1);
    gamer::GetSpeedLimitConfigResp reply;
    // The operator was built but never sent, so there is no reply to read and readReply must say
    // so.
    EXPECT_FALSE(static_cast<GetSpeedLimitConfigOperator*>(runner.currentOperator())->readReply(reply));
}

}  // namespace
