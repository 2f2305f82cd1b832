/*
 * Shows a fixed title above a column of checkable buttons that is rebuilt whenever a new list of
 * names arrives. Each name serves as button text, as key in the item map and as the value sent out
 * on a click, while its position in the list becomes the button's id. SettingsView relies on both
 * the names and the ids. initUi must run before the first list, because it creates the container
 * and the group that the list fills.
 */
#include "View/Settings/SideBar.h"

#include <QButtonGroup>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "WidgetBuilders/LabelBuilder.h"
#include "WidgetBuilders/PushButtonBuilder.h"

namespace View::Settings {

SideBar::SideBar(QWidget* parent) : QWidget(parent) {}

void SideBar::initUi() {
    setFixedSize(108, 420);
    setAttribute(Qt::WA_StyledBackground);
    setObjectName(QStringLiteral("sideBarWidget"));
    setStyleSheet(
        QStringLiteral("QWidget#sideBarWidget{background-color:#FFF3F3F3;border-bottom-left-radius:10px;"
                       "border-top-left-radius:10px;}"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    QLabel* title =
        WidgetBuilders::plainLabelBuilder(16, QStringLiteral("#FF393B40"), Qt::AlignCenter).build(this);
    title->setFixedSize(108, 50);
    title->setText(QStringLiteral("设置"));
    layout->addWidget(title);

    // The buttons get a container of their own, so a rebuild leaves the title and the spacer below
    // untouched.
    itemContainer = new QWidget(this);
    auto* itemLayout = new QVBoxLayout(itemContainer);
    itemLayout->setContentsMargins(0, 0, 0, 0);
    itemLayout->setSpacing(0);
    layout->addWidget(itemContainer);
    layout->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));

    group = new QButtonGroup(this);
    group->setExclusive(true);
}

void SideBar::indexListChanged_slot(QStringList list) {
    if (itemContainer == nullptr || itemContainer->layout() == nullptr || group == nullptr) {
        return;
    }
    // buttons() returns a separate list, so removing from the group inside the loop does not
    // disturb the iteration.
    for (QAbstractButton* button : group->buttons()) {
        // Old buttons leave the group at once because the new ones reuse ids from 0. deleteLater
        // destroys them only when control returns to the event loop, hence the hide().
        group->removeButton(button);
        itemContainer->layout()->removeWidget(button);
        button->hide();
        button->deleteLater();
    }
    itemMap.clear();
    for (int i = 0; i < list.size(); ++i) {
        WidgetBuilders::PushButtonBuilder builder;
        builder
            .setBackgroundColors(QStringLiteral("transparent"), QStringLiteral("transparent"),
                                 QStringLiteral("transparent"), QStringLiteral("#33DBBC60"))
            .setTextColors(QStringLiteral("#FF5F6364"), QStringLiteral("#FF5F6364"),
                           QStringLiteral("#FF5F6364"), QStringLiteral("#FFDEBC60"), QString())
            .setFontSize(12)
            .setFixedSize(QSize(108, 44))
            .setCheckable(true);
        QPushButton* button = builder.build(itemContainer);
        itemContainer->layout()->addWidget(button);
        connect(button, &QPushButton::clicked, this, &SideBar::buttonClicked);
        button->setText(list.at(i));
        group->addButton(button, i);
        // With a repeated name both buttons appear, but the map keeps only the later one.
        itemMap.insert(list.at(i), button);
    }
    // The first entry starts out checked without a selectItemChanged, since setChecked does not
    // emit clicked. An empty list has no button 0.
    if (QAbstractButton* first = group->button(0)) {
        first->setChecked(true);
    }
}

// The group has already moved the check mark when clicked arrives, so the checked button is the
// one pressed. Pressing the current entry again emits its name again.
void SideBar::buttonClicked() {
    if (QAbstractButton* checked = group != nullptr ? group->checkedButton() : nullptr) {
        emit selectItemChanged(checked->text());
    }
}

}  // namespace View::Settings
