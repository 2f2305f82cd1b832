/*
 * Drives the way from the pre-dispatch check through dispatch, coin queue choice and ticket
 * polling to the game window, and compares what is sent, shown and reported. Requests go to a
 * simulated service whose replies each test scripts by path before startRoad, while the windows
 * are doubles that log each call as text. Timers move only when a test advances the ticks, but
 * replies arrive in their own time, so tests alternate between ticks.advance and waitFor. Tables
 * run many cases in one test, with beginRow separating the rows. The last tests put the real queue
 * dialogs over a real launcher window.
 */
#include <gtest/gtest.h>

#include <limits>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QLabel>
#include <QPushButton>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <cstring>

#include "Apis/Dispatcher/AckDispatchTicket.h"
#include "Apis/Dispatcher/GetDispatchTicketInfo.h"
#include "Apis/Dispatcher/LeaveDispatchQueue.h"
#include "Apis/Dispatcher/PaaSDispatch.h"
#include "Apis/Dispatcher/PreDispatchCheck.h"
#include "Business/BusinessData/BusinessDataOperator.h"
#include "Business/BusinessData/BusinessDataSource.h"
#include "Business/BusinessData/ReportDataSource.h"
#include "Business/Operator/Dispatch/DispatchOperator.h"
#include "Business/Runner/Client/GlobalAppMaintenanceRunner.h"
#include "Business/Triggers/BusinessBaseTrigger.h"
#include "Config/ConfigCenter.h"
#include "Config/LanguagesCenter.h"
#include "Business/ViewDataController/CoinsQueueChooseDialogDataController.h"
#include "Business/ViewDataController/CostTipsDialogDataController.h"
#include "Business/ViewDataController/QueueingDialogDataController.h"
#include "View/CoinsQueueChooseDialog.h"
#include "View/CostTipsDialog.h"
#include "View/MainWindowController.h"
#include "View/QueueingDialog.h"
#include "Debug/RemoteDebuggerServer.h"
#include "Widgets/TextTriggerButton.h"
#include "localtext/LocalTextCenter.h"
#include "LogCapture.h"
#include "StartChainFixture.h"

namespace {

using namespace BusinessTest;

// Recomputes a signature independently of the operator under test. The named byte array keeps the
// UTF-8 text alive while HMAC reads it through a bare pointer.
QString hmacHex(const char* key, const QString& text) {
    const QByteArray message = text.toUtf8();
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key, static_cast<int>(std::strlen(key)),
         reinterpret_cast<const unsigned char*>(message.constData()), static_cast<size_t>(message.size()),
         mac, &length);
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(mac), static_cast<int>(length)).toHex());
}

