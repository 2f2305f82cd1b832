/*
 * Ties the window's signals to what the client does and manages the popups shown over it. The
 * loading, information, message-box and close-question popups are tracked by pointers that a
 * destroyed handler clears, so later calls do not reach a deleted one; toasts are not tracked. A
 * close request either asks the player or follows the stored setting, and ends in hideToTray or
 * quitApp. A system shutdown goes straight to quitApp.
 */
#include "View/MainWindowController.h"

#include <QGuiApplication>
#include <QPixmap>

#include "Config/ConfigCenter.h"
#include "Dialogs/BaseInformationDialog.h"
#include "Dialogs/BaseMessageBox.h"
#include "Dialogs/LoadingPopupDialog.h"
#include "Logging/Logging.h"
#include "View/HomePageWidget.h"
#include "View/MainWindowCloseTipsDialog.h"
#include "Widgets/ToastMessageBox.h"
#include "win/window_control.h"

namespace {

// These numbers are what the configuration holds, so changing them would give stored choices
// another meaning.
constexpr int kHideToTray = 0;
constexpr int kQuit = 1;

// The stored close behaviour; config.ini is the player's file, so a value it does not know is taken
// as hiding to the tray, and the close button always acts.
int storedCloseBehavior() {
    const int stored = ConfigCenter::instance()->closeWindowBehavior();
    if (stored != kHideToTray && stored != kQuit) {
        LOG_WARN("Close behaviour {} is not known; the window hides to the tray.", stored);
        return kHideToTray;
    }
    return stored;
}

}  // namespace

MainWindowController::MainWindowController(QWidget* parent) : MainWindow(parent) {
    // A close event and a click on the close button share one slot, so both follow the same rules.
    connect(this, &MainWindow::triggerCloseEvent, this, &MainWindowController::triggerCloseEvent_slot);
    connect(this, &MainWindow::clickedClose, this, &MainWindowController::triggerCloseEvent_slot);
    connect(this, &MainWindow::triggerSystemShuttingDown, this,
            &MainWindowController::triggerSystemShuttingDown_slot);
    connect(this, &MainWindow::clickedMinimized, this, &MainWindowController::clickedMinimized_slot);
    setLaunchScreenVisible(true);
}

void MainWindowController::setContentLoadingVisible(bool visible) {
    homePageWidget()->setContentLoadingVisible(visible);
}

void MainWindowController::showBetaTip(bool visible, const QString& text) {
    homePageWidget()->showBetaTip(visible, text);
}

void MainWindowController::setBackgroundPicture(const QString& path) {
    homePageWidget()->setBackgroundPicture(path.isEmpty() ? QStringLiteral(":/images/home_bg.png") : path);
}

void MainWindowController::setLaunchScreenVisible(bool visible) {
    HomePageWidget* page = homePageWidget();
    if (visible) {
        page->setLoginPromptVisible(false);
        setTopBarStyle(true);
        page->setHomeContentVisible(false);
        page->setLaunchScreenVisible(true);
    } else {
        setTopBarStyle(false);
        page->setLaunchScreenVisible(false);
    }
    // Puts the bar back over the page whose layers have just changed, so its buttons stay in
    // reach.
    topBar()->raise();
}

bool MainWindowController::isLaunchScreenVisible() const {
    return homePageWidget()->isLaunchScreenVisible();
}

void MainWindowController::setHomePanelVisible(bool visible) {
    homePageWidget()->setLoginPromptVisible(visible);
    topBar()->raise();
}

void MainWindowController::showLoading(bool visible, const QString& text) {
    // The popup is made on first use and used again until it is destroyed; the handler below then
    // resets the pointer, so that the next call makes a new one.
    if (loading == nullptr) {
        loading = new LoadingPopupDialog(this);
        connect(loading, &QObject::destroyed, this, [this] { loading = nullptr; });
        loading->setLoadingImage(QPixmap(QStringLiteral(":/images/loading.png")), QSize(50, 50));
        loading->setFixedSize(280, 146);
    }
    if (visible) {
        loading->setText(text);
        loading->show();
        return;
    }
    loading->setText(QString());
    loading->closeDialog();
}

void MainWindowController::showInformationDialog(const QString& title, const QString& content) {
    if (informationDialog != nullptr) {
        informationDialog->closeDialog();
        informationDialog = nullptr;
    }
    auto* dialog = new BaseInformationDialog(this);
    informationDialog = dialog;
    connect(dialog, &QObject::destroyed, this, [this, dialog] {
        // The old dialog may be destroyed after its successor is stored: if A goes while B is
        // recorded, the comparison fails and B stays.
        if (informationDialog == dialog) {
            informationDialog = nullptr;
        }
    });
    dialog->setTitle(title);
    dialog->setContent(content);
    dialog->show();
}

void MainWindowController::showToast(const QString& text, bool clickToClose, int durationMs) {
    auto* toast = new ToastMessageBox(this);
    toast->setMaximumWidth(366);
    toast->setDisplayTime(durationMs);
    toast->setClickToClose(clickToClose);
    toast->setAutoClose(true);
    toast->setText(text);
    toast->show();
}

