#pragma once

#include <QList>
#include <QPointer>
#include <QString>

#include "Business/Runner/BusinessAbstractRunner.h"
#include "Business/ViewDataController/ViewDataTypes.h"

class MainWindowDataController;
class NetworkStatusDialogDataController;
class NodesOptionDialogDataController;
class PingServerOperator;

// Pings the dispatcher's servers through the core, sends the measurement and decides on the nodes the
// dispatcher offers: a maintenance notice, the bad-network dialog, the node dialog, or the recommended
// node, which goes on with requestStartPaaSDispatch.
class PingServerRunner : public BusinessAbstractRunner {
    Q_OBJECT
public:
    void setMainWindowDataController(MainWindowDataController* controller);
    void setNodesOptionDialogDataController(NodesOptionDialogDataController* controller);
    void setNetworkStatusDialogDataController(NetworkStatusDialogDataController* controller);

    bool check() override;
    bool buildOperator() override;
    void startOperator() override;
    void onOperatorSucceed() override;
    void onOperatorFailed(QString errorMsg) override;
    void onOperatorNetworkError(int networkErrorCode, int statusErrorCode) override;

signals:
    void requestStartPaaSDispatch(dispatcher::NodeInfo targetNode, bool isSkipToChooseNode);

private:
    void handleNodesInfo(const dispatcher::GetNodesInfoResp& reply);
    void handleNodeList(const dispatcher::GetNodesInfoResp& reply);
    void enterRecommendNode(const QList<dispatcher::NodeInfo>& nodes);

    QPointer<MainWindowDataController> mainWindowDataController;
    QPointer<NodesOptionDialogDataController> nodesOptionDialogDataController;
    QPointer<NetworkStatusDialogDataController> networkStatusDialogDataController;
};
