/*
 * Passes requests from the business side on to the launcher window and ties the settings dialog to
 * the rest of the launcher. The window is looked up again for each request, and a request made
 * while there is none is dropped. Message boxes, toasts and information dialogs first close a
 * loading popup that this controller opened. The settings are a controller, a view and a dialog
 * that are built together on demand and given up together in closeSettings() once the settings
 * controller emits requestClose. Most of that controller's other signals are passed on as signals
 * of this class.
 */
#include "Business/ViewDataController/MainWindowDataController.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QVBoxLayout>
#include <QVariant>

#include "Business/ReportWorker/LauncherReportWorker.h"
#include "Business/ReportWorker/ReportWorker.h"
#include "Business/ViewDataController/Settings/SettingsController.h"
#include "Business/ViewDataController/ViewDataTypes.h"
#include "Config/BoxCenter.h"
#include "Config/TextCenter.h"
#include "Dialogs/BaseRoundedDialog.h"
#include "NimbraApp.h"
#include "View/MainWindowController.h"
#include "View/Settings/SettingsView.h"

namespace {

// Setting kind 4 (close_type), changed in the close dialog (source 2).
constexpr int kCloseTypeSetting = 4;
constexpr int kCloseDialogSource = 2;

// Null means that there is no window yet or any more; the application object itself must exist
// whenever this is called.
MainWindowController* launcher() {
    return NimbraApp::instance()->mainWindowController();
}

}  // namespace

// The window's events are connected only here, so the window must exist before this controller for
// them to be followed. Requests do not depend on that, as they look the window up themselves.
MainWindowDataController::MainWindowDataController(QObject* parent) : QObject(parent) {
    ViewDataTypes::registerMetaTypes();
    MainWindowController* window = launcher();
    if (window == nullptr) {
        return;
    }
    connect(window, &MainWindowController::minimizedToSystemTray, this,
            &MainWindowDataController::minimizedToSystemTray_slot);
    // Queued, so the toast is requested from the event loop after the code that announced the DPI
    // change has returned.
    connect(window, &MainWindow::dpiChanged, this, &MainWindowDataController::dpiChanged_slot,
            Qt::QueuedConnection);
    connect(window, &MainWindowController::closeWindowBehaviorChanged, this,
            &MainWindowDataController::closeWindowBehaviorChanged_slot);
}

// The settings controller is created without a parent, so Qt would not delete it. After
// closeSettings() the pointer is null and this does nothing.
MainWindowDataController::~MainWindowDataController() {
    delete settingsController;
}

void MainWindowDataController::showLoading(bool visible, QString text) {
    if (MainWindowController* window = launcher()) {
        window->showLoading(visible, text);
        // The flag follows only what the window was really told. If showLoading(true) finds no
        // window, it stays false and a later hideLoading() does nothing.
        loadingShown = visible;
    }
}

void MainWindowDataController::hideLoading() {
    if (loadingShown) {
        showLoading(false, QString());
    }
}

// Without a window the box is dropped together with its actions, so a caller must not count on
// either of them running.
void MainWindowDataController::showMessageBox(QString title, QString content, QString firstText,
                                              std::function<void()> firstAction, QString secondText,
                                              std::function<void()> secondAction, bool isFinal) {
    hideLoading();
    if (MainWindowController* window = launcher()) {
        window->showMessageBox(title, content, firstText, std::move(firstAction), secondText,
                               std::move(secondAction), isFinal);
    }
}

void MainWindowDataController::showSingleButtonMessageBox(QString title, QString content, QString buttonText,
                                                          std::function<void()> action, bool isFinal) {
    hideLoading();
    if (MainWindowController* window = launcher()) {
        window->showSingleButtonMessageBox(title, content, buttonText, std::move(action), isFinal);
    }
}

void MainWindowDataController::closeMessageBox() {
    if (MainWindowController* window = launcher()) {
        window->closeMessageBox();
    }
}

void MainWindowDataController::showToast(QString text, bool flag, int durationMs) {
    hideLoading();
    if (MainWindowController* window = launcher()) {
        window->showToast(text, flag, durationMs);
    }
}

