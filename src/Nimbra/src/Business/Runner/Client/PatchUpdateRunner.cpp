/*
 * Drives a core patch from check to install or removal and reports each stage. A run only asks the
 * controller to check; what follows arrives as signals connected once in buildOperator. A finished
 * download hands the archive, its version and its strategy id to the installer thread, whose start
 * and end signals come back queued to the runner's thread. A removal skips the installer and calls
 * the rollback function directly in the slot. The controller's values supply the patch version for
 * every report.
 */
#include "Business/Runner/Client/PatchUpdateRunner.h"

#include <QFileInfo>

#include "Business/BusinessData/BusinessDataSource.h"
#include "Business/Operator/Client/PatchUpdateOperator.h"
#include "Business/ReportWorker/LauncherReportWorker.h"
#include "Config/ConfigCenter.h"
#include "TimerOperator/TimeSource.h"
#include "updater/PatchReporter.h"

namespace {

// The telemetry steps of a core patch.
constexpr int kDownloadStartStep = 1;
// Sent with kSucceeded only when the archive is about to be installed; a cancelled download, a
// missing file or a busy installer sends kFailed.
constexpr int kDownloadEndStep = 2;
constexpr int kInstallStartStep = 3;
constexpr int kInstallEndStep = 4;
// The result sent with the two start steps, which have no outcome yet.
constexpr int kNoResult = 0;
constexpr int kSucceeded = 1;
constexpr int kFailed = 2;
// The patch strategy step of a removed patch.
constexpr int kRemovedStrategyStep = 5;

}  // namespace

PatchUpdateRunner::PatchUpdateRunner() = default;

// The installer is a member, destroyed right after this body, and Qt aborts the process when a
// QThread object is destroyed while its thread still runs. Hence the blocking wait.
PatchUpdateRunner::~PatchUpdateRunner() {
    // Its end signals have nobody to reach any more.
    disconnect(&installer, nullptr, this, nullptr);
    installer.wait();
}

void PatchUpdateRunner::setCoreVersion(const QString& version) {
    controller.setCoreVersion(version);
}

void PatchUpdateRunner::setSdkDirectory(const QString& directory) {
    controller.setPatchDir(directory);
}

bool PatchUpdateRunner::buildOperator() {
    // The runner is run again for each check. Connecting again while the operator of an earlier
    // run exists would call each slot twice per signal, so one download would be reported twice
    // and handed over twice.
    if (businessOperator != nullptr) {
        return true;
    }
    businessOperator = new PatchUpdateOperator(this);
    using Shared::Updater::Interface::IUpdateController;
    connect(&controller, &IUpdateController::downloadStart, this, &PatchUpdateRunner::onDownloadStart);
    connect(&controller, &IUpdateController::downloadFinished, this, &PatchUpdateRunner::onDownloadFinished);
    connect(&controller, &IUpdateController::downloadCanceled, this, &PatchUpdateRunner::onDownloadCanceled);
    connect(&controller, &Shared::Updater::PatchController::UninstallPatch, this,
            &PatchUpdateRunner::onUninstallPatch);
    // Emitted from inside run() on the installer thread; the queued connection moves the slot, and
    // with it the report, to the runner's own thread.
    connect(&installer, &PatchUpdateThread::pathchInstallStart, this, &PatchUpdateRunner::onPathchInstallStart,
            Qt::QueuedConnection);
    connect(&installer, &PatchUpdateThread::pathchInstallEnd, this, &PatchUpdateRunner::onPathchInstallEnd,
            Qt::QueuedConnection);
    return true;
}

void PatchUpdateRunner::startOperator() {
    // Returns no outcome here: the controller answers through the signals connected in
    // buildOperator.
    controller.checkUpdate();
}

void PatchUpdateRunner::onOperatorSucceed() {
    LOG_ERROR("Operator 不会抛出此信号。");
}

void PatchUpdateRunner::onOperatorFailed(QString) {
    LOG_ERROR("Operator 不会抛出此信号。");
}

void PatchUpdateRunner::onOperatorNetworkError(int, int) {
    LOG_ERROR("Operator 不会抛出此信号。");
}

// The time is taken and the patch version read from the controller at the moment of the call, so
// each step carries its own timestamp.
void PatchUpdateRunner::report(int step, int result) {
    SDKPatchUpdateReportWorker worker(step, QString::number(TimerOperator::currentMSecsSinceEpoch()),
                                      controller.value(QStringLiteral("patch_version")).toString(), result);
    worker.triggerReport();
}

void PatchUpdateRunner::onDownloadStart() {
    report(kDownloadStartStep, kNoResult);
}

void PatchUpdateRunner::onDownloadFinished(QString filePath) {
    // Stays false unless the file exists and the installer is idle. An archive that arrives during
    // an installation is reported as step 2 with result 2 and is not installed.
    bool install = false;
    if (!QFileInfo::exists(filePath)) {
        LOG_ERROR("File must exists!");
    } else {
        LOG_INFO("Start update Nimbra sdk.");
        if (installer.isRunning()) {
            LOG_WARN("Sdk updating is still in progress.");
        } else {
            install = true;
        }
    }
    report(kDownloadEndStep, install ? kSucceeded : kFailed);
    if (!install) {
        return;
    }
    // Reached only while the installer is idle, because run() reads these three fields on its own
    // thread without a lock. They must all be set before start().
    installer.setArchivePath(filePath);
    installer.setPatchVersion(controller.value(QStringLiteral("patch_version")).toString());
    installer.setPatchStrategyId(controller.value(QStringLiteral("patch_strategy_id")).toInt());
    installer.start(QThread::InheritPriority);
}

void PatchUpdateRunner::onDownloadCanceled() {
    LOG_ERROR("Patch download failed.");
    report(kDownloadEndStep, kFailed);
}

void PatchUpdateRunner::onPathchInstallStart() {
    report(kInstallStartStep, kNoResult);
}

void PatchUpdateRunner::onPathchInstallEnd(bool isSucceed) {
    report(kInstallEndStep, isSucceed ? kSucceeded : kFailed);
    if (isSucceed) {
        // The thread has already stored the new version and strategy in the config by the time
        // this slot runs.
        BusinessDataSource::instance()->setPatchUpdateAlertPending(true);
    }
}

void PatchUpdateRunner::onUninstallPatch(QString patchDir) {
    LOG_INFO("Rollback Nimbra sdk.");
    // Blocks the calling thread until the rollback is done.
    const int result = CorePatchFunctions::current().rollbackSdk(patchDir.toUtf8().toStdString());
    if (result < 0) {
        LOG_ERROR("Rollback sdk failed: {}.", result);
        // The config keeps the patch's version and strategy after a failed rollback, since the
        // patch was not removed.
        return;
    }
    Shared::Updater::PatchReporter::instance()->reportStep(kRemovedStrategyStep);
    // Strategy 0 together with an empty version is the record of no installed patch; a successful
    // installation overwrites both.
    ConfigCenter::instance()->setInstalledPatchStrategy(0);
    ConfigCenter::instance()->setInstalledPatchVersion(QString());
    LOG_INFO("Rollback sdk succeed.");
}
