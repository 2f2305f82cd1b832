/*
 * Builds the game settings page: display modes, screenshot folder, keep-alive time and the
 * recommended node switch. initUi() creates the fixed parts, while the mode rows and keep-alive
 * buttons are made later from lists passed to the slots, so a list has to arrive before an index
 * into it. Throughout the page a choice is identified by its position in that list, which is also
 * its id in the button group. Slots bring values in, and signals carry the user's choices out by
 * index.
 */
#include "View/Settings/GameSettingView.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "Logging/Logging.h"
#include "View/ResolutionOptionItem.h"
#include "View/Settings/SettingsLook.h"
#include "WidgetBuilders/LabelBuilder.h"
#include "WidgetBuilders/PushButtonBuilder.h"
#include "Widgets/DirectoryLineEdit.h"
#include "Widgets/SwitchButton.h"

namespace View::Settings {

namespace {

// Makes a small information icon that looks the same in all states, since one image is passed for
// each of the five.
QPushButton* tipsIcon(QWidget* parent) {
    WidgetBuilders::IconButtonBuilder builder;
    const QString icon = QStringLiteral(":/images/icon_illustrate_gray.png");
    builder.setIconImages(icon, icon, icon, icon, icon);
    builder.setFixedSize(QSize(14, 14));
    return builder.build(parent);
}

// Texts and colours of one folder button. Each array is handed over in order as the first three
// state colours of the builder, so entries at the same position belong to the same state.
struct FolderButtonLook {
    const char* text;
    const char* background[3];
    const char* border[3];
    double borderWidth;
    const char* textColor[3];
};

QPushButton* folderButton(QWidget* parent, const FolderButtonLook& look) {
    WidgetBuilders::PushButtonBuilder builder;
    builder.setBackgroundColors(look.background[0], look.background[1], look.background[2], QString())
        .setBorderColors(look.border[0], look.border[1], look.border[2], QString())
        .setBorderWidth(look.borderWidth)
        .setTextColors(look.textColor[0], look.textColor[1], look.textColor[2], QString(), QString())
        .setRadius(4)
        .setFontSize(12)
        .setFixedSize(QSize(80, 24))
        .setPadding(10, 0, 10, 0);
    QPushButton* button = builder.build(parent);
    // The caption is a narrow string with Chinese text, so it has to be decoded as UTF-8.
    button->setText(QString::fromUtf8(look.text));
    return button;
}

}  // namespace

GameSettingView::GameSettingView(QWidget* parent) : QWidget(parent) {}

// Call once before the slots and getters are of use. The slots test for null, so calls made
// earlier are ignored and their values are not remembered.
void GameSettingView::initUi() {
    setStyleSheet(QStringLiteral("background-color:#FFFFFF;"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    layout->addWidget(sectionTitle(this, QStringLiteral("游戏显示模式")));
    layout->addSpacing(5);
    remarkLabel =
        WidgetBuilders::plainLabelBuilder(12, QStringLiteral("#999999"), Qt::AlignLeft | Qt::AlignVCenter)
            .build(this);
    remarkLabel->setWordWrap(true);
    layout->addWidget(remarkLabel);
    layout->addSpacing(10);
    // Starts empty; displayModeListChanged_slot() fills it. The group belongs to the page and not
    // to the container, so it outlives each set of rows.
    modeContainer = new QWidget(this);
    auto* modeLayout = new QVBoxLayout(modeContainer);
    modeLayout->setContentsMargins(0, 0, 0, 0);
    modeLayout->setSpacing(4);
    layout->addWidget(modeContainer);
    modeGroup = new QButtonGroup(this);
    modeGroup->setExclusive(true);

    layout->addSpacing(26);
    layout->addWidget(sectionTitle(this, QStringLiteral("截图保存目录")));
    layout->addSpacing(10);
    screenshotContainer = new QWidget(this);
    auto* folderLayout = new QVBoxLayout(screenshotContainer);
    folderLayout->setContentsMargins(0, 0, 0, 0);
    folderLayout->setSpacing(10);
    folderEdit = new DirectoryLineEdit(screenshotContainer);
    folderEdit->setFixedHeight(36);
    folderLayout->addWidget(folderEdit);
    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(10);
    openButton = folderButton(screenshotContainer, {"打开文件夹",
                                                    {"#FDDC87", "#FDE39F", "#CAB06C"},
                                                    {"#FDDC87", "#FDE39F", "#CAB06C"},
                                                    0,
                                                    {"#7A4A2A", "#7A4A2A", "#7A4A2A"}});
    changeButton = folderButton(screenshotContainer, {"更改目录",
                                                      {"#FFFAF1", "#FFFBF3", "#E5E0D8"},
                                                      {"#BA933D", "#C7A863", "#A78436"},
                                                      1,
                                                      {"#BA933D", "#C7A863", "#A78436"}});
    connect(openButton, &QPushButton::clicked, this, &GameSettingView::openGameScreenshotSaveDirectory);
    // The click just asks for a change; the path on display is set through
    // gameScreenshotDirectoryChanged_slot().
    connect(changeButton, &QPushButton::clicked, this, &GameSettingView::changedGameScreenshotSaveDirectory);
    buttons->addWidget(openButton);
    buttons->addWidget(changeButton);
    buttons->addStretch();
    folderLayout->addLayout(buttons);
    layout->addWidget(screenshotContainer);

    keepAliveWidget = new QWidget(this);
    auto* keepAliveColumn = new QVBoxLayout(keepAliveWidget);
    // The 26 px gap above is a margin inside the widget rather than spacing in the page layout, so
    // hiding the widget leaves no hole. The node row below does the same.
    keepAliveColumn->setContentsMargins(0, 26, 0, 0);
    keepAliveColumn->setSpacing(10);
    auto* keepAliveTitle = new QHBoxLayout();
    keepAliveTitle->setContentsMargins(0, 0, 0, 0);
    keepAliveTitle->setSpacing(4);
    keepAliveTitle->addWidget(sectionTitle(keepAliveWidget, QStringLiteral("游戏内无操作保活时间")));
    QPushButton* keepAliveTips = tipsIcon(keepAliveWidget);
    connect(keepAliveTips, &QPushButton::clicked, this, &GameSettingView::clickedGameKeepAliveDurationTips);
    keepAliveTitle->addWidget(keepAliveTips);
    keepAliveTitle->addStretch();
    keepAliveColumn->addLayout(keepAliveTitle);
    // A row of its own for the radio buttons, so that a new list can empty it without touching the
    // title above.
    keepAliveLayout = new QHBoxLayout();
    keepAliveLayout->setContentsMargins(0, 0, 0, 0);
    keepAliveLayout->setSpacing(20);
    keepAliveColumn->addLayout(keepAliveLayout);
    keepAliveButtons = new QButtonGroup(keepAliveWidget);
    keepAliveButtons->setExclusive(true);
    // idToggled reports any change of a button, by click or by code, and fires for the button
    // being unchecked as well; the slot sorts that out.
    connect(keepAliveButtons, &QButtonGroup::idToggled, this,
            &GameSettingView::gameKeepAliveButtonGroup_idToggled_slot);
    layout->addWidget(keepAliveWidget);

    recommendNodeWidget = new QWidget(this);
    auto* nodeRow = new QHBoxLayout(recommendNodeWidget);
    nodeRow->setContentsMargins(0, 26, 0, 0);
    nodeRow->setSpacing(4);
    nodeRow->addWidget(sectionTitle(recommendNodeWidget, QStringLiteral("默认进入推荐节点")));
    QPushButton* nodeTips = tipsIcon(recommendNodeWidget);
    connect(nodeTips, &QPushButton::clicked, this, &GameSettingView::clickedRecommendNodeTips);
    nodeRow->addWidget(nodeTips);
    nodeRow->addStretch();
    // Added after the stretch, which pushes the switch to the right edge while title and icon stay
    // at the left.
    recommendSwitch = new SwitchButton(recommendNodeWidget);
    recommendSwitch->setCheckable(true);
    recommendSwitch->setFixedSize(42, 20);
    recommendSwitch->setKnobColor(QStringLiteral("#FFFFFF"));
    recommendSwitch->setBackgroundColors(QStringLiteral("#8592A3"), QStringLiteral("#D06B33"));
    connect(recommendSwitch, &SwitchButton::clicked, this, &GameSettingView::recommendNodeChanged);
    nodeRow->addWidget(recommendSwitch);
    layout->addWidget(recommendNodeWidget);
    layout->addSpacing(10);
}

void GameSettingView::setDisplayModeTips(const QString& text) {
    if (remarkLabel != nullptr) {
        remarkLabel->setText(text);
    }
}

void GameSettingView::setKeepAliveSettingVisible(bool visible) {
    if (keepAliveWidget != nullptr) {
        keepAliveWidget->setVisible(visible);
    }
}

void GameSettingView::setRecommendNodeVisible(bool visible) {
    if (recommendNodeWidget != nullptr) {
        recommendNodeWidget->setVisible(visible);
    }
}

// Replaces all rows by one per list entry. The position decides the kind of row: with three
// entries, row 0 is labelled full screen and has no preview, while rows 1 and 2 are labelled as
// windows and have one. The first row ends up checked, so a stored choice must be applied with
// displayModeChanged_slot() afterwards, and the recommended tag set again for the new rows.
void GameSettingView::displayModeListChanged_slot(QStringList list) {
    if (modeGroup == nullptr || modeContainer == nullptr) {
        return;
    }
    while (!items.isEmpty()) {
        ResolutionOptionItem* item = items.takeFirst();
        // The old button must leave the group now, because deleteLater() acts later: until then
        // button(0) below could still find the old row's button under the same id.
        modeGroup->removeButton(item->radioButton());
        modeContainer->layout()->removeWidget(item);
        item->hide();
        item->deleteLater();
    }
    for (int i = 0; i < list.size(); ++i) {
        auto* item = new ResolutionOptionItem(modeContainer);
        item->setFixedSize(240, 26);
        item->setRadioColors(QStringLiteral("#020202"), QStringLiteral("#BA933D"));
        item->setLabelColors(QStringLiteral("#999999"), QStringLiteral("#BA933D"));
        item->setRadioFontSize(12);
        item->setLabelFontSize(12);
        item->build();
        item->setText(list.at(i));
        item->setLabelText(i == 0 ? QStringLiteral("全屏") : QStringLiteral("窗口"));
        item->setPreviewEnabled(i > 0);
        // The id equals the list index, and the signals and index slots depend on that. No
        // resolution is stored in the row here, so the index is the one link back to the entry.
        modeGroup->addButton(item->radioButton(), i);
        connect(item, &ResolutionOptionItem::clickedResolutionButton, this,
                &GameSettingView::displayModeClicked_slot);
        connect(item, &ResolutionOptionItem::clickedPreviewButton, this,
                &GameSettingView::clickedPreviewButton_slot);
        items.append(item);
        modeContainer->layout()->addWidget(item);
    }
    // With an empty list there is no button 0, and nothing is checked.
    if (QAbstractButton* first = modeGroup->button(0)) {
        first->setChecked(true);
    }
    modeContainer->adjustSize();
    modeContainer->update();
}

void GameSettingView::gameScreenshotDirectoryChanged_slot(QString directory) {
    if (folderEdit != nullptr) {
        folderEdit->setDirectory(directory);
    }
}

void GameSettingView::displayModeChanged_slot(int index) {
    if (modeGroup != nullptr) {
        // An index without a button, such as -1 or one past the end, gives null and leaves the
        // current choice alone.
        if (QAbstractButton* button = modeGroup->button(index)) {
            button->setChecked(true);
        }
    }
}

// Tags one row and clears the others. With three rows, index 1 tags the second; index 3 is logged
// and leaves the tags as they were; a negative index matches no row and so clears them all.
void GameSettingView::recommendResolutionIndexChanged_slot(int index) {
    if (items.isEmpty()) {
        return;
    }
    if (index >= items.size()) {
        LOG_INFO("Recommend resolution index is invalid.");
        return;
    }
    for (int i = 0; i < items.size(); ++i) {
        items[i]->setRecommendVisible(i == index);
    }
}

// Replaces the keep-alive buttons by one per entry: 5, 10 and 30 get the ids 0, 1 and 2. The
// method checks none of them itself; gameKeepAliveMinuteIndexChanged_slot() makes the selection.
void GameSettingView::gameKeepAliveDurationsChanged_slot(QList<int> minutes) {
    if (keepAliveLayout == nullptr) {
        return;
    }
    // takeAt() hands the layout item to the caller, so it is deleted here, but that doesn't delete
    // the widget inside it, which needs its own deleteLater(). The stretch has no widget and goes
    // with its item alone.
    while (QLayoutItem* item = keepAliveLayout->takeAt(0)) {
        if (auto* button = qobject_cast<QAbstractButton*>(item->widget())) {
            keepAliveButtons->removeButton(button);
            button->hide();
            button->deleteLater();
        }
        delete item;
    }
    for (int i = 0; i < minutes.size(); ++i) {
        QRadioButton* button =
            sectionRadioButton(keepAliveWidget, QStringLiteral("#020202"), QStringLiteral("#BA933D"));
        button->setText(QStringLiteral("%1分钟").arg(minutes.at(i)));
        keepAliveButtons->addButton(button, i);
        keepAliveLayout->addWidget(button);
    }
    // The loop above removed the old stretch too, so it is added again to keep the buttons at the
    // left.
    keepAliveLayout->addStretch();
}

// A change made here toggles the button and so emits gameKeepAliveDurationChanged, just as a click
// does. If the index is already checked, nothing toggles and nothing is emitted.
void GameSettingView::gameKeepAliveMinuteIndexChanged_slot(int index) {
    if (keepAliveButtons != nullptr) {
        if (QAbstractButton* button = keepAliveButtons->button(index)) {
            button->setChecked(true);
        }
    }
}

void GameSettingView::autoRecommendNodeChanged_slot(bool checked) {
    if (recommendSwitch != nullptr) {
        recommendSwitch->setChecked(checked);
    }
}

void GameSettingView::displayModeClicked_slot(bool) {
    // The bool from the row is ignored; the group knows the checked row, and its id is the list
    // index, or -1 if none is checked.
    emit displayModeChanged(modeGroup->checkedId());
}

void GameSettingView::clickedPreviewButton_slot() {
    auto* item = qobject_cast<ResolutionOptionItem*>(sender());
    if (item == nullptr || modeGroup == nullptr) {
        return;
    }
    // Looks up the id of the row that sent the signal and not the checked id, because a row can be
    // previewed without being selected.
    emit triggerPreviewResolution(modeGroup->id(item->radioButton()));
}

void GameSettingView::gameKeepAliveButtonGroup_idToggled_slot(int buttonId, bool checked) {
    // In an exclusive group, going from id 0 to id 2 reports 0 as unchecked and 2 as checked;
    // passing on just the checked one gives a single signal with 2. The value is an index into the
    // list of minutes, not a number of minutes.
    if (checked) {
        emit gameKeepAliveDurationChanged(buttonId);
    }
}

}  // namespace View::Settings