// The debug tool's settings while it lives; every one back to its production
// value afterwards.
class DebugSettings : public Debug::RemoteDebuggerServer {
public:
    // Declared at the top of a test, it puts the settings back even when a failed ASSERT returns
    // early. Copying is barred so that the reset runs once, at the end of the declaring scope.
    struct Scope {
        Scope() = default;
        ~Scope() { set(0, false, false, QString(), QString(), false); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };
    static void set(int selector, bool hint, bool debugStart, const QString& hintRegion,
                    const QString& hintAddress, bool launchParams) {
        auto* server = dynamic_cast<Debug::RemoteDebuggerServer*>(Debug::RemoteDebuggerServer::instance());
        // Members the base class keeps from outsiders can be named here because DebugSettings
        // derives from it. Written as &DebugSettings::name, the pointer still has the base class's
        // member type, so it applies to the running server, which is not itself a DebugSettings.
        server->*(&DebugSettings::environmentSelector) = selector;
        server->*(&DebugSettings::dispatchHintEnabled) = hint;
        server->*(&DebugSettings::debugStartGame) = debugStart;
        server->*(&DebugSettings::hintRegionId) = hintRegion;
        server->*(&DebugSettings::hintIp) = hintAddress;
        server->*(&DebugSettings::launchParamLayout) = launchParams;
    }
};

// The region ids are added out of alphabetical order, so a request that sorted them would be
// noticed. The alias and id form the pair expected in startGame, and the net value 30 comes back
// as the reported node lag.
dispatcher::NodeInfo targetNode() {
    dispatcher::NodeInfo node;
    node.set_node_id("n-7");
    node.set_node_alias("七号");
    node.set_net_value(30);
    node.set_queue_state(dispatcher::QueueStateShort);
    node.add_region_ids("r2");
    node.add_region_ids("r1");
    return node;
}

// Gives the logged text of a one-button box without an action. Both texts go in with a single arg
// call, so a percent marker inside the title is not filled with the content.
QString boxCall(const QString& title, const QString& content) {
    return QStringLiteral(
               "MainWindowDataController::showSingleButtonMessageBox(%"
               "1, %2, 好的, <none>, false)")
        .arg(title, content);
}

QString toastCall(const QString& text) {
    return QStringLiteral("MainWindowDataController::showToast(%1, true, 1500)").arg(text);
}

QString startGameCall(const QString& sdkParam, const QString& sid, const QString& alias,
                      const QString& node) {
    return QStringLiteral("GameWindowDataController::startGame(%1, %2, (%3, %4))")
        .arg(sdkParam, sid, alias, node);
}

// Wraps members in the data object of a reply. No retcode is set, unlike the business error
// replies in the tables, which are written out whole.
QByteArray dataStep(const QByteArray& members) {
    return R"({"data": {)" + members + "}}";
}

// The game window size the dispatch asks for.
QString resolutionText() {
    const QSize size = BusinessDataOperator::getGameResolutionCopy();
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

// Builds the command line from the same size and language sources the dispatch uses, so the
// expected text follows the machine's resolution. It has to be computed while those settings are
// the ones the request was built with.
QString launchParams() {
    const QSize size = BusinessDataOperator::getGameResolutionCopy();
    return BusinessDataOperator::buildGameLaunchParams(
        size.width(), size.height(),
        LanguagesCenter::currentIsoLanguage(NimbraApp::instance()->languagesCenter()), false, QString());
}

// The text the dispatch signature covers, for the values this client sends: the nine fields in
// ascending name order, the empty ext_data as its name and "=".
QString dispatchSignedText(const QString& env, int fps) {
    // The environment and command line go in first, then the frame rate fills %3, the lowest
    // marker left. The resolution is appended afterwards. Region ids, net state, queue type and
    // the command line flag are sent too but are not covered, so changing them leaves the
    // signature as it is.
    return QStringLiteral("bit_rate=10000&biz_key=bz6w_cn&cmd_line=%1&codec_type=1&env=%2&ext_data=&fps=%3")
               .arg(launchParams(), env)
               .arg(fps) +
           QStringLiteral("&node_id=n-7&resolution=") + resolutionText();
}

class Dispatch : public StartChainTest {
protected:
    // With the cost tips off, a finished dispatch starts the game directly instead of stopping at
    // the tips dialog. The frame rate of 30 differs from the 60 that TearDown puts back, so a
    // request that ignored the setting would show.
    void SetUp() override {
        StartChainTest::SetUp();
        doubles.costTips.costTipsVisible = false;
        ConfigCenter::instance()->setGameFpsSetting(30);
    }
    void TearDown() override {
        ConfigCenter::instance()->setGameFpsSetting(60);
        StartChainTest::TearDown();
    }
    // Starting a new row in the base class calls for the cost tips to be switched off again, as in
    // SetUp.
    void beginRow() {
        StartChainTest::beginRow();
        doubles.costTips.costTipsVisible = false;
    }
    // Needs the whole logged text, arguments included. Where only the method or its first
    // arguments are known, calledStartingWith is the one to use.
    bool called(const QString& call) const { return calls().contains(call); }
    bool calledStartingWith(const QString& prefix) const {
        for (const QString& call : calls()) {
            if (call.startsWith(prefix)) {
                return true;
            }
        }
        return false;
    }
    // The op of each left-line event (403).
    QList<int> leftLineOps() const {
        QList<int> ops;
        for (const QJsonObject& fields : eventsOf(403)) {
            ops << fields["op"].toInt();
        }
        return ops;
    }
    // An interval of 0 is passed by most tests and makes the first poll come after 5000 ms. The
    // ticket is the one the signed triple of every later queue call is expected to carry, and the
    // node pair is what startGame gets after a queue.
    dispatcher::DispatchQueueInfo queueInfo(int interval) const {
        dispatcher::DispatchQueueInfo info;
        info.set_ticket("sim-ticket-1");
        info.set_node_id("q-node");
        info.set_node_alias("队列节点");
        info.set_queue_length(3);
        info.set_queue_rank(3);
        info.set_query_interval(interval);
        return info;
    }
    // The active timers besides the triggers': the announcement and cookie triggers run, and the
    // wallet trigger while no runner holds its pause.
    int pollTimers() const {
        // During a queue the wallet trigger is paused, so two timers belong to triggers: three
        // active ones mean one poll timer. After the chain three belong to triggers, and three
        // active ones mean none. A new permanent timer in the process would shift both counts.
        return ticks.activeTimers() - (process->refreshWalletTrigger->isPaused() ? 2 : 3);
    }
};

TEST_F(Dispatch, TheSimulatorRefusesAWrongSignOnEverySignedCallBeforeItsRoute) {
    const QString wrong(64, QLatin1Char('0'));
    // Each path gets an empty reply that would count as an answer, so the error code can only come
    // from the signature check made ahead of the scripted route.
    Routes routes;
    for (const char* path :
         {kPreDispatchCheckPath, kDispatchPath, kTicketPath, kAckTicketPath, kLeaveQueuePath}) {
        routes[path] = "{}";
    }
    ASSERT_TRUE(startRoad(scenarioOf(routes)));
    const auto send = [&](auto* request) {
        request->req.set_biz_key("bz6w_cn");
        request->req.set_sign(wrong.toStdString());
        // The spy is attached before the request starts so that no finish can be missed. The code
        // is copied out before the request is deleted, since each call of this lambda owns the
        // object it was given.
        QSignalSpy finished(request, &std::remove_pointer_t<decltype(request)>::finished);
        EXPECT_TRUE(request->request());
        EXPECT_TRUE(finished.wait(20000));
        const int code = static_cast<int>(request->retcode);
        delete request;
        return code;
    };
    EXPECT_EQ(send(new Apis::Dispatcher::PreDispatchCheck()), 110001);
    EXPECT_EQ(send(new Apis::Dispatcher::PaaSDispatch()), 110001);
    EXPECT_EQ(send(new Apis::Dispatcher::GetDispatchTicketInfo()), 110001);
    EXPECT_EQ(send(new Apis::Dispatcher::AckDispatchTicket()), 110001);
    EXPECT_EQ(send(new Apis::Dispatcher::LeaveDispatchQueue()), 110001);
}

TEST_F(Dispatch, ThePreCheckAndTheDispatchCarryTheirFieldsSignedWithTheEnvironmentsKey) {
    ASSERT_TRUE(startRoad(QByteArray()));
    process->startDispatch(targetNode(), true);
    // Right after the step is asked for, before anything is sent.
    EXPECT_EQ(calls().value(1), "MainWindowDataController::showLoading(true, 开始调度)");
    ASSERT_TRUE(waitForChainEnd());

    ReportDataSource* report = ReportDataSource::instance();
    EXPECT_EQ(report->nodeLag(), 30);
    EXPECT_EQ(report->nodeState(), static_cast<int>(dispatcher::QueueStateShort));
    EXPECT_EQ(report->nodeId(), "n-7");

    const QList<QJsonObject> preChecks = bodiesTo(kPreDispatchCheckPath);
    // Comparing the whole object also fails on any extra field, so this pins the pre-check to
    // exactly three members.
    ASSERT_EQ(preChecks.size(), 1);
    EXPECT_EQ(preChecks[0],
              (QJsonObject{{"biz_key", "bz6w_cn"},
                           {"node_id", "n-7"},
                           {"sign", hmacHex(kDispatchSignKey, "biz_key=bz6w_cn&node_id=n-7")}}));

    const QList<QJsonObject> dispatches = bodiesTo(kDispatchPath);
    ASSERT_EQ(dispatches.size(), 1);
    const QJsonObject body = dispatches[0];
    const QSize game = BusinessDataOperator::getGameResolutionCopy();
    EXPECT_GT(game.width(), 0);
    EXPECT_GT(game.height(), 0);
    EXPECT_EQ(body["resolution"].toString(), resolutionText());
    EXPECT_EQ(body["codec_type"].toInt(), 1);
    EXPECT_EQ(body["bit_rate"].toInt(), 10000);
    EXPECT_EQ(body["fps"].toInt(), 30);
    // The ids must arrive in the node's own order, r2 before r1.
    EXPECT_EQ(body["region_ids"].toArray(), (QJsonArray{"r2", "r1"}));
    EXPECT_EQ(body["env"].toString(), "Prod");
    EXPECT_FALSE(body.contains("hint"));
    EXPECT_EQ(body["net_state"].toInt(), report->netState());
    EXPECT_TRUE(body["using_new_cmd_line"].toBool());
    EXPECT_EQ(body["cmd_line"].toString(), launchParams());
    // The field is sent although it is empty, matching the bare "ext_data=" in the signed text;
    // dropping it on one side only would break the signature.
    EXPECT_EQ(body["ext_data"].toString(), "");
    EXPECT_EQ(body["sid"].toString(), "");
    EXPECT_EQ(body["queue_type"].toString(), "");
    EXPECT_EQ(body["sign"].toString(), hmacHex(kDispatchSignKey, dispatchSignedText("Prod", 30)));

    // The default dispatch finishes: the game starts with the target node's pair.
    EXPECT_TRUE(called(startGameCall("sim-sdk-param", "sim-session-1", "七号", "n-7")))
        << calls().join("\n").toStdString();
    EXPECT_FALSE(loadingUp(doubles.log));
}

TEST_F(Dispatch, TheEnvironmentNameAndKeyTheHintAndTheCommandLineFlagFollowTheSettings) {
    TestDeployment keys(0);
    // Puts the debug settings back at the end of the test, since both loops below change state
    // held by a shared server instance.
    DebugSettings::Scope restore;
    // The selector decides both the environment name and the key: Dev and PTS sign with the
    // development key, the other five with the normal one. The name is itself part of the signed
    // text, so Beta and Pre differ in signature although they share a key.
    const struct {
        int selector;
        const char* env;
        const char* key;
    } table[] = {
        {1, "Dev", kDispatchSignKeyDev},  {4, "Beta", kDispatchSignKey}, {3, "Pre", kDispatchSignKey},
        {2, "SandBox", kDispatchSignKey}, {0, "Prod", kDispatchSignKey}, {6, "PTS", kDispatchSignKeyDev},
        {7, "Exam", kDispatchSignKey},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.env);
        DebugSettings::set(row.selector, false, false, QString(), QString(), false);
        dispatcher::PaaSDispatchReq request;
        ASSERT_TRUE(DispatchOperator::buildDispatchRequest(targetNode(), QStringLiteral("coin"), &request));
        EXPECT_EQ(request.env(), row.env);
        EXPECT_EQ(QString::fromStdString(request.sign()), hmacHex(row.key, dispatchSignedText(row.env, 30)));
        dispatcher::PreDispatchCheckReq preCheck;
        ASSERT_TRUE(DispatchOperator::buildPreDispatchCheckRequest(targetNode(), &preCheck));
        EXPECT_EQ(QString::fromStdString(preCheck.sign()), hmacHex(row.key, "biz_key=bz6w_cn&node_id=n-7"));
    }
    EXPECT_EQ(DispatchOperator::environmentName(static_cast<ServerEnvironment>(5)), "unknown");

    // The queue type is sent unsigned.
    DebugSettings::set(0, false, false, QString(), QString(), false);
    dispatcher::PaaSDispatchReq coin;
    dispatcher::PaaSDispatchReq normal;
    ASSERT_TRUE(DispatchOperator::buildDispatchRequest(targetNode(), QStringLiteral("coin"), &coin));
    ASSERT_TRUE(DispatchOperator::buildDispatchRequest(targetNode(), QStringLiteral("normal"), &normal));
    EXPECT_EQ(coin.queue_type(), "coin");
    EXPECT_EQ(normal.queue_type(), "normal");
    EXPECT_EQ(coin.sign(), normal.sign());

    // The hint goes out only when it is enabled and the debug start is off, so the third row sends
    // none despite its hint flag. The old command line layout merely turns using_new_cmd_line off.
    const struct {
        const char* name;
        bool hint;
        bool debugStart;
        bool launchParams;
        bool sendsHint;
    } flags[] = {
        {"no debug flag", false, false, false, false},
        {"hint", true, false, false, true},
        {"debug start", true, true, false, false},
        {"old command line", false, false, true, false},
    };
    for (const auto& row : flags) {
        SCOPED_TRACE(row.name);
        DebugSettings::set(0, row.hint, row.debugStart, QStringLiteral("hint-region"),
                           QStringLiteral("10.1.2.3"), row.launchParams);
        dispatcher::PaaSDispatchReq request;
        ASSERT_TRUE(DispatchOperator::buildDispatchRequest(targetNode(), QString(), &request));
        EXPECT_EQ(request.has_hint(), row.sendsHint);
        if (row.sendsHint) {
            EXPECT_EQ(request.hint().hint_region_id(), "hint-region");
            EXPECT_EQ(request.hint().hint_ip(), "10.1.2.3");
        }
        EXPECT_EQ(request.using_new_cmd_line(), !row.launchParams);
    }
}

TEST_F(Dispatch, WithoutASignKeyNothingIsSentAndTheStepFailsAsAnUnsendableRequest) {
    // The same missing key is reported as reason 8 when the dispatch step fails and as reason 20
    // when the queue does.
    const struct {
        const char* name;
        bool queue;
        int reason;
        const char* path;
    } table[] = {
        {"dispatch", false, 8, kPreDispatchCheckPath},
        {"queue", true, 20, kTicketPath},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        beginRow();
        // The empty key setting lets the request be built but not signed.
        ASSERT_TRUE(startRoad(QByteArray(), "DISPATCH_SIGN_KEY="));
        TestSupport::LogCapture log;
        if (row.queue) {
            process->startQueueing(queueInfo(0), dispatcher::QueueStateShort);
            // The queue asks nothing by itself at the start, so its first poll has to come due
            // before the missing key is noticed. The dispatch fails without any tick.
            ticks.advance(5000);
        } else {
            process->startDispatch(targetNode(), true);
        }
        ASSERT_TRUE(waitForChainEnd());
        // A further ten seconds would bring out a retry or a poll timer left running after the
        // failure.
        ticks.advance(10000);
        EXPECT_TRUE(requestedPaths().isEmpty()) << requestedPaths().join(", ").toStdString();
        EXPECT_TRUE(called(boxCall("启动游戏失败", "unexpected error!"))) << calls().join("\n").toStdString();
        EXPECT_EQ(failureReasons(), QList<int>{row.reason});
        EXPECT_EQ(log.count("could not be signed, nothing is sent."), 1);
    }
}

TEST_F(Dispatch, PreCheckStatusesAndDispatchResultsDecideTheStep) {
    enum class End { Game, Box, Toast, Nothing };
    // The node in this reply differs from the target on purpose of the check below: the game must
    // start with the target's alias and id, while the session, its parameter and the region come
    // from the reply.
    const QByteArray finished = dataStep(
        R"("result_code": "FINISHED", "finish_result": {"sdk_param": "S", "sid": "SID", "queue_type": "coin",)"
        R"( "node_id": "reply-node", "region_id": "region-x"})");
    // Each row scripts both replies and states what follows. A null sentQueueType means the chain
    // stops at the pre-check, while an empty one means a dispatch without a queue type. COIN_CLOSE
    // drops the preselected type, PASS sends it on. The type is compared exactly: "Coin" is sent
    // as it stands but earns no coin toast, even with a coin session. UNAVAILABLE shows a box
    // after the automatic choice and a toast after the player's.
    const struct {
        const char* name;
        QByteArray preCheck;
        QByteArray dispatch;
        bool skip;
        const char* sentQueueType;  // null: no dispatch request
        QList<int> reasons;
        QString call;
    } table[] = {
        {"coin close",
         dataStep(R"("status": "PRE_CHECK_STATUS_COIN_CLOSE", "pre_queue_type": "coin")"),
         finished,
         true,
         "",
         {},
         startGameCall("S", "SID", "七号", "n-7")},
        {"pass coin, coin session",
         dataStep(R"("status": "PRE_CHECK_STATUS_PASS", "pre_queue_type": "coin")"),
         finished,
         true,
         "coin",
         {},
         toastCall("本次您使用晶云币进行游戏，已为您分配晶云币快速通道")},
        {"pass coin, normal session",
         dataStep(R"("status": "PRE_CHECK_STATUS_PASS", "pre_queue_type": "coin")"),
         dataStep(
             R"("result_code": "FINISHED", "finish_result": {"sdk_param": "S", "sid": "SID", "queue_type": "normal"})"),
         true,
         "coin",
         {},
         startGameCall("S", "SID", "七号", "n-7")},
        {"pass Coin",
         dataStep(R"("status": "PRE_CHECK_STATUS_PASS", "pre_queue_type": "Coin")"),
         finished,
         true,
         "Coin",
         {},
         startGameCall("S", "SID", "七号", "n-7")},
        {"unavailable after the automatic choice",
         "{}",
         dataStep(R"("result_code": "UNAVAILABLE")"),
         true,
         "",
         {11},
         boxCall("游戏启动失败", "当前节点排队人数已满，请稍后再试")},
        {"unavailable after the player's choice",
         "{}",
         dataStep(R"("result_code": "UNAVAILABLE")"),
         false,
         "",
         {11},
         toastCall("已选服务器排队人数已达上限，暂不可选")},
        {"bad network",
         "{}",
         dataStep(R"("result_code": "BAD_NETWORK")"),
         true,
         "",
         {8},
         boxCall("游戏启动失败", "网络不给力，请稍后再试。")},
        {"maintenance",
         "{}",
         dataStep(
             R"("result_code": "MAINTENANCE", "maintenance_info": {"title": "维护", "content": "稍后"})"),
         true,
         "",
         {9},
         boxCall("维护", "稍后")},
        {"pre-check maintenance",
         dataStep(
             R"("status": "PRE_CHECK_STATUS_GAME_MAINTENANCE", "maintenance_info": {"title": "维护", "content": "稍后"})"),
         "{}",
         true,
         nullptr,
         {9},
         boxCall("维护", "稍后")},
        {"pre-check unspecified",
         dataStep(R"("status": "PRE_CHECK_STATUS_UNSPECIFIED")"),
         "{}",
         true,
         nullptr,
         {8},
         boxCall("启动游戏失败", "unexpected error!")},
        {"pre-check unknown status",
         dataStep(R"("status": 9)"),
         "{}",
         true,
         nullptr,
         {8},
         boxCall("启动游戏失败", "unexpected error!")},
        {"dispatch none",
         "{}",
         dataStep(R"("result_code": "NONE")"),
         true,
         "",
         {8},
         boxCall("启动游戏失败", "unexpected error!")},
        {"unmapped code",
         R"({"retcode": 100006, "message": "忙"})",
         "{}",
         true,
         nullptr,
         {8},
         boxCall("启动游戏失败", "忙")},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        beginRow();
        ASSERT_TRUE(
            startRoad(scenarioOf({{kPreDispatchCheckPath, row.preCheck}, {kDispatchPath, row.dispatch}})));
        TestSupport::LogCapture log;
        if (row.skip) {
            process->startDispatch(targetNode(), true);
        } else {
            // The player's choice in the node dialog.
            emit doubles.nodes.requestEnterGame(targetNode());
            EXPECT_EQ(doubles.log.last("BusinessProcess::startDispatch").args.value(1), "false");
        }
        ASSERT_TRUE(waitForChainEnd()) << calls().join("\n").toStdString();

        const QList<QJsonObject> dispatches = bodiesTo(kDispatchPath);
        if (row.sentQueueType == nullptr) {
            EXPECT_TRUE(dispatches.isEmpty());
        } else {
            ASSERT_EQ(dispatches.size(), 1);
            EXPECT_EQ(dispatches[0]["queue_type"].toString(), row.sentQueueType);
        }
        EXPECT_EQ(failureReasons(), row.reasons);
        EXPECT_TRUE(called(row.call)) << row.call.toStdString() << "\n" << calls().join("\n").toStdString();
        // The toast needs both sides to say "coin": the type from the pre-check and the type of
        // the session. A coin pre-check that ends in a normal session starts the game without it.
        const bool toast = called(toastCall("本次您使用晶云币进行游戏，已为您分配晶云币快速通道"));
        EXPECT_EQ(toast, QByteArray(row.name) == "pass coin, coin session");
        // These are the rows that end in a session, the toast row included, whose expected call is
        // the toast and not the start.
        if (row.call.startsWith("GameWindowDataController::startGame") || toast) {
            // The session is the reply's, the pair the target node's.
            EXPECT_TRUE(calledStartingWith(startGameCall("S", "SID", "七号", "n-7")));
            EXPECT_TRUE(called("NodesOptionDialogDataController::closeDialog()"));
        }
        if (QByteArray(row.name) == "coin close") {
            EXPECT_EQ(BusinessDataSource::instance()->regionId(), "region-x");
        }
        // The loading cover has to be gone before the failure box appears, so the order in the
        // call log is checked and not just the presence of both.
        if (row.reasons == QList<int>{8} && row.call == boxCall("启动游戏失败", "unexpected error!")) {
            EXPECT_LT(indexOf("MainWindowDataController::hideLoading()"), indexOf(row.call));
        }
        EXPECT_FALSE(loadingUp(doubles.log)) << calls().join("\n").toStdString();
    }
}

TEST_F(Dispatch, TheCoinQueueChoiceDispatchesTheChosenTypeAndAFullQueueLeavesTheChoiceOpen) {
    // Three queues are offered, but the dialog gets only the lengths of "coin" and "normal", in
    // that order; the "vip" one is passed over. Lengths come as strings, the JSON form of 64-bit
    // numbers in protobuf.
    const QByteArray coinChoose = dataStep(
        R"("status": "PRE_CHECK_STATUS_COIN_CHOOSE", "pre_queue_type": "coin", "queue_infos": [)"
        R"({"queue_type": "coin", "queue_len": "12"}, {"queue_type": "normal", "queue_len": "3400"},)"
        R"( {"queue_type": "vip", "queue_len": "99"}])");
    // A list under one path is answered in turn: the first dispatch finds the queue full, the
    // second is finished.
    const QByteArray dispatches =
        "[" + dataStep(R"("result_code": "UNAVAILABLE")") + ", " +
        dataStep(R"("result_code": "FINISHED", "finish_result": {"sdk_param": "S", "sid": "SID"})") + "]";
    ASSERT_TRUE(startRoad(scenarioOf({{kPreDispatchCheckPath, coinChoose}, {kDispatchPath, dispatches}})));
    process->startDispatch(targetNode(), true);
    ASSERT_TRUE(waitFor([&] { return doubles.coinsQueueChoices.size() == 1; }));
    EXPECT_EQ(doubles.log.texts().last(), "CoinsQueueChooseDialogDataController::showDialog(12, 3400)");
    EXPECT_FALSE(loadingUp(doubles.log));
    CoinsQueueChooseDialogDataControllerDouble* choice = doubles.coinsQueueChoices[0];

    // After the full queue the dialog is neither closed nor rebuilt, so the second choice below
    // comes from the same object. The failure is still reported, with reason 11, although the step
    // goes on.
    emit choice->currentQueueTypeChanged(QStringLiteral("coin"));
    ASSERT_TRUE(waitFor([&] { return called(toastCall("已选服务器排队人数已达上限，暂不可选")); }));
    EXPECT_EQ(failureReasons(), QList<int>{11});
    EXPECT_TRUE(process->refreshWalletTrigger->isPaused()) << "the runner waits for another choice";
    EXPECT_EQ(doubles.log.count("CoinsQueueChooseDialogDataController::closeDialog"), 0);

    emit choice->currentQueueTypeChanged(QStringLiteral("normal"));
    ASSERT_TRUE(waitForChainEnd());
    EXPECT_TRUE(called(startGameCall("S", "SID", "七号", "n-7")));
    EXPECT_GE(doubles.log.count("CoinsQueueChooseDialogDataController::closeDialog"), 1);
    const QList<QJsonObject> sent = bodiesTo(kDispatchPath);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0]["queue_type"].toString(), "coin");
    EXPECT_EQ(sent[1]["queue_type"].toString(), "normal");
    // The two requests differ in the queue type alone, which is not signed, so their signatures
    // are equal. The printed bodies show which other field moved if they are not.
    EXPECT_EQ(sent[0]["sign"].toString(), sent[1]["sign"].toString())
        << QJsonDocument(sent[0]).toJson().toStdString() << QJsonDocument(sent[1]).toJson().toStdString();
    QList<int> ops;
    for (const QJsonObject& fields : eventsOf(434)) {
        ops << fields["op"].toInt();
    }
    EXPECT_EQ(ops, (QList<int>{1, 2}));
    EXPECT_EQ(eventsOf(434).value(0)["inline_num_glintcoin"].toInt(), 12);
    EXPECT_EQ(eventsOf(434).value(0)["inline_num_normal"].toInt(), 3400);
}

