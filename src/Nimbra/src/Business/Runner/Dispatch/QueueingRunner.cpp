/*
 * Keeps the player's place in a dispatch queue by asking for the ticket again and again until it
 * is settled. A timer starts the operator, the answer comes back as a signal, and a ticket still
 * in the queue re-arms the timer. A successful ticket has its session data stored and is then
 * acknowledged, and the game is entered only when the operator succeeds. The other known outcomes
 * report why the line was left. A flag set when the player leaves makes late answers and the
 * operator's success have no effect.
 */
#include "Business/Runner/Dispatch/QueueingRunner.h"

#include <QtGlobal>

#include "Business/BusinessData/BusinessDataOperator.h"
#include "Business/BusinessData/BusinessDataSource.h"
#include "Business/BusinessData/ReportDataSource.h"
#include "Business/Operator/Dispatch/QueueingOperator.h"
#include "Business/ReportWorker/StartGameReportWorker.h"
#include "Business/ViewDataController/MainWindowDataController.h"
#include "Business/ViewDataController/QueueingDialogDataController.h"
#include "Config/TextCenter.h"
#include "Kibana/KibanaWorker.h"
#include "TimerOperator/TickTimer.h"
#include "TimerOperator/TimeSource.h"

namespace {

constexpr qint64 kDefaultPollSeconds = 5;
// The server's interval is held to a range that keeps the queue polled: a negative one left Qt
// refusing the timer, a huge one overflowed the milliseconds.
constexpr qint64 kMinPollSeconds = 1;
constexpr qint64 kMaxPollSeconds = 300;

// Zero counts as not set and gives the default, which is why it is tested before the clamp. So 0
// gives 5000 ms, -4 gives 1000 ms, 20 gives 20000 ms and 1000 gives 300000 ms, all well within an
// int.
int pollIntervalMs(qint64 querySeconds) {
    const qint64 seconds =
        querySeconds == 0 ? kDefaultPollSeconds : qBound(kMinPollSeconds, querySeconds, kMaxPollSeconds);
    return static_cast<int>(seconds * 1000);
}
// Where the purchase view is opened from: the queue's play-card offer.
constexpr int kQueueRechargeEntrance = 11;

constexpr int kRunnerQueueFailure = 20;
constexpr int kLeftQueue = 12;
constexpr int kQueueGameMaintenance = 9;

// The op of the left-line event.
enum LeftLine {
    // These numbers go into the report as they are, so existing ones must not be renumbered; 5 is
    // not used here.
    TicketFailed = 0,
    TicketSucceeded = 1,
    PlayerLeft = 2,
    NetworkError = 3,
    Maintenance = 4,
    KickedOut = 6
};

}  // namespace

// Closes the dialog as well as the timer, since the dialog belongs to a controller that isn't
// owned here and would otherwise stay open.
QueueingRunner::~QueueingRunner() {
    closeQueueDialog();
    stopPollingTimer();
}

void QueueingRunner::setMainWindowDataController(MainWindowDataController* controller) {
    mainWindowDataController = controller;
}

// Each call adds connections, so setting the same controller twice would make one click run its
// slot twice.
void QueueingRunner::setQueueingDialogDataController(QueueingDialogDataController* controller) {
    queueingDialogDataController = controller;
    if (controller == nullptr) {
        return;
    }
    connect(controller, &QueueingDialogDataController::clickedBuyFreePlayCard, this,
            &QueueingRunner::clickedBuyFreePlayCard_slot);
    connect(controller, &QueueingDialogDataController::clickedExitQueue, this,
            &QueueingRunner::clickedExitQueue_slot);
}

// Takes a copy that later answers overwrite. The state is kept unchanged beside it and goes with
// each update of the dialog.
void QueueingRunner::setQueueInfo(const dispatcher::DispatchQueueInfo& info, int state) {
    queueInfo = std::make_unique<dispatcher::DispatchQueueInfo>(info);
    queueState = state;
}

QueueingOperator* QueueingRunner::op() const {
    return static_cast<QueueingOperator*>(businessOperator);
}

// queueInfo must be set too, because buildOperator, startOperator and the reports dereference it
// without a test.
bool QueueingRunner::check() {
    return mainWindowDataController && queueingDialogDataController && queueInfo;
}

bool QueueingRunner::buildOperator() {
    QueueingOperator* made = makeOperator<QueueingOperator>();
    if (made == nullptr) {
        return false;
    }
    dispatcher::GetDispatchTicketInfoReq request;
    // A request that can't be built doesn't fail here. The operator is left without one, and
    // startOperator notices that through hasTicketRequest().
    if (QueueingOperator::buildTicketRequest(QString::fromStdString(queueInfo->ticket()), &request)) {
        made->setTicketRequest(request);
    }
    connect(made, &QueueingOperator::triggerRefreshDispatchTicketInfo, this,
            &QueueingRunner::triggerRefreshDispatchTicketInfo_slot);
    return true;
}

