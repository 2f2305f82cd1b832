/*
 * Takes one update controller from the check through the offer and the download to the installer's
 * start. The controller's results arrive as queued slots, and the player's answers come from the
 * offer dialog, with awaitingAnswer making sure that an offer is answered only once. Finding no
 * update or declining one ends in finish, whereas a started installer ends in triggerQuitApp. A
 * cancelled download throws the controller away and begins again with a new check, so one runner
 * can pass through these steps several times.
 */
#include "Business/Runner/Client/SelfUpdateRunner.h"

#include <QMetaEnum>

#include "Business/ReportWorker/LauncherReportWorker.h"
#include "Business/ReportWorker/StartGameReportWorker.h"
#include "Business/ViewDataController/MainWindowDataController.h"
#include "Config/ConfigCenter.h"
#include "NimbraApp.h"
#include "View/HomePageWidget.h"
#include "NimbraWindow/NimbraWindowManager.h"
#include "View/Updater/UpdateDialog.h"
#include "View/Updater/UpdateInfoDialog.h"
#include "updater/UpdaterController.h"

namespace {

// A start refused because the installer runs instead.
constexpr int kSelfUpdateStartGameFailure = 14;
// Values of op in reportPage: the first for accepting the offer, the second for declining it or
// for giving up after the installer failed to start.
constexpr int kPageUpdate = 1;
constexpr int kPageDeclined = 2;

void returnToMainWindow() {
    if (NimbraWindowManager* windows = NimbraApp::instance()->windowManager()) {
        windows->returnToMainWindow();
    }
}

}  // namespace

// These accessors keep nothing in the object, so the short-lived SelfUpdateConfig values built on
// the stack further down all work on the same stored state.
void SelfUpdateConfig::setInstalledUpdateStrategy(int value) {
    ConfigCenter::instance()->setInstalledUpdateStrategy(value);
}
int SelfUpdateConfig::installedUpdateStrategy() {
    return ConfigCenter::instance()->installedUpdateStrategy();
}
void SelfUpdateConfig::setInstalledUpdatePeriodType(int value) {
    ConfigCenter::instance()->setInstalledUpdatePeriodType(value);
}
int SelfUpdateConfig::installedUpdatePeriodType() {
    return ConfigCenter::instance()->installedUpdatePeriodType();
}
void SelfUpdateConfig::setInstalledTotalNumPeriod(int value) {
    ConfigCenter::instance()->setInstalledTotalNumPeriod(value);
}
int SelfUpdateConfig::installedTotalNumPeriod() {
    return ConfigCenter::instance()->installedTotalNumPeriod();
}
void SelfUpdateConfig::setInstalledUpdateRemainingNum(int value) {
    ConfigCenter::instance()->setInstalledUpdateRemainingNum(value);
}
int SelfUpdateConfig::installedUpdateRemainingNum() {
    return ConfigCenter::instance()->installedUpdateRemainingNum();
}
void SelfUpdateConfig::setInstalledUpdatePeriodDay(int value) {
    ConfigCenter::instance()->setInstalledUpdatePeriodDay(value);
}
int SelfUpdateConfig::installedUpdatePeriodDay() {
    return ConfigCenter::instance()->installedUpdatePeriodDay();
}
void SelfUpdateConfig::setInstalledUpdatePeriodStart(qint64 value) {
    ConfigCenter::instance()->setInstalledUpdatePeriodStart(value);
}
qint64 SelfUpdateConfig::installedUpdatePeriodStart() {
    return ConfigCenter::instance()->installedUpdatePeriodStart();
}
void SelfUpdateConfig::setInstalledUpdateVersion(const QString& value) {
    ConfigCenter::instance()->setInstalledUpdateVersion(value);
}
QString SelfUpdateConfig::installedUpdateVersion() {
    return ConfigCenter::instance()->installedUpdateVersion();
}
void SelfUpdateConfig::setInstalledUpdateActivation(bool value) {
    ConfigCenter::instance()->setInstalledUpdateActivation(value);
}
bool SelfUpdateConfig::installedUpdateActivation() {
    return ConfigCenter::instance()->installedUpdateActivation();
}

SelfUpdateRunner::SelfUpdateRunner(CheckOpportunity opportunity) : checkOpportunity(opportunity) {}

// The controller is created without a parent, so the runner owns it. Its dialog is closed first,
// while the controller still exists.
SelfUpdateRunner::~SelfUpdateRunner() {
    if (controller != nullptr) {
        controller->closeDialog();
        delete controller;
    }
}