void MainWindowDataController::showInformationDialog(QString title, QString content) {
    hideLoading();
    if (MainWindowController* window = launcher()) {
        window->showInformationDialog(title, content);
    }
}

// Hiding does not touch the dialog here: it informs the settings controller, and the teardown
// follows in closeSettings() when that controller emits requestClose.
void MainWindowDataController::showSettings(bool visible) {
    if (settingsController == nullptr) {
        createSettings();
    }
    if (visible) {
        if (settingsDialog != nullptr) {
            settingsDialog->show();
            settingsDialog->raise();
        }
        return;
    }
    // Still null when createSettings() found no window.
    if (settingsController != nullptr) {
        settingsController->dialogClosed();
    }
}

// Returns before anything is allocated when there is no window, so all three settings pointers
// stay null and the next showSettings() tries again.
void MainWindowDataController::createSettings() {
    MainWindowController* window = launcher();
    if (window == nullptr) {
        return;
    }
    using Business::Settings::SettingsController;
    settingsController = new SettingsController();
    connect(settingsController, &SettingsController::requestCheckUpdate, this,
            &MainWindowDataController::requestCheckSelfUpdate);
    connect(settingsController, &SettingsController::requestOpenLicenseChild, this,
            &MainWindowDataController::requestOpenLicenseChild);
    connect(settingsController, &SettingsController::requestOpenLicenseUser, this,
            &MainWindowDataController::requestOpenLicenseUser);
    connect(settingsController, &SettingsController::requestOpenLicensePrivacy, this,
            &MainWindowDataController::requestOpenLicensePrivacy);
    connect(settingsController, &SettingsController::requestOpenUserCenter, this,
            &MainWindowDataController::requestOpenUserCenter);
    connect(settingsController, &SettingsController::requestOpenCostDetail, this,
            &MainWindowDataController::requestOpenCostDetail);
    connect(settingsController, &SettingsController::requestOpenGratisTimeLengthDetail, this,
            &MainWindowDataController::requestOpenGratisTimeLengthDetail);
    connect(settingsController, &SettingsController::requestPreviewGameWindow, this,
            &MainWindowDataController::requestPreviewGameWindow);
    connect(settingsController, &SettingsController::requestOpenGameKeepAliveDurationTips, this,
            &MainWindowDataController::requestOpenGameKeepAliveDurationTips);
    connect(settingsController, &SettingsController::requestOpenRecommendNodeTips, this,
            &MainWindowDataController::requestOpenRecommendNodeTips);
    connect(settingsController, &SettingsController::mailClicked, this, &MainWindowDataController::mailClicked_slot);
    connect(settingsController, &SettingsController::requestHanldeNonWriteableDirectory, this,
            &MainWindowDataController::requestHanldeNonWriteableDirectory_slot);

    // The view is set up before it is bound to the controller and put into the dialog. All of this
    // happens before showSettings() shows the dialog for the first time.
    settingsView = new View::Settings::SettingsView();
    settingsView->initUi();
    settingsController->bindView(settingsView);

    settingsDialog = new BaseRoundedDialog(window);
    settingsDialog->setBorderRadius(10);
    settingsDialog->layout()->setContentsMargins(0, 0, 0, 0);
    // The cast is unchecked and relies on BaseRoundedDialog using a QVBoxLayout; with another kind
    // of layout the behaviour would be undefined. Adding the view also makes it a child of the
    // dialog, which then deletes it.
    static_cast<QVBoxLayout*>(settingsDialog->layout())->addWidget(settingsView, 5);
    connect(settingsController, &SettingsController::requestClose, this, &MainWindowDataController::closeSettings);
}

// Runs as a slot of the settings controller's requestClose. Both parts are checked separately, so
// a second call finds null pointers and does nothing.
void MainWindowDataController::closeSettings() {
    if (settingsDialog != nullptr) {
        BaseRoundedDialog* dialog = settingsDialog;
        // Cleared before the dialog is closed, so code that runs during closeDialog() no longer
        // finds a dialog or a view here.
        settingsDialog = nullptr;
        settingsView = nullptr;  // deleted with the dialog
        dialog->closeDialog();
    }
    if (settingsController != nullptr) {
        // The signal that brought us here is still being delivered.
        settingsController->deleteLater();
        // The object lives on until the event loop deletes it, but from here on showSettings()
        // builds a new set instead of reusing one that is going away.
        settingsController = nullptr;
    }
}

