/*
 * Runs the dispatch as two requests on one operator, with each answer arriving as a signal. The
 * pre-check answer either ends the run, goes straight to the dispatch request, or first opens the
 * queue choice dialog, whose signal then starts that request. The dispatch answer closes the
 * dialogs and is passed on as a signal, a message or a failure report. The queue type, pre-check
 * status and queue lengths kept from the first answer steer what the second one does. A result
 * that leaves the player in the queue choice keeps the operator alive, so the dispatch request can
 * be sent again.
 */
#include "Business/Runner/Dispatch/DispatchRunner.h"

#include <limits>

#include "Business/BusinessData/BusinessDataOperator.h"
#include "Business/BusinessData/BusinessDataSource.h"
#include "Business/Operator/Dispatch/DispatchOperator.h"
#include "Business/ReportWorker/StartGameReportWorker.h"
#include "Business/ViewDataController/CoinsQueueChooseDialogDataController.h"
#include "Business/ViewDataController/GameWindowDataController.h"
#include "Business/ViewDataController/MainWindowDataController.h"
#include "Business/ViewDataController/NodesOptionDialogDataController.h"
#include "Config/TextCenter.h"
#include "Kibana/KibanaWorker.h"

namespace {

constexpr int kTooManyRequests = 23;
constexpr int kNetworkFailure = 19;
constexpr int kRunnerDispatchFailure = 8;
constexpr int kGameMaintenance = 9;
constexpr int kQueueFull = 11;

const QString kCoinQueue = QStringLiteral("coin");
const QString kNormalQueue = QStringLiteral("normal");

// A 64-bit queue length for the dialog's 32-bit figures.
int saturated(qint64 value) {
    // Clamps rather than casts, since a plain cast would wrap: a length of 3000000000 becomes
    // 2147483647 here, not a negative number.
    if (value > std::numeric_limits<int>::max()) {
        return std::numeric_limits<int>::max();
    }
    if (value < std::numeric_limits<int>::min()) {
        return std::numeric_limits<int>::min();
    }
    return static_cast<int>(value);
}

}  // namespace

// The dialog is a child, so the base destructor would delete it at once. Taking it out of the
// parent and using deleteLater postpones that to the event loop, which lets a dialog signal that
// is still being delivered finish first.
DispatchRunner::~DispatchRunner() {
    if (coinsQueueChooseDialogDataController != nullptr) {
        coinsQueueChooseDialogDataController->closeDialog();
        coinsQueueChooseDialogDataController->setParent(nullptr);
        coinsQueueChooseDialogDataController->deleteLater();
    }
}

void DispatchRunner::setMainWindowDataController(MainWindowDataController* controller) {
    mainWindowDataController = controller;
}

void DispatchRunner::setNodesOptionDialogDataController(NodesOptionDialogDataController* controller) {
    nodesOptionDialogDataController = controller;
}

void DispatchRunner::setGameWindowDataController(GameWindowDataController* controller) {
    gameWindowDataController = controller;
}

// Keeps a copy of its own, so the caller's node may go away. Until this is called targetNode is
// null and check() fails.
void DispatchRunner::setTargetNode(const dispatcher::NodeInfo& node) {
    targetNode = std::make_unique<dispatcher::NodeInfo>(node);
}

// The cast is unchecked and relies on buildOperator having made a DispatchOperator. A null
// businessOperator stays null, which the answer slots test for.
DispatchOperator* DispatchRunner::op() const {
    return static_cast<DispatchOperator*>(businessOperator);
}

// The controllers are held in QPointers, which turn null when the object is destroyed, so a check
// that passed at the start can fail later. handlePaaSDispatchResp therefore runs it again.
bool DispatchRunner::check() {
    return mainWindowDataController && nodesOptionDialogDataController && gameWindowDataController &&
           targetNode;
}

// Needs a passed check(), because targetNode is dereferenced here. The signals are connected
// before startOperator runs, so no answer can arrive unheard.
bool DispatchRunner::buildOperator() {
    DispatchOperator* made = makeOperator<DispatchOperator>();
    if (made == nullptr) {
        return false;
    }
    connect(made, &DispatchOperator::preDispatchCheckFinished, this,
            &DispatchRunner::onPreDispatchCheckFinished);
    connect(made, &DispatchOperator::dispatchFinished, this, &DispatchRunner::onDispatchFinished);
    made->setTargetNode(*targetNode);
    return true;
}

