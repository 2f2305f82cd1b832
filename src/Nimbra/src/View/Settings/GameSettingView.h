/*
 * Declares a settings panel that exchanges plain values with the rest of the program: its slots
 * accept lists, a folder, indexes and flags, and its signals hand out the user's choices and
 * requests in the same simple form. Getters expose the inner widgets for code that must wire or
 * adjust them directly. SettingsView creates one, calls initUi straight after construction and
 * puts it first in its scrolling column.
 */
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

// Forward declarations are enough here because these types appear only as pointers; code that
// calls through a getter must include the full header itself.
class QButtonGroup;
class QHBoxLayout;
class QLabel;
class QPushButton;
class DirectoryLineEdit;
class ResolutionOptionItem;
class SwitchButton;

namespace View::Settings {

// The "游戏设置" section: display mode, screenshot folder, idle keep-alive time and the recommended node.
class GameSettingView : public QWidget {
    Q_OBJECT
public:
    explicit GameSettingView(QWidget* parent = nullptr);

    void initUi();
    void setDisplayModeTips(const QString& text);
    void setKeepAliveSettingVisible(bool visible);
    void setRecommendNodeVisible(bool visible);

    QLabel* displayModeTips() const { return remarkLabel; }
    // Returns a reference to the member list, not a copy, so it is valid only while the view lives
    // and shows later changes to the list.
    const QList<ResolutionOptionItem*>& displayModeItems() const { return items; }
    QButtonGroup* displayModeGroup() const { return modeGroup; }
    DirectoryLineEdit* directoryEdit() const { return folderEdit; }
    QPushButton* openFolderButton() const { return openButton; }
    QPushButton* changeFolderButton() const { return changeButton; }
    QWidget* keepAliveSection() const { return keepAliveWidget; }
    QButtonGroup* keepAliveGroup() const { return keepAliveButtons; }
    QWidget* recommendNodeSection() const { return recommendNodeWidget; }
    SwitchButton* recommendNodeSwitch() const { return recommendSwitch; }

public slots:
    virtual void displayModeListChanged_slot(QStringList list);
    virtual void gameScreenshotDirectoryChanged_slot(QString directory);
    virtual void displayModeChanged_slot(int index);
    void recommendResolutionIndexChanged_slot(int index);
    virtual void gameKeepAliveDurationsChanged_slot(QList<int> minutes);
    void gameKeepAliveMinuteIndexChanged_slot(int index);
    void autoRecommendNodeChanged_slot(bool checked);

signals:
    void displayModeChanged(int index);
    void triggerPreviewResolution(int index);
    void openGameScreenshotSaveDirectory();
    void changedGameScreenshotSaveDirectory();
    void clickedGameKeepAliveDurationTips();
    void clickedRecommendNodeTips();
    void gameKeepAliveDurationChanged(int index);
    void recommendNodeChanged(bool checked);

private slots:
    void displayModeClicked_slot(bool);
    void clickedPreviewButton_slot();
    // Has the signature of QButtonGroup::idToggled, which reports the button that goes off as well
    // as the one that goes on. In an exclusive group one change therefore arrives as two calls,
    // told apart by checked.
    void gameKeepAliveButtonGroup_idToggled_slot(int buttonId, bool checked);

private:
    // The widget pointers start as null, so a getter called too early can return null.
    QLabel* remarkLabel = nullptr;
    QWidget* modeContainer = nullptr;
    QButtonGroup* modeGroup = nullptr;
    QList<ResolutionOptionItem*> items;
    QWidget* screenshotContainer = nullptr;
    DirectoryLineEdit* folderEdit = nullptr;
    QPushButton* openButton = nullptr;
    QPushButton* changeButton = nullptr;
    QWidget* keepAliveWidget = nullptr;
    QButtonGroup* keepAliveButtons = nullptr;
    QHBoxLayout* keepAliveLayout = nullptr;
    QWidget* recommendNodeWidget = nullptr;
    SwitchButton* recommendSwitch = nullptr;
};

}  // namespace View::Settings