QString SelfUpdateRunner::opportunityKey(CheckOpportunity opportunity) {
    // valueToKey gives null for a number outside the enumeration. The number itself is then the
    // key, so 9 becomes "9".
    const char* key = QMetaEnum::fromType<CheckOpportunity>().valueToKey(static_cast<int>(opportunity));
    return key != nullptr ? QString::fromLatin1(key) : QString::number(static_cast<int>(opportunity));
}

void SelfUpdateRunner::setMainWindowDataController(MainWindowDataController* value) {
    mainWindowDataController = value;
}

bool SelfUpdateRunner::check() {
    // Unknown is the constructor's default, so a runner that was given no moment is refused here.
    return checkOpportunity != CheckOpportunity::Unknown;
}

// Also called by downloadCanceled_slot after the controller was deleted, hence the call to
// ensureController before any use of it.
void SelfUpdateRunner::startOperator() {
    if (checkOpportunity == CheckOpportunity::StartGame && mainWindowDataController) {
        mainWindowDataController->showLoading(true, QStringLiteral("正在检测网络环境"));
    }
    ensureController();
    if (checkOpportunity == CheckOpportunity::StartAPP) {
        SelfUpdateConfig config(false);
        controller->reportActivation(&config);
    }
    controller->checkUpdate();
}

// Keeps an existing controller, so that its signals are not connected twice. After a cancelled
// download the pointer is null, and a new controller is built with its own connections.
void SelfUpdateRunner::ensureController() {
    if (controller != nullptr) {
        return;
    }
    using Shared::Updater::Interface::IUpdateController;
    controller = new Shared::Updater::UpdaterController();
    // The connections are queued, so the slots run after the controller's emitting function has
    // returned. downloadCanceled_slot depends on this, because it deletes the controller that sent
    // the signal.
    connect(controller, &IUpdateController::checkUpdateFinished, this, &SelfUpdateRunner::checkUpdateFinished_slot,
            Qt::QueuedConnection);
    connect(controller, &IUpdateController::downloadCanceled, this, &SelfUpdateRunner::downloadCanceled_slot,
            Qt::QueuedConnection);
    connect(controller, &IUpdateController::downloadFinished, this, &SelfUpdateRunner::downloadFinished_slot,
            Qt::QueuedConnection);
}

void SelfUpdateRunner::checkUpdateFinished_slot(bool hasUpdate) {
    // A queued call can still be delivered after its sender was deleted.
    if (controller == nullptr) {
        LOG_ERROR("Controller is null!");
        return;
    }
    if (!hasUpdate) {
        // The one ending with isAbortUpdate false: nothing was found, as opposed to an update that
        // was declined or could not be offered.
        finish(false);
        return;
    }
    showUpdateInformation();
}

void SelfUpdateRunner::showUpdateInformation() {
    // A second result while the offer is still open must not create another dialog.
    if (controller == nullptr || updateInfoDialog) {
        return;
    }
    const QVariant version = controller->value(QStringLiteral("package_version"));
    // Without a version in the reply, targetVersion keeps its earlier value, which is empty on the
    // first check.
    if (version.isValid() && !version.isNull()) {
        targetVersion = version.toString();
    }
    forceUpdate = controller->isForceUpdate();
    QWidget* homeView = NimbraApp::instance()->homePageWidget();
    if (homeView == nullptr) {
        LOG_ERROR("Home view is null!");
        // Ended here, so that the next check (and a start waiting on this one) is not refused for good.
        finish(true);
        return;
    }
    UpdateInfoDialog* dialog = UpdateInfoDialog::create(homeView);
    updateInfoDialog = dialog;
    // The click handlers clear awaitingAnswer before the dialog is deleted, so an answered offer
    // does not finish a second time from here.
    connect(dialog, &QObject::destroyed, this, [this] {
        updateInfoDialog = nullptr;
        if (awaitingAnswer) {
            // Nobody can answer a dialog that is gone.
            awaitingAnswer = false;
            finish(true);
        }
    });
    connect(dialog, &UpdateInfoDialog::clickedNextTime, this, &SelfUpdateRunner::clickedNextTime);
    connect(dialog, &UpdateInfoDialog::clickedUpdate, this, &SelfUpdateRunner::clickedUpdate_slot);
    SelfUpdateConfig config(isSettingCheck());
    if (controller->showUpdateInfo(dialog, &config)) {
        LOG_INFO("Show update information.");
        // Set only after the offer is shown, as both click handlers ignore clicks while it is
        // false.
        awaitingAnswer = true;
        emit triggerRequireUpdate(checkOpportunity);
        return;
    }
    // No offer is on screen, so no answer can come and the run has to end here.
    finish(true);
}

