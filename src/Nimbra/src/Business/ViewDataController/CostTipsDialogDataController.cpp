/*
 * Shows what a game session will be paid with and starts the game when the player agrees or the
 * countdown ends. showCostTips keeps the three launch values, and the slots either hand them on
 * through requestEnterGame or drop them when the player leaves. Each of these three endings also
 * stores the "never show again" choice in the configuration and sends an end report with its own
 * code.
 */
#include "Business/ViewDataController/CostTipsDialogDataController.h"

#include "Business/BusinessData/BusinessDataOperator.h"
#include "Business/BusinessData/BusinessDataSource.h"
#include "Business/ReportWorker/LauncherReportWorker.h"
#include "Business/ViewDataController/ViewDataTypes.h"
#include "Config/ConfigCenter.h"
#include "Logging/Logging.h"
#include "NimbraApp.h"
#include "NimbraWindow/NimbraWindowManager.h"
#include "View/CostTipsDialog.h"
#include "View/MainWindowController.h"

namespace {

// The ending passed to reportEnd: entered by a click, left, or entered because the countdown ran
// out.
constexpr int kEnteredByClick = 1;
constexpr int kLeft = 2;
constexpr int kEnteredByCountOut = 4;

}  // namespace

CostTipsDialogDataController::CostTipsDialogDataController(QObject* parent) : QObject(parent) {
    ViewDataTypes::registerMetaTypes();
}

bool CostTipsDialogDataController::isCostTipsVisible() {
    return ConfigCenter::instance()->displayCostTips();
}

void CostTipsDialogDataController::showCostTips(QString sdkParamValue, QString sessionIDValue,
                                                QPair<QString, QString> aliasNRegionIDValue) {
    // Stored before the check for an open dialog, so a second call while the tips are up makes
    // that dialog start the game with the newer values.
    sdkParam = sdkParamValue;
    sessionID = sessionIDValue;
    aliasNRegionID = aliasNRegionIDValue;
    if (dialog) {
        return;
    }
    NimbraApp* app = NimbraApp::instance();
    auto* shown = new CostTipsDialog(app != nullptr ? app->mainWindowController() : nullptr);
    dialog = shown;
    connect(shown, &CostTipsDialog::clickedEnterGame, this, &CostTipsDialogDataController::clickedEnterGame_slot);
    connect(shown, &CostTipsDialog::clickedExitGame, this, &CostTipsDialogDataController::clickedExitGame_slot);
    connect(shown, &CostTipsDialog::waitingTimeout, this, &CostTipsDialogDataController::waitingTimeout_slot);
    connect(shown, &CostTipsDialog::clickedNeverTips, this, &CostTipsDialogDataController::clickedNeverTips_slot);

    const BusinessDataSource* source = BusinessDataSource::instance();
    // The first match wins: a session flagged for both queues shows the pay-queue text. The last
    // text covers sessions in neither queue.
    if (source->isPayQueue()) {
        shown->setContent(QStringLiteral("本次游戏将使用畅玩卡无限畅玩"));
    } else if (source->isCoinQueue()) {
        shown->setContent(QStringLiteral("本次游戏将使用晶云币支付"));
    } else {
        shown->setContent(QStringLiteral("本次游戏将使用您的免费时长或晶云币"));
    }
    shown->show();
    shown->adjustDialog();
    shown->startCountdown(BusinessDataOperator::getCreditAlertDisplayDuration());
    if (app != nullptr && app->windowManager() != nullptr) {
        app->windowManager()->alertCurrentWindow();
    }
    CostNoticeReportWorker report;
    report.reportStart();
}

void CostTipsDialogDataController::clickedEnterGame_slot() {
    ConfigCenter::instance()->setDisplayCostTips(!neverTips);
    // The members are still read after this signal, so a directly connected receiver must not
    // delete this controller.
    emit requestEnterGame(sdkParam, sessionID, aliasNRegionID);
    CostNoticeReportWorker report;
    report.reportEnd(kEnteredByClick, neverTips);
}

// Leaving emits nothing towards the game start; the kept launch values are wiped, while the
// checkbox choice is stored as in the other endings.
void CostTipsDialogDataController::clickedExitGame_slot() {
    ConfigCenter::instance()->setDisplayCostTips(!neverTips);
    sdkParam.clear();
    sessionID.clear();
    aliasNRegionID.first.clear();
    aliasNRegionID.second.clear();
    CostNoticeReportWorker report;
    report.reportEnd(kLeft, neverTips);
}

void CostTipsDialogDataController::waitingTimeout_slot() {
    // The countdown ends without a click, so the dialog is closed from here; the two click slots
    // leave that alone. The guarded pointer is null if the dialog has already been destroyed.
    if (dialog) {
        dialog->closeDialog();
    }
    ConfigCenter::instance()->setDisplayCostTips(!neverTips);
    emit requestEnterGame(sdkParam, sessionID, aliasNRegionID);
    CostNoticeReportWorker report;
    report.reportEnd(kEnteredByCountOut, neverTips);
}

// Only remembers the state of the checkbox; the setting is written when the dialog ends by one of
// the three ways.
void CostTipsDialogDataController::clickedNeverTips_slot(bool checked) {
    neverTips = checked;
}

CostTipsDialog* CostTipsDialogDataController::shownDialog() const {
    return dialog.data();
}
