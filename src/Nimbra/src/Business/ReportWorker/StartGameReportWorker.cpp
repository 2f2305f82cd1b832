/*
 * Fills the event fields for a play attempt, from the start through speed test, node choice and
 * queue to entering and quitting the game. A caller gives a worker what only it knows, through a
 * setter, a constructor or a report method; triggerReport then runs collectEventFields, which adds
 * values from the shared report data as they stand at that moment. Most classes fix their event id
 * here, while the on-line and time-out ones send the id their caller set. Where one class sends
 * two events, the id also selects which fields go out.
 */
#include "Business/ReportWorker/StartGameReportWorker.h"

#include <QJsonObject>
#include <QSize>

#include <climits>

#include "Business/BusinessData/BusinessDataOperator.h"
#include "Business/BusinessData/ReportDataSource.h"
#include "Config/ConfigCenter.h"
#include "Config/FunctionSwitchCenter.h"
#include "Kibana/KibanaWorker.h"
#include "NimbraApp.h"
#include "TimerOperator/TimeSource.h"
#include "reporter/EventActionDefine.h"

namespace {

// A function switch number; the failure reason 10 tested further down is a separate value.
constexpr int kStartGameSelectNodeFunction = 10;

ReportDataSource* report() {
    return ReportDataSource::instance();
}

// Uses the clock that also stamps logTime_ms, so queue times are measured on the same time line.
QDateTime startGameNow() {
    return QDateTime::fromMSecsSinceEpoch(TimerOperator::currentMSecsSinceEpoch());
}

}  // namespace

bool StartGameReportWorker::collectEventFields() {
    event = EventActionDefine::playerStartGame;
    const QSize size = ConfigCenter::instance()->gameWindowSize();
    const QSize screen = BusinessDataOperator::getCurrentScreenResolution();
    // Both sides must equal the current screen: 1920x1080 on a 1920x1080 screen gives window_type
    // 1 and the text "1920*1080", while 1920x1040 gives 0.
    const bool fillsScreen = size.width() == screen.width() && size.height() == screen.height();
    setField(QStringLiteral("session"), report()->session());
    setField(QStringLiteral("transno"), report()->transno());
    setField(QStringLiteral("vendorId"), report()->vendorId());
    setField(QStringLiteral("window_type"), fillsScreen ? 1 : 0);
    setField(QStringLiteral("sci_type"), QStringLiteral("%1*%2").arg(size.width()).arg(size.height()));
    return true;
}

bool EnterGameReportWorker::collectEventFields() {
    event = EventActionDefine::playerEnterGame;
    setField(QStringLiteral("session"), report()->session());
    setField(QStringLiteral("transno"), report()->transno());
    setField(QStringLiteral("gameBiz"), report()->gameBiz());
    setField(QStringLiteral("vendorId"), report()->vendorId());
    setField(QStringLiteral("nodeId"), report()->nodeId());
    setField(QStringLiteral("provider"), report()->provider());
    setField(QStringLiteral("nodeLag"), report()->nodeLag());
    setField(QStringLiteral("nodeState"), report()->nodeState());
    setField(QStringLiteral("stay_active_time"), report()->stayActiveTime());
    return true;
}

// errorCode and reason must be set before triggerReport, otherwise they go out as 0.
bool QuitGameReportWorker::collectEventFields() {
    event = EventActionDefine::playerQuitGame;
    setField(QStringLiteral("session"), report()->session());
    setField(QStringLiteral("gameBiz"), report()->gameBiz());
    setField(QStringLiteral("vendorId"), report()->vendorId());
    setField(QStringLiteral("nodeId"), report()->nodeId());
    setField(QStringLiteral("provider"), report()->provider());
    setField(QStringLiteral("error_code"), errorCode);
    setField(QStringLiteral("reason"), reason);
    setField(QStringLiteral("coin_change_type"), report()->coinChangeType());
    return true;
}

// triggerReport runs to its end within this call, so a worker on the stack is enough. The alert
// follows even when there was no reporter to take the event.
void StartGameFailedReportWorker::reportFailure(int32_t reason) {
    StartGameFailedReportWorker worker;
    worker.setReason(reason);
    worker.triggerReport();
    KibanaWorker::OnStartGameFailedAlert(reason);
}

