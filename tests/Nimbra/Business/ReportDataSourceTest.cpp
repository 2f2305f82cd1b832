/*
 * Checks the values that reports draw from a report data source: the transaction number, the state
 * of one game attempt, the codes for environment, network and node type, and what is derived from
 * the session and the settings. The fixture puts a manual clock and doubles in place, then builds
 * a session and a report source over it, so expected times can be computed exactly. Tables of rows
 * drive several cases, and a failing row prints its name or input. The settings and the Kibana
 * fields live in process-wide instances outside the fixture, so a change to them outlasts the
 * report object.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "Business/BusinessData/BusinessDataOperator.h"
#include "Business/BusinessData/BusinessDataSource.h"
#include "Business/BusinessData/ReportDataSource.h"
#include "Config/ConfigCenter.h"
#include "Doubles.h"
#include "MachineDoubles.h"
#include "ManualTicks.h"
#include "TempHome.h"
#include "reporter/KibanaReporter.h"
#include "wallet/wallet.pb.h"

namespace {

// Each case has report values of its own over a session of its own, on the manual clock, with the
// doubles in place.
class ReportData : public TestSupport::TempHomeTest {
protected:
    // The settings store lives for the whole run: the values the cases change go back.
    void TearDown() override {
        // The values go back before the base teardown runs, while the setup of TempHomeTest still
        // holds. A case that changes another setting has to add it here, or later cases in the
        // same process inherit the change.
        ConfigCenter* config = ConfigCenter::instance();
        config->setGameFpsSetting(60);
        config->setGameVideoQualityMode(0);
        config->setDefaultEnterRecommendNode(true);
        TempHomeTest::TearDown();
    }
    // Reads the process-wide reporter and not the report object, so a case can see that a value
    // set on the report was also passed on. A missing key reads as an empty string, so a
    // comparison with "" does not tell a cleared field from an absent one.
    QString kibana(const char* key) const {
        return KibanaReporter::instance()->commonFields().value(QLatin1String(key)).toString();
    }

    // Members are built in this order and destroyed in reverse: the clock and the doubles are
    // there before the session and the report, and outlive them. The report is given a pointer to
    // the session, so the session must stay above it.
    ManualTicks ticks;
    BusinessTest::Doubles doubles;
    BusinessDataSource session;
    ReportDataSource report{&session};
};

TEST_F(ReportData, ATransnoIsTheOpenIdAndTheMillisecondsOfTheRequestAndTheKibanaTransno) {
    EXPECT_EQ(report.transno(), "");
    // Reading does not create a number: it stays empty until newTransno() is called.
    const struct {
        const char* signIn;
        QString transno;
    } table[] = {
        {R"({"open_id": "abc"})", QStringLiteral("abc_%1").arg(ManualTicks::kDefaultWallClockMs)},
        {"{}", QStringLiteral("_%1").arg(ManualTicks::kDefaultWallClockMs + 1)},
    };
    // The rows depend on their order. The clock moves on by 1 ms after each row, which is why the
    // second expects the default time plus 1. A sign-in without an open_id still keeps the
    // separator, so its number is "_" and the time.
    for (const auto& row : table) {
        doubles.facade.signIn = QJsonDocument::fromJson(row.signIn).object();
        report.newTransno();
        EXPECT_EQ(report.transno(), row.transno) << row.signIn;
        EXPECT_EQ(kibana("transno"), row.transno) << row.signIn;
        ticks.advance(1);
    }
    // The report still holds the second row's number here: an underscore and the thirteen digits
    // of a present-day Unix time in milliseconds.
    EXPECT_TRUE(QRegularExpression("^_\\d{13}$").match(report.transno()).hasMatch());
}

TEST_F(ReportData, TheStopOfAGameClearsTheAttemptAndKeepsTheClientsValues) {
    doubles.facade.signIn = QJsonObject{{"open_id", "abc"}};
    // The open time is taken at the default wall clock. The 2500 ms added further down then give
    // the open duration in the table, which shows that the stop of a game does not restart it.
    report.markOpenTime();
    report.setSession("sid-1");
    // The session has to be seen in the Kibana fields first, or finding it empty after the reset
    // would prove nothing.
    EXPECT_EQ(kibana("session"), "sid-1");
    report.newTransno();
    report.setNodeId("node-7");
    report.setProvider("provider-x");
    report.setNodeLag(35);
    report.setNodeState(2);
    report.setGsIp("10.0.0.9");
    report.setGsPort("4433");
    report.setMachineRoom("room-3");
    report.setImageQuality(8000);
    report.setPingNodeId("node-fast");
    report.setRechargeEntrance(7);
    report.setNoActionStartTime(123);
    report.setInNoAction(true);
    ticks.advance(2500);

    report.resetOnGameStopped();
    // The getters run while the table is built, so the reset has to come before it. Cleared values
    // take one of three forms: empty text for the session, transno and node id, -1 for the
    // numbers, and "-" for the game server and the machine room.
    const struct {
        const char* name;
        QVariant value;
        QVariant expected;
    } table[] = {
        {"session", report.session(), ""},
        {"kibana session", kibana("session"), ""},
        {"transno", report.transno(), ""},
        {"kibana transno", kibana("transno"), ""},
        {"nodeId", report.nodeId(), ""},
        {"nodeLag", report.nodeLag(), -1},
        {"nodeState", report.nodeState(), -1},
        {"gs_ip", report.gameServerIp(), "-"},
        {"gs_port", report.gameServerPort(), "-"},
        {"machine_room", report.machineRoom(), "-"},
        {"imageQuality", report.imageQuality(), -1},
        {"provider kept", report.provider(), "provider-x"},
        {"ping node kept", report.pingNodeId(), "node-fast"},
        {"recharge entrance kept", report.rechargeEntrance(), 7},
        {"idle start kept", report.noActionStartTime(), qint64(123)},
        {"idle state kept", report.isInNoAction(), true},
        {"open time kept", report.openTimeMs(), ManualTicks::kDefaultWallClockMs},
        {"open duration", report.openDurationMs(), qint64(2500)},
        {"vendor", report.vendorId(), "2"},
        {"client language", report.clientLanguage(), "zh-CN"},
        {"game biz", report.gameBiz(), "bz6w_cn"},
    };
    for (const auto& row : table) {
        EXPECT_EQ(row.value, row.expected) << row.name;
    }
}

TEST(ReportValues, TheEnvCodeFollowsTheEnvironmentAndAnUnassignedValueGivesMinusOne) {
    // The code is not the enumerator's own number: 5 is the code of Pts, yet the value 5 cast to
    // the enumeration gives -1. No row yields 3.
    const struct {
        ServerEnvironment env;
        int code;
    } table[] = {
        {ServerEnvironment::Dev, 0},  {ServerEnvironment::Pre, 1},
        {ServerEnvironment::Prod, 2}, {ServerEnvironment::Sandbox, 4},
        {ServerEnvironment::Pts, 5},  {ServerEnvironment::Exam, 6},
        {ServerEnvironment::Beta, 7}, {static_cast<ServerEnvironment>(5), -1},
    };
    for (const auto& row : table) {
        EXPECT_EQ(ReportDataSource::envCodeFor(row.env), row.code) << static_cast<int>(row.env);
    }
    EXPECT_EQ(ReportDataSource().envCode(), 2);  // no debug-tool command changes the environment
}

TEST(ReportValues, TheNetStateOfANetworkType) {
    // Only 8 and 3 have a state of their own here; 0, 7 and the negative -1 all fall to 4.
    const struct {
        int type;
        int state;
    } table[] = {{8, 1}, {3, 5}, {0, 4}, {7, 4}, {-1, 4}};
    for (const auto& row : table) {
        EXPECT_EQ(ReportDataSource::netStateFor(row.type), row.state) << row.type;
    }
}

TEST_F(ReportData, TheNetStateIsComputedOnceUntilItIsUpdated) {
    BusinessTest::NetworkProbeDouble probe(true);
    // The first read fixes the state at 1. Turning wifi off changes nothing until updateNetState()
    // asks again and gets 5.
    EXPECT_EQ(report.netState(), 1);
    probe.wifi = false;
    EXPECT_EQ(report.netState(), 1);  // kept
    report.updateNetState();
    EXPECT_EQ(report.netState(), 5);
}

TEST_F(ReportData, TheNodeTypeIsThreeWithNodeChoiceShieldedWhateverTheSetting) {
    BusinessTest::FunctionSwitchCenterDouble switches;
    // Shielding wins over the setting and gives 3. Otherwise the setting decides, 2 for the
    // recommended node and 1 for choosing. A missing centre counts as not shielded, so its rows
    // match the enabled ones.
    const struct {
        const char* name;
        FunctionSwitchCenter* centre;
        bool shielded;
        bool recommend;
        int nodeType;
    } table[] = {
        {"shielded, recommend", &switches, true, true, 3}, {"shielded, choose", &switches, true, false, 3},
        {"enabled, recommend", &switches, false, true, 2}, {"enabled, choose", &switches, false, false, 1},
        {"no centre, recommend", nullptr, false, true, 2}, {"no centre, choose", nullptr, false, false, 1},
    };
    for (const auto& row : table) {
        // A scope of its own for each row keeps that row's centre, or its null, from reaching the
        // next one.
        NimbraApp::ComponentScope scope;
        scope.setFunctionSwitchCenter(row.centre);
        switches.shielded = row.shielded ? QSet<int>{10} : QSet<int>{};
        ConfigCenter::instance()->setDefaultEnterRecommendNode(row.recommend);
        EXPECT_EQ(report.nodeType(), row.nodeType) << row.name;
    }
}

TEST_F(ReportData, DerivedValuesComeFromTheSessionAndTheSettings) {
    wallet::CoinItem coins;
    // 2^40 does not fit in 32 bits, so a getter that narrowed the count would fail below.
    coins.set_coin_num(qint64(1) << 40);
    session.setCoinItem(coins);
    wallet::FreetimeItem free;
    free.set_free_time(95);
    session.setFreetimeItem(free);
    wallet::PlayCardItem card;
    // The expiry is a point in time in seconds, taken from the manual clock; coin2() gives the
    // seconds left until then, here 600.
    card.set_expire(ticks.nowSecs() + 600);
    session.setPlayCardItem(card);
    ConfigCenter::instance()->setGameFpsSetting(30);
    // Quality mode 1 is reported as 2, while the frame rate is passed on unchanged.
    ConfigCenter::instance()->setGameVideoQualityMode(1);

    EXPECT_EQ(report.coin1(), qint64(1) << 40);
    EXPECT_EQ(report.coin2(), 600);
    EXPECT_EQ(report.leftFreeTime(), 95);
    EXPECT_EQ(report.coinChangeType(), 1);
    EXPECT_EQ(report.fpsType(), 30);
    EXPECT_EQ(report.picQualityType(), 2);
    EXPECT_EQ(report.stayActiveTime(), 300);  // no keep-alive switch: 5 minutes
    EXPECT_EQ(report.cps(), "ostrel");        // no package.ini
    EXPECT_FALSE(report.debugMode());
    EXPECT_EQ(report.systemLanguage(), getSystemUiLanguage());
}

}  // namespace