// Closes the box on show, if there is one, and builds a new one whose buttons take over the
// callbacks. An exclusive box sets its lock after show, and only its own destruction lifts it, so
// closeMessageBox does not by itself let the next request in.
void MainWindowController::showMessageBox(const QString& title, const QString& content,
                                          const QString& confirmText, std::function<void()> onConfirm,
                                          const QString& cancelText, std::function<void()> onCancel,
                                          bool exclusive) {
    if (exclusiveShown) {
        // The callbacks go with the arguments, unrun.
        LOG_WARN("Message box \"{}\" dropped: an exclusive message box is up.", title);
        return;
    }
    if (messageBox != nullptr) {
        messageBox->closeDialog();
        messageBox = nullptr;
    }
    auto* box = new BaseMessageBox(this, 1);
    messageBox = box;
    connect(box, &QObject::destroyed, this, [this, box] {
        if (messageBox == box) {
            messageBox = nullptr;
        }
        if (exclusiveShown && exclusiveBox == box) {
            exclusiveShown = false;
            exclusiveBox = nullptr;
        }
    });
    box->setFixedWidth(280);
    box->setMinimumHeight(180);
    const bool both = !cancelText.isEmpty() && !confirmText.isEmpty();
    // Two buttons of 110 px share the box's width of 280; a single one gets 240.
    const QSize buttonSize = both ? QSize(110, 36) : QSize(240, 40);
    if (!cancelText.isEmpty()) {
        box->addPureWhiteButton(cancelText, buttonSize, std::move(onCancel), true, 14);
    }
    if (!confirmText.isEmpty()) {
        box->addGrayDarkButton(confirmText, buttonSize, std::move(onConfirm), true, 14);
    }
    box->setTitle(title);
    box->setContent(content);
    box->show();
    if (exclusive) {
        exclusiveShown = true;
        exclusiveBox = box;
    }
}

void MainWindowController::showSingleButtonMessageBox(const QString& title, const QString& content,
                                                      const QString& buttonText, std::function<void()> onClick,
                                                      bool exclusive) {
    showMessageBox(title, content, buttonText, std::move(onClick), QString(), nullptr, exclusive);
}

void MainWindowController::closeMessageBox() {
    if (messageBox == nullptr) {
        return;
    }
    BaseMessageBox* box = messageBox;
    // Cleared before closing, so code that runs during closeDialog already finds no current box.
    messageBox = nullptr;
    box->closeDialog();
}

void MainWindowController::activateToFront() {
    // showNormal comes first: a hidden or minimised window has to be visible again before it can
    // be activated.
    showNormal();
    activateWindow();
    raise();
    // Above other programs' windows without staying on top; only an X11 window has an id the
    // window system knows.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        winplatform::raiseWindow(static_cast<uint64_t>(winId()));
    }
}

void MainWindowController::clickedMinimized_slot() {
    showMinimized();
}

void MainWindowController::hideToTray() {
    hide();
    emit minimizedToSystemTray();
}

void MainWindowController::triggerCloseEvent_slot() {
    ConfigCenter* config = ConfigCenter::instance();
    if (config->closeWindowBehaviorTips()) {
        // One dialog at a time: a further close request while it is up makes no second one and
        // only reaches the window check below.
        if (closeTips == nullptr) {
            // Read raw, not through storedCloseBehavior: with 7 stored the dialog presets hiding,
            // and confirming that compares 0 with 7, so the setting is written back as 0.
            const int oldBehavior = config->closeWindowBehavior();
            auto* dialog = new MainWindowCloseTipsDialog(this);
            closeTips = dialog;
            connect(dialog, &QObject::destroyed, this, [this] { closeTips = nullptr; });
            connect(dialog, &MainWindowCloseTipsDialog::closeTipsResult, this,
                    [this, oldBehavior](bool isMinimized, bool isExitApp, bool isNeverTips) {
                        closeTipsResult(oldBehavior, isMinimized, isExitApp, isNeverTips);
                    });
            const int shown = storedCloseBehavior();
            dialog->setMinimizeChecked(shown == kHideToTray);
            dialog->setExitAppChecked(shown == kQuit);
            dialog->show();
        }
        // With the window active the question can be seen already; otherwise, as when a minimised
        // window is closed from the taskbar, the window is brought up to show it.
        if (!isMinimized() && isActiveWindow() && isVisible()) {
            return;
        }
        activateToFront();
        return;
    }
    if (storedCloseBehavior() == kQuit) {
        emit quitApp();
    } else {
        hideToTray();
    }
}

void MainWindowController::closeTipsResult(int oldBehavior, bool isMinimized, bool isExitApp, bool isNeverTips) {
    ConfigCenter* config = ConfigCenter::instance();
    if (isNeverTips) {
        config->setCloseWindowBehaviorTips(false);
    }
    // Quitting needs exit checked and minimise unchecked: (false, true) gives 1, while (false,
    // false) and (true, true) give 0.
    const int newBehavior = (!isMinimized && isExitApp) ? kQuit : kHideToTray;
    if (newBehavior != oldBehavior) {
        config->setCloseWindowBehavior(newBehavior);
        emit closeWindowBehaviorChanged(oldBehavior, newBehavior);
    }
    if (newBehavior == kQuit) {
        emit quitApp();
    } else {
        hideToTray();
    }
}

void MainWindowController::triggerSystemShuttingDown_slot() {
    // Neither the question nor the stored setting is consulted, so a shutdown does not wait for an
    // answer.
    emit quitApp();
}