TEST_F(Dispatch, AbortingTheCoinQueueChoiceEndsTheStepWithoutADispatch) {
    // Only one queue is offered, so the other figure shown is 0. The length 9000000000 is above
    // the largest 32-bit value, 2147483647, and is held to it.
    const QByteArray coinChoose = dataStep(
        R"("status": "PRE_CHECK_STATUS_COIN_CHOOSE", "queue_infos": [{"queue_type": "coin", "queue_len": "9000000000"}])");
    ASSERT_TRUE(startRoad(scenarioOf({{kPreDispatchCheckPath, coinChoose}})));
    process->startDispatch(targetNode(), true);
    ASSERT_TRUE(waitFor([&] { return doubles.coinsQueueChoices.size() == 1; }));
    // A 64-bit length saturates in the dialog's figure.
    EXPECT_EQ(doubles.log.texts().last(), "CoinsQueueChooseDialogDataController::showDialog(2147483647, 0)");
    emit doubles.coinsQueueChoices[0]->abortQueueTypeChoose();
    ASSERT_TRUE(waitForChainEnd());
    // Giving up the choice is not a failure: nothing is dispatched and no failure reason is
    // reported.
    EXPECT_TRUE(bodiesTo(kDispatchPath).isEmpty());
    EXPECT_TRUE(failureReasons().isEmpty());
}