bool StartGameFailedReportWorker::collectEventFields() {
    event = EventActionDefine::playerStartGameFailed;
    // Reason 10 is the ping step's bad-network answer: the node it measured.
    const QString node = reason == 10 ? report()->pingNodeId() : report()->nodeId();
    setField(QStringLiteral("gameBiz"), report()->gameBiz());
    setField(QStringLiteral("transno"), report()->transno());
    setField(QStringLiteral("vendorId"), report()->vendorId());
    setField(QStringLiteral("nodeId"), node);
    setField(QStringLiteral("reason"), reason);
    return true;
}

// Leaves the event id alone: without an earlier setEventId call the event would go out under id 0.
bool OnLineReportWorker::collectEventFields() {
    setField(QStringLiteral("session"), report()->session());
    return true;
}

PlayerSpeedTestWorker::PlayerSpeedTestWorker(QObject* parent) : CommonReportWorker(parent) {
    event = EventActionDefine::playerSpeedTest;
}

// Turns the reply into op 2 (bad network) or op 1 (none). Any other code still sends the event,
// with the values the worker already held.
void PlayerSpeedTestWorker::reportResult(const dispatcher::GetNodesInfoResp& reply) {
    if (reply.result_code() == dispatcher::BAD_NETWORK) {
        op = 2;
        const dispatcher::DispatchNetworkInfo& network = reply.network_info();
        // The measured, minimum and recommended values are read from three parts of the same
        // reply. Bandwidths go out times 1024, so 20 becomes 20480, and pings are clamped to 32
        // bits.
        speed = network.node_info().bandwidth() * 1024;
        ping = saturatedInt(network.node_info().ping_result());
        speedLimit = network.min_requirement().bandwidth() * 1024;
        pingLimit = saturatedInt(network.min_requirement().ping_result());
        speedRec = network.recommend_requirement().bandwidth() * 1024;
        pingRec = saturatedInt(network.recommend_requirement().ping_result());
        nodeId = report()->pingNodeId();
    } else if (reply.result_code() == dispatcher::NONE) {
        op = 1;
        // Here the event describes the node with the lowest net_value. The strict comparison keeps
        // the first of equals: 40, 25, 25 picks the second node with ping 25. Speeds and limits
        // stay 0 in a fresh worker.
        int32_t smallest = INT_MAX;
        for (const dispatcher::NodeInfo& node : reply.nodes()) {
            if (node.net_value() < smallest) {
                smallest = node.net_value();
                nodeId = QString::fromStdString(node.node_id());
            }
        }
        ping = smallest;
    }
    triggerReport();
}

bool PlayerSpeedTestWorker::collectEventFields() {
    setField(QStringLiteral("session"), report()->session());
    setField(QStringLiteral("transno"), report()->transno());
    setField(QStringLiteral("gameBiz"), report()->gameBiz());
    setField(QStringLiteral("vendorId"), report()->vendorId());
    setField(QStringLiteral("nodeId"), nodeId);
    setField(QStringLiteral("speed"), speed);
    setField(QStringLiteral("ping"), ping);
    setField(QStringLiteral("speed_limit"), speedLimit);
    setField(QStringLiteral("ping_limit"), pingLimit);
    setField(QStringLiteral("speed_rec"), speedRec);
    setField(QStringLiteral("ping_rec"), pingRec);
    setField(QStringLiteral("op"), op);
    return true;
}

LineReportWorker::LineReportWorker(QObject* parent) : CommonReportWorker(parent) {
    // One worker sends both the entered and the left event, so it must outlive its first report;
    // deleting it is left to the owner.
    autoDelete = false;
}

int LineReportWorker::lineTypeOf(const QString& queueType) {
    if (queueType == QLatin1String("normal")) {
        return 1;
    }
    if (queueType == QLatin1String("pay")) {
        return 2;
    }
    if (queueType == QLatin1String("coin")) {
        return 4;
    }
    return 3;
}

// Starts the wait clock and stores the node and line type, which reportLeftLine reuses. Calling it
// again restarts the clock. The estimate goes out as -1, since nothing here computes one.
void LineReportWorker::reportInLine(const dispatcher::DispatchQueueInfo& info) {
    startTime = startGameNow();
    event = EventActionDefine::playerInLine;
    nodeId = QString::fromStdString(info.node_id());
    lineType = lineTypeOf(QString::fromStdString(info.queue_type()));
    lineNum = saturatedInt(info.branch_queue_len());
    totalLineNum = saturatedInt(info.queue_length());
    estimate = -1.0f;
    triggerReport();
}

