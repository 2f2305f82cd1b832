/*
 * Chains two server requests around a network measurement: it gets the ping parameters, lets the
 * streaming core ping the servers, and sends the result off to obtain the nodes information. When
 * the core is missing or refuses to start, the chain goes on with whatever the handler holds, so
 * measuring trouble alone does not fail the step. The end of the measurement can come from the
 * handler's signal or from a direct call, and both meet in one slot guarded by a flag. Success is
 * signalled once the nodes reply is stored.
 */
#include "Business/Operator/Dispatch/PingServerOperator.h"

#include <QSharedPointer>
#include <QVector>

#include "Apis/Dispatcher/NodesInfo.h"
#include "Apis/Dispatcher/PingServer.h"
#include "Business/BusinessData/BusinessDataOperator.h"
#include "Business/BusinessData/ReportDataSource.h"
#include "Business/ReportWorker/StartGameReportWorker.h"
#include "NimbraApp.h"
#include "NimbraSDK/NimbraEventHandler.h"
#include "NimbraSDK/NimbraSDKWrapper.h"
#include "api/corvell.h"
#include "support/NodeMeasurement.h"
#include "support/ProtoJson.h"

namespace {

constexpr char kPingBizKey[] = "bz6w_cn";
constexpr unsigned kPingTimeoutMs = 10000;
constexpr int kPingStarted = 1;

// Start-game failure reasons: maintenance from either request, then one reason for unhandled codes
// of each request.
constexpr int kPingAppMaintenance = 22;
constexpr int kPingServerError = 7;
constexpr int kNodesError = 21;

// The node id of the answering server with the smallest round-trip time; "unknown" when none answered.
QString fastestNodeId(const dispatcher::Node& node) {
    QString nodeId = QStringLiteral("unknown");
    bool found = false;
    float best = 0;
    for (const dispatcher::PingResult& result : node.ping_results()) {
        // Written as a negated test so that NaN is skipped along with negative times; a plain "<
        // 0" would let NaN through.
        if (!(result.rtt() >= 0)) {  // never answered
            continue;
        }
        // The comparison is strict, so the earlier entry wins a tie. Times of -1, 40, 25 and 25
        // skip the first, take the second and end with the third.
        if (!found || result.rtt() < best) {
            found = true;
            best = result.rtt();
            nodeId = QString::fromStdString(result.node_id());
        }
    }
    return nodeId;
}

}  // namespace

PingServerOperator::PingServerOperator(QObject* parent) : BusinessAbstractOperator(parent) {}

PingServerOperator::~PingServerOperator() = default;

void PingServerOperator::start() {
    auto* request = new Apis::Dispatcher::PingServer();
    request->req.set_ext_data("xxx");
    request->req.set_biz_key(kPingBizKey);
    // Set before sending, so that an error of this request is reported with its own reason;
    // requestNodesInfo() later replaces it.
    unmappedCodeReason = kPingServerError;
    sendRequest(request, [this](const Apis::Dispatcher::PingServer& done) {
        const std::string sdkParam = done.resp.sdk_param();
        // Without the parameter there is nothing to hand to the core, so the step ends here and no
        // nodes request follows.
        if (sdkParam.empty()) {
            LOG_ERROR("PingServer succeed, sdk param is empty.");
            emit operatorFailed(QStringLiteral("测速异常，请检查网络后重试"));
            return;
        }
        startCorePing(sdkParam);
    });
}

bool PingServerOperator::handleRetcode(int retcode, QString msg) {
    if (retcode == dispatcher::ErrAppMaintenance) {
        StartGameFailedReportWorker::reportFailure(kPingAppMaintenance);
    }
    return emitHitting(retcode, msg, {dispatcher::ErrAppMaintenance, 104999});
}

bool PingServerOperator::onApiError(int retcode, QString msg) {
    // Taken before the base class runs, so a request started while it handles the code cannot
    // change which reason is reported.
    const int reason = unmappedCodeReason;
    if (BusinessAbstractOperator::onApiError(retcode, msg)) {
        return true;
    }
    StartGameFailedReportWorker::reportFailure(reason);
    return false;
}