void DispatchRunner::startOperator() {
    if (mainWindowDataController) {
        mainWindowDataController->showLoading(true, QStringLiteral("开始调度"));
    }
    KibanaWorker::OnDispatch();
    businessOperator->start();
}

// Stays empty because handlePaaSDispatchResp has already acted on the answer by the time
// onDispatchFinished calls op()->succeed().
void DispatchRunner::onOperatorSucceed() {}

void DispatchRunner::showBox(const QString& title, const QString& content) {
    if (mainWindowDataController) {
        mainWindowDataController->showSingleButtonMessageBox(title, content, QStringLiteral("好的"), {},
                                                             false);
    }
}

void DispatchRunner::onOperatorFailed(QString errorMsg) {
    showBox(QStringLiteral("启动游戏失败"), errorMsg);
}

// Reports first and then shows the text built from both codes. A status that isTooManyRequests
// accepts is reported as 23, any other as 19.
void DispatchRunner::onOperatorNetworkError(int networkErrorCode, int statusErrorCode) {
    StartGameFailedReportWorker::reportFailure(isTooManyRequests(statusErrorCode) ? kTooManyRequests
                                                                                  : kNetworkFailure);
    showBox(QStringLiteral("游戏启动失败"), networkErrorText(networkErrorCode, statusErrorCode));
}

// Shared end for values that the two switches don't know. It emits finishedBusiness itself, so a
// caller must do nothing more with the operator afterwards; handlePaaSDispatchResp returns false
// for that reason.
void DispatchRunner::endWithoutResult(const char* what, int value) {
    LOG_ERROR("{} {} leads nowhere, the dispatch ends.", what, value);
    if (mainWindowDataController) {
        mainWindowDataController->hideLoading();
    }
    StartGameFailedReportWorker::reportFailure(kRunnerDispatchFailure);
    onOperatorFailed(QStringLiteral("unexpected error!"));
    emit finishedBusiness();
}

// Handles the first answer and decides whether the dispatch request follows now, after a choice by
// the player, or not at all. If the reply can't be fetched, the run ends with a failure report and
// no message box.
void DispatchRunner::onPreDispatchCheckFinished() {
    dispatcher::PreDispatchCheckResp reply;
    if (op() == nullptr || !op()->getPreDispatchCheckResp(reply)) {
        StartGameFailedReportWorker::reportFailure(kRunnerDispatchFailure);
        LOG_ERROR("PreDispatchCheck succeed, getPreDispatchCheckResp failed.");
        emit finishedBusiness();
        return;
    }
    // Kept beyond this slot because a later UNAVAILABLE dispatch result is treated differently
    // when the player had a queue choice.
    preCheckStatus = reply.status();
    switch (reply.status()) {
        case dispatcher::PRE_CHECK_STATUS_GAME_MAINTENANCE:
            handleMaintenance(reply.maintenance_info());
            return;
        case dispatcher::PRE_CHECK_STATUS_COIN_CLOSE:
            // Without coin queues no type applies, so nothing from an earlier step may go into the
            // request.
            queueType.clear();
            startPaaSDispatch();
            KibanaWorker::OnActionStepMsg(
                QStringLiteral("PreDispatchCheck status is PRE_CHECK_STATUS_COIN_CLOSE"));
            return;
        case dispatcher::PRE_CHECK_STATUS_COIN_CHOOSE:
            // Holds the type named by the reply until the player picks one in the dialog;
            // onCurrentQueueTypeChanged then overwrites it. No dispatch request is sent from this
            // branch.
            queueType = QString::fromStdString(reply.pre_queue_type());
            showCoinsQueueChoose(reply);
            KibanaWorker::OnActionStepMsg(
                QStringLiteral("PreDispatchCheck status is PRE_CHECK_STATUS_COIN_CHOOSE"));
            return;
        case dispatcher::PRE_CHECK_STATUS_PASS:
            queueType = QString::fromStdString(reply.pre_queue_type());
            // Only remembered here. The toast waits until the dispatch answer confirms the coin
            // queue, see showCoinQueueSkipToast.
            if (queueType == kCoinQueue) {
                showCoinQueueToast = true;
            }
            startPaaSDispatch();
            KibanaWorker::OnActionStepMsg(QStringLiteral("PreDispatchCheck status is PRE_CHECK_STATUS_PASS"));
            return;
        default:
            endWithoutResult("PreDispatchCheck status", reply.status());
            return;
    }
}