void QueueingRunner::startOperator() {
    if (!op()->hasTicketRequest()) {
        // Nothing goes out unsigned: the queue fails as with a request that cannot
        // be sent.
        LOG_ERROR("Dispatch ticket request could not be signed, nothing is sent.");
        StartGameFailedReportWorker::reportFailure(kRunnerQueueFailure);
        // Emitted in the operator's name, so the failure takes the same route as one of its own.
        emit op()->operatorFailed(QStringLiteral("unexpected error!"));
        return;
    }
    if (queueingDialogDataController) {
        queueingDialogDataController->showQueueInfo(*queueInfo, queueState);
    }
    // The place in line is reported before polling starts. The first poll comes after one
    // interval, as the queue data from the dispatch is still fresh.
    reportInLine();
    KibanaWorker::OnEnqueue();
    startPollingTimer();
}

// An existing worker means the stay in line was already reported, so a second call does nothing.
void QueueingRunner::reportInLine() {
    LOG_INFO("Report in line.");
    if (lineReportWorker) {
        LOG_WARN("Line report worker not created!");
        return;
    }
    lineReportWorker = std::make_unique<LineReportWorker>();
    lineReportWorker->reportInLine(*queueInfo);
}

// Dropping the worker makes this work once for each reported entry. If the ticket succeeds and the
// acknowledgement then hits a network error, the second call finds no worker and the first reason
// stands.
void QueueingRunner::reportLeftLine(const dispatcher::DispatchQueueInfo& info, int reason) {
    LOG_INFO("Report left line: {}.", reason);
    if (!lineReportWorker) {
        return;
    }
    lineReportWorker->reportLeftLine(info, reason);
    lineReportWorker.reset();
}

// Replaces the old timer, so there is never more than one, and the wait runs from the latest
// answer, not from the latest request. The interval is read anew, so a changed query_interval
// applies from the next poll.
void QueueingRunner::startPollingTimer() {
    LOG_INFO("Queueing now, start polling timer.");
    stopPollingTimer();
    pollTimer = TimerOperator::createTimer(this, true);
    // With this runner as context object, the connection ends when the runner is destroyed.
    connect(pollTimer, &TimerOperator::TickTimer::timeout, this, [this] {
        if (op() != nullptr) {
            op()->start();
        }
    });
    const int interval = pollIntervalMs(queueInfo->query_interval());
    pollTimer->start(interval);
    KibanaWorker::OnActionStepMsg(
        QStringLiteral("Start Queueing polling timer, interval:%1ms.").arg(interval));
}

// deleteLater is used because this can run while the timer's own timeout is being delivered.
// Clearing the pointer makes a repeated call do nothing.
void QueueingRunner::stopPollingTimer() {
    if (pollTimer == nullptr) {
        return;
    }
    pollTimer->stop();
    pollTimer->deleteLater();
    pollTimer = nullptr;
}

void QueueingRunner::closeQueueDialog() {
    if (queueingDialogDataController) {
        queueingDialogDataController->closeDialog();
    }
}

// After the player has left, a success of the operator must not enter the game. Otherwise the
// session members were filled by the SUCCESS branch of the refresh slot before the acknowledgement
// was sent.
void QueueingRunner::onOperatorSucceed() {
    if (left) {
        return;
    }
    emit triggerQueueSucceed();
    emit requestEnterGame(sdkParam, sessionId, {nodeAlias, nodeId});
}

void QueueingRunner::onOperatorFailed(QString errorMsg) {
    closeQueueDialog();
    if (mainWindowDataController) {
        mainWindowDataController->showSingleButtonMessageBox(QStringLiteral("启动游戏失败"), errorMsg,
                                                             QStringLiteral("好的"), {}, false);
    }
}

// Uses the last known queue data, as a network error brings none of its own. The line is left
// before the box appears.
void QueueingRunner::onOperatorNetworkError(int networkErrorCode, int statusErrorCode) {
    reportLeftLine(*queueInfo, NetworkError);
    closeQueueDialog();
    StartGameFailedReportWorker::reportFailure(kRunnerQueueFailure);
    if (mainWindowDataController) {
        mainWindowDataController->showSingleButtonMessageBox(
            QStringLiteral("启动游戏失败"), networkErrorText(networkErrorCode, statusErrorCode),
            QStringLiteral("好的"), {}, false);
    }
}

// Common end for tickets that the server has turned down. Callers report the line first; this adds
// the failure report, closes the dialog, shows the message and emits finishedBusiness last.
void QueueingRunner::failQueue(const QString& message) {
    StartGameFailedReportWorker::reportFailure(kRunnerQueueFailure);
    onOperatorFailed(message);
    emit finishedBusiness();
}

