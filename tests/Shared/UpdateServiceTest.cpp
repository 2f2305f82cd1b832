/*
 * Checks the release query, the local name of a package, the digest comparison and the reports on
 * update steps. The first cases run tables through static functions of Service. The others set a
 * strategy id on a reporter, report steps, wait until the loopback server has seen the expected
 * number, and then read the recorded bodies. Both reporters are process-wide instances, so an id
 * stays set until the next setStrategyId. Patch steps are sent one after another in order, while
 * the plain strategy reports are compared without regard to order.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QJsonDocument>

#include "UpdaterTestSupport.h"
#include "updater/PatchReporter.h"
#include "updater/UpdateService.h"
#include "updater/UpdateStrategyReporter.h"

#include <algorithm>
#include <thread>

namespace {

using namespace Shared::Updater;
using UpdaterTest::UpdateServer;

TEST(UpdateService, AppIdIsTheDevelopmentOneOnlyInDev) {
    // Dev alone has an id of its own; the last row casts the raw value 5 and expects the id shared
    // by the others.
    const std::pair<ServerEnvironment, const char*> table[] = {
        {ServerEnvironment::Dev, "0264899329"},  {ServerEnvironment::Beta, "0391608439"},
        {ServerEnvironment::Pre, "0391608439"},  {ServerEnvironment::Sandbox, "0391608439"},
        {ServerEnvironment::Prod, "0391608439"}, {ServerEnvironment::Pts, "0391608439"},
        {ServerEnvironment::Exam, "0391608439"}, {static_cast<ServerEnvironment>(5), "0391608439"},
    };
    for (const auto& [env, id] : table) {
        const QMap<QString, QVariant> query = Service::releaseQuery(env);
        // QMap keeps its keys sorted, so the expected names stand in alphabetical order.
        EXPECT_EQ(query.keys(), QStringList({"app_id", "app_version", "channel"}));
        EXPECT_EQ(query.value("app_id").toString(), id) << static_cast<int>(env);
        EXPECT_EQ(query.value("channel").toString(), "ostrel");
        EXPECT_EQ(query.value("app_version").toString(), "3.6.1");
    }
}

TEST(UpdateService, LocalFileNameIsTheDecodedLastSegmentThatStaysInItsFolder) {
    // The path is split at its slashes before the last segment is decoded. So an encoded slash in
    // that segment ends up inside the name and empties the result, whereas "a%2Fb" in an earlier
    // segment has no effect on "p.zip". Dot names, a backslash and a NUL character, plain or
    // encoded, give an empty name too, and the query is not part of it.
    const std::pair<const char*, const char*> table[] = {
        {"https://cdn.example/pkg/Kestrin_3.7.0.exe", "Kestrin_3.7.0.exe"},
        {"https://cdn.example/pkg/core%20patch.zip?sign=abc", "core patch.zip"},
        {"https://cdn.example/pkg/%E8%A1%A5%E4%B8%81.zip", "补丁.zip"},
        {"https://cdn.example/pkg/", ""},
        {"https://cdn.example", ""},
        {"", ""},
        {"https://cdn.example/pkg/%2E%2E", ""},
        {"https://cdn.example/pkg/.", ""},
        {"https://cdn.example/pkg/..%2F..%2Fevil.zip", ""},
        {"https://cdn.example/pkg/a%5Cb.zip", ""},
        {"https://cdn.example/pkg/a%00b.zip", ""},
        {"https://cdn.example/a%2Fb/p.zip", "p.zip"},
    };
    for (const auto& [url, name] : table) {
        EXPECT_EQ(Service::localFileName(url), QString::fromUtf8(name)) << url;
    }
    const QString dir = QDir::tempPath() + "/updates";
    EXPECT_EQ(Service::targetPath(dir, "http://h/x/p.zip"), dir + "/p.zip");
    // Without a folder there is no path at all, not a bare "/p.zip" or a relative name.
    EXPECT_EQ(Service::targetPath(QString(), "http://h/x/p.zip"), QString());
    // A refused name empties the whole path; the folder alone is not returned.
    EXPECT_EQ(Service::targetPath(dir, "http://h/x/..%2Fp.zip"), QString());
}

TEST(UpdateService, EmptyDigestNeverMatches) {
    EXPECT_TRUE(Service::md5Matches("0c9669ec677a29edba9daea8a68227df", "0c9669ec677a29edba9daea8a68227df"));
    // The comparison is case-sensitive: the same digest in capitals does not match.
    EXPECT_FALSE(Service::md5Matches("0c9669ec677a29edba9daea8a68227df", "0C9A8074F8640985DA6ABE73BA57ACCD"));
    // Two empty strings are equal, so this needs a rule of its own; otherwise an empty expected
    // digest would pass a package whose digest is empty too.
    EXPECT_FALSE(Service::md5Matches("", ""));
    EXPECT_FALSE(Service::md5Matches("", "0c9669ec677a29edba9daea8a68227df"));
}

class StrategyReportTest : public TestSupport::TempHomeTest {
protected:
    // A member, so each case begins with a server that has recorded nothing.
    UpdateServer server;
};

TEST_F(StrategyReportTest, ReportBodiesHoldTheirMembersWithTheirTypes) {
    HttpTest::LogCapture log;
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    // No strategy id is set yet: the reporter logs that but still sends the step, with the id 0.
    UpdateStrategyReporter::instance()->report(3);
    EXPECT_EQ(log.count("StrategyId should be set before repoprt."), 1);
    UpdateStrategyReporter::instance()->setStrategyId(12);
    UpdateStrategyReporter::instance()->report(2);
    PatchReporter::instance()->setStrategyId(31);
    PatchReporter::instance()->reportStep(6);
    ASSERT_TRUE(UpdaterTest::waitReports(server, UpdateServer::kStrategy, 2));
    ASSERT_TRUE(UpdaterTest::waitReports(server, UpdateServer::kPatchStrategy, 1));

    const auto strategy = server.reports(UpdateServer::kStrategy);
    std::vector<std::pair<int, int>> sent;
    for (const QJsonObject& body : strategy) {
        EXPECT_EQ(body.keys(), QStringList({"step", "strategy_id", "time"}));
        // The time must be a JSON number, not a string of digits.
        EXPECT_TRUE(body.value("time").isDouble());
        EXPECT_GE(body.value("time").toDouble(), before);
        sent.emplace_back(body.value("strategy_id").toInt(-1), body.value("step").toInt(-1));
    }
    // The two reports may arrive in either order, so they are sorted before the comparison.
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(sent, (std::vector<std::pair<int, int>>{{0, 3}, {12, 2}}));

    const QJsonObject patch = server.reports(UpdateServer::kPatchStrategy).front();
    // A patch report carries the release query's three members beside its own three; keys()
    // returns them sorted.
    EXPECT_EQ(patch.keys(),
              QStringList({"app_id", "app_version", "channel", "patch_strategy_id", "step", "time"}));
    EXPECT_EQ(patch.value("app_id"), QJsonValue("0391608439"));
    EXPECT_EQ(patch.value("channel"), QJsonValue("ostrel"));
    EXPECT_EQ(patch.value("app_version"), QJsonValue("3.6.1"));
    EXPECT_EQ(patch.value("patch_strategy_id"), QJsonValue(31));
    EXPECT_EQ(patch.value("step"), QJsonValue(6));
    EXPECT_TRUE(patch.value("time").isDouble());

    for (const HttpTest::SeenRequest& seen : server.loopback().seen()) {
        EXPECT_EQ(seen.method, "POST");
        EXPECT_EQ(seen.headers.find("x-rpc-device_id")->second, "device-test-1");
        EXPECT_EQ(seen.headers.find("Content-Type")->second, "application/json");
    }
}

// Each case runs in a process of its own, so this step is the reporter's very first use.
TEST_F(StrategyReportTest, PatchStepsGoOutOneAtATimeInReportedOrderFromAnyThread) {
    // Holding the first report's answer makes the later steps queue up behind it.
    server.holdFirstReport();
    PatchReporter::instance()->setStrategyId(7);
    std::thread installer([] { PatchReporter::instance()->reportStep(4); });
    // The join fixes step 4 as the first, and its thread is gone before the held report can
    // complete, so sending the rest cannot depend on that thread.
    installer.join();
    PatchReporter::instance()->reportStep(1);
    PatchReporter::instance()->reportStep(2);
    ASSERT_TRUE(HttpTest::waitFor([&] { return server.loopback().gate("report").waiting() == 1; }));
    // Gives a second request the chance to leave too early; the count must still be 1.
    QCoreApplication::processEvents();
    EXPECT_EQ(server.loopback().count(UpdateServer::kPatchStrategy), 1);
    server.loopback().gate("report").open();

    ASSERT_TRUE(UpdaterTest::waitReports(server, UpdateServer::kPatchStrategy, 3));
    std::vector<int> steps;
    for (const QJsonObject& body : server.reports(UpdateServer::kPatchStrategy)) {
        steps.push_back(body.value("step").toInt());
        EXPECT_EQ(body.value("patch_strategy_id").toInt(), 7);
    }
    // Left unsorted on purpose: 4, 1, 2 is the order of reporting, not of the numbers.
    EXPECT_EQ(steps, (std::vector<int>{4, 1, 2}));
}

// A step waiting behind another goes out with the strategy it was reported under, also when a later
// check has set another meanwhile.
TEST_F(StrategyReportTest, AWaitingPatchStepKeepsTheStrategyOfItsReport) {
    server.holdFirstReport();
    PatchReporter::instance()->setStrategyId(7);
    PatchReporter::instance()->reportStep(1);
    ASSERT_TRUE(HttpTest::waitFor([&] { return server.loopback().gate("report").waiting() == 1; }));
    PatchReporter::instance()->reportStep(2);
    PatchReporter::instance()->setStrategyId(0);  // a reply without a strategy
    // Reported after the id became 0, so it goes out with 0, while step 2, queued before the
    // change, still carries 7.
    PatchReporter::instance()->reportStep(6);
    server.loopback().gate("report").open();
    ASSERT_TRUE(UpdaterTest::waitReports(server, UpdateServer::kPatchStrategy, 3));
    std::vector<std::pair<int, int>> sent;
    for (const QJsonObject& body : server.reports(UpdateServer::kPatchStrategy)) {
        sent.emplace_back(body.value("step").toInt(), body.value("patch_strategy_id").toInt());
    }
    EXPECT_EQ(sent, (std::vector<std::pair<int, int>>{{1, 7}, {2, 7}, {6, 0}}));
}

// The reporter lives as long as the process; the host and the device id are those of each exchange,
// not those of its first.
TEST_F(StrategyReportTest, EachPatchStepGoesToTheHostAndWithTheDeviceIdOfItsTime) {
    PatchReporter::instance()->setStrategyId(7);
    PatchReporter::instance()->reportStep(1);
    // Step 1 must have arrived before the host changes, because the host is read anew for each
    // exchange.
    ASSERT_TRUE(UpdaterTest::waitReports(server, UpdateServer::kPatchStrategy, 1));
    {
        UpdateServer later;  // points the update host at itself
        Shared::Updater::Service::setDeviceIdSource([] { return QStringLiteral("device-test-2"); });
        PatchReporter::instance()->reportStep(2);
        ASSERT_TRUE(UpdaterTest::waitReports(later, UpdateServer::kPatchStrategy, 1));
        EXPECT_EQ(later.reports(UpdateServer::kPatchStrategy).front().value("step").toInt(), 2);
        EXPECT_EQ(later.loopback().seen().front().headers.find("x-rpc-device_id")->second, "device-test-2");
    }
    // The second step left no trace on the first server.
    EXPECT_EQ(server.reports(UpdateServer::kPatchStrategy).size(), 1u);
    EXPECT_EQ(server.loopback().seen().front().headers.find("x-rpc-device_id")->second, "device-test-1");
}

TEST_F(StrategyReportTest, FailedPatchStepIsDroppedAndTheNextGoesOut) {
    server.failReports(1);
    PatchReporter::instance()->setStrategyId(7);
    PatchReporter::instance()->reportStep(1);
    PatchReporter::instance()->reportStep(2);
    ASSERT_TRUE(UpdaterTest::waitReports(server, UpdateServer::kPatchStrategy, 2));
    // A resent step 1 would have the chance to show up here; exactly two reports mean that the
    // failed one is not tried again.
    QCoreApplication::processEvents();
    const auto reports = server.reports(UpdateServer::kPatchStrategy);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].value("step").toInt(), 1);
    EXPECT_EQ(reports[1].value("step").toInt(), 2);
}

}  // namespace
