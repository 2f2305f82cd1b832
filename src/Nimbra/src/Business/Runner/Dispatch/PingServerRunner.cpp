/*
 * Turns the result of a server ping into the next step of starting a game. The operator does the
 * measuring; once it succeeds, the node reply is fetched and its result code picks the branch. A
 * list of nodes leads either to the selection dialog or directly to a dispatch request for one
 * node, depending on a function switch, a setting and the number of nodes. Failures are reported
 * with a numeric reason, and the dialogs are reached through controllers that may vanish while the
 * ping is running.
 */
#include "Business/Runner/Dispatch/PingServerRunner.h"

#include "Business/BusinessData/BusinessDataOperator.h"
#include "Business/Operator/Dispatch/PingServerOperator.h"
#include "Business/ReportWorker/StartGameReportWorker.h"
#include "Business/ViewDataController/MainWindowDataController.h"
#include "Business/ViewDataController/NetworkStatusDialogDataController.h"
#include "Business/ViewDataController/NodesOptionDialogDataController.h"
#include "Config/ConfigCenter.h"
#include "Config/FunctionSwitchCenter.h"
#include "Kibana/KibanaWorker.h"
#include "NimbraApp.h"
#include "support/ProtoJson.h"

namespace {

constexpr int kPingSelectNodeFunction = 10;

constexpr int kPingTooManyRequests = 23;
constexpr int kPingNetworkFailure = 19;
constexpr int kPingGameMaintenance = 9;
constexpr int kBadNetwork = 10;
constexpr int kNoNode = 21;

// Brings the measured node and both requirement levels into the one form the dialog takes, so the
// three can be compared there.
NetworkStatusDialogDataController::NetworkValue networkValue(const dispatcher::NetworkInfo& info) {
    return {info.bandwidth(), static_cast<qint64>(info.ping_result())};
}

}  // namespace

void PingServerRunner::setMainWindowDataController(MainWindowDataController* controller) {
    mainWindowDataController = controller;
}

void PingServerRunner::setNodesOptionDialogDataController(NodesOptionDialogDataController* controller) {
    nodesOptionDialogDataController = controller;
}

void PingServerRunner::setNetworkStatusDialogDataController(NetworkStatusDialogDataController* controller) {
    networkStatusDialogDataController = controller;
}

// All three controllers are required at the start. They are QPointers and can turn null later,
// which is why the handlers below test each one again before using it.
bool PingServerRunner::check() {
    return mainWindowDataController && nodesOptionDialogDataController && networkStatusDialogDataController;
}

// No signals are connected here, because the answer is read from the operator in
// onOperatorSucceed.
bool PingServerRunner::buildOperator() {
    return makeOperator<PingServerOperator>() != nullptr;
}

// Dereferences businessOperator untested, so buildOperator must have succeeded.
void PingServerRunner::startOperator() {
    KibanaWorker::OnPingServer();
    businessOperator->start();
}

void PingServerRunner::onOperatorFailed(QString errorMsg) {
    KibanaWorker::OnGetNodeError(errorMsg);
    if (mainWindowDataController) {
        mainWindowDataController->showSingleButtonMessageBox(QStringLiteral("游戏启动失败"), errorMsg,
                                                             QStringLiteral("好的"), {}, false);
    }
}

// Sends 23 for a status that isTooManyRequests accepts and 19 for any other, before the box is
// shown, so the report goes out even when the main window controller is gone.
void PingServerRunner::onOperatorNetworkError(int networkErrorCode, int statusErrorCode) {
    StartGameFailedReportWorker::reportFailure(isTooManyRequests(statusErrorCode) ? kPingTooManyRequests
                                                                                  : kPingNetworkFailure);
    if (mainWindowDataController) {
        mainWindowDataController->showSingleButtonMessageBox(
            QStringLiteral("游戏启动失败"), networkErrorText(networkErrorCode, statusErrorCode),
            QStringLiteral("好的"), {}, false);
    }
}

// The loading display is hidden before the reply is looked at, so it can't stay up whichever
// branch follows. The reply is logged as JSON before it is handled.
void PingServerRunner::onOperatorSucceed() {
    if (mainWindowDataController) {
        mainWindowDataController->hideLoading();
    }
    dispatcher::GetNodesInfoResp reply;
    // An unchecked cast that holds because buildOperator makes a PingServerOperator. Null stays
    // null and is caught by the next test.
    auto* op = static_cast<PingServerOperator*>(businessOperator);
    if (op == nullptr || !op->getNodesInfo(reply)) {
        return;
    }
    KibanaWorker::OnGetNodeSuccess(QString::fromUtf8(ProtoJson::toJson(reply)));
    handleNodesInfo(reply);
}