// Sends whatever queueType holds at this moment, so callers set it first. op() is used without a
// null test and must exist.
void DispatchRunner::startPaaSDispatch() {
    if (mainWindowDataController) {
        mainWindowDataController->showLoading(true, QStringLiteral("开始调度"));
    }
    op()->requestPaaSDispatch(queueType);
}

// Fills the two lengths from the reply, then opens the dialog with them. The lengths stay in
// members because the report in onCurrentQueueTypeChanged needs them after the player has chosen.
void DispatchRunner::showCoinsQueueChoose(const dispatcher::PreDispatchCheckResp& reply) {
    // Reset first, so a queue type absent from the reply counts as 0 and not as an older figure.
    coinQueueLength = 0;
    ordinaryQueueLength = 0;
    // Entries of other types are ignored, and if a type appears twice the last entry counts. For
    // normal 120 and coin 8 the dialog gets showDialog(8, 120), coin first.
    for (const dispatcher::QueueInfo& info : reply.queue_infos()) {
        const QString type = QString::fromStdString(info.queue_type());
        if (type == kNormalQueue) {
            ordinaryQueueLength = saturated(info.queue_len());
        } else if (type == kCoinQueue) {
            coinQueueLength = saturated(info.queue_len());
        }
    }
    // The loading display gives way to the dialog; startPaaSDispatch shows it again once a queue
    // is chosen.
    if (mainWindowDataController) {
        mainWindowDataController->hideLoading();
    }
    if (coinsQueueChooseDialogDataController != nullptr) {
        return;
    }
    coinsQueueChooseDialogDataController = CoinsQueueChooseDialogDataController::create(this);
    connect(coinsQueueChooseDialogDataController,
            &CoinsQueueChooseDialogDataController::currentQueueTypeChanged, this,
            &DispatchRunner::onCurrentQueueTypeChanged);
    connect(coinsQueueChooseDialogDataController, &CoinsQueueChooseDialogDataController::abortQueueTypeChoose,
            this, &DispatchRunner::onAbortQueueTypeChoose);
    coinsQueueChooseDialogDataController->showDialog(coinQueueLength, ordinaryQueueLength);
}

// Can run more than once in a run: after an UNAVAILABLE result the dialog stays open and another
// pick sends a new request. The choice is reported after the request, with the lengths the dialog
// was opened with.
void DispatchRunner::onCurrentQueueTypeChanged(QString chosen) {
    queueType = chosen;
    startPaaSDispatch();
    PlayerGlintCoinLineChooseWorker choice(chosen, coinQueueLength, ordinaryQueueLength);
    choice.triggerReport();
}

// Giving up the choice ends the run without a message or a failure report.
void DispatchRunner::onAbortQueueTypeChoose() {
    emit finishedBusiness();
}

// Fetches the second answer and lets handlePaaSDispatchResp decide whether the operator is done.
void DispatchRunner::onDispatchFinished() {
    if (op() == nullptr) {
        return;
    }
    dispatcher::PaaSDispatchResp reply;
    QPair<QString, QString> aliasNRegionID;
    dispatcher::QueueState queueState = dispatcher::QueueStateUnknown;
    if (!op()->getPaaSDispatchResp(reply, aliasNRegionID, queueState)) {
        StartGameFailedReportWorker::reportFailure(kRunnerDispatchFailure);
        LOG_ERROR("Dispatch succeed, get PaaS dispatch resp failed.");
        emit finishedBusiness();
        return;
    }
    // False means that the player may still pick another queue or that the run has already been
    // ended. Calling succeed() then would cut off the choice or end the run a second time.
    if (handlePaaSDispatchResp(reply, aliasNRegionID, queueState)) {
        op()->succeed();
    }
}

