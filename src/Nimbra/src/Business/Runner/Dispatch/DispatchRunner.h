#pragma once

#include <QPair>
#include <QPointer>
#include <QString>

#include <memory>

#include "Business/Runner/BusinessAbstractRunner.h"
#include "Business/ViewDataController/ViewDataTypes.h"

class CoinsQueueChooseDialogDataController;
class DispatchOperator;
class GameWindowDataController;
class MainWindowDataController;
class NodesOptionDialogDataController;

// Dispatches the player to a chosen node: the signed pre-dispatch check, the
// choice between the coin and the ordinary queue when offered, and the signed
// dispatch. A session goes on with requestEnterGame, a queue with
// triggerDispatchQueueing.
class DispatchRunner : public BusinessAbstractRunner {
    Q_OBJECT
public:
    ~DispatchRunner() override;

    void setMainWindowDataController(MainWindowDataController* controller);
    void setNodesOptionDialogDataController(NodesOptionDialogDataController* controller);
    void setGameWindowDataController(GameWindowDataController* controller);
    void setTargetNode(const dispatcher::NodeInfo& node);
    // True when the node was taken without the player's choice.
    void setSkipToChooseNode(bool skip) { isSkipToChooseNode = skip; }

    bool check() override;
    bool buildOperator() override;
    void startOperator() override;
    void onOperatorSucceed() override;
    void onOperatorFailed(QString errorMsg) override;
    void onOperatorNetworkError(int networkErrorCode, int statusErrorCode) override;

signals:
    void triggerDispatchQueueing(dispatcher::DispatchQueueInfo queueInfo, dispatcher::QueueState queueState);
    void requestEnterGame(QString sdkParam, QString sessionID, QPair<QString, QString> aliasNRegionID);

public slots:
    void onPreDispatchCheckFinished();
    void onDispatchFinished();
    void onCurrentQueueTypeChanged(QString queueType);
    void onAbortQueueTypeChoose();

private:
    DispatchOperator* op() const;
    void startPaaSDispatch();
    void showCoinsQueueChoose(const dispatcher::PreDispatchCheckResp& reply);
    // False keeps the runner for another queue choice.
    bool handlePaaSDispatchResp(const dispatcher::PaaSDispatchResp& reply,
                                const QPair<QString, QString>& aliasNRegionID,
                                dispatcher::QueueState queueState);
    // True when a usable notice ended the runner.
    bool handleMaintenance(const dispatcher::DispatchMaintenanceInfo& info);
    void closeChoiceDialogs();
    void showCoinQueueSkipToast(const QString& queueType);
    void showBox(const QString& title, const QString& content);
    // A pre-check status or dispatch result that leads nowhere ends the step as a
    // failure.
    void endWithoutResult(const char* what, int value);

    QPointer<MainWindowDataController> mainWindowDataController;
    QPointer<NodesOptionDialogDataController> nodesOptionDialogDataController;
    QPointer<GameWindowDataController> gameWindowDataController;
    CoinsQueueChooseDialogDataController* coinsQueueChooseDialogDataController = nullptr;  // a child
    std::unique_ptr<dispatcher::NodeInfo> targetNode;
    QString queueType;
    int preCheckStatus = 0;
    int coinQueueLength = 0;
    int ordinaryQueueLength = 0;
    bool showCoinQueueToast = false;
    bool isSkipToChooseNode = false;
};