// Chooses the step by result code. The speed test is reported for a bad network as well as for a
// usable node list, in both cases before anything is shown.
void PingServerRunner::handleNodesInfo(const dispatcher::GetNodesInfoResp& reply) {
    switch (reply.result_code()) {
        case dispatcher::MAINTENANCE: {
            const dispatcher::DispatchMaintenanceInfo& notice = reply.maintenance_info();
            if (!BusinessDataOperator::isMaintenanceInfoComplete(notice)) {
                LOG_ERROR("In maintenance, but maintenance info error.");
                return;
            }
            StartGameFailedReportWorker::reportFailure(kPingGameMaintenance);
            // The base ends the runner after this success step, so the notice goes out without an end.
            LOG_INFO("Handle hitting game maintenance.");
            emit hittingGameMaintenance(QString::fromStdString(notice.title()),
                                        QString::fromStdString(notice.content()));
            return;
        }
        case dispatcher::BAD_NETWORK: {
            PlayerSpeedTestWorker speedTest;
            speedTest.reportResult(reply);
            StartGameFailedReportWorker::reportFailure(kBadNetwork);
            if (networkStatusDialogDataController) {
                const dispatcher::DispatchNetworkInfo& network = reply.network_info();
                // The argument order matters, since all three have the same type: measured values
                // first, then the minimum, then the recommended ones.
                networkStatusDialogDataController->showDialog(networkValue(network.node_info()),
                                                              networkValue(network.min_requirement()),
                                                              networkValue(network.recommend_requirement()));
            }
            return;
        }
        case dispatcher::NONE: {
            PlayerSpeedTestWorker speedTest;
            speedTest.reportResult(reply);
            handleNodeList(reply);
            return;
        }
        default:
            return;
    }
}

// Copies the nodes out of the reply, then either asks the player or takes a node for them. An
// empty list ends here with a message and a report, so the code below can rely on at least one
// node.
void PingServerRunner::handleNodeList(const dispatcher::GetNodesInfoResp& reply) {
    const QList<dispatcher::NodeInfo> nodes(reply.nodes().begin(), reply.nodes().end());
    if (nodes.isEmpty()) {
        LOG_ERROR("Current node is empty.");
        if (mainWindowDataController) {
            mainWindowDataController->showSingleButtonMessageBox(QStringLiteral("游戏启动失败"),
                                                                 QStringLiteral("获取节点失败"),
                                                                 QStringLiteral("好的"), {}, false);
        }
        StartGameFailedReportWorker::reportFailure(kNoNode);
        return;
    }
    bool skipDialog = false;
    FunctionSwitchCenter* switches = NimbraApp::instance()->functionSwitchCenter();
    // A disabled switch always skips the dialog, whatever the setting says. With the switch on, or
    // no switch center at all, the dialog is skipped if the setting asks for the recommended node
    // or there is just one node. Three nodes with the switch on and the setting off therefore
    // bring up the dialog.
    if (switches != nullptr && !switches->isFunctionEnabled(kPingSelectNodeFunction)) {
        skipDialog = true;
    } else {
        skipDialog = ConfigCenter::instance()->defaultEnterRecommendNode() || nodes.size() == 1;
    }
    if (!skipDialog) {
        if (nodesOptionDialogDataController) {
            // The wait time is handed over before showDialog, so the dialog has it when it opens.
            // This runner emits no dispatch request on this path.
            nodesOptionDialogDataController->setWaitSeconds(reply.wait_seconds());
            nodesOptionDialogDataController->showDialog(nodes);
        }
        return;
    }
    NodeChoiceReportWorker choiceStart;
    // No dialog opens on this path, so the start of the choice is reported here;
    // enterRecommendNode reports its end.
    choiceStart.reportStart(nodes);
    LOG_INFO("Skip node select dialog.");
    enterRecommendNode(nodes);
}

// Picks the node that the reply marks as recommended, falling back to the first one, reports the
// choice and asks for the dispatch.
void PingServerRunner::enterRecommendNode(const QList<dispatcher::NodeInfo>& nodes) {
    if (nodes.isEmpty()) {
        LOG_ERROR("Recommend nodes info is error.");
        return;
    }
    // Points into the caller's list, which isn't changed here, so the pointer holds until the end
    // of the method.
    const dispatcher::NodeInfo* target = nullptr;
    // The loop runs to the end, so the last marked node counts: with the first and third of three
    // marked, the third is taken.
    for (const dispatcher::NodeInfo& node : nodes) {
        if (node.recommend()) {
            target = &node;
            LOG_INFO("Find recommend node.");
        }
    }
    if (target == nullptr) {
        target = &nodes.first();
        LOG_INFO("Can't find recommend node,auto select first node.");
    }
    KibanaWorker::OnActionStepMsg(QStringLiteral("Start dispatch from recommend node."));
    NodeChoiceReportWorker choiceEnd;
    choiceEnd.reportEnd(nodes, *target);
    // True tells the receiver that the player didn't choose the node. The signal takes the node by
    // value, so a queued receiver doesn't depend on the local list.
    emit requestStartPaaSDispatch(*target, true);
}