QByteArray ticketStep(const QByteArray& members) {
    return dataStep(members);
}

TEST_F(Dispatch, TheQueuePollsAtTheServersIntervalWithOneTimerAndOnePollAtATime) {
    // The first reply keeps the player queueing and asks for 12 seconds, the second ends the wait.
    // The final reply names no node, so the pair for startGame has to come from the queue
    // information.
    const QByteArray polls =
        "[" +
        ticketStep(
            R"("ticket_status": "QUEUEING", "queue_info": {"ticket": "sim-ticket-1", "queue_rank": "2",)"
            R"( "query_interval": 12, "node_id": "q-node", "node_alias": "队列节点"})") +
        ", " +
        ticketStep(R"("ticket_status": "SUCCESS", "finish_result": {"sdk_param": "QS", "sid": "QSID"})") +
        "]";
    ASSERT_TRUE(startRoad(scenarioOf({{kTicketPath, polls}})));
    process->startQueueing(queueInfo(0), dispatcher::QueueStateShort);
    EXPECT_EQ(pollTimers(), 1);
    EXPECT_EQ(eventIds(), QList<int>{402});

    // The interval of 0 in the dispatch's information stands for 5000 ms. Stopping at 4999 and
    // then adding 1 pins the exact moment, and the same is done below with 11999 and 1 for the
    // reply's 12 seconds.
    ticks.advance(4999);
    EXPECT_TRUE(requestsTo(kTicketPath).isEmpty());
    ticks.advance(1);
    // The count is 2 because the dialog is filled once at the start and once by the reply. Waiting
    // for it matters: the next interval is armed only when the reply has been handled, so
    // advancing earlier would move the ticks past a timer that does not exist yet.
    ASSERT_TRUE(
        waitFor([&] { return doubles.log.count("QueueingDialogDataController::showQueueInfo") == 2; }));
    EXPECT_EQ(requestsTo(kTicketPath).size(), 1);
    EXPECT_EQ(pollTimers(), 1) << "re-armed with the reply's interval, never a second timer";

    ticks.advance(11999);
    EXPECT_EQ(requestsTo(kTicketPath).size(), 1);
    ticks.advance(1);
    ASSERT_TRUE(waitForChainEnd());
    EXPECT_EQ(requestsTo(kTicketPath).size(), 2);
    EXPECT_EQ(pollTimers(), 0);

    // Acknowledged after the last poll, then the queue's node enters the game.
    const QStringList paths = requestedPaths();
    EXPECT_EQ(paths.count(kAckTicketPath), 1);
    // The acknowledgement must directly follow the last poll, with no other request between them.
    EXPECT_EQ(paths.lastIndexOf(kTicketPath) + 1, paths.indexOf(kAckTicketPath))
        << paths.join(", ").toStdString();
    EXPECT_TRUE(called(startGameCall("QS", "QSID", "队列节点", "q-node")))
        << calls().join("\n").toStdString();
    EXPECT_EQ(leftLineOps(), QList<int>{1});

    // One signed triple for every call of the queue.
    const QJsonObject triple{{"biz_key", "bz6w_cn"},
                             {"ticket", "sim-ticket-1"},
                             {"sign", hmacHex(kDispatchSignKey, "biz_key=bz6w_cn&ticket=sim-ticket-1")}};
    // Whole bodies are compared, so the polls and the acknowledgement may carry nothing besides
    // these three members.
    for (const QJsonObject& body : bodiesTo(kTicketPath) + bodiesTo(kAckTicketPath)) {
        EXPECT_EQ(body, triple);
    }
}

// A negative interval once left Qt refusing the timer (no poll ever), a huge one overflowed the
// milliseconds; each is held to a range that keeps the queue polled, first and on every reply.
TEST_F(Dispatch, TheServersPollIntervalIsHeldToOneSecondToFiveMinutes) {
    // Zero means the default of 5 seconds; everything else is held between 1 and 300 seconds. So
    // -1 gives 1000 ms, 12 gives 12000 and 301 gives 300000. For 3000000 the plain product would
    // be 3000000000 ms, beyond a 32-bit int, so the limit has to apply before or without that
    // multiplication.
    const struct {
        qint64 given;
        int expectedMs;
    } table[] = {
        {-1, 1000},
        {std::numeric_limits<qint32>::min(), 1000},
        {0, 5000},
        {1, 1000},
        {12, 12000},
        {300, 300000},
        {301, 300000},
        {3000000, 300000},
        {std::numeric_limits<qint32>::max(), 300000},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.given);
        beginRow();
        const QByteArray interval = QByteArray::number(row.given);
        const QByteArray polls =
            "[" +
            ticketStep(R"("ticket_status": "QUEUEING", "queue_info": {"ticket": "sim-ticket-1", "query_interval": )" +
                       interval + R"(, "node_id": "q-node", "node_alias": "队列节点"})") +
            ", " + ticketStep(R"("ticket_status": "SUCCESS", "finish_result": {"sdk_param": "QS", "sid": "QSID"})") +
            "]";
        ASSERT_TRUE(startRoad(scenarioOf({{kTicketPath, polls}})));
        // The narrowing is lossless because the table goes no further than the two limits of
        // qint32.
        process->startQueueing(queueInfo(static_cast<int>(row.given)), dispatcher::QueueStateShort);
        ASSERT_EQ(pollTimers(), 1);
        // The first interval comes from the dispatch's queue information, the second from the reply.
        for (int poll = 1; poll <= 2; ++poll) {
            SCOPED_TRACE(poll);
            // One millisecond short of the expected interval there must be one poll fewer, and the
            // last millisecond releases it. An interval that is too short fails the first check,
            // one that is too long fails the waits after it.
            ticks.advance(row.expectedMs - 1);
            EXPECT_EQ(requestsTo(kTicketPath).size(), poll - 1);
            ticks.advance(1);
            if (poll == 1) {
                ASSERT_TRUE(waitFor(
                    [&] { return doubles.log.count("QueueingDialogDataController::showQueueInfo") == 2; }));
                EXPECT_EQ(pollTimers(), 1);
            }
        }
        ASSERT_TRUE(waitForChainEnd());
        EXPECT_EQ(requestsTo(kTicketPath).size(), 2);
        EXPECT_EQ(requestsTo(kAckTicketPath).size(), 1);
        EXPECT_TRUE(called(startGameCall("QS", "QSID", "队列节点", "q-node")))
            << calls().join("\n").toStdString();
    }
}

