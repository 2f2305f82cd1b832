/*
 * Sends two signed dispatcher requests for one chosen node, a check and then the dispatch itself,
 * and keeps a copy of each reply. setTargetNode() has to come first, since both steps fail at once
 * without a node. Each step ends in its own finished signal, after which the matching getter can
 * be read. Neither reply makes the operator succeed: that waits until succeed() is called from
 * outside. Requests that cannot be signed and codes the base class leaves unhandled are also
 * reported as start-game failures.
 */
#include "Business/Operator/Dispatch/DispatchOperator.h"

#include "Apis/Dispatcher/PaaSDispatch.h"
#include "Apis/Dispatcher/PreDispatchCheck.h"
#include "Business/BusinessData/BusinessDataOperator.h"
#include "Business/BusinessData/ReportDataSource.h"
#include "Business/ReportWorker/StartGameReportWorker.h"
#include "Config/ConfigCenter.h"
#include "Config/LanguagesCenter.h"
#include "Debug/RemoteDebuggerServer.h"
#include "NimbraApp.h"

namespace {

constexpr char kBizKey[] = "bz6w_cn";
constexpr int kCodecType = 1;
constexpr int kBitRate = 10000;

// Reasons given to the start-game failure report: the first for the maintenance code, the second
// for an unsigned request or a code nobody handled.
constexpr int kAppMaintenance = 22;
constexpr int kDispatchFailure = 8;

const QString kUnexpectedError = QStringLiteral("unexpected error!");

}  // namespace

DispatchOperator::DispatchOperator(QObject* parent) : BusinessAbstractOperator(parent) {}

DispatchOperator::~DispatchOperator() = default;

// Keeps its own copy, so the caller's node may change or go away afterwards. Both requests and the
// alias, id and queue state handed out later come from this copy.
void DispatchOperator::setTargetNode(const dispatcher::NodeInfo& node) {
    targetNode = std::make_unique<dispatcher::NodeInfo>(node);
}

// The strings are part of the signed dispatch request and do not all match the enumerator
// spelling: Sandbox gives "SandBox" and Pts gives "PTS".
QString DispatchOperator::environmentName(ServerEnvironment env) {
    switch (env) {
        case ServerEnvironment::Dev:
            return QStringLiteral("Dev");
        case ServerEnvironment::Beta:
            return QStringLiteral("Beta");
        case ServerEnvironment::Pre:
            return QStringLiteral("Pre");
        case ServerEnvironment::Sandbox:
            return QStringLiteral("SandBox");
        case ServerEnvironment::Prod:
            return QStringLiteral("Prod");
        case ServerEnvironment::Pts:
            return QStringLiteral("PTS");
        case ServerEnvironment::Exam:
            return QStringLiteral("Exam");
    }
    // Reached only by a value outside the listed enumerators; the switch has no default.
    return QStringLiteral("unknown");
}

bool DispatchOperator::buildPreDispatchCheckRequest(const dispatcher::NodeInfo& node,
                                                    dispatcher::PreDispatchCheckReq* out) {
    out->set_biz_key(kBizKey);
    out->set_node_id(node.node_id());
    // Both signed fields are filled before sign() runs, because the signature is made from the
    // values the message holds at that moment.
    Apis::BaseRequest::RequestSigner signer;
    signer.addField(QStringLiteral("biz_key")).addField(QStringLiteral("node_id"));
    return signer.sign(out, QStringLiteral("sign"));
}

