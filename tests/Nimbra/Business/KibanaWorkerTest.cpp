/*
 * Calls the KibanaWorker functions and checks the records that the process-wide KibanaReporter
 * passes to whichever executor is set at that moment. Plain events are only sent, while alerts ask
 * for a flush as well. Two tests use an executor that keeps the records and counts the flushes;
 * the last one uses the client's own batching with sending replaced, to see when batches leave. An
 * executor has to be set before the call under test and taken out before it is destroyed, because
 * the reporter is shared by all tests.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>

#include "HttpTestSupport.h"
#include "Kibana/KibanaWorker.h"
#include "LogCapture.h"
#include "ManualTicks.h"
#include "reporter/KibanaReportExecutor.h"
#include "reporter/KibanaReporter.h"

namespace {

// The executor of the process-wide Kibana reporter while it lives; counts the flushes.
class CountingExecutor : public HttpTest::RecordingExecutor {
public:
    // Being alive is what puts the executor in place, so only one may exist at a time: the end of
    // a second one would leave the reporter with none.
    CountingExecutor() { KibanaReporter::instance()->setExecutor(this); }
    ~CountingExecutor() override { KibanaReporter::instance()->setExecutor(nullptr); }
    // Counts only and sends nothing, so the records stay where the tests can read them.
    void flush() override { ++flushes; }
    int flushes = 0;
};

// The keys a record carries besides the reporter's own.
QSet<QString> ownKeys(const QJsonObject& record) {
    // What the reporter adds by itself is taken out, so a field that was added or dropped by a
    // KibanaWorker function shows as a difference. A function's key that is also a common field
    // would not be seen here.
    QSet<QString> keys;
    const QJsonObject common = KibanaReporter::instance()->commonFields();
    for (const QString& key : record.keys()) {
        if (!common.contains(key) && key != "recordTime" && key != "code") {
            keys << key;
        }
    }
    return keys;
}

TEST(KibanaWorker, EachEventFunctionSendsItsModuleItsNameAndItsExtraKey) {
    const QJsonObject logs{{"keyboard", 3}};
    // The game functions name their event under step, except OnPlayGameInputLogs, which uses
    // action like the functions of the other modules. The data field keeps its type: input logs
    // travel as a JSON object and reconnect as a bool, the rest as text.
    const struct {
        const char* name;
        std::function<void()> call;
        QJsonObject expected;  // everything the function adds
        const char* logLine;   // "" for none
    } table[] = {
        {"OnChoiceBitrate",
         [] { KibanaWorker::OnChoiceBitrate("8000"); },
         {{"module_name", "game"}, {"step", "choice_bitrate"}, {"data", "8000"}},
         "OnChoiceBitrate: 8000."},
        {"OnConnectGameError",
         [] { KibanaWorker::OnConnectGameError("e"); },
         {{"module_name", "game"}, {"step", "connect_game_error"}, {"data", "e"}},
         "OnConnectGameError: e."},
        {"OnConnectGameSuccess",
         [] { KibanaWorker::OnConnectGameSuccess(false); },
         {{"module_name", "game"}, {"step", "connect_game_success"}, {"reconnect", false}},
         "OnConnectGameSuccess."},
        {"OnExitGame",
         [] { KibanaWorker::OnExitGame(); },
         {{"module_name", "game"}, {"step", "exit_game"}},
         "OnExitGame."},
        {"OnGameError",
         [] { KibanaWorker::OnGameError("-3"); },
         {{"module_name", "game"}, {"step", "game_error"}, {"data", "-3"}},
         "OnGameError: -3."},
        {"OnGameSendMsgToApp",
         [] { KibanaWorker::OnGameSendMsgToApp("m"); },
         {{"module_name", "game"}, {"step", "game_send_msg_to_app"}, {"data", "m"}},
         "OnGameSendMsgToApp: m."},
        {"OnSetBitrate",
         [] { KibanaWorker::OnSetBitrate("g"); },
         {{"module_name", "game"}, {"step", "get_bitrate_config"}, {"data", "g"}},
         "OnSetBitrate: g."},
        {"OnGetNodeError",
         [] { KibanaWorker::OnGetNodeError("n"); },
         {{"module_name", "game"}, {"step", "get_node_error"}, {"data", "n"}},
         "OnGetNodeError: n."},
        {"OnGetNodeSuccess",
         [] { KibanaWorker::OnGetNodeSuccess("n"); },
         {{"module_name", "game"}, {"step", "get_node_success"}, {"data", "n"}},
         "OnGetNodeSuccess: n."},
        {"OnPlayGameInputLogs",
         [logs] { KibanaWorker::OnPlayGameInputLogs(logs); },
         {{"module_name", "game"}, {"action", "playgame_input_logs"}, {"data", logs}},
         ""},
        {"OnReceivedFirstFrame",
         [] { KibanaWorker::OnReceivedFirstFrame(); },
         {{"module_name", "game"}, {"step", "received_first_frame"}},
         "OnReceivedFirstFrame."},
        {"OnSendMsgToGame",
         [] { KibanaWorker::OnSendMsgToGame("s"); },
         {{"module_name", "game"}, {"step", "send_msg_to_game"}, {"data", "s"}},
         "OnSendMsgToGame: s."},
        {"OnStartGameError",
         [] { KibanaWorker::OnStartGameError("x"); },
         {{"module_name", "game"}, {"step", "start_game_error"}, {"data", "x"}},
         "OnStartGameError: x."},
        {"OnStartGameSuccess",
         [] { KibanaWorker::OnStartGameSuccess(); },
         {{"module_name", "game"}, {"step", "start_game_success"}},
         "OnStartGameSuccess."},
        {"OnLaunchScreenUserAgreementUnexcept",
         [] { KibanaWorker::OnLaunchScreenUserAgreementUnexcept(); },
         {{"module_name", "launch_screen"}, {"action", "user_agreement_Unexcept"}},
         "OnLaunchScreenUserAgreementUnexcept."},
        {"OnCheckMaintainStatus",
         [] { KibanaWorker::OnCheckMaintainStatus(); },
         {{"module_name", "launcher"}, {"action", "check_maintain_status"}},
         ""},
        {"OnCheckUpdate",
         [] { KibanaWorker::OnCheckUpdate(); },
         {{"module_name", "launcher"}, {"action", "check_update"}},
         ""},
        {"OnCheckWallet",
         [] { KibanaWorker::OnCheckWallet(); },
         {{"module_name", "launcher"}, {"action", "check_wallet"}},
         ""},
        {"OnDispatch",
         [] { KibanaWorker::OnDispatch(); },
         {{"module_name", "launcher"}, {"action", "dispatch"}},
         ""},
        {"OnEnqueue",
         [] { KibanaWorker::OnEnqueue(); },
         {{"module_name", "launcher"}, {"action", "enqueue"}},
         ""},
        {"OnNoticeCost",
         [] { KibanaWorker::OnNoticeCost(); },
         {{"module_name", "launcher"}, {"action", "notice_cost"}},
         ""},
        {"OnPingServer",
         [] { KibanaWorker::OnPingServer(); },
         {{"module_name", "launcher"}, {"action", "ping_server"}},
         ""},
        {"OnLoginFailed",
         [] { KibanaWorker::OnLoginFailed(); },
         {{"module_name", "login"}, {"action", "login_failed"}},
         ""},
        {"OnLoginSuccess",
         [] { KibanaWorker::OnLoginSuccess(); },
         {{"module_name", "login"}, {"action", "login_success"}},
         ""},
        {"OnStartLogin",
         [] { KibanaWorker::OnStartLogin(); },
         {{"module_name", "login"}, {"action", "start_login"}},
         ""},
        {"OnFunctionShied 4",
         [] { KibanaWorker::OnFunctionShied(4, "u"); },
         {{"module_name", "FunctionShield"}, {"action", "success"}, {"url", "u"}},
         "OnFunctionShied: success, url:u."},
        {"OnFunctionShied 5",
         [] { KibanaWorker::OnFunctionShied(5, "u"); },
         {{"module_name", "FunctionShield"}, {"action", ""}, {"url", "u"}},
         "OnFunctionShied: , url:u."},
        {"OnFunctionShied 0",
         [] { KibanaWorker::OnFunctionShied(0, "u"); },
         {{"module_name", "FunctionShield"}, {"action", ""}, {"url", "u"}},
         ""},
    };
    for (const auto& row : table) {
        // A new executor for each row starts with no records and is taken out of the reporter at
        // the end of the round, before the next one is put in.
        CountingExecutor executor;
        TestSupport::LogCapture log;
        row.call();
        // Fatal, because the next line reads the first record and there must be one.
        ASSERT_EQ(executor.records().size(), 1) << row.name;
        const QJsonObject record = executor.records()[0];
        QSet<QString> expectedKeys;
        for (const QString& key : row.expected.keys()) {
            expectedKeys << key;
            // Compared as JSON values, so a number sent as text would fail.
            EXPECT_EQ(record[key], row.expected[key]) << row.name << " " << key.toStdString();
        }
        // The values alone would let an extra field slip through; comparing the key sets catches
        // it.
        EXPECT_EQ(ownKeys(record), expectedKeys) << row.name;
        // Ordinary events wait for the reporter's own batching; only the alerts ask for a flush.
        EXPECT_EQ(executor.flushes, 0) << row.name;
        // A row without a log line skips this check, so it does not show that the function logs
        // nothing.
        if (*row.logLine != '\0') {
            EXPECT_EQ(log.count(row.logLine), 1) << row.name;
        }
    }
}

TEST(KibanaWorker, EachAlertHasTheFixedShapeAndIsFlushedAtOnce) {
    // Stands for the clock before any alert is raised, because tk_timestamp is taken from it;
    // declared first, it also outlives the executors.
    ManualTicks ticks;
    const struct {
        const char* name;
        std::function<void()> call;
        const char* message;
        // Fixed for each kind of alert, not a running count, so the numbers do not depend on the
        // order of the calls.
        int serial;
        // The first argument as text. The webview alert has two: the status code 2 goes here and
        // into the message, the exit code 9 only into the message.
        const char* extra;
    } table[] = {
        {"game exit", [] { KibanaWorker::OnGameExitAlert(-3); }, "游戏异常退出(-3)", 1, "-3"},
        {"start failed", [] { KibanaWorker::OnStartGameFailedAlert(15); }, "启动游戏失败 (15)", 2, "15"},
        {"pay failed", [] { KibanaWorker::OnPayFailedAlert(4); }, "云游戏支付失败", 3, "4"},
        {"queue error", [] { KibanaWorker::OnQueueErrorAlert(); }, "云游戏排队异常", 4, ""},
        {"webview", [] { KibanaWorker::OnWebviewTerminatedAlert(2, 9); },
         "Webview终止运行(StatusCode=2 Exit code=9)", 5, "2"},
    };
    // A UUID in lower case with its braces: 32 hex digits, 4 dashes and 2 braces make the 38
    // characters checked below.
    const QRegularExpression uuid("^\\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\}$");
    QSet<QString> ids;
    for (const auto& row : table) {
        CountingExecutor executor;
        row.call();
        ASSERT_EQ(executor.records().size(), 1) << row.name;
        EXPECT_EQ(executor.flushes, 1) << row.name;
        const QJsonObject record = executor.records()[0];
        EXPECT_EQ(ownKeys(record), (QSet<QString>{"module_name", "tk_code", "tk_message", "tk_timestamp",
                                                  "alert_serial", "alert_record_id", "extra"}))
            << row.name;
        EXPECT_EQ(record["module_name"].toString(), "alert");
        // The code is the JSON number -1 for each kind of alert; what the caller passed in is
        // found in extra and the message.
        EXPECT_EQ(record["tk_code"], QJsonValue(-1)) << row.name;
        EXPECT_EQ(record["tk_message"].toString(), QString::fromUtf8(row.message)) << row.name;
        EXPECT_EQ(record["alert_serial"], QJsonValue(row.serial)) << row.name;
        EXPECT_EQ(record["extra"], QJsonValue(QString::fromUtf8(row.extra))) << row.name;
        // The clock stands still between the call and this line, so the timestamp, milliseconds as
        // text, can be compared exactly.
        EXPECT_EQ(record["tk_timestamp"], QJsonValue(QString::number(ticks.currentMSecsSinceEpoch())));
        const QString id = record["alert_record_id"].toString();
        EXPECT_EQ(id.size(), 38) << row.name;
        EXPECT_TRUE(uuid.match(id).hasMatch()) << id.toStdString();
        ids << id;
        // Gives each alert its own timestamp, so a value kept from the row before would be
        // noticed.
        ticks.advance(1);
    }
    // A set drops duplicates, so five entries mean that no two alerts shared a record id.
    EXPECT_EQ(ids.size(), 5);
}

// The client's own sender, whose batches end at once and stay in memory.
class InstantExecutor : public KibanaReportExecutor {
public:
    // Reports success before it returns, so a batch is already finished when the alert call comes
    // back and no network is needed.
    void send(const QString& body) override {
        bodies << body;
        OnSuccess(QByteArray());
    }
    // Leaves the text as it is, so that the tests can look for the alert's message in the body.
    QString encrypt(const QString& text) override { return text; }
    QStringList bodies;
};

TEST(KibanaWorker, OfTwoAlertsWithinTheFlushSpacingOnlyTheFirstFlushes) {
    ManualTicks ticks;
    InstantExecutor executor;
    executor.enabled = true;
    KibanaReporter::instance()->setExecutor(&executor);
    // Without this step the first alert would itself fall within the spacing and would not be
    // flushed at once.
    ticks.advance(3000);  // the spacing counts from the process clock's start

    KibanaWorker::OnGameExitAlert(1);
    ASSERT_EQ(executor.bodies.size(), 1);
    EXPECT_TRUE(executor.bodies[0].contains(QStringLiteral("游戏异常退出(1)")));
    // One millisecond short of the 3000 ms spacing after the first flush, the closest the second
    // alert can come and still be held back.
    ticks.advance(2999);
    KibanaWorker::OnGameExitAlert(2);
    // Gives anything that was posted the chance to run, so the unchanged count does not merely
    // mean that a send was still waiting in the event queue.
    QCoreApplication::processEvents();
    EXPECT_EQ(executor.bodies.size(), 1);
    // Queued: it leaves once the cool-down of the first batch is over.
    ticks.advance(6000 - 2999);
    // Done before the assertion that follows, since a failure there leaves the test at once and
    // the reporter would keep pointing to an executor on a stack that is gone.
    KibanaReporter::instance()->setExecutor(nullptr);
    ASSERT_EQ(executor.bodies.size(), 2);
    EXPECT_TRUE(executor.bodies[1].contains(QStringLiteral("游戏异常退出(2)")));
}

}  // namespace
