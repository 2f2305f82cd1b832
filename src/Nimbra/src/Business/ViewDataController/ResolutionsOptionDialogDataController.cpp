/*
 * Lets the user pick the game's display mode, stores the choice and reports it. showDialog builds
 * the dialog and fills it through refreshOptions, which runs again when the screen changes while
 * the dialog exists. Confirming stores the size and full-screen flag before requestEnterGame is
 * emitted; closing by the user emits requestEnterHomePage and stores nothing.
 */
#include "Business/ViewDataController/ResolutionsOptionDialogDataController.h"

#include <QScreen>

#include "Business/BusinessData/BusinessDataOperator.h"
#include "Business/ReportWorker/LauncherReportWorker.h"
#include "Business/ViewDataController/ViewDataTypes.h"
#include "Config/ConfigCenter.h"
#include "Config/TextCenter.h"
#include "Logging/Logging.h"
#include "NimbraApp.h"
#include "NimbraWindow/NimbraWindowManager.h"
#include "View/MainWindowController.h"
#include "View/ResolutionsOptionDialog.h"

namespace {

// Where a setting was changed: the display-mode dialog.
constexpr int kSourceDisplayModeDialog = 3;
// First argument of the summary reports, naming the setting that changed.
constexpr int kKindFullScreen = 2;
constexpr int kKindWindowSize = 3;

}  // namespace

ResolutionsOptionDialogDataController::ResolutionsOptionDialogDataController(QObject* parent)
    : QObject(parent) {
    ViewDataTypes::registerMetaTypes();
}

void ResolutionsOptionDialogDataController::showDialog() {
    // One dialog at a time: a call while one exists leaves it as it is.
    if (dialog != nullptr) {
        return;
    }
    NimbraApp* app = NimbraApp::instance();
    auto* shown = new ResolutionsOptionDialog(app != nullptr ? app->mainWindowController() : nullptr);
    dialog = shown;
    connect(shown->optionsWidget(), &ResolutionsInformationWidget::requestPreviewGameWindow, this,
            &ResolutionsOptionDialogDataController::requestPreviewGameWindow);
    // dialog is a plain pointer, so it must be reset here or it would dangle. The comparison keeps
    // a late signal from an old dialog from clearing the pointer to a newer one; shown is only
    // compared, not dereferenced.
    connect(shown, &QObject::destroyed, this, [this, shown] {
        if (dialog == shown) {
            dialog = nullptr;
        }
    });
    connect(shown, &ResolutionsOptionDialog::clickedOk, this, &ResolutionsOptionDialogDataController::clickedOk_slot);
    connect(shown, &BaseRoundedDialog::clickedClose, this, &ResolutionsOptionDialogDataController::clickedClose_slot);
    // The dialog is the context object, so this connection ends together with it.
    if (NimbraWindowManager* manager = app != nullptr ? app->windowManager() : nullptr) {
        connect(manager, &NimbraWindowManager::triggerScreenChanged, shown, [this] { refreshOptions(); });
    }
    shown->setTitle(QStringLiteral("选择游戏显示模式"));
    shown->setRemarks(uiText(QStringLiteral("pc_resolution_dialog_remarks_tips")));
    shown->setOkButtonText(QStringLiteral("确认"));
    refreshOptions();
    shown->show();
}

void ResolutionsOptionDialogDataController::refreshOptions() {
    if (dialog == nullptr) {
        return;
    }
    ResolutionsInformationWidget* list = dialog->optionsWidget();
    list->clearOptions();
    const BusinessDataOperator::ResolutionOptions options = BusinessDataOperator::getResolutionOptions();
    // Row 0 is the full-screen entry and the rest are windows. With three sizes, defaultIndex 0
    // and recommendIndex 2, row 0 is marked as default and row 2 as recommended. An index of -1
    // marks no row.
    for (int i = 0; i < options.sizes.size(); ++i) {
        list->addOption(options.sizes[i], i == 0 ? QStringLiteral("全屏") : QStringLiteral("窗口"), i != 0,
                        i == options.defaultIndex, i == options.recommendIndex);
    }
    dialog->adjustToContent();
}

// Leaves the pointer set; the destroyed handler clears it once the dialog is really gone.
void ResolutionsOptionDialogDataController::closeDialog() {
    if (dialog != nullptr) {
        dialog->closeDialog();
    }
}

void ResolutionsOptionDialogDataController::triggerLogoutIsKicked_slot() {
    closeDialog();
}

void ResolutionsOptionDialogDataController::clickedOk_slot(QSize resolutionSize) {
    // Storing an invalid size would leave no size chosen with the dialog gone.
    if (!resolutionSize.isValid() || resolutionSize.isEmpty()) {
        LOG_INFO("No display mode is chosen yet.");
        return;
    }
    ConfigCenter* config = ConfigCenter::instance();
    const QSize screen = BusinessDataOperator::getCurrentScreenResolution();
    // The old values must be read before the setters below, as the reports compare them with the
    // new ones.
    const QSize oldSize = config->gameWindowSize();
    const bool oldFullScreen = config->gameWindowExclusiveFullscreen();
    // Full screen is derived from the size: picking 1920 x 1080 on a 1920 x 1080 screen turns it
    // on, 1280 x 720 turns it off.
    const bool fullScreen = resolutionSize == screen;
    config->setGameWindowExclusiveFullscreen(fullScreen);
    config->setGameWindowSize(resolutionSize);

    auto* choice = new DisplayModeChoiceReportWorker(this);
    choice->setSize(resolutionSize);
    choice->triggerReport();
    // The choice report above goes out on each confirmation, the summary reports only for a value
    // that differs.
    if (resolutionSize != oldSize) {
        (new SettingInfoSummaryReportWorker(this))
            ->reportSize(kKindWindowSize, kSourceDisplayModeDialog, oldSize, resolutionSize);
    }
    if (fullScreen != oldFullScreen) {
        (new SettingInfoSummaryReportWorker(this))
            ->reportNumber(kKindFullScreen, kSourceDisplayModeDialog, boolReportValue(oldFullScreen),
                           boolReportValue(fullScreen));
    }
    closeDialog();
    emit requestEnterGame();
}

void ResolutionsOptionDialogDataController::clickedClose_slot() {
    emit requestEnterHomePage();
}