// A reply that comes back after the player left once re-armed the poll or acknowledged a session.
TEST_F(Dispatch, AReplyArrivingAfterTheLeaveIsDropped) {
    // Each row is a reply that would act on the queue if it were handled: arm a new poll,
    // acknowledge and enter, or show a failure box. All of them must end the same way, with the
    // leave's own reason 12 and left-line op 2.
    const struct {
        const char* name;
        QByteArray late;
    } table[] = {
        {"queueing",
         ticketStep(R"("ticket_status": "QUEUEING", "queue_info": {"ticket": "sim-ticket-1", "query_interval": 1})")},
        {"success", ticketStep(R"("ticket_status": "SUCCESS", "finish_result": {"sdk_param": "QS", "sid": "QSID"})")},
        {"failed", ticketStep(R"("ticket_status": "FAILED")")},
        {"unmapped code", R"({"retcode": 100006, "message": "忙"})"},
        {"network error", R"({"status": 503})"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        beginRow();
        // The poll's answer comes back while the leave is still on its way.
        QByteArray late = row.late;
        // Cuts the closing brace off and appends the delay as one more member. A comma is needed
        // unless the object was empty, in which case the text now ends with its opening brace.
        late.chop(1);
        late += late.endsWith('{') ? R"("delay_ms": 500})" : R"(, "delay_ms": 500})";
        // The poll is answered after 500 ms and the leave after 1200 ms, so the late reply lands
        // while the leave is still waiting for its own answer.
        ASSERT_TRUE(startRoad(scenarioOf({{kTicketPath, late}, {kLeaveQueuePath, R"({"delay_ms": 1200})"}})));
        TestSupport::LogCapture log;
        process->startQueueing(queueInfo(0), dispatcher::QueueStateShort);
        ticks.advance(5000);
        // The exit is clicked only when the service has received the poll. Clicked earlier, there
        // might be no poll out and nothing to drop.
        ASSERT_TRUE(waitFor([&] { return requestsTo(kTicketPath).size() == 1; }));
        emit doubles.queueing.clickedExitQueue();
        // Runs the first action of the confirmation box; the click on exit alone only asks.
        ASSERT_TRUE(doubles.log.last("MainWindowDataController::showMessageBox").press(0));
        ASSERT_TRUE(waitForChainEnd()) << calls().join("\n").toStdString();
        EXPECT_EQ(log.count("Leave dispatch queue while a ticket poll is out, its reply is dropped."), 1);
        // A minute covers a poll armed by the late reply, whose interval would be 1 second, so the
        // request counts below would show it.
        ticks.advance(60000);
        QCoreApplication::processEvents();
        EXPECT_EQ(requestsTo(kTicketPath).size(), 1);
        EXPECT_EQ(requestsTo(kLeaveQueuePath).size(), 1);
        EXPECT_EQ(requestsTo(kAckTicketPath).size(), 0);
        EXPECT_FALSE(calledStartingWith("GameWindowDataController::startGame"));
        EXPECT_FALSE(calledStartingWith("MainWindowDataController::showSingleButtonMessageBox"))
            << calls().join("\n").toStdString();
        EXPECT_EQ(failureReasons(), QList<int>{12});
        EXPECT_EQ(leftLineOps(), QList<int>{2});
    }
}

// The HTTP layer's network record once carried finish_result.sdk_param, the Base64 of the dispatch
// item that holds the session's game token.
TEST_F(Dispatch, NoTelemetryRecordCarriesTheGameTokenInClearOrInsideBase64) {
    // The token has 32 characters, matching the length byte 0x20 before it; 0x0e and 0x0d likewise
    // give the 14 and 13 bytes of the address and session. Each hex escape closes its own literal,
    // as the digits after it would otherwise be read into the escape. The explicit sizes 18 and 15
    // count the two-byte prefixes too, so a changed text needs its length byte and its size
    // changed with it.
    const QByteArray token = "5f1c0ffee0ddba11deadbeefcafe0042";
    // A dispatch item as the dispatcher sends it: binary fields around the token.
    const QByteArray item = QByteArray("\x0a\x0e" "127.0.0.1:7000" "\x2a\x20", 18) + token +
                            QByteArray("\x32\x0d" "sim-session-1", 15);
    const QByteArray sdkParam = item.toBase64();
    const QByteArray finish =
        R"("finish_result": {"sdk_param": ")" + sdkParam + R"(", "sid": "SID", "node_id": "n-7"})";
    // The session parameter reaches the client by two roads, the dispatch reply and the ticket
    // reply, and both are recorded by the same network layer.
    const struct {
        const char* name;
        Routes routes;
        bool queued;
    } table[] = {
        {"dispatch finished", {{kDispatchPath, dataStep(R"("result_code": "FINISHED", )" + finish)}}, false},
        {"ticket succeeded", {{kTicketPath, ticketStep(R"("ticket_status": "SUCCESS", )" + finish)}}, true},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        beginRow();
        ASSERT_TRUE(startRoad(scenarioOf(row.routes)));
        if (row.queued) {
            process->startQueueing(queueInfo(0), dispatcher::QueueStateShort);
            ticks.advance(5000);
        } else {
            process->startDispatch(targetNode(), true);
        }
        ASSERT_TRUE(waitForChainEnd()) << calls().join("\n").toStdString();
        // Masking must not touch the working value: the game still has to receive the full
        // parameter.
        ASSERT_TRUE(calledStartingWith("GameWindowDataController::startGame(" + QString::fromLatin1(sdkParam)))
            << calls().join("\n").toStdString();
        // Moves the timers on and handles pending events before the records are read, so that ones
        // sent with a delay are looked at too.
        ticks.advance(10000);
        QCoreApplication::processEvents();

        const QString path = row.queued ? kTicketPath : kDispatchPath;
        int replies = 0;
        QStringList texts;
        // Both record lists keep growing over the rows, so reading starts at the positions noted
        // for this row.
        for (const QJsonObject& record : kibana.records().mid(kibanaFrom) + events.records().mid(eventsFrom)) {
            const QString text = QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact));
            texts << text;
            // Finds the network record of the reply that held the token and requires its value to
            // be masked. The count of replies afterwards proves that such a record was met;
            // without it, a missing record would pass unnoticed.
            if (record["module_name"].toString() == "network" && record["url"].toString().contains(path)) {
                ++replies;
                EXPECT_TRUE(record["body"].toString().contains(
                    QRegularExpression(QStringLiteral(R"("sdk_param"\s*:\s*"\*\*\*")"))))
                    << text.toStdString();
            }
        }
        EXPECT_EQ(replies, 1);
        // Every run that may be Base64 is decoded, from each of its first four characters.
        const QRegularExpression run(QStringLiteral("[A-Za-z0-9+/_-]{16,}={0,2}"));
        // Base64 packs three bytes into four characters, and a run may begin with characters that
        // belong to something else. Decoding from offsets 0 to 3 covers every alignment, so one of
        // them lines up with the token if it is there. Both alphabets are tried because the
        // pattern accepts plus and slash as well as minus and underscore. Runs below 16 characters
        // are skipped, as 32 token bytes need more than 40.
        for (const QString& text : texts) {
            EXPECT_FALSE(text.contains(QString::fromLatin1(token))) << text.toStdString();
            auto found = run.globalMatch(text);
            while (found.hasNext()) {
                const QByteArray candidate = found.next().captured(0).toLatin1();
                for (int from = 0; from < 4; ++from) {
                    const QByteArray decoded = QByteArray::fromBase64(
                        candidate.mid(from), QByteArray::Base64Encoding);
                    const QByteArray decodedUrl = QByteArray::fromBase64(
                        candidate.mid(from), QByteArray::Base64UrlEncoding);
                    EXPECT_FALSE(decoded.contains(token) || decodedUrl.contains(token))
                        << candidate.toStdString() << " in " << text.toStdString();
                }
            }
        }
    }
}

TEST_F(Dispatch, TicketStatusesEndTheQueueWithTheirTextsOrKeepIt) {
    // Box and Notice end the chain and show the row's call. With Waits the runner stays but no
    // poll is armed, and with Polls it stays and asks again.
    enum class End { Box, Notice, Waits, Polls };
    // The reasons and left-line ops are those caused by the status itself, before the test leaves
    // a queue that is still open. The texts for "failed" and "device conflict" differ only in
    // their first character. A maintenance reply without a title shows no box, yet its left-line
    // op 4 is reported as with a title.
    const struct {
        const char* name;
        QByteArray status;
        End end;
        QList<int> reasons;
        QList<int> leftLine;
        QString call;
    } table[] = {
        {"failed",
         ticketStep(R"("ticket_status": "FAILED")"),
         End::Box,
         {20},
         {0},
         boxCall("启动游戏失败", "您已退出排队")},
        {"device conflict",
         ticketStep(R"("ticket_status": "DEVICE_CONFLICT")"),
         End::Box,
         {20},
         {0},
         boxCall("启动游戏失败", "你已退出排队")},
        {"kicked out",
         ticketStep(R"("ticket_status": "OP_KICK_OUT")"),
         End::Box,
         {20},
         {6},
         boxCall("启动游戏失败", "当前队列异常，请重新排队，如有问题请联系客服。")},
        {"maintenance",
         ticketStep(
             R"("ticket_status": "GAME_MAINTENANCE", "maintenance_info": {"title": "维护", "content": "稍后"})"),
         End::Notice,
         {9},
         {4},
         boxCall("维护", "稍后")},
        {"maintenance without a title",
         ticketStep(R"("ticket_status": "GAME_MAINTENANCE", "maintenance_info": {"content": "稍后"})"),
         End::Waits,
         {},
         {4},
         QString()},
        {"unknown", ticketStep(R"("ticket_status": "UNKNOWN")"), End::Polls, {}, {}, QString()},
        {"unlisted", ticketStep(R"("ticket_status": 17)"), End::Polls, {}, {}, QString()},
        {"unmapped code",
         R"({"retcode": 100006, "message": "忙"})",
         End::Box,
         {20},
         {},
         boxCall("启动游戏失败", "忙")},
        {"network error",
         R"({"status": 503})",
         End::Box,
         {20},
         {3},
         boxCall("启动游戏失败", "网络不给力，请稍后再试")},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        beginRow();
        ASSERT_TRUE(startRoad(scenarioOf({{kTicketPath, row.status}})));
        TestSupport::LogCapture log;
        process->startQueueing(queueInfo(0), dispatcher::QueueStateShort);
        ticks.advance(5000);
        if (row.end == End::Box || row.end == End::Notice) {
            ASSERT_TRUE(waitForChainEnd()) << calls().join("\n").toStdString();
            EXPECT_TRUE(called(row.call)) << calls().join("\n").toStdString();
            EXPECT_TRUE(called("QueueingDialogDataController::closeDialog()"));
        } else {
            // No box or closed dialog marks the end of handling in these rows, so the log line of
            // the refresh is what tells that the reply has come in.
            ASSERT_TRUE(waitFor([&] { return log.count("Refresh dispatch ticket info") == 1; }));
            EXPECT_TRUE(process->refreshWalletTrigger->isPaused()) << "the runner stays";
            EXPECT_EQ(pollTimers(), row.end == End::Polls ? 1 : 0);
            // A status the client does not know keeps the interval unchanged, so another 5000 ms
            // bring the second poll.
            if (row.end == End::Polls) {
                ticks.advance(5000);
                ASSERT_TRUE(waitFor([&] { return requestsTo(kTicketPath).size() == 2; }));
            }
            // The player can still leave.
            emit doubles.queueing.clickedExitQueue();
            ASSERT_TRUE(doubles.log.last("MainWindowDataController::showMessageBox").press(0));
            ASSERT_TRUE(waitForChainEnd());
            EXPECT_EQ(requestsTo(kLeaveQueuePath).size(), 1);
        }
        // Rows that stay open are left by the test, which adds reason 12. Left-line op 2 is
        // expected only if the status reported none, because one queue reports its end once:
        // "unknown" gives {12} and {2}, while the maintenance without a title gives {12} and keeps
        // its {4}.
        const bool waited = row.end == End::Waits || row.end == End::Polls;
        EXPECT_EQ(failureReasons(), waited ? row.reasons + QList<int>{12} : row.reasons);
        EXPECT_EQ(leftLineOps(), waited && row.leftLine.isEmpty() ? QList<int>{2} : row.leftLine);
        EXPECT_EQ(requestsTo(kAckTicketPath).size(), 0);
        EXPECT_FALSE(calledStartingWith("GameWindowDataController::startGame"));
        // Looks through this row's records for the queue alert. Of all the statuses only "failed"
        // raises it; a kick-out or a lost connection does not.
        const bool alert = [&] {
            for (const QJsonObject& record : kibana.records().mid(kibanaFrom)) {
                if (record["tk_message"].toString() == QStringLiteral("云游戏排队异常")) {
                    return true;
                }
            }
            return false;
        }();
        EXPECT_EQ(alert, QByteArray(row.name) == "failed");
    }
}