void MainWindowDataController::setHomePanelVisible(bool visible) {
    if (MainWindowController* window = launcher()) {
        window->setHomePanelVisible(visible);
    }
}

void MainWindowDataController::setContentLoadingVisible(bool visible) {
    if (MainWindowController* window = launcher()) {
        window->setContentLoadingVisible(visible);
    }
}

void MainWindowDataController::setLaunchScreenVisible(bool visible) {
    if (MainWindowController* window = launcher()) {
        window->setLaunchScreenVisible(visible);
    }
}

void MainWindowDataController::setBackgroundPicture(QString path) {
    if (MainWindowController* window = launcher()) {
        window->setBackgroundPicture(path);
    }
}

void MainWindowDataController::showBetaTip() {
    const QVariant value = BoxCenter::currentValue(QStringLiteral("pc_show_beta_tip"));
    // A missing entry gives an invalid value and counts as no. This method only ever shows the
    // line; it does not take down one already shown.
    if (!value.isValid() || !value.toBool()) {
        return;
    }
    if (MainWindowController* window = launcher()) {
        window->showBetaTip(true,
                            QStringLiteral("*本次测试为《云·Veyra》限号不删档付费测试，不代表产品最终品质"));
    }
}

void MainWindowDataController::triggerLogoutIsKicked_slot() {
    // Asks the controller directly, since showSettings(false) would first build the settings if
    // none were open.
    if (settingsDialog != nullptr && settingsController != nullptr) {
        settingsController->dialogClosed();
    }
    hideLoading();
}

void MainWindowDataController::minimizedToSystemTray_slot() {
    // Hiding to the tray counts as closing the application.
    CloseAppReportWorker report;
    report.triggerReport();
}

void MainWindowDataController::dpiChanged_slot() {
    // As this goes through showToast(), a DPI change also closes a loading popup opened by this
    // controller.
    showToast(uiText("pc_dpi_changed_tips"), false, 3000);
}

void MainWindowDataController::closeWindowBehaviorChanged_slot(int oldBehavior, int newBehavior) {
    SettingInfoSummaryReportWorker report;
    report.reportNumber(kCloseTypeSetting, kCloseDialogSource, closeBehaviorReportValue(oldBehavior),
                        closeBehaviorReportValue(newBehavior));
}

void MainWindowDataController::mailClicked_slot(const QString& mail) {
    // Without an address there is nothing to copy, and saying so would be wrong.
    if (mail.trimmed().isEmpty()) {
        return;
    }
    // Trimming serves only the check above; the address is copied as it was received, including
    // any spaces around it.
    QGuiApplication::clipboard()->setText(mail, QClipboard::Clipboard);
    showToast(QStringLiteral("客服邮箱已复制到剪贴板"), true, 1500);
}

void MainWindowDataController::requestHanldeNonWriteableDirectory_slot() {
    // The button may be clicked after this controller is gone, so the action holds a guarded
    // pointer instead of a bare this.
    QPointer<MainWindowDataController> self(this);
    showMessageBox(
        QStringLiteral("修改失败"), QStringLiteral("当前目录无法保存图片，请重新选择"), QStringLiteral("好的"),
        [self] {
            if (self.isNull()) {
                return;
            }
            // Queued, so the directory choice starts only after the click handler of the message
            // box has returned and not from inside it.
            QMetaObject::invokeMethod(
                self.data(),
                [self] {
                    // Checked again because the settings may have been closed between the click
                    // and this queued call.
                    if (!self.isNull() && self->settingsController != nullptr) {
                        self->settingsController->changedGameScreenshotSaveDirectory_slot();
                    }
                },
                Qt::QueuedConnection);
        },
        QStringLiteral("取消修改"), nullptr, false);
}