bool DispatchRunner::handlePaaSDispatchResp(const dispatcher::PaaSDispatchResp& reply,
                                            const QPair<QString, QString>& aliasNRegionID,
                                            dispatcher::QueueState queueState) {
    // Controllers may have been destroyed while the request was under way. True is returned so
    // that the operator still completes.
    if (!check()) {
        LOG_ERROR("Dispatch runner handle PaaS dispatch resp pointer check failed.");
        return true;
    }
    switch (reply.result_code()) {
        case dispatcher::FINISHED: {
            closeChoiceDialogs();
            const dispatcher::DispatchFinishResult& result = reply.finish_result();
            // Stored before requestEnterGame is emitted, so a directly connected receiver already
            // finds the result in the data source.
            BusinessDataSource::instance()->setDispatchFinishResult(result);
            emit requestEnterGame(QString::fromStdString(result.sdk_param()),
                                  QString::fromStdString(result.sid()), aliasNRegionID);
            showCoinQueueSkipToast(QString::fromStdString(result.queue_type()));
            return true;
        }
        case dispatcher::QUEUED:
            closeChoiceDialogs();
            emit triggerDispatchQueueing(reply.queue_info(), queueState);
            showCoinQueueSkipToast(QString::fromStdString(reply.queue_info().queue_type()));
            return true;
        case dispatcher::UNAVAILABLE: {
            // With a queue choice open, a full queue is no dead end: the dialogs are not closed, a
            // toast appears and false is returned, so the other queue can be tried. Without it
            // true is returned and the step is over. The modal box is used just when the node was
            // taken for the player and there was no queue choice.
            const bool coinChoice = preCheckStatus == dispatcher::PRE_CHECK_STATUS_COIN_CHOOSE;
            if (isSkipToChooseNode && !coinChoice) {
                showBox(QStringLiteral("游戏启动失败"), QStringLiteral("当前节点排队人数已满，请稍后再试"));
            } else if (mainWindowDataController) {
                mainWindowDataController->showToast(QStringLiteral("已选服务器排队人数已达上限，暂不可选"),
                                                    true, 1500);
            }
            StartGameFailedReportWorker::reportFailure(kQueueFull);
            return !coinChoice;
        }
        case dispatcher::MAINTENANCE:
            // A notice ends the runner itself.
            return !handleMaintenance(reply.maintenance_info());
        case dispatcher::BAD_NETWORK:
            LOG_ERROR("Dispatch result is bad network.");
            closeChoiceDialogs();
            StartGameFailedReportWorker::reportFailure(kRunnerDispatchFailure);
            showBox(QStringLiteral("游戏启动失败"), QStringLiteral("网络不给力，请稍后再试。"));
            return true;
        default:
            // False here because endWithoutResult has already emitted finishedBusiness.
            endWithoutResult("Dispatch result", reply.result_code());
            return false;
    }
}

// Closes the choice dialogs before looking at the notice, so they go away even when it is
// incomplete. The report and the handover happen only for a complete notice.
bool DispatchRunner::handleMaintenance(const dispatcher::DispatchMaintenanceInfo& info) {
    closeChoiceDialogs();
    if (!BusinessDataOperator::isMaintenanceInfoComplete(info)) {
        return false;
    }
    StartGameFailedReportWorker::reportFailure(kGameMaintenance);
    handleGameMaintenance(QString::fromStdString(info.title()), QString::fromStdString(info.content()));
    return true;
}

// Callable in any state, as both pointers are tested. The queue dialog is closed but not deleted;
// the destructor does that.
void DispatchRunner::closeChoiceDialogs() {
    if (nodesOptionDialogDataController) {
        nodesOptionDialogDataController->closeDialog();
    }
    if (coinsQueueChooseDialogDataController != nullptr) {
        coinsQueueChooseDialogDataController->closeDialog();
    }
}

void DispatchRunner::showCoinQueueSkipToast(const QString& type) {
    if (!showCoinQueueToast) {
        return;
    }
    // Cleared before the type is compared, so the toast gets one chance per pre-check. If the
    // pre-check named the coin queue but the dispatch answers "normal", the flag is used up and
    // nothing is shown.
    showCoinQueueToast = false;
    if (type == kCoinQueue && mainWindowDataController) {
        mainWindowDataController->showToast(uiText(QStringLiteral("coins_queue_choose_skip")), true, 1500);
        KibanaWorker::OnActionStepMsg(
            QStringLiteral("Dispatch finished and to show PRE_CHECK_STATUS_PASS toast."));
    }
}