TEST_F(Dispatch, LeavingTheQueueSendsTheLeaveTypeAndEntersNothing) {
    // Both buttons ask first, with their own texts, and the first action of either box leaves the
    // queue. They differ in the leave type sent and in the purchase view that opens after the play
    // card.
    const struct {
        const char* name;
        bool playCard;
        QString box;
        const char* leaveType;
    } table[] = {
        {"exit", false,
         QStringLiteral("MainWindowDataController::showMessageBox(提示, "
                        "退出排队后再次进入将重新排队, 确认, <action>, 取消, "
                        "<none>, false)"),
         "LeaveNormal"},
        {"play card", true,
         QStringLiteral("MainWindowDataController::showMessageBox(加速排队, "
                        "点击购买畅玩卡将退出排队，立即前往支付界面, "
                        "加速排队, <action>, 继续排队, <none>, false)"),
         "LeaveGoRecharge"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        beginRow();
        ASSERT_TRUE(startRoad(QByteArray()));
        TestSupport::LogCapture log;
        process->startQueueing(queueInfo(0), dispatcher::QueueStateShort);
        if (row.playCard) {
            emit doubles.queueing.clickedBuyFreePlayCard();
        } else {
            emit doubles.queueing.clickedExitQueue();
        }
        ASSERT_TRUE(called(row.box)) << calls().join("\n").toStdString();
        ASSERT_TRUE(doubles.log.last("MainWindowDataController::showMessageBox").press(0));
        // Checked before any reply can be handled: the timer goes when the player confirms, not
        // when the service answers the leave.
        EXPECT_EQ(pollTimers(), 0) << "polling stops at once";
        ASSERT_TRUE(waitForChainEnd());

        const QList<QJsonObject> leaves = bodiesTo(kLeaveQueuePath);
        ASSERT_EQ(leaves.size(), 1);
        EXPECT_EQ(leaves[0]["leave_type"].toString(), row.leaveType);
        EXPECT_EQ(leaves[0]["sign"].toString(),
                  hmacHex(kDispatchSignKey, "biz_key=bz6w_cn&ticket=sim-ticket-1"));
        EXPECT_TRUE(requestsTo(kTicketPath).isEmpty());
        EXPECT_EQ(failureReasons(), QList<int>{12});
        EXPECT_EQ(leftLineOps(), QList<int>{2});
        EXPECT_FALSE(calledStartingWith("GameWindowDataController::startGame"));
        EXPECT_TRUE(called("QueueingDialogDataController::closeDialog()"));
        // The entrance has to be set for the report as well as the view opened, since both
        // describe the purchase that follows.
        if (row.playCard) {
            EXPECT_EQ(ReportDataSource::instance()->rechargeEntrance(), 11);
            EXPECT_TRUE(called("GoodsPurchaseDataController::openPurchaseView(1)"));
        }
    }
}

TEST_F(Dispatch, AFailedLeaveOrAcknowledgementShowsTheFailureAndASecondLeftLineOnlyLogs) {
    // Leaving, then the leave fails in transport: a second left-line report is
    // only logged.
    ASSERT_TRUE(startRoad(scenarioOf({{kLeaveQueuePath, R"({"status": 503})"}})));
    TestSupport::LogCapture log;
    process->startQueueing(queueInfo(0), dispatcher::QueueStateShort);
    emit doubles.queueing.clickedExitQueue();
    ASSERT_TRUE(doubles.log.last("MainWindowDataController::showMessageBox").press(0));
    ASSERT_TRUE(waitForChainEnd());
    EXPECT_EQ(leftLineOps(), QList<int>{2});
    EXPECT_EQ(log.count("Report left line: 3."), 1);
    EXPECT_TRUE(called(boxCall("启动游戏失败", "网络不给力，请稍后再试")));

    // A ticket that succeeds but whose acknowledgement fails enters nothing.
    beginRow();
    // Success without an acknowledgement is not a session: the game starts only after the
    // acknowledgement is accepted. Its business error ends the queue with reason 20 and the
    // service's own message as the box text.
    ASSERT_TRUE(startRoad(scenarioOf({{kTicketPath, ticketStep(R"("ticket_status": "SUCCESS")")},
                                      {kAckTicketPath, R"({"retcode": 100006, "message": "忙"})"}})));
    process->startQueueing(queueInfo(0), dispatcher::QueueStateShort);
    ticks.advance(5000);
    ASSERT_TRUE(waitForChainEnd());
    EXPECT_EQ(requestsTo(kAckTicketPath).size(), 1);
    EXPECT_TRUE(called(boxCall("启动游戏失败", "忙")));
    EXPECT_FALSE(calledStartingWith("GameWindowDataController::startGame"));
    EXPECT_EQ(failureReasons(), QList<int>{20});
}

constexpr char kSpeedLimitPath[] = "bz6w_nq_cn/gamer/api/getSpeedLimitConfig";
constexpr char kGlobalMaintenancePath[] = "bz6w_nq_cn/gamer/api/getGlobalApplicationMaintenance";

TEST_F(Dispatch, TheGlobalMaintenanceNoticeTakesItsTextsFromTheMessageAndTheReply) {
    // Title and content fall back separately. The title is the reply's or else the fixed text; the
    // content is the reply's, else the message given at the start, else the fixed text. So a reply
    // with the title "T" alone and the message "M" shows T and M, and a failed request still shows
    // a notice.
    const struct {
        const char* name;
        QString message;
        QByteArray reply;
        bool inGame;
        QString title;
        QString content;
    } table[] = {
        {"empty message, empty reply", QString(), "{}", false, "应用维护中", "应用维护中"},
        {"message, failed request", "M", R"({"status": 500})", false, "应用维护中", "M"},
        {"message, business error", "M", R"({"retcode": 100006, "message": "忙"})", false, "应用维护中", "M"},
        {"reply with a title only", "M", dataStep(R"("application_maintenance": {"title": "T"})"), false, "T",
         "M"},
        {"reply with both", "M", dataStep(R"("application_maintenance": {"title": "T", "content": "C"})"),
         true, "T", "C"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        beginRow();
        // The kind of the current window decides whether the notice goes to the launcher's box or
        // to the overlay over the game, which therefore has to be present for the in-game row.
        doubles.windowManager.kind =
            row.inGame ? NimbraWindowManager::GameWindow : NimbraWindowManager::MainWindow;
        doubles.windowManager.overlay = &doubles.overlay;
        ASSERT_TRUE(startRoad(scenarioOf({{kGlobalMaintenancePath, row.reply}})));
        TestSupport::LogCapture log;
        process->startGlobalAppMaintenance(row.message);
        const QString shown = row.inGame ? "GameWindowOverlayController::showAlertMessageBox"
                                         : "MainWindowDataController::showSingleButtonMessageBox";
        ASSERT_TRUE(waitFor([&] { return doubles.log.count(shown) == 1; }))
            << calls().join("\n").toStdString();
        if (row.inGame) {
            // The core stops before the notice shows over the kept game window.
            EXPECT_EQ(calls().mid(calls().size() - 2),
                      (QStringList{"GameWindowDataController::stopCoreGame()",
                                   QStringLiteral("GameWindowOverlayController::"
                                                  "showAlertMessageBox(%1, %2, 退出应用, "
                                                  "<action>)")
                                       .arg(row.title, row.content)}));
        } else {
            EXPECT_EQ(calls().last(), QStringLiteral("MainWindowDataController::showSingleButtonMessageBox("
                                                     "%1, %2, 退出应用, <action>, true)")
                                          .arg(row.title, row.content))
                << "the launcher's final box";
        }
        // A second answer while the notice is up starts nothing.
        process->startGlobalAppMaintenance(QStringLiteral("again"));
        EXPECT_EQ(log.count("Global app maintenance runner is exist."), 1);
        // Gives a wrongly started second runner the chance to send its request before the count is
        // taken.
        QCoreApplication::processEvents();
        EXPECT_EQ(requestsTo(kGlobalMaintenancePath).size(), 1);
    }
    doubles.windowManager.kind = NimbraWindowManager::MainWindow;
}

TEST_F(Dispatch, TheMaintenanceButtonAsksToQuitAndThenEndsAndWithoutAnOverlayTheRunnerEnds) {
    ASSERT_TRUE(startRoad(QByteArray()));
    {
        // A runner of the test's own, without the process around it, lets the order of its two
        // signals be seen. The block ends it before the second part starts one through the
        // process.
        GlobalAppMaintenanceRunner runner;
        runner.setMainWindowDataController(&doubles.mainWindow);
        runner.setGameWindowDataController(&doubles.gameWindow);
        QStringList order;
        QObject::connect(&runner, &GlobalAppMaintenanceRunner::triggerQuitApp,
                         [&] { order << "triggerQuitApp"; });
        QObject::connect(&runner, &BusinessAbstractRunner::finishedBusiness,
                         [&] { order << "finishedBusiness"; });
        ASSERT_TRUE(runner.run());
        ASSERT_TRUE(waitFor(
            [&] { return doubles.log.count("MainWindowDataController::showSingleButtonMessageBox"); }));
        ASSERT_TRUE(doubles.log.last("MainWindowDataController::showSingleButtonMessageBox").press(0));
        // The quit request has to come before the end of the runner; the other way round, whoever
        // drops the runner on its finish could miss the request.
        EXPECT_EQ(order, (QStringList{"triggerQuitApp", "finishedBusiness"}));
    }

    // In the game without an overlay nothing can show the notice: the runner
    // ends, and a later answer is shown.
    beginRow();
    doubles.windowManager.kind = NimbraWindowManager::GameWindow;
    doubles.windowManager.overlay = nullptr;
    ASSERT_TRUE(startRoad(QByteArray()));
    TestSupport::LogCapture log;
    process->startGlobalAppMaintenance(QStringLiteral("M"));
    ASSERT_TRUE(waitFor([&] { return log.count("Game window overlay controller unexpected.") == 1; }));
    // Without an overlay the core keeps running, as stopping it would leave the player with a dead
    // window and no explanation.
    EXPECT_EQ(doubles.log.count("GameWindowDataController::stopCoreGame"), 0);
    // Delivers deferred deletions by hand, since no event loop returns here to do it. A runner
    // that has ended but still waits for its deletion would otherwise make the next start look
    // like a second one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    doubles.windowManager.overlay = &doubles.overlay;
    process->startGlobalAppMaintenance(QStringLiteral("M"));
    EXPECT_EQ(log.count("Global app maintenance runner is exist."), 0);
    ASSERT_TRUE(
        waitFor([&] { return doubles.log.count("GameWindowOverlayController::showAlertMessageBox") == 1; }));
    doubles.windowManager.kind = NimbraWindowManager::MainWindow;
}

TEST_F(Dispatch, TheQueueSuccessBalloonShowsOnlyForABackgroundLauncher) {
    // The balloon needs the launcher as current window, the launcher in the background, a tray,
    // and either visible cost tips or a game that does not take the screen exclusively. The first
    // row has the exclusive mode but shows cost tips first, so it qualifies; the third has the
    // mode without tips and does not.
    const struct {
        const char* name;
        bool costTips;
        bool exclusive;
        NimbraWindowManager::WindowKind kind;
        bool background;
        bool tray;
        bool balloon;
    } table[] = {
        {"cost tips, background", true, true, NimbraWindowManager::MainWindow, true, true, true},
        {"windowed, background", false, false, NimbraWindowManager::MainWindow, true, true, true},
        {"no cost tips, exclusive", false, true, NimbraWindowManager::MainWindow, true, true, false},
        {"launcher active", true, false, NimbraWindowManager::MainWindow, false, true, false},
        {"game window current", true, false, NimbraWindowManager::GameWindow, true, true, false},
        {"no tray", true, false, NimbraWindowManager::MainWindow, true, false, false},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        beginRow();
        // The slot is called directly, so a process is enough and no service has to be started for
        // the row.
        makeProcess();
        doubles.costTips.costTipsVisible = row.costTips;
        ConfigCenter::instance()->setGameWindowExclusiveFullscreen(row.exclusive);
        doubles.windowManager.kind = row.kind;
        doubles.windowManager.mainWindowInBackground = row.background;
        NimbraApp::ComponentScope tray;
        if (!row.tray) {
            tray.setSystemTray(nullptr);
        }
        TestSupport::LogCapture log;
        process->triggerQueueSucceed_slot();
        // The tray is looked at last: the complaint about a missing one is logged only in the row
        // where every other condition holds.
        EXPECT_EQ(doubles.log.count("SystemTray::showMessage"), row.balloon ? 1 : 0);
        EXPECT_EQ(log.count("Show system message failed, because systemTray "
                            "instance is invalid."),
                  row.tray ? 0 : 1);
        if (row.balloon) {
            EXPECT_EQ(doubles.log.last("SystemTray::showMessage").text(),
                      "SystemTray::showMessage(<action>, 排队成功, "
                      "已排队成功，请尽快打开游戏。, )");
            // Clicking the balloon is its only action and has to bring the launcher to the front.
            ASSERT_TRUE(doubles.log.last("SystemTray::showMessage").press(0));
            EXPECT_EQ(doubles.log.count("NimbraWindowManager::showActivatedWindow"), 1);
        }
    }
    doubles.windowManager.kind = NimbraWindowManager::MainWindow;
    doubles.windowManager.mainWindowInBackground = false;
}

TEST_F(Dispatch, TheMainRoadRunsFromTheStartCheckToTheGameWindowWithOneTransno) {
    // The positions in the second row make the simulator queue the player for three polls. Its
    // event list then grows by 402 and 403, the entry to the queue and its end, behind the same
    // three as without a queue.
    const struct {
        const char* name;
        QByteArray settings;
        QList<int> roadEvents;
    } table[] = {
        {"dispatch finished", QByteArray(), {401, 410, 411}},
        {"queued", R"({"queue_positions": [3, 2, 1]})", {401, 410, 411, 402, 403}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        beginRow();
        ASSERT_TRUE(startRoad(scenarioOf({}, row.settings)));
        TestSupport::LogCapture log;
        // The number is renewed before the start and read back at once; every event of the road
        // must carry this one, so nothing on the way may renew it.
        ReportDataSource::instance()->newTransno();
        const QString transno = ReportDataSource::instance()->transno();
        QList<bool> paused;
        // Samples the wallet pause at the moment the core is asked to ping, one of the points
        // where a gap between two runners could let the wallet poll. The callback writes to this
        // row's list and is set anew for each row.
        core.onStartPing = [&] { paused << process->refreshWalletTrigger->isPaused(); };
        process->startStartGameRunner();
        const QString started = startGameCall("sim-sdk-param", "sim-session-1", "", "local-1");
        // Each poll of a queue goes out one interval after the last reply.
        for (int polls = 0; !called(started) && polls < 10; ++polls) {
            // Either the game has started or a poll timer is armed, meaning the last reply has
            // been handled. Only then may the ticks move, by the one second the simulator asks
            // for. The limit of ten rounds ends the loop if the queue never finishes; this road
            // needs three.
            ASSERT_TRUE(waitFor([&] { return called(started) || pollTimers() == 1; }))
                << calls().join("\n").toStdString();
            if (pollTimers() == 1 && !called(started)) {
                paused << process->refreshWalletTrigger->isPaused();
                ticks.advance(1000);
            }
        }
        ASSERT_TRUE(called(started)) << calls().join("\n").toStdString();
        // Searches from the start call onwards, because the cover is also hidden earlier on the
        // road. The loading must go once more after the game was asked to start.
        EXPECT_GT(indexOf("MainWindowDataController::hideLoading()", indexOf(started)), indexOf(started));
        ASSERT_TRUE(waitForChainEnd());
        EXPECT_FALSE(paused.contains(false)) << "paused through the whole chain";
        EXPECT_EQ(ticks.activeTimers(), 3) << "the wallet polls again";
        EXPECT_FALSE(loadingUp(doubles.log)) << calls().join("\n").toStdString();

        QList<int> road;
        for (int id : eventIds()) {
            // Other events may lie between these, so they are left out. The ones kept must match
            // as a list, which means each occurs once and in this order; a repeated 411 would
            // fail.
            if (row.roadEvents.contains(id)) {
                road << id;
            }
        }
        EXPECT_EQ(road, row.roadEvents);
        for (int id : row.roadEvents) {
            for (const QJsonObject& fields : eventsOf(id)) {
                EXPECT_EQ(fields["transno"].toString(), transno) << id;
            }
        }
        if (!row.settings.isEmpty()) {
            EXPECT_EQ(eventsOf(403).value(0)["op"].toInt(), 1);
            EXPECT_EQ(requestsTo(kTicketPath).size(), 3);
            EXPECT_EQ(requestsTo(kAckTicketPath).size(), 1);
        }
        EXPECT_TRUE(failureReasons().isEmpty());
        // The gears of the game are asked for before its window opens.
        const QStringList lines = log.lines();
        // The first search gives -1 when the line is missing, which would also be smaller than any
        // position. The check against 0 therefore has to stand beside the comparison.
        const int gears = lines.indexOf(
            QRegularExpression(".*Business runner start BusinessOperator: GetSpeedLimitConfigRunner\\..*"));
        EXPECT_GE(gears, 0);
        EXPECT_LT(gears, lines.indexOf(QRegularExpression(".*Launch game window\\..*")));
        // The request itself may still be on its way when the window opens; only the start of its
        // runner is ordered.
        ASSERT_TRUE(waitFor([&] { return requestsTo(kSpeedLimitPath).size() == 1; }));
    }
}

TEST_F(Dispatch, WithCostTipsTheDialogsChoiceStartsTheGameAndItsTimeOutShowsTheNotice) {
    // Overrides the fixture's setting after SetUp and before the process is made. The chain then
    // ends at the tips dialog, and the session passes to it in place of startGame.
    doubles.costTips.costTipsVisible = true;
    ASSERT_TRUE(startRoad(QByteArray()));
    process->startDispatch(targetNode(), true);
    ASSERT_TRUE(waitForChainEnd());
    const QString tips = QStringLiteral(
        "CostTipsDialogDataController::showCostTips(sim-sdk-param,"
        " sim-session-1, (七号, n-7))");
    ASSERT_TRUE(called(tips)) << calls().join("\n").toStdString();
    EXPECT_FALSE(calledStartingWith("GameWindowDataController::startGame"));
    EXPECT_FALSE(loadingUp(doubles.log));

    // Plays the dialog's confirmation with the values it was shown. The chain is over by now, so
    // starting the game and noting the session are done by the process on the dialog's signal.
    emit doubles.costTips.requestEnterGame(QStringLiteral("sim-sdk-param"), QStringLiteral("sim-session-1"),
                                           {QStringLiteral("七号"), QStringLiteral("n-7")});
    EXPECT_TRUE(called(startGameCall("sim-sdk-param", "sim-session-1", "七号", "n-7")));
    EXPECT_EQ(ReportDataSource::instance()->session(), "sim-session-1");

    // A time-out starts nothing further and leaves only the notice that the game has to be opened
    // again.
    emit doubles.costTips.waitingTimeOut();
    EXPECT_EQ(calls().last(), boxCall("提示", "由于长时间未操作，您需要重新开启游戏。"));
}

}  // namespace

namespace {

// The queue road with the real queue dialog and cost tips over the real launcher window.
class QueueRoad : public Dispatch {
protected:
    // The window is registered and exposed before the controllers are handed over, because the
    // real dialogs are shown inside it. All of this has to happen before a test calls startRoad.
    // If the window is not exposed within five seconds, the ASSERT leaves here and the test does
    // not run.
    void SetUp() override {
        Dispatch::SetUp();
        ConfigCenter::instance()->setDisplayCostTips(true);
        window = new MainWindowController();
        scope.setMainWindowController(window);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.data(), 5000));
        realQueueing = &queueing;
        realCostTips = &costTips;
    }
    // The base class is taken down first, while window and controllers still exist. The window
    // goes next and takes its child dialogs with it, and the pending deletions are delivered
    // before the two controllers, plain members of the fixture, are destroyed. The guarded pointer
    // makes the delete harmless if the window is already gone.
    void TearDown() override {
        Dispatch::TearDown();
        delete window.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ConfigCenter::instance()->setDisplayCostTips(true);
    }

    QueueingDialogDataController queueing;
    CostTipsDialogDataController costTips;
    QPointer<MainWindowController> window;
};

TEST_F(QueueRoad, TheDialogShowsEachRankInPlaceAndTheCostTipsFollowTheTicket) {
    // Three positions and then success: the queue dialog has to show 3, 2 and 1 before the cost
    // tips take over.
    ASSERT_TRUE(startRoad(scenarioOf({}, R"({"queue_positions": [3, 2, 1]})")));
    process->startStartGameRunner();
    QList<int> ranks;
    QList<QueueingDialog*> dialogs;
    for (int polls = 0; costTips.shownDialog() == nullptr && polls < 10; ++polls) {
        // Stops at the cost tips or at an armed poll. In the second case the reply has already
        // been put into the dialog, so its text can be read before the next second is released.
        ASSERT_TRUE(waitFor([&] { return costTips.shownDialog() != nullptr || pollTimers() == 1; }))
            << calls().join("\n").toStdString();
        if (costTips.shownDialog() != nullptr) {
            break;
        }
        QueueingDialog* dialog = queueing.shownDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->isVisible());
        // Collects each different dialog object; a single entry at the end proves that the ranks
        // were updated in place and the dialog was not rebuilt for every reply.
        if (!dialogs.contains(dialog)) {
            dialogs << dialog;
        }
        for (int rank : {3, 2, 1}) {
            // The spaces around the number keep a rank from matching inside a longer figure. A
            // rank is noted only when it differs from the last one, so seeing the same text twice
            // does not count twice.
            if (dialog->queueText()->text().contains(QStringLiteral(" %1 ").arg(rank)) &&
                (ranks.isEmpty() || ranks.last() != rank)) {
                ranks << rank;
            }
        }
        ticks.advance(1000);
    }
    ASSERT_NE(costTips.shownDialog(), nullptr) << calls().join("\n").toStdString();
    EXPECT_EQ(ranks, (QList<int>{3, 2, 1}));
    EXPECT_EQ(dialogs.size(), 1);
    EXPECT_TRUE(waitFor([&] { return queueing.shownDialog() == nullptr; }));
    EXPECT_EQ(costTips.shownDialog()->contentText()->text(), QStringLiteral("本次游戏将使用您的免费时长或晶云币"));
    // The ticket has succeeded, but the game waits for the player's answer to the cost tips.
    EXPECT_FALSE(calledStartingWith("GameWindowDataController::startGame"));
}


