/*
 * Lays out the settings content and keeps the side bar and the scroll position in step, in both
 * directions. A click in the side bar arrives as a name, which sectionMap turns into a section
 * whose top becomes the scroll value; scrolling looks up the section at the current value and
 * checks its button. The link works only after initUi has built the widgets and setSectionMap has
 * supplied a map whose keys equal the side bar's texts.
 */
#include "View/Settings/SettingsView.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "View/Settings/AboutView.h"
#include "View/Settings/AccountInfoView.h"
#include "View/Settings/AppSettingView.h"
#include "View/Settings/GameSettingView.h"
#include "View/Settings/SideBar.h"
#include "WidgetBuilders/PushButtonBuilder.h"
#include "Widgets/ScrollArea.h"

namespace View::Settings {

SettingsView::SettingsView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("SettingsView"));
}

void SettingsView::initUi() {
    // The side bar pointer doubles as the "already built" mark, so a second call does not add a
    // second set of widgets and layouts.
    if (bar != nullptr) {
        return;
    }
    // The side bar takes 108 of the 480 pixels, leaving 372; the content's right margin of 7
    // leaves 365, enough for the 346 pixel column.
    setFixedSize(480, 420);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    bar = new SideBar(this);
    bar->initUi();
    layout->addWidget(bar);
    connect(bar, &SideBar::selectItemChanged, this, &SettingsView::selectItemChanged_slot);

    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("contentWidget"));
    content->setAttribute(Qt::WA_StyledBackground);
    content->setStyleSheet(
        QStringLiteral("QWidget#contentWidget{background:#FFFFFF;border-top-right-radius:10px;border-bottom-"
                       "right-radius:10px;}"));
    layout->addWidget(content);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 20, 7, 0);
    contentLayout->setSpacing(0);

    auto* closeBar = new QWidget(content);
    auto* closeLayout = new QHBoxLayout(closeBar);
    closeLayout->setContentsMargins(20, 0, 20, 20);
    closeLayout->setSpacing(0);
    // The expanding spacer takes the free width and so pushes the close button to the right edge.
    closeLayout->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    WidgetBuilders::IconButtonBuilder closeBuilder;
    const QString icon = QStringLiteral(":/images/setting_close.png");
    closeBuilder.setIconImages(icon, icon, icon, icon, icon);
    closeBuilder.setFixedSize(QSize(24, 24));
    QPushButton* closeButton = closeBuilder.build(closeBar);
    // The click is only passed on as closed(); hiding or closing the window is up to whoever
    // listens.
    connect(closeButton, &QPushButton::clicked, this, &SettingsView::closed);
    closeLayout->addWidget(closeButton);
    contentLayout->addWidget(closeBar);

    scroll = new ScrollArea(this);
    connect(scroll, &ScrollArea::scrollBarValueChanged, this, &SettingsView::scrollBarValueChanged_slot);
    connect(scroll, &ScrollArea::scrollToMaximum, this, &SettingsView::scrollToMaximum_slot);
    contentLayout->addWidget(scroll);

    auto* column = new QWidget();
    column->setObjectName(QStringLiteral("scrollViewWidget"));
    column->setFixedWidth(346);
    column->setStyleSheet(QStringLiteral("QWidget#scrollViewWidget{background-color:transparent;}"));
    auto* columnLayout = new QVBoxLayout(column);
    // The large bottom margin lengthens the column, which lets the late sections scroll further up
    // than their own height would allow.
    columnLayout->setContentsMargins(20, 0, 20, 190);
    columnLayout->setSpacing(30);

    gameSection = new GameSettingView(this);
    gameSection->initUi();
    accountSection = new AccountInfoView(this);
    accountSection->initUi();
    appSection = new AppSettingView(this);
    appSection->initUi();
    aboutSection = new AboutView(this);
    aboutSection->initUi();
    for (QWidget* section : {static_cast<QWidget*>(gameSection), static_cast<QWidget*>(accountSection),
                             static_cast<QWidget*>(appSection), static_cast<QWidget*>(aboutSection)}) {
        // Adding a section to this layout makes it a child of column, so its y() is measured from
        // the column's top and can serve as a scroll value. The order of the loop is the order on
        // screen.
        columnLayout->addWidget(section);
    }
    scroll->setWidget(column);
}

void SettingsView::setSectionMap(const QMap<QString, QWidget*>& sections) {
    sectionMap = sections;
}

void SettingsView::selectItemChanged_slot(QString name) {
    // An unknown name yields null from value() and leaves the scroll position alone.
    QWidget* section = sectionMap.value(name);
    if (scroll == nullptr || section == nullptr) {
        return;
    }
    // The scroll bar clamps the value to its range, so a section near the end may stop below the
    // top edge.
    scroll->verticalScrollBar()->setValue(section->y());
}

void SettingsView::scrollBarValueChanged_slot(int value) {
    if (bar == nullptr) {
        return;
    }
    for (QWidget* section : sectionMap) {
        // Both edges count as inside. A section at y 100 with height 200 matches values 100 to
        // 300; with the 30 pixel spacing the next one starts at 330, so 310 matches neither and
        // the checked button stays as it was.
        if (section == nullptr || section->y() > value || section->y() + section->height() < value) {
            continue;
        }
        const QString name = sectionMap.key(section);
        if (QPushButton* button = bar->items().value(name)) {
            // setChecked does not emit clicked, so this does not come back as a selection and
            // start another scroll.
            button->setChecked(true);
        }
        return;
    }
}

void SettingsView::scrollToMaximum_slot() {
    if (bar == nullptr || bar->buttonGroup() == nullptr) {
        return;
    }
    // Button ids are list positions, so with four mapped sections this checks id 3. That is the
    // last button only while the map has one entry per side bar name. An empty map asks for id -1,
    // which finds no button.
    if (QAbstractButton* last = bar->buttonGroup()->button(int(sectionMap.size()) - 1)) {
        last->setChecked(true);
    }
}

}  // namespace View::Settings