// The node id and line type are not taken from info but kept from the last reportInLine, so that
// call must come first; without it they go out empty and 0.
void LineReportWorker::reportLeftLine(const dispatcher::DispatchQueueInfo& info, int value) {
    event = EventActionDefine::playerLeftLine;
    op = value;
    lineNum = saturatedInt(info.branch_queue_len());
    totalLineNum = saturatedInt(info.queue_length());
    triggerReport();
}

bool LineReportWorker::collectEventFields() {
    setField(QStringLiteral("session"), report()->session());
    setField(QStringLiteral("transno"), report()->transno());
    setField(QStringLiteral("gameBiz"), report()->gameBiz());
    setField(QStringLiteral("vendorId"), report()->vendorId());
    setField(QStringLiteral("nodeId"), nodeId);
    setField(QStringLiteral("nodeLag"), report()->nodeLag());
    setField(QStringLiteral("nodeState"), report()->nodeState());
    setField(QStringLiteral("lineType"), lineType);
    setField(QStringLiteral("line_num"), lineNum);
    if (event == EventActionDefine::playerInLine) {
        setField(QStringLiteral("totalLineNum"), totalLineNum);
        setField(QStringLiteral("estimate_usetime"), estimate);
    } else {
        // Whole seconds: entered at 12:00:00 and left at 12:01:30 gives 90. startTime is invalid
        // until the first reportInLine, which gives 0.
        const qint64 useTime = startTime.isValid() ? startTime.secsTo(startGameNow()) : 0;
        setField(QStringLiteral("useTime"), useTime);
        setField(QStringLiteral("op"), op);
    }
    return true;
}

bool ReSpeedTestReportWorker::collectEventFields() {
    event = EventActionDefine::playerReSpeedTest;
    setField(QStringLiteral("session"), report()->session());
    setField(QStringLiteral("gameBiz"), report()->gameBiz());
    setField(QStringLiteral("vendorId"), report()->vendorId());
    setField(QStringLiteral("nodeId"), report()->nodeId());
    setField(QStringLiteral("op"), op);
    return true;
}

namespace {

// Holds the fields both dialog-choice events share. It leaves the event id to the worker that
// calls it.
void addChoiceFields(CommonReportWorker& worker, int32_t op) {
    worker.setField(QStringLiteral("session"), report()->session());
    worker.setField(QStringLiteral("gameBiz"), report()->gameBiz());
    worker.setField(QStringLiteral("vendorId"), report()->vendorId());
    worker.setField(QStringLiteral("nodeId"), report()->nodeId());
    worker.setField(QStringLiteral("provider"), report()->provider());
    worker.setField(QStringLiteral("op"), op);
}

}  // namespace

bool TimeOutChoiceReportWorker::collectEventFields() {
    addChoiceFields(*this, op);
    return true;
}

bool NetOutChoiceReportWorker::collectEventFields() {
    // Overrides an id the sender may have set, unlike the time-out choice above, which depends on
    // setEventId being called first.
    event = EventActionDefine::playerNetOutChoice;
    addChoiceFields(*this, op);
    return true;
}

NodeChoiceReportWorker::NodeChoiceReportWorker(QObject* parent) : CommonReportWorker(parent) {}

// Goes through the whole list without stopping, so a later recommended node replaces an earlier
// one: with B and C flagged in A, B, C, it keeps C. With none flagged the members keep their
// values, an empty id and zeros in a fresh worker.
void NodeChoiceReportWorker::takeRecommended(const QList<dispatcher::NodeInfo>& nodes) {
    for (const dispatcher::NodeInfo& node : nodes) {
        if (node.recommend()) {
            recoNodeId = QString::fromStdString(node.node_id());
            recoNodeLag = node.net_value();
            recoNodeState = node.queue_state();
            recoLinenum = node.queue_value();
        }
    }
}

