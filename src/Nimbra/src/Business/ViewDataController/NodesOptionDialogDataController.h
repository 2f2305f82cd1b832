#pragma once

#include <QList>
#include <QObject>

#include "Business/ViewDataController/ViewDataTypes.h"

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

public slots:
    virtual void triggerLogoutIsKicked_slot();

signals:
    void requestEnterGame(dispatcher::NodeInfo nodesInfo);
    void triggerDialogClose();
    void triggerEnterNodesSelecting(QObject* dialogObject);
    void triggerLeaveNodesSelecting(QObject* dialogObject);

private:
    int wait = 9;
};