void QueueingRunner::triggerRefreshDispatchTicketInfo_slot(dispatcher::GetDispatchTicketInfoResp resp) {
    if (left) {
        // The player has left: a late answer neither re-arms the poll nor acknowledges a session.
        return;
    }
    KibanaWorker::OnActionStepMsg(QStringLiteral("Refresh dispatch ticket info, ticket status:%1.")
                                      .arg(static_cast<int>(resp.ticket_status())));
    switch (resp.ticket_status()) {
        // The new queue data is stored before the dialog and the timer use it, so both work with
        // the latest answer.
        case dispatcher::QUEUEING:
            *queueInfo = resp.queue_info();
            if (queueingDialogDataController) {
                queueingDialogDataController->showQueueInfo(*queueInfo, queueState);
            }
            startPollingTimer();
            return;
        case dispatcher::SUCCESS: {
            reportLeftLine(resp.queue_info(), TicketSucceeded);
            // The player may have the exit or speed-up question open. Closing it keeps them from
            // confirming a departure from a queue that has just been passed.
            if (mainWindowDataController) {
                mainWindowDataController->closeMessageBox();
            }
            const dispatcher::DispatchFinishResult& result = resp.finish_result();
            BusinessDataSource::instance()->setDispatchFinishResult(result);
            sdkParam = QString::fromStdString(result.sdk_param());
            sessionId = QString::fromStdString(result.sid());
            // The node comes from the stored queue data, not from this answer, so it is the one
            // from the start or from the last QUEUEING answer.
            nodeId = QString::fromStdString(queueInfo->node_id());
            nodeAlias = QString::fromStdString(queueInfo->node_alias());
            // Comes last, because onOperatorSucceed reads the members set above. No timer is
            // armed, so polling stops here.
            op()->ackDispatchTicket();
            return;
        }
        case dispatcher::FAILED:
            reportLeftLine(resp.queue_info(), TicketFailed);
            KibanaWorker::OnQueueErrorAlert();
            failQueue(uiText(QStringLiteral("content_enqueue_failed")));
            return;
        case dispatcher::GAME_MAINTENANCE: {
            reportLeftLine(resp.queue_info(), Maintenance);
            const dispatcher::DispatchMaintenanceInfo& notice = resp.maintenance_info();
            if (!BusinessDataOperator::isMaintenanceInfoComplete(notice)) {
                LOG_ERROR("In maintenance, but maintenance info error.");
                return;
            }
            StartGameFailedReportWorker::reportFailure(kQueueGameMaintenance);
            handleGameMaintenance(QString::fromStdString(notice.title()),
                                  QString::fromStdString(notice.content()));
            return;
        }
        // Reported with the same reason as a failed ticket, 0; just the message to the player
        // differs.
        case dispatcher::DEVICE_CONFLICT:
            reportLeftLine(resp.queue_info(), TicketFailed);
            failQueue(uiText(QStringLiteral("content_enqueue_device_conflict")));
            return;
        case dispatcher::OP_KICK_OUT:
            reportLeftLine(resp.queue_info(), KickedOut);
            failQueue(uiText(QStringLiteral("content_enqueue_op_kick_off")));
            return;
        default:
            // The ticket still stands: ask again at the same interval.
            LOG_WARN("Unknown dispatch ticket status {}, polling goes on.",
                     static_cast<int>(resp.ticket_status()));
            // The stored queue data is left as it was, which is what keeps the interval the same.
            startPollingTimer();
            return;
    }
}

// The line is reported first, while the queue data is at hand. The flag and the stopped timer come
// before the request, so an answer to a poll still under way is ignored and no new poll starts.
// The leave type tells the server a plain exit from one for a purchase.
void QueueingRunner::leaveQueue(dispatcher::LeaveType leaveType) {
    reportLeftLine(*queueInfo, PlayerLeft);
    left = true;
    stopPollingTimer();
    closeQueueDialog();
    StartGameFailedReportWorker::reportFailure(kLeftQueue);
    op()->leaveDispatchQueue(leaveType);
}

// Clicking doesn't leave the queue yet; polling goes on while the question is open, and just the
// confirm callback calls leaveQueue.
void QueueingRunner::clickedExitQueue_slot() {
    if (!mainWindowDataController) {
        return;
    }
    // The box can outlive this runner, for instance when the queue ends meanwhile. The callback
    // therefore holds a QPointer and does nothing once the runner is gone.
    const QPointer<QueueingRunner> self(this);
    mainWindowDataController->showMessageBox(
        QStringLiteral("提示"), QStringLiteral("退出排队后再次进入将重新排队"), QStringLiteral("确认"),
        [self] {
            if (self) {
                self->leaveQueue(dispatcher::LeaveNormal);
            }
        },
        QStringLiteral("取消"), {}, false);
}

void QueueingRunner::clickedBuyFreePlayCard_slot() {
    if (!mainWindowDataController) {
        return;
    }
    const QPointer<QueueingRunner> self(this);
    mainWindowDataController->showMessageBox(
        uiText(QStringLiteral("title_speed_up_dialog")), uiText(QStringLiteral("content_speed_up_dialog")),
        uiText(QStringLiteral("action_speed_up_confirm")),
        [self] {
            if (!self) {
                return;
            }
            // Buying gives up the place in line, so the queue is left first. The entrance is
            // recorded before the view is requested, so that it is in place when the view opens.
            self->leaveQueue(dispatcher::LeaveGoRecharge);
            ReportDataSource::instance()->setRechargeEntrance(kQueueRechargeEntrance);
            // Tested again, because the controller may have been destroyed since the box was
            // opened.
            if (self->mainWindowDataController) {
                emit self->mainWindowDataController->requestOpenPlayCard();
            }
        },
        uiText(QStringLiteral("action_speed_up_cancel")), {}, false);
}
