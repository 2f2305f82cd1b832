/*
 * Lets the player choose a server node before the game starts. showDialog() builds the dialog,
 * fills it from the list and starts the countdown; selecting a row updates the high-delay tip, and
 * entering emits the chosen node through requestEnterGame. The nodes are kept by id, because the
 * dialog's signals carry nothing but the id. A report is made when the dialog is shown and another
 * when a node is entered.
 */
#include "Business/ViewDataController/NodesOptionDialogDataController.h"

#include <QSet>

#include "Business/BusinessData/BusinessDataOperator.h"
#include "Business/ReportWorker/StartGameReportWorker.h"
#include "Config/ConfigCenter.h"
#include "Config/TextCenter.h"
#include "Kibana/KibanaWorker.h"
#include "Logging/Logging.h"
#include "NimbraApp.h"
#include "View/MainWindowController.h"
#include "View/NodesInformationWidget.h"
#include "View/NodesOptionDialog.h"

NodesOptionDialogDataController::NodesOptionDialogDataController(QObject* parent) : QObject(parent) {
    ViewDataTypes::registerMetaTypes();
}

// The value is handed to the dialog in showDialog(), so a change made while one is open counts
// from the next dialog.
void NodesOptionDialogDataController::setWaitSeconds(int seconds) {
    // The count comes from the service; a negative one would never run out.
    if (seconds > 0) {
        wait = seconds;
    }
}

void NodesOptionDialogDataController::showDialog(QList<dispatcher::NodeInfo> list) {
    if (dialog != nullptr) {
        LOG_INFO("The node choice is already shown.");
        return;
    }
    MainWindowController* launcher = NimbraApp::instance() != nullptr
                                         ? NimbraApp::instance()->mainWindowController()
                                         : nullptr;
    dialog = new NodesOptionDialog(launcher);
    NodesOptionDialog* shown = dialog;
    emit triggerEnterNodesSelecting(shown);

    connect(shown, &BaseRoundedDialog::clickedClose, this, &NodesOptionDialogDataController::triggerDialogClose);
    connect(shown, &QObject::destroyed, this, [this, shown] {
        // destroyed is emitted from the QObject destructor, so listeners may use this pointer to
        // recognise the dialog but must not call NodesOptionDialog methods on it.
        emit triggerLeaveNodesSelecting(shown);
        if (dialog == shown) {
            dialog = nullptr;
        }
    });
    connect(shown, &NodesOptionDialog::clickedEnterGame, this,
            &NodesOptionDialogDataController::clickedEnterGame_slot);
    connect(shown->nodesWidget(), &NodesInformationWidget::currentSelectedNodeItemChanged, this,
            &NodesOptionDialogDataController::currentSelectedNodeItemChanged_slot);

    shown->setTitle(QStringLiteral("选择服务器"));
    shown->setEnterButtonText(QStringLiteral("进入游戏"));
    const QString headerColor = QStringLiteral("#FF5F6364");
    shown->setHeaderTexts({QStringLiteral("线路"), headerColor}, {QStringLiteral("延迟"), headerColor},
                          {QStringLiteral("排队状态"), headerColor});
    shown->setHighDelayTips(uiText(QStringLiteral("select_high_delay_node")));
    shown->setHighDelayTipsVisible(false);
    shown->setCountdownSeconds(wait);

    fillNodes(list);

    (new NodeChoiceReportWorker(this))->reportStart(list);

    shown->show();
    shown->startCountdown();
}

// Needs dialog to be set already. Every entry gets a row, but the hash keeps one node per id: for
// the ids A, B, A it adds three rows and stores two nodes, with the later A.
void NodesOptionDialogDataController::fillNodes(const QList<dispatcher::NodeInfo>& list) {
    nodes.clear();
    shownList = list;
    const QString lastSelected = ConfigCenter::instance()->lastSelectedNodeRegion();
    for (const dispatcher::NodeInfo& node : list) {
        const QString id = QString::fromStdString(node.node_id());
        const QPair<QString, QString> queue = BusinessDataOperator::queueStateStyle(node.queue_state());
        dialog->nodesWidget()->addNodeItem(QString::fromStdString(node.node_alias()),
                                           QStringLiteral("%1ms").arg(node.net_value()),
                                           BusinessDataOperator::netStateColor(node.net_state()), queue.first,
                                           queue.second, node.recommend(), id == lastSelected, id);
        // One recommended node in state 3 is enough to show the tip, and the later nodes do not
        // hide it again. After that the tip follows the selected node.
        if (node.recommend() && node.net_state() == 3) {
            dialog->setHighDelayTipsVisible(true);
        }
        // Inserted after the row was added, so a selection signal raised while adding a new id
        // would find it unknown and be ignored.
        nodes.insert(id, node);
    }
}

// The pointer is not cleared here but by the destroyed handler, so showDialog() keeps refusing
// until the old dialog is really gone.
void NodesOptionDialogDataController::closeDialog() {
    if (dialog != nullptr) {
        dialog->closeDialog();
    }
}

void NodesOptionDialogDataController::triggerLogoutIsKicked_slot() {
    closeDialog();
}

void NodesOptionDialogDataController::currentSelectedNodeItemChanged_slot(QString nodeRegionID) {
    if (dialog == nullptr || !nodes.contains(nodeRegionID)) {
        return;
    }
    dialog->setHighDelayTipsVisible(nodes.value(nodeRegionID).net_state() == 3);
    if (dialog->restartsOnSelection()) {
        dialog->restartCountdown();
    }
}

void NodesOptionDialogDataController::clickedEnterGame_slot(QString nodeRegionID) {
    if (!nodes.contains(nodeRegionID)) {
        LOG_INFO("No node to enter with (id \"{}\").", nodeRegionID.toStdString());
        return;
    }
    // A copy, so the report below still has the node whatever the listeners of requestEnterGame do
    // to the hash.
    const dispatcher::NodeInfo chosen = nodes.value(nodeRegionID);
    emit requestEnterGame(chosen);
    KibanaWorker::OnActionStepMsg(QStringLiteral("Start dispatch from nodes choice dialog."));
    // The stored nodes in list order, each id once, as the later node of an id replaced the earlier.
    QList<dispatcher::NodeInfo> stored;
    QSet<QString> seen;
    for (const dispatcher::NodeInfo& node : shownList) {
        const QString id = QString::fromStdString(node.node_id());
        if (!seen.contains(id)) {
            seen.insert(id);
            // For the ids A, B, A this gives A, B, where A has the data of the third entry.
            stored.append(nodes.value(id));
        }
    }
    (new NodeChoiceReportWorker(this))->reportEnd(stored, chosen);
}