TEST_F(QueueRoad, LeavingOrAFailedPollClosesTheDialog) {
    // The two ways out of an open queue: the player's own exit, which sends a leave, and a poll
    // that fails, which sends none. Five positions keep the queue from succeeding on its own
    // meanwhile.
    const struct {
        const char* name;
        Routes routes;
        bool leave;
    } table[] = {
        {"leave", {}, true},
        {"ticket poll 503", {{kTicketPath, R"({"status": 503})"}}, false},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        beginRow();
        ASSERT_TRUE(startRoad(scenarioOf(row.routes, R"({"queue_positions": [5, 4, 3, 2, 1]})")));
        process->startStartGameRunner();
        // Both conditions are needed: the dialog to click in, and an armed timer so that one
        // second brings the poll.
        ASSERT_TRUE(waitFor([&] { return queueing.shownDialog() != nullptr && pollTimers() == 1; }))
            << calls().join("\n").toStdString();
        if (row.leave) {
            // The exit button is real, but the confirmation still goes to the launcher double, so
            // its action is run from the call log.
            queueing.shownDialog()->exitButton()->click();
            ASSERT_TRUE(doubles.log.last("MainWindowDataController::showMessageBox").press(0))
                << calls().join("\n").toStdString();
        } else {
            ticks.advance(1000);
        }
        ASSERT_TRUE(waitForChainEnd());
        // Closed dialogs may only be marked for deletion. Without this they could still be found
        // among the window's children.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(queueing.shownDialog(), nullptr);
        EXPECT_EQ(costTips.shownDialog(), nullptr);
        EXPECT_TRUE(window->findChildren<QueueingDialog*>().isEmpty());
        EXPECT_EQ(bodiesTo(kLeaveQueuePath).size(), row.leave ? 1 : 0);
        if (!row.leave) {
            EXPECT_TRUE(calledStartingWith("MainWindowDataController::showSingleButtonMessageBox(启动游戏失败"))
                << calls().join("\n").toStdString();
        }
    }
}

