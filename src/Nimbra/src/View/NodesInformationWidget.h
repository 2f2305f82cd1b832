#pragma once

#include <QHash>

#include "Widgets/ScrollArea.h"

class NodeInformationItem;
class QAbstractButton;
class QButtonGroup;
class QVBoxLayout;

// The node list of the node choice: exclusive rows, the recommended one checked.
class NodesInformationWidget : public ScrollArea {
    Q_OBJECT
public:
    explicit NodesInformationWidget(QWidget* parent);

    NodeInformationItem* addNodeItem(const QString& name, const QString& delayText, const QString& delayColor,
                                     const QString& queueText, const QString& queueColor, bool recommended,
                                     bool lastSelected, const QString& nodeId);
    // The id of the checked row; empty when none is checked.
    QString checkedItemId() const;
    QList<NodeInformationItem*> items() const;

signals:
    void currentSelectedNodeItemChanged(QString itemDataID);

public slots:
    void ButtomGroup_buttonToggled_slot(QAbstractButton* button, bool flag);

private:
    QWidget* content = nullptr;
    QVBoxLayout* contentLayout = nullptr;
    QButtonGroup* group = nullptr;
    QHash<QAbstractButton*, NodeInformationItem*> rows;
};