bool DispatchOperator::buildDispatchRequest(const dispatcher::NodeInfo& node, const QString& queueType,
                                            dispatcher::PaaSDispatchReq* out) {
    // One copy of the size serves both the resolution field and the launch parameters, so the two
    // cannot disagree. A size of 1920 by 1080 gives the resolution "1920x1080".
    const QSize size = BusinessDataOperator::getGameResolutionCopy();
    out->set_biz_key(kBizKey);
    for (const std::string& region : node.region_ids()) {
        out->add_region_ids(region);
    }
    out->set_resolution(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
    out->set_codec_type(kCodecType);
    out->set_bit_rate(kBitRate);
    out->set_fps(ConfigCenter::instance()->gameFpsSetting());
    out->set_ext_data("");
    out->set_node_id(node.node_id());
    const QString language = LanguagesCenter::currentIsoLanguage(NimbraApp::instance()->languagesCenter());
    out->set_cmd_line(
        BusinessDataOperator::buildGameLaunchParams(size.width(), size.height(), language, false, QString())
            .toStdString());
    out->set_sid("");
    out->set_env(environmentName(currentServerEnvironment()).toStdString());
    Debug::IDebugger* debugger = Debug::RemoteDebuggerServer::instance();
    // mutable_hint() creates the sub-message on first access, so it is called only when the
    // debugger has a hint; otherwise the request carries no hint at all.
    if (debugger->hasDispatchHint()) {
        dispatcher::DispatchHint* hint = out->mutable_hint();
        hint->set_hint_region_id(debugger->dispatchHintRegionId().toStdString());
        hint->set_hint_ip(debugger->dispatchHintIp().toStdString());
    }
    out->set_net_state(ReportDataSource::instance()->netState());
    // The debugger's flag is inverted here: a set flag turns the new command line off.
    out->set_using_new_cmd_line(!debugger->launchParamFlag());
    out->set_queue_type(queueType.toStdString());
    Apis::BaseRequest::RequestSigner signer;
    // These nine fields go into the signature and all have been set above. Region ids, sid, hint,
    // net state, using_new_cmd_line and queue type are sent but not signed. A new field that has
    // to be covered must be added to this list and set before sign().
    for (const char* field : {"bit_rate", "biz_key", "cmd_line", "codec_type", "env", "ext_data", "fps",
                              "node_id", "resolution"}) {
        signer.addField(QString::fromLatin1(field));
    }
    return signer.sign(out, QStringLiteral("sign"));
}

// No request exists at this point, so no error callback will follow; the report and the failure
// signal have to be raised here.
void DispatchOperator::failUnsigned(const char* what) {
    LOG_ERROR("{} request could not be signed, nothing is sent.", what);
    StartGameFailedReportWorker::reportFailure(kDispatchFailure);
    emit operatorFailed(kUnexpectedError);
}

void DispatchOperator::start() {
    if (!targetNode) {
        emit operatorFailed(kUnexpectedError);
        return;
    }
    dispatcher::PreDispatchCheckReq req;
    if (!buildPreDispatchCheckRequest(*targetNode, &req)) {
        failUnsigned("PreDispatchCheck");
        return;
    }
    auto* request = new Apis::Dispatcher::PreDispatchCheck();
    request->req = req;
    sendRequest(request, [this](const Apis::Dispatcher::PreDispatchCheck& done) {
        // The reply is stored before the signal, so a directly connected slot can already call
        // getPreDispatchCheckResp().
        preCheckReply = std::make_unique<dispatcher::PreDispatchCheckResp>(done.resp);
        emit preDispatchCheckFinished();
    });
}

// Checks only for a target node, not for a finished pre-dispatch check; keeping that order is up
// to the caller. The request is built anew on each call, so it takes the resolution, frame rate
// and language of that moment.
void DispatchOperator::requestPaaSDispatch(const QString& queueType) {
    if (!targetNode) {
        emit operatorFailed(kUnexpectedError);
        return;
    }
    dispatcher::PaaSDispatchReq req;
    if (!buildDispatchRequest(*targetNode, queueType, &req)) {
        failUnsigned("PaaSDispatch");
        return;
    }
    auto* request = new Apis::Dispatcher::PaaSDispatch();
    request->req = req;
    sendRequest(request, [this](const Apis::Dispatcher::PaaSDispatch& done) {
        dispatchReply = std::make_unique<dispatcher::PaaSDispatchResp>(done.resp);
        emit dispatchFinished();
    });
}

// Only the maintenance code gets its own failure report here. The other two listed codes are
// passed to emitHitting() without one, and its result tells the caller whether the code was dealt
// with.
bool DispatchOperator::handleRetcode(int retcode, QString msg) {
    if (retcode == dispatcher::ErrAppMaintenance) {
        StartGameFailedReportWorker::reportFailure(kAppMaintenance);
    }
    return emitHitting(retcode, msg, {dispatcher::ErrAppMaintenance, 104999, dispatcher::ErrRegisterLimit});
}

bool DispatchOperator::onApiError(int retcode, QString msg) {
    // The base class goes first, and the general dispatch failure is reported only when it returns
    // false. Reporting earlier would add a second reason to a code that handleRetcode() has
    // already reported.
    if (BusinessAbstractOperator::onApiError(retcode, msg)) {
        return true;
    }
    StartGameFailedReportWorker::reportFailure(kDispatchFailure);
    return false;
}

bool DispatchOperator::getPreDispatchCheckResp(dispatcher::PreDispatchCheckResp& out) const {
    if (!preCheckReply || !targetNode) {
        return false;
    }
    out = *preCheckReply;
    return true;
}

bool DispatchOperator::getPaaSDispatchResp(dispatcher::PaaSDispatchResp& out,
                                           QPair<QString, QString>& aliasNRegionID,
                                           dispatcher::QueueState& queueState) const {
    // All three outputs stay untouched when this returns false. The queue state is the one the
    // node had when it was passed to setTargetNode(), not a value from the dispatch reply.
    if (!dispatchReply || !targetNode) {
        return false;
    }
    out = *dispatchReply;
    aliasNRegionID = {QString::fromStdString(targetNode->node_alias()),
                      QString::fromStdString(targetNode->node_id())};
    queueState = targetNode->queue_state();
    return true;
}