// Each path through here leads to the nodes request: through the handler's signal when the ping
// has started, through a direct call otherwise.
void PingServerOperator::startCorePing(const std::string& sdkParam) {
    NimbraSDKWrapperSpace::NimbraSDKWrapper* wrapper = NimbraApp::instance()->nimbraSdkWrapper();
    const QSharedPointer<NimbraSDKWrapperSpace::NimbraEventHandler> handler =
        wrapper != nullptr ? wrapper->eventHandler() : nullptr;
    corvell::ICorvell* core = wrapper != nullptr ? wrapper->core() : nullptr;
    if (!handler || core == nullptr) {
        // Nothing can measure: the dispatcher decides without a measurement.
        LOG_ERROR("Ping servers without a core, the nodes request goes without a measurement.");
        requestPingServerOnGameServerFinished_slot();
        return;
    }
    // Results of an earlier run are cleared and the reported node is reset before the ping starts;
    // otherwise old records could be sent as this measurement.
    handler->clearPingResults();
    ReportDataSource::instance()->setPingNodeId(QStringLiteral("unknown"));
    // Connected before startPing(), so a result that arrives during that call is not missed.
    connect(handler.data(), &NimbraSDKWrapperSpace::NimbraEventHandler::triggerPingResultEvent, this,
            &PingServerOperator::requestPingServerOnGameServerFinished_slot);
    const std::string stats = BusinessDataOperator::getDeviceStatsInfo();
    core->setDeviceStatsInfo(stats.c_str(), static_cast<unsigned>(stats.size()));
    const int started = core->startPing(sdkParam.c_str(), kPingTimeoutMs);
    if (started != kPingStarted) {
        LOG_ERROR("Start ping failed, code:{}.", started);
        // The signal is cut off first, then the slot is called by hand to continue without a
        // completed ping.
        disconnect(handler.data(), &NimbraSDKWrapperSpace::NimbraEventHandler::triggerPingResultEvent, this,
                   &PingServerOperator::requestPingServerOnGameServerFinished_slot);
        requestPingServerOnGameServerFinished_slot();
    }
}

void PingServerOperator::requestPingServerOnGameServerFinished_slot() {
    // A late or repeated signal stops here, so only one nodes request goes out. Nothing resets the
    // flag, which means one operator object serves one measurement.
    if (measured) {
        return;
    }
    measured = true;
    NimbraSDKWrapperSpace::NimbraSDKWrapper* wrapper = NimbraApp::instance()->nimbraSdkWrapper();
    const QSharedPointer<NimbraSDKWrapperSpace::NimbraEventHandler> handler =
        wrapper != nullptr ? wrapper->eventHandler() : nullptr;
    // These defaults stay when there is no handler: the node is then built from a bandwidth of 0
    // and no records, and the request is still sent.
    unsigned bandwidth = 0;
    QVector<corvell::PingTestResult> records;
    if (handler) {
        disconnect(handler.data(), &NimbraSDKWrapperSpace::NimbraEventHandler::triggerPingResultEvent, this,
                   &PingServerOperator::requestPingServerOnGameServerFinished_slot);
        bandwidth = handler->pingValue();
        records = handler->pingResults();
    }
    const dispatcher::Node node =
        NodeMeasurement::build(bandwidth, records.constData(), static_cast<size_t>(records.size()));
    // Replaces the "unknown" set before the ping; it stays "unknown" if no entry has a valid time.
    ReportDataSource::instance()->setPingNodeId(fastestNodeId(node));
    requestNodesInfo(ProtoJson::toJson(node));
}

void PingServerOperator::requestNodesInfo(const QByteArray& node) {
    auto* request = new Apis::Dispatcher::NodesInfo();
    request->req.set_node(node.toStdString());
    request->req.set_biz_key(kPingBizKey);
    // From here on an unhandled code counts against the nodes request, no longer against the
    // server list.
    unmappedCodeReason = kNodesError;
    sendRequest(request, [this](const Apis::Dispatcher::NodesInfo& done) {
        // Stored before the success signal, so its receivers can call getNodesInfo() at once.
        nodesInfo = std::make_unique<dispatcher::GetNodesInfoResp>(done.resp);
        emit operatorSucceed();
    });
}

bool PingServerOperator::getNodesInfo(dispatcher::GetNodesInfoResp& out) const {
    if (!nodesInfo) {
        return false;
    }
    out = *nodesInfo;
    return true;
}
