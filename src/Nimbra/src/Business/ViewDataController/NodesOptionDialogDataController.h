/*
 * Declares the controller that owns the state of the node choice: the open dialog, its waiting
 * time and the nodes on offer.
 */
#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>

#include "Business/ViewDataController/ViewDataTypes.h"

class NodesOptionDialog;

// The node choice dialog ("选择服务器").
class NodesOptionDialogDataController : public QObject {
    Q_OBJECT
public:
    explicit NodesOptionDialogDataController(QObject* parent = nullptr);

    // Zero keeps the current value.
    virtual void setWaitSeconds(int seconds);
    int waitSeconds() const { return wait; }
    // Nothing while one is shown.
    virtual void showDialog(QList<dispatcher::NodeInfo> nodes);
    virtual void closeDialog();

    // The shown dialog, for tests.
    NodesOptionDialog* shownDialog() const { return dialog; }

public slots:
    virtual void triggerLogoutIsKicked_slot();
    void clickedEnterGame_slot(QString nodeRegionID);
    void currentSelectedNodeItemChanged_slot(QString nodeRegionID);

signals:
    void requestEnterGame(dispatcher::NodeInfo nodesInfo);
    void triggerDialogClose();
    void triggerEnterNodesSelecting(QObject* dialogObject);
    // Emitted when the dialog is destroyed, not when it is asked to close, so it pairs with
    // triggerEnterNodesSelecting for each dialog.
    void triggerLeaveNodesSelecting(QObject* dialogObject);

private:
    void fillNodes(const QList<dispatcher::NodeInfo>& list);

    NodesOptionDialog* dialog = nullptr;
    int wait = 9;
    // Looked up by node id; it outlives the dialog and is replaced at the next showDialog().
    QHash<QString, dispatcher::NodeInfo> nodes;
    // The list as received, with its order and repeated ids, which the hash cannot give back.
    QList<dispatcher::NodeInfo> shownList;
};