void SelfUpdateRunner::closeUpdateInformation() {
    // Answered: a later check of this runner (after a cancelled download) offers it anew.
    if (updateInfoDialog) {
        // Hidden at once but deleted later, because this runs inside a signal of the dialog
        // itself. The destroyed handler then clears the pointer, which allows the next offer.
        updateInfoDialog->hide();
        updateInfoDialog->deleteLater();
    }
}

// Depends on showUpdateInformation having set targetVersion and forceUpdate.
void SelfUpdateRunner::reportPage(int op) {
    SelfUpdateReportWorker worker(targetVersion);
    worker.reportPageShow(forceUpdate ? 1 : 0, op);
}

void SelfUpdateRunner::clickedNextTime() {
    if (!awaitingAnswer) {
        return;
    }
    awaitingAnswer = false;
    closeUpdateInformation();
    reportPage(kPageDeclined);
    finish(true);
}

void SelfUpdateRunner::clickedUpdate_slot() {
    if (!awaitingAnswer || controller == nullptr) {
        return;
    }
    // Cleared before the dialog is closed, so that its destruction is not taken for an unanswered
    // offer while the download runs.
    awaitingAnswer = false;
    closeUpdateInformation();
    LOG_INFO("Self update goto download update package.");
    reportPage(kPageUpdate);
    View::Updater::UpdateDialog* dialog = View::Updater::UpdateDialog::create();
    if (NimbraWindowManager* windows = NimbraApp::instance()->windowManager()) {
        windows->showUpdateDialog(dialog);
    }
    auto* reporter = new SelfUpdateDownloadReporter(targetVersion);
    controller->download(dialog, reporter);
    LOG_INFO("Self update start download update package.");
}

void SelfUpdateRunner::downloadCanceled_slot() {
    if (controller != nullptr) {
        controller->closeDialog();
        delete controller;
        // Reset so that ensureController, reached through startOperator below, builds a new
        // controller instead of using the deleted one.
        controller = nullptr;
    }
    returnToMainWindow();
    startOperator();
}

void SelfUpdateRunner::downloadFinished_slot(QString filePath) {
    installerPath = filePath;
    if (controller == nullptr) {
        return;
    }
    LOG_INFO("Launch selfupdate program.");
    QString errorText;
    SelfUpdateConfig config(isSettingCheck());
    if (controller->launchUpdater(installerPath, &errorText, &config)) {
        // Only a check made for a game start has a refused start to report.
        if (checkOpportunity == CheckOpportunity::StartGame) {
            StartGameFailedReportWorker::reportFailure(kSelfUpdateStartGameFailure);
        }
        LOG_INFO("Launch selfupdate program succeed, quit client program now.");
        // finish is not called, so listeners are not told that no update is required while the
        // installer is running.
        emit triggerQuitApp();
        return;
    }
    LOG_ERROR("Launch selfupdate program failed: {}.", errorText);
    returnToMainWindow();
    if (mainWindowDataController) {
        mainWindowDataController->showMessageBox(
            QStringLiteral("更新失败"),
            QStringLiteral("<p>更新程序启动失败，请重新启动云·Veyra后重试</p><p>错误码:%1</p>").arg(errorText),
            QStringLiteral("重新启动"), [] { NimbraApp::instance()->onRestartApp(); }, QStringLiteral("取消更新"),
            [runner = QPointer<SelfUpdateRunner>(this)] {
                if (runner) {
                    runner->cancelUpdate();
                }
            },
            false);
    }
}

void SelfUpdateRunner::cancelUpdate() {
    // A forced update cannot be skipped, so cancelling it quits the client. An optional one is
    // reported as declined and the run ends as aborted.
    if (forceUpdate) {
        emit triggerQuitApp();
        return;
    }
    reportPage(kPageDeclined);
    finish(true);
}

// Every caller returns straight afterwards without touching the runner again; keep it the last
// step, since receivers may react to finishedBusiness at once.
void SelfUpdateRunner::finish(bool isAbortUpdate) {
    emit triggerNotRequireUpdate(checkOpportunity, isAbortUpdate);
    emit finishedBusiness();
}
