/*
 * Keeps a scrolling column of rows of which at most one is checked. Each added row is filled,
 * placed in the layout, put in an exclusive button group and recorded in a hash from button to
 * row. The group reports only buttons, so that hash is what turns a toggle or the checked button
 * back into a row and its id. The owner hears of a new choice through one signal, which adding a
 * recommended row also sends.
 */
#include "View/NodesInformationWidget.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QPushButton>
#include <QVBoxLayout>

#include "View/NodeInformationItem.h"

NodesInformationWidget::NodesInformationWidget(QWidget* parent) : ScrollArea(parent) {
    content = new QWidget(this);
    content->setObjectName(QStringLiteral("contentWidget"));
    content->setStyleSheet(QStringLiteral("QWidget#contentWidget{background-color:transparent;}"));
    contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(1);
    // This stretch stays the last entry and pushes the rows to the top.
    contentLayout->addStretch();
    setWidget(content);
    setWidgetResizable(true);

    group = new QButtonGroup(this);
    group->setExclusive(true);
    connect(group, QOverload<QAbstractButton*, bool>::of(&QButtonGroup::buttonToggled), this,
            &NodesInformationWidget::ButtomGroup_buttonToggled_slot);
}

NodeInformationItem* NodesInformationWidget::addNodeItem(const QString& name, const QString& delayText,
                                                         const QString& delayColor, const QString& queueText,
                                                         const QString& queueColor, bool recommended,
                                                         bool lastSelected, const QString& nodeId) {
    auto* item = new NodeInformationItem(content);
    item->setFirstColumn(name, QStringLiteral("#FF393B40"));
    item->setSecondColumn(delayText, delayColor);
    item->setThirdColumn(queueText, queueColor);
    // The recommended badge wins when a row is both recommended and last selected.
    if (recommended) {
        item->setBadge(QStringLiteral(":/images/node_recommend_symbol.png"));
    } else if (lastSelected) {
        item->setBadge(QStringLiteral(":/images/node_last_select_symbol.png"));
    }
    item->setId(nodeId);
    // Inserts before the closing stretch: with two rows present the count is 3, so the new row
    // goes to index 2.
    contentLayout->insertWidget(contentLayout->count() - 1, item);
    group->addButton(item->button());
    rows.insert(item->button(), item);
    // Checking fires the toggle slot at once, so the id, the group and the hash entry must be in
    // place before it.
    if (recommended) {
        item->button()->setChecked(true);
    }
    return item;
}

QString NodesInformationWidget::checkedItemId() const {
    NodeInformationItem* item = rows.value(group->checkedButton(), nullptr);
    return item != nullptr ? item->itemId() : QString();
}

QList<NodeInformationItem*> NodesInformationWidget::items() const {
    QList<NodeInformationItem*> list;
    for (int i = 0; i < contentLayout->count(); ++i) {
        // The stretch has no widget, so the cast gives null and it is skipped.
        if (auto* item = qobject_cast<NodeInformationItem*>(contentLayout->itemAt(i)->widget())) {
            list.append(item);
        }
    }
    return list;
}

void NodesInformationWidget::ButtomGroup_buttonToggled_slot(QAbstractButton* button, bool flag) {
    // A change of choice toggles two buttons, the old one off and the new one on; only the second
    // is announced.
    if (!flag) {
        return;
    }
    if (NodeInformationItem* item = rows.value(button, nullptr)) {
        emit currentSelectedNodeItemChanged(item->itemId());
    }
}
