/*
 * Runs each report worker of the start road and checks the event record it leaves behind. A case
 * fills a dispatcher message or sets process-wide state, calls one worker, and reads the new
 * record back through the fixture's body and actionId helpers. The workers are given no reporter:
 * they reach the one the fixture publishes through its component scope, and a recording executor
 * keeps what that reporter hands on. ReportDataSource and ConfigCenter are shared by the whole
 * process, so values set for a case have to be put back. Failure alerts go through a second
 * recording executor, set on the Kibana reporter.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QWidget>

#include <climits>
#include <functional>

#include "Business/BusinessData/BusinessDataOperator.h"
#include "Business/BusinessData/ReportDataSource.h"
#include "Business/ReportWorker/StartGameReportWorker.h"
#include "Config/ConfigCenter.h"
#include "Doubles.h"
#include "HttpTestSupport.h"
#include "MachineDoubles.h"
#include "ManualTicks.h"
#include "TempHome.h"
#include "reporter/EventReporter.h"
#include "reporter/KibanaReporter.h"

namespace {

// Builds one node of a reply. The queue state is the same for each node, so the cases can tell
// nodes apart only by id, lag, recommendation and queue value.
dispatcher::NodeInfo node(const char* id, int lag, bool recommend, int queueValue = 0) {
    dispatcher::NodeInfo info;
    info.set_node_id(id);
    info.set_net_value(lag);
    info.set_recommend(recommend);
    info.set_queue_state(dispatcher::QueueStateShort);
    info.set_queue_value(queueValue);
    return info;
}

// The events of the start road through the application's event reporter, on the manual clock.
class StartRoadEvents : public TestSupport::TempHomeTest {
protected:
    // The session, the chosen node and the ping node get three different texts, so the value in a
    // record shows which of them the worker read.
    void SetUp() override {
        TempHomeTest::SetUp();
        reporter.setExecutor(&executor);
        // Publishes the reporter to the workers, which are built without one.
        scope.setEventReporter(&reporter);
        KibanaReporter::instance()->setExecutor(&kibana);
        report->setSession(QStringLiteral("session-1"));
        report->setNodeId(QStringLiteral("chosen-node"));
        report->setPingNodeId(QStringLiteral("ping-node"));
    }
    // The report data live for the whole run: the values the cases set go back.
    void TearDown() override {
        // The Kibana reporter outlives the case but holds a pointer to the fixture's executor, so
        // the pointer is taken away before that member is destroyed.
        KibanaReporter::instance()->setExecutor(nullptr);
        report->resetOnGameStopped();
        report->setPingNodeId(QString());
        TempHomeTest::TearDown();
    }
    // An index past the end gives an empty object instead of a crash, and a lookup in it then
    // yields undefined values. Cases therefore compare the record count first where a clear
    // message matters.
    QJsonObject body(int index) const {
        const QJsonObject record = executor.records().value(index);
        return record["uploadContent"]["logInfo"]["cBody"].toObject();
    }
    // A record without an action id reads as 0, which none of the cases expects as an id.
    int actionId(int index) const {
        const QJsonObject record = executor.records().value(index);
        return record["uploadContent"]["logInfo"]["actionId"].toInt();
    }

    ManualTicks ticks;
    BusinessTest::Doubles doubles;
    BusinessTest::MachineFactsDouble machine;
    HttpTest::RecordingExecutor executor;
    HttpTest::RecordingExecutor kibana;
    EventReportSpace::EventReporter reporter;
    // Declared after the reporter and the executors, so it is destroyed before them and does not
    // outlive what it points to.
    NimbraApp::ComponentScope scope;
    ReportDataSource* report = ReportDataSource::instance();
};

// Reason 10 reports the ping node, while 16 and 0 report the chosen one. The row with 0 also shows
// that a zero reason is still written as a number. The session is set in SetUp, so its absence
// here is the worker's choice and not an empty value.
TEST_F(StartRoadEvents, AFailedStartCarriesThePingNodeOnlyForReasonTenAndNoSession) {
    const struct {
        int reason;
        const char* nodeId;
    } table[] = {{10, "ping-node"}, {16, "chosen-node"}, {0, "chosen-node"}};
    for (const auto& row : table) {
        // Records pile up over the rows, so the count before the call is the index of the record
        // this row adds.
        const int before = executor.records().size();
        StartGameFailedReportWorker::reportFailure(row.reason);
        ASSERT_EQ(executor.records().size(), before + 1) << row.reason;
        EXPECT_EQ(actionId(before), 110);
        const QJsonObject fields = body(before);
        EXPECT_EQ(fields["nodeId"].toString(), row.nodeId) << row.reason;
        // Comparing with a QJsonValue checks the type as well: the number 10 passes, the text "10"
        // does not.
        EXPECT_EQ(fields["reason"], QJsonValue(row.reason)) << row.reason;
        EXPECT_FALSE(fields.contains("session")) << row.reason;
        EXPECT_EQ(fields["gameBiz"].toString(), "bz6w_cn");
        EXPECT_EQ(fields["vendorId"].toString(), "2");
        // The alert of the same code follows the event.
        ASSERT_FALSE(kibana.records().isEmpty());
        // For reason 10 the message ends in "(10)" and the extra field is the text "10", unlike
        // the event, where the reason is a number.
        EXPECT_EQ(kibana.records().last()["tk_message"].toString(),
                  QStringLiteral("启动游戏失败 (%1)").arg(row.reason));
        EXPECT_EQ(kibana.records().last()["extra"].toString(), QString::number(row.reason));
    }
    // Three rows, three alerts: each failure raises exactly one.
    EXPECT_EQ(kibana.records().size(), 3);
}

// The comparison is case-sensitive and does not trim: "Coin", "coin " and the empty text all fall
// through to 3, and only the exact "coin" gives 4.
TEST_F(StartRoadEvents, TheQueueTypeGivesTheLineTypeByExactText) {
    const struct {
        const char* queueType;
        int lineType;
    } table[] = {{"normal", 1}, {"pay", 2}, {"coin", 4}, {"Coin", 3}, {"", 3}, {"coin ", 3}};
    for (const auto& row : table) {
        // The mapping is checked on its own and then through the event, so a worker that stopped
        // using it would be noticed.
        EXPECT_EQ(LineReportWorker::lineTypeOf(row.queueType), row.lineType) << row.queueType;
        dispatcher::DispatchQueueInfo info;
        info.set_queue_type(row.queueType);
        // A new worker for each row, because a worker remembers the queue it entered and reuses it
        // when the queue is left.
        LineReportWorker worker;
        const int before = executor.records().size();
        worker.reportInLine(info);
        EXPECT_EQ(body(before)["lineType"], QJsonValue(row.lineType)) << row.queueType;
    }
}

// One worker has to see both calls: it keeps the node, the queue type and the time of entry from
// reportInLine, and reportLeftLine fills the second event from them.
TEST_F(StartRoadEvents, AQueueLeftNinetyFiveSecondsAfterItWasEnteredTookNinetyFive) {
    dispatcher::DispatchQueueInfo entered;
    entered.set_node_id("queue-node");
    entered.set_queue_type("pay");
    entered.set_branch_queue_len(12);
    // 2^40 is 1099511627776, far above the 2147483647 an int can hold, so a plain narrowing would
    // lose the value.
    entered.set_queue_length(qint64(1) << 40);
    LineReportWorker worker;
    worker.reportInLine(entered);
    // The manual clock counts milliseconds: 95000 of them become the "95" seconds in useTime
    // without any real waiting.
    ticks.advance(95000);
    dispatcher::DispatchQueueInfo left;
    // The same size below zero, to reach the lower bound as well. No node id or queue type is set
    // here on purpose.
    left.set_branch_queue_len(-(qint64(1) << 40));
    worker.reportLeftLine(left, 1);

    ASSERT_EQ(executor.records().size(), 2);
    EXPECT_EQ(actionId(0), 402);
    const QJsonObject in = body(0);
    EXPECT_EQ(in["nodeId"].toString(), "queue-node");
    EXPECT_EQ(in["line_num"], QJsonValue(12));
    EXPECT_EQ(in["totalLineNum"], QJsonValue(INT_MAX));  // 64-bit lengths saturate
    // The case sets no estimate on the entry, and the event then carries the text "-1" instead of
    // leaving the key out.
    EXPECT_EQ(in["estimate_usetime"], QJsonValue("-1"));
    EXPECT_EQ(in["session"].toString(), "session-1");
    EXPECT_FALSE(in.contains("useTime"));

    EXPECT_EQ(actionId(1), 403);
    const QJsonObject out = body(1);
    EXPECT_EQ(out["useTime"], QJsonValue("95"));  // 64-bit: a digit string
    EXPECT_EQ(out["op"], QJsonValue(1));
    EXPECT_EQ(out["line_num"], QJsonValue(INT_MIN));
    // The leaving message names neither queue nor node: 2 comes from the "pay" of the entry, and
    // so does the node id below.
    EXPECT_EQ(out["lineType"], QJsonValue(2));
    EXPECT_EQ(out["nodeId"].toString(), "queue-node");
    EXPECT_FALSE(out.contains("totalLineNum"));
    EXPECT_FALSE(out.contains("estimate_usetime"));
}

// Both a and c are recommended, and c is reported because it comes later in the list, although its
// lag of 40 is worse than the 30 of a. Neither lag nor queue value decides.
TEST_F(StartRoadEvents, TheLastRecommendedNodeIsTheRecoNodeAndOpSaysWhetherItWasTaken) {
    const QList<dispatcher::NodeInfo> nodes = {node("a", 30, true, 1), node("b", 20, false, 2),
                                               node("c", 40, true, 3)};
    NodeChoiceReportWorker start;
    start.reportStart(nodes);
    ASSERT_EQ(executor.records().size(), 1);
    EXPECT_EQ(actionId(0), 410);
    const QJsonObject shown = body(0);
    EXPECT_EQ(shown["recoNodeId"].toString(), "c");
    EXPECT_EQ(shown["recoNodeLag"], QJsonValue(40));
    EXPECT_EQ(shown["recoLinenum"], QJsonValue(3));
    EXPECT_EQ(shown["recoVendorId"].toString(), "2");
    EXPECT_EQ(shown["autoRecommend"], QJsonValue(1));
    // The list holds every node that was passed in, b included, although b is not recommended.
    EXPECT_EQ(shown["nodeList"].toArray().size(), 3);
    // Whole objects are compared, so an additional key in a list entry fails the case just as a
    // wrong value would.
    EXPECT_EQ(shown["nodeList"].toArray()[1].toObject(),
              (QJsonObject{{"nodeId", "b"}, {"nodeLag", 20}, {"nodeState", dispatcher::QueueStateShort}}));

    // Choosing c gives op 1. Choosing a gives 0 although a is recommended too, since only the last
    // recommended node counts; b was not recommended at all.
    const struct {
        dispatcher::NodeInfo chosen;
        int op;
    } table[] = {{nodes[2], 1}, {nodes[0], 0}, {nodes[1], 0}};
    for (const auto& row : table) {
        const int before = executor.records().size();
        // The end is reported by a worker that never reported a start: reportEnd works out the
        // recommended node again from the list it is given.
        NodeChoiceReportWorker end;
        end.reportEnd(nodes, row.chosen);
        ASSERT_EQ(executor.records().size(), before + 1);
        EXPECT_EQ(actionId(before), 411);
        const QJsonObject taken = body(before);
        EXPECT_EQ(taken["op"], QJsonValue(row.op)) << row.chosen.node_id();
        EXPECT_EQ(taken["chooseNodeId"].toString(), QString::fromStdString(row.chosen.node_id()));
        EXPECT_EQ(taken["chooseNodeLag"], QJsonValue(row.chosen.net_value()));
        EXPECT_EQ(taken["recoNodeId"].toString(), "c");
        // The full list belongs to the start event alone.
        EXPECT_FALSE(taken.contains("nodeList"));
    }
}

// The setting wins: with it on the value is 1 even while 10 is shielded. With it off, a shielded
// 10 gives 2 and an unshielded one 0. Without a switch centre the result is 0 as well, so a null
// centre has to be tolerated.
TEST_F(StartRoadEvents, AutoRecommendFollowsTheSettingAndThenTheNodeChoiceSwitch) {
    BusinessTest::FunctionSwitchCenterDouble switches;
    const struct {
        bool setting;
        FunctionSwitchCenter* centre;
        bool shielded;
        int autoRecommend;
    } table[] = {{true, &switches, true, 1},
                 {false, &switches, true, 2},
                 {false, &switches, false, 0},
                 {false, nullptr, false, 0}};
    for (const auto& row : table) {
        ConfigCenter::instance()->setDefaultEnterRecommendNode(row.setting);
        NimbraApp::ComponentScope centre;
        centre.setFunctionSwitchCenter(row.centre);
        // The double is shared by the rows, so its set is replaced each time, also by an empty
        // one.
        switches.shielded = row.shielded ? QSet<int>{10} : QSet<int>{};
        const int before = executor.records().size();
        NodeChoiceReportWorker start;
        // An empty node list still produces an event.
        start.reportStart({});
        EXPECT_EQ(body(before)["autoRecommend"], QJsonValue(row.autoRecommend));
    }
    // The setting belongs to the process. The checks in the loop are EXPECTs, which do not leave
    // the case, so a failed row does not skip this.
    ConfigCenter::instance()->setDefaultEnterRecommendNode(true);
}

// The result code picks the source of the numbers: BAD_NETWORK reads the network part of the reply
// and names the ping node, NONE searches the node list, and any other code tested here reports op
// 0 with no node.
TEST_F(StartRoadEvents, TheSpeedTestReadsTheNetworkOfABadReplyOrTheFastestNodeOfAGoodOne) {
    using Fill = std::function<void(dispatcher::GetNodesInfoResp&)>;
    const struct {
        const char* name;
        Fill fill;
        // Holds just the keys a row cares about; the event may carry more.
        QJsonObject expected;
    } table[] = {
        {"bad network",
         [](dispatcher::GetNodesInfoResp& reply) {
             // Bandwidths are multiplied by 1024 and written as digit strings: 2.5 gives "2560", 1
             // gives "1024" and 0.5 gives "512". Pings stay numbers, and the 2^40 limit saturates
             // at INT_MAX.
             reply.set_result_code(dispatcher::BAD_NETWORK);
             auto* network = reply.mutable_network_info();
             network->mutable_node_info()->set_bandwidth(2.5);
             network->mutable_node_info()->set_ping_result(80);
             network->mutable_min_requirement()->set_bandwidth(1);
             network->mutable_min_requirement()->set_ping_result(qint64(1) << 40);
             network->mutable_recommend_requirement()->set_bandwidth(0.5);
             network->mutable_recommend_requirement()->set_ping_result(30);
         },
         {{"op", 2},
          {"speed", "2560"},
          {"ping", 80},
          {"speed_limit", "1024"},
          {"ping_limit", INT_MAX},
          {"speed_rec", "512"},
          {"ping_rec", 30},
          {"nodeId", "ping-node"}}},
        {"bad network without network information",
         [](dispatcher::GetNodesInfoResp& reply) { reply.set_result_code(dispatcher::BAD_NETWORK); },
         {{"op", 2}, {"speed", "0"}, {"ping", 0}, {"ping_limit", 0}, {"nodeId", "ping-node"}}},
        {"none",
         [](dispatcher::GetNodesInfoResp& reply) {
             // Two nodes share the lowest lag of 12. The first one found is kept, so "fast" is
             // reported although the later "as fast" is the recommended one.
             reply.set_result_code(dispatcher::NONE);
             *reply.add_nodes() = node("slow", 90, false);
             *reply.add_nodes() = node("fast", 12, false);
             *reply.add_nodes() = node("as fast", 12, true);
         },
         {{"op", 1},
          {"speed", "0"},
          {"ping", 12},
          {"speed_limit", "0"},
          {"ping_rec", 0},
          {"nodeId", "fast"}}},
        {"none with no nodes",
         [](dispatcher::GetNodesInfoResp& reply) { reply.set_result_code(dispatcher::NONE); },
         {{"op", 1}, {"ping", INT_MAX}, {"nodeId", ""}}},
        {"another code",
         [](dispatcher::GetNodesInfoResp& reply) {
             // The reply does hold a node with lag 12, yet ping stays 0 and the node id empty,
             // because the list is not searched for this code. Contrast the row before, where an
             // empty list under NONE leaves ping at INT_MAX.
             reply.set_result_code(dispatcher::QUEUED);
             *reply.add_nodes() = node("n", 12, false);
         },
         {{"op", 0}, {"ping", 0}, {"nodeId", ""}}},
    };
    for (const auto& row : table) {
        dispatcher::GetNodesInfoResp reply;
        row.fill(reply);
        const int before = executor.records().size();
        PlayerSpeedTestWorker worker;
        worker.reportResult(reply);
        ASSERT_EQ(executor.records().size(), before + 1) << row.name;
        EXPECT_EQ(actionId(before), 401);
        const QJsonObject fields = body(before);
        for (const QString& key : row.expected.keys()) {
            EXPECT_EQ(fields[key], row.expected[key]) << row.name << " " << key.toStdString();
        }
    }
}

// Each row sends one event from a worker of its own and lists keys that must match and keys that
// must not appear. The provider, session and nodes are all set beforehand, so an absent key means
// that the event does not carry it.
TEST_F(StartRoadEvents, TheOtherEventsCarryTheirIdsAndValues) {
    ConfigCenter* config = ConfigCenter::instance();
    QWidget window;
    doubles.windowManager.window = &window;
    const QSize screen = BusinessDataOperator::getCurrentScreenResolution();
    // An invalid size would make both window rows meaningless, so the case stops here.
    ASSERT_TRUE(screen.isValid());
    // One pixel less in height is enough to lose window_type 1: on a 1920×1080 screen, 1920×1079
    // already gives 0.
    const QSize smaller(screen.width(), screen.height() - 1);
    report->setProvider(QStringLiteral("provider-1"));
    using Send = std::function<void()>;
    const struct {
        const char* name;
        Send send;
        int id;
        QJsonObject expected;
        QStringList absent;
    } table[] = {
        {"start, window fills the screen",
         [config, screen] {
             // Each start row sets the window size itself right before sending, so the rows do not
             // depend on their order.
             config->setGameWindowSize(screen);
             StartGameReportWorker().triggerReport();
         },
         106,
         {{"window_type", 1},
          {"sci_type", QStringLiteral("%1*%2").arg(screen.width()).arg(screen.height())},
          {"session", "session-1"}},
         {"nodeId"}},
        {"start, window one line shorter",
         [config, smaller] {
             config->setGameWindowSize(smaller);
             StartGameReportWorker().triggerReport();
         },
         106,
         {{"window_type", 0},
          {"sci_type", QStringLiteral("%1*%2").arg(smaller.width()).arg(smaller.height())}},
         {}},
        {"enter",
         [] { EnterGameReportWorker().triggerReport(); },
         107,
         {{"nodeId", "chosen-node"}, {"provider", "provider-1"}, {"nodeLag", -1}},
         {}},
        {"quit",
         [] {
             // A negative error code must pass through unchanged. No transno is set, and the event
             // then leaves the key out.
             QuitGameReportWorker worker;
             worker.setErrorCode(-3);
             worker.setReason(4);
             worker.triggerReport();
         },
         108,
         {{"error_code", -3}, {"reason", 4}, {"provider", "provider-1"}},
         {"transno"}},
        {"on line",
         [] {
             // The caller supplies the event id here, as for the time-out choice below; the other
             // workers in the table bring their own.
             OnLineReportWorker worker;
             worker.setEventId(111);
             worker.triggerReport();
         },
         111,
         {{"session", "session-1"}},
         {"nodeId"}},
        {"re-speed test",
         [] {
             ReSpeedTestReportWorker worker;
             worker.setOp(2);
             worker.triggerReport();
         },
         404,
         {{"op", 2}, {"nodeId", "chosen-node"}},
         {"provider"}},
        {"time-out choice",
         [] {
             TimeOutChoiceReportWorker worker;
             worker.setEventId(406);
             worker.setOp(1);
             worker.triggerReport();
         },
         406,
         {{"op", 1}, {"provider", "provider-1"}},
         {}},
        {"net-out choice",
         [] {
             NetOutChoiceReportWorker worker;
             worker.setOp(2);
             worker.triggerReport();
         },
         407,
         {{"op", 2}},
         {}},
        {"coin queue chosen",
         [] { PlayerGlintCoinLineChooseWorker("coin", 12, 3400).triggerReport(); },
         434,
         {{"op", 1}, {"inline_num_glintcoin", 12}, {"inline_num_normal", 3400}},
         {}},
        {"normal queue chosen",
         [] { PlayerGlintCoinLineChooseWorker("normal", 12, 3400).triggerReport(); },
         434,
         {{"op", 2}},
         {}},
    };
    // In the last two rows the queue type decides op: "coin" gives 1 and "normal" gives 2. The
    // first count goes to inline_num_glintcoin and the second to inline_num_normal.
    for (const auto& row : table) {
        const int before = executor.records().size();
        row.send();
        ASSERT_EQ(executor.records().size(), before + 1) << row.name;
        EXPECT_EQ(actionId(before), row.id) << row.name;
        const QJsonObject fields = body(before);
        for (const QString& key : row.expected.keys()) {
            EXPECT_EQ(fields[key], row.expected[key]) << row.name << " " << key.toStdString();
        }
        // Tests for the key itself, since an empty value would also count as carried.
        for (const QString& key : row.absent) {
            EXPECT_FALSE(fields.contains(key)) << row.name << " " << key.toStdString();
        }
    }
    // A default QSize is invalid, which takes the stored window size away again for later cases.
    config->setGameWindowSize(QSize());
    report->setProvider(QString());
}

}  // namespace