TEST_F(QueueRoad, TheSimulatorsQueueChoiceShowsBothLengthsAndTheOrdinaryQueueIsDispatched) {
    // The service's text table with the two counts in the button texts, as downloaded earlier.
    const QString path = LocalText::LocalTextCenter::downloadedFilePath();
    // The home directory is a temporary one, so the folder of the download may not exist, and
    // QFile does not create folders.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(QJsonObject{
                                 {"coins_queue_choose_dialog_priority_button", QStringLiteral("晶云币快速通道（%d人排队）")},
                                 {"coins_queue_choose_dialog_ordinary_button", QStringLiteral("普通排队（%d人排队）")},
                             })
                   .toJson());
    // Closing writes the buffered text out, so that the load below reads the complete table.
    file.close();
    ASSERT_TRUE(texts.load());
    // The real queue choice in place of the double.
    QPointer<CoinsQueueChooseDialogDataController> choice;
    // The process asks this factory for its choice controller. The parent passed in owns the new
    // object, and the guarded pointer turns null when that parent deletes it, so the wait below
    // can test it safely at any time.
    CoinsQueueChooseDialogDataController::Factory::set([&choice](QObject* parent) {
        choice = new CoinsQueueChooseDialogDataController(parent);
        return choice.data();
    });
    // The settings replace only the simulator's pre-check result. The two queues differ in length,
    // so swapped figures on the buttons would show.
    ASSERT_TRUE(startRoad(scenarioOf(
        {}, R"({"pre_check": {"status": "PRE_CHECK_STATUS_COIN_CHOOSE", "queue_infos": [)"
            R"({"open": true, "queue_type": "coin", "queue_len": 12},)"
            R"( {"open": true, "queue_type": "normal", "queue_len": 3400}]}})")));
    process->startStartGameRunner();
    // The controller is created during the road and its dialog later still, so both are waited
    // for, the pointer first.
    ASSERT_TRUE(waitFor([&] { return choice && choice->shownDialog() != nullptr; }))
        << calls().join("\n").toStdString();
    CoinsQueueChooseDialog* dialog = choice->shownDialog();
    EXPECT_EQ(dialog->priorityButton()->text(), QStringLiteral("晶云币快速通道（12人排队）"));
    // The ordinary button carries its text in a child label, unlike the priority button, whose own
    // text is read.
    EXPECT_TRUE(dialog->ordinaryButton()->findChild<QLabel*>()->text().contains(
        QStringLiteral("普通排队（3400人排队）")));
    // Nothing may be dispatched while the player is still choosing.
    EXPECT_TRUE(bodiesTo(kDispatchPath).isEmpty());

    // Choosing goes straight to the dispatch with the type "normal"; the single pre-check counted
    // below shows that the check is not repeated after the choice.
    emit dialog->ordinaryButton()->clicked();
    ASSERT_TRUE(waitForChainEnd());
    const QList<QJsonObject> sent = bodiesTo(kDispatchPath);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0]["queue_type"].toString(), "normal");
    EXPECT_EQ(bodiesTo(kPreDispatchCheckPath).size(), 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window->findChildren<CoinsQueueChooseDialog*>().isEmpty());
    // The factory outlives this test and its function refers to the local pointer above, so it has
    // to be emptied before that pointer goes out of scope.
    CoinsQueueChooseDialogDataController::Factory::set({});
}

}  // namespace
