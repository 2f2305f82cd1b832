#pragma once

#include <QPointer>

#include <functional>

#include "View/MainWindow.h"

class BaseInformationDialog;
class BaseMessageBox;
class LoadingPopupDialog;
class MainWindowCloseTipsDialog;

// The launcher window as the rest of the client sees it: the launch-screen switch, the home page's
// background and notice line, the loading popup, toasts, message boxes and information dialogs,
// bringing the window to the front, and what the close button does.
class MainWindowController : public MainWindow {
    Q_OBJECT
public:
    explicit MainWindowController(QWidget* parent = nullptr);

    void setContentLoadingVisible(bool visible);
    void showBetaTip(bool visible, const QString& text);
    // An empty path shows the built-in picture.
    void setBackgroundPicture(const QString& path);
    // True shows the launch screen instead of the home view; switched off, the home content waits
    // for the home page's data controller.
    void setLaunchScreenVisible(bool visible);
    bool isLaunchScreenVisible() const;
    // The layer that invites the player to click anywhere to log in.
    void setHomePanelVisible(bool visible);
    void showLoading(bool visible, const QString& text);
    // The newest wins.
    void showInformationDialog(const QString& title, const QString& content);
    void showToast(const QString& text, bool clickToClose, int durationMs);
    // A button shows only with a text, the cancel button on the left. While an exclusive box is up
    // every other request is dropped, its callbacks destroyed unrun.
    void showMessageBox(const QString& title, const QString& content, const QString& confirmText,
                        std::function<void()> onConfirm, const QString& cancelText, std::function<void()> onCancel,
                        bool exclusive);
    void showSingleButtonMessageBox(const QString& title, const QString& content, const QString& buttonText,
                                    std::function<void()> onClick, bool exclusive);
    void closeMessageBox();
    void activateToFront();

    // Read by tests.
    LoadingPopupDialog* loadingPopup() const { return loading; }
    BaseMessageBox* currentMessageBox() const { return messageBox; }
    BaseInformationDialog* currentInformationDialog() const { return informationDialog; }
    MainWindowCloseTipsDialog* closeTipsDialog() const { return closeTips; }
    bool isExclusiveMessageBoxShown() const { return exclusiveShown; }

signals:
    void quitApp();
    void minimizedToSystemTray();
    void closeWindowBehaviorChanged(int oldBehavior, int newBehavior);

private slots:
    void clickedMinimized_slot();
    void triggerCloseEvent_slot();
    void triggerSystemShuttingDown_slot();

private:
    void closeTipsResult(int oldBehavior, bool isMinimized, bool isExitApp, bool isNeverTips);
    void hideToTray();

    LoadingPopupDialog* loading = nullptr;
    BaseMessageBox* messageBox = nullptr;
    BaseInformationDialog* informationDialog = nullptr;
    MainWindowCloseTipsDialog* closeTips = nullptr;
    bool exclusiveShown = false;
    BaseMessageBox* exclusiveBox = nullptr;
};
