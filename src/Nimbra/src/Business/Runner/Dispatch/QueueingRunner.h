/*
 * Declares the runner for a player who is waiting in a dispatch queue. The owner hands over the
 * two view controllers and the queue info with its state through the setters, and then the
 * overridden runner steps drive a QueueingOperator. Ticket replies and the dialog's clicks arrive
 * through the public slots, and the result leaves through the two signals. The queue info, state,
 * ticket strings and the left flag are held here so that they are shared by polling, reporting and
 * leaving.
 */
#pragma once

#include <QPair>
#include <QPointer>
#include <QString>

#include <memory>

#include "Business/Runner/BusinessAbstractRunner.h"
#include "Business/ViewDataController/ViewDataTypes.h"

class LineReportWorker;
class MainWindowDataController;
class QueueingDialogDataController;
class QueueingOperator;
namespace TimerOperator {
class TickTimer;
}

// Keeps a queued player's ticket: polls it at the interval the dispatcher
// gives, acknowledges it once it has become a session (requestEnterGame), and
// lets the player leave the queue.
class QueueingRunner : public BusinessAbstractRunner {
    Q_OBJECT
public:
    // Must be defined where LineReportWorker is a complete type: the unique_ptr member below
    // cannot delete a type that is only forward declared here.
    ~QueueingRunner() override;

    void setMainWindowDataController(MainWindowDataController* controller);
    void setQueueingDialogDataController(QueueingDialogDataController* controller);
    void setQueueInfo(const dispatcher::DispatchQueueInfo& info, int state);

    bool check() override;
    bool buildOperator() override;
    void startOperator() override;
    void onOperatorSucceed() override;
    void onOperatorFailed(QString errorMsg) override;
    void onOperatorNetworkError(int networkErrorCode, int statusErrorCode) override;

signals:
    void requestEnterGame(QString sdkParam, QString sessionID, QPair<QString, QString> aliasNRegionID);
    void triggerQueueSucceed();

public slots:
    void triggerRefreshDispatchTicketInfo_slot(dispatcher::GetDispatchTicketInfoResp resp);
    void clickedBuyFreePlayCard_slot();
    void clickedExitQueue_slot();

private:
    QueueingOperator* op() const;
    void startPollingTimer();
    void stopPollingTimer();
    void reportInLine();
    void reportLeftLine(const dispatcher::DispatchQueueInfo& info, int reason);
    void leaveQueue(dispatcher::LeaveType leaveType);
    void closeQueueDialog();
    void failQueue(const QString& message);

    // Both controllers are watched, not owned: these pointers turn null when the controller is
    // destroyed, so test them before each use.
    QPointer<MainWindowDataController> mainWindowDataController;
    QPointer<QueueingDialogDataController> queueingDialogDataController;
    std::unique_ptr<dispatcher::DispatchQueueInfo> queueInfo;
    int queueState = 0;
    // Unlike the unique_ptr members, this raw pointer releases nothing when the runner goes.
    TimerOperator::TickTimer* pollTimer = nullptr;
    std::unique_ptr<LineReportWorker> lineReportWorker;
    QString sdkParam;
    QString sessionId;
    QString nodeId;
    QString nodeAlias;
    bool left = false;
};