void NodeChoiceReportWorker::reportStart(const QList<dispatcher::NodeInfo>& nodes) {
    event = EventActionDefine::playerNodeChoiceStart;
    QJsonArray list;
    for (const dispatcher::NodeInfo& node : nodes) {
        list.append(QJsonObject{{QStringLiteral("nodeId"), QString::fromStdString(node.node_id())},
                                {QStringLiteral("nodeLag"), node.net_value()},
                                {QStringLiteral("nodeState"), static_cast<int>(node.queue_state())}});
    }
    takeRecommended(nodes);
    nodeList = list;
    // The configured default is tested first, so 1 wins even when the node-selection function is
    // disabled. 2 needs a switch center that says it is disabled; with no center, or with the
    // function enabled, the value stays 0 in a fresh worker.
    if (ConfigCenter::instance()->defaultEnterRecommendNode()) {
        autoRecommend = 1;
    } else if (FunctionSwitchCenter* center = NimbraApp::instance()->functionSwitchCenter();
               center != nullptr && !center->isFunctionEnabled(kStartGameSelectNodeFunction)) {
        autoRecommend = 2;
    }
    triggerReport();
}

// Searches the list again for the recommended node, because the start event goes out through
// another worker whose values are not at hand here.
void NodeChoiceReportWorker::reportEnd(const QList<dispatcher::NodeInfo>& nodes,
                                       const dispatcher::NodeInfo& chosen) {
    event = EventActionDefine::playerNodeChoiceEnd;
    chooseNodeId = QString::fromStdString(chosen.node_id());
    chooseNodeLag = chosen.net_value();
    chooseNodeState = chosen.queue_state();
    chooseLinenum = chosen.queue_value();
    takeRecommended(nodes);
    triggerReport();
}

bool NodeChoiceReportWorker::collectEventFields() {
    setField(QStringLiteral("session"), report()->session());
    setField(QStringLiteral("transno"), report()->transno());
    setField(QStringLiteral("vendorId"), report()->vendorId());
    setField(QStringLiteral("recoNodeId"), recoNodeId);
    setField(QStringLiteral("recoNodeLag"), recoNodeLag);
    setField(QStringLiteral("recoNodeState"), recoNodeState);
    // This vendor id and chooseVendorId are the fixed "2" the members start with; they are not
    // read from the nodes.
    setField(QStringLiteral("recoVendorId"), recoVendorId);
    setField(QStringLiteral("recoLinenum"), recoLinenum);
    if (event == EventActionDefine::playerNodeChoiceStart) {
        setField(QStringLiteral("gameBiz"), report()->gameBiz());
        setField(QStringLiteral("nodeList"), QVariant::fromValue(nodeList));
        setField(QStringLiteral("autoRecommend"), autoRecommend);
    } else {
        // 1 when the recommended node was taken. With no recommended node recoNodeId is empty, so
        // a chosen node that has an id gives 0.
        setField(QStringLiteral("op"), chooseNodeId == recoNodeId ? 1 : 0);
        setField(QStringLiteral("chooseNodeId"), chooseNodeId);
        setField(QStringLiteral("chooseNodeLag"), chooseNodeLag);
        setField(QStringLiteral("chooseNodeState"), chooseNodeState);
        setField(QStringLiteral("chooseVendorId"), chooseVendorId);
        setField(QStringLiteral("chooseLinenum"), chooseLinenum);
    }
    return true;
}

// op is a code of its own: "coin" is 1 here but 4 in LineReportWorker::lineTypeOf, and "normal"
// and "pay" both give 2.
PlayerGlintCoinLineChooseWorker::PlayerGlintCoinLineChooseWorker(const QString& queueType,
                                                                 int glintCoinQueueLength,
                                                                 int normalQueueLength, QObject* parent)
    : CommonReportWorker(parent),
      op(queueType == QLatin1String("coin") ? 1 : 2),
      glintCoinQueueLength(glintCoinQueueLength),
      normalQueueLength(normalQueueLength) {
    event = EventActionDefine::playerGlintCoinLineChoose;
}

// The ids are read now, at report time, while op and both queue lengths were fixed at
// construction.
bool PlayerGlintCoinLineChooseWorker::collectEventFields() {
    setField(QStringLiteral("session"), report()->session());
    setField(QStringLiteral("gameBiz"), report()->gameBiz());
    setField(QStringLiteral("vendorId"), report()->vendorId());
    setField(QStringLiteral("transno"), report()->transno());
    setField(QStringLiteral("nodeId"), report()->nodeId());
    setField(QStringLiteral("provider"), report()->provider());
    setField(QStringLiteral("op"), op);
    setField(QStringLiteral("inline_num_glintcoin"), glintCoinQueueLength);
    setField(QStringLiteral("inline_num_normal"), normalQueueLength);
    return true;
}
