/*
 * Runs the self-update as a chain of asynchronous steps. checkUpdate asks for the latest release
 * and onReqeustSucceed keeps the offer in data, from which the later steps read; showUpdateInfo
 * presents it if the reminder rules allow. download sets up dialog, task and reporter, a finished
 * download goes on to the MD5 check, and only a matching digest leads to downloadFinished.
 * launchUpdater starts the installer and leaves a mark in the config for reportActivation.
 * Failures of the download and of the check meet in onDownloadFailed.
 */
#include "updater/UpdaterController.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cstdlib>

#include "7z/MD5Worker.h"
#include "Config/ConfigHeader.h"
#include "Logging/Logging.h"
#include "Utils/PathHelper.h"
#include "network/BaseDownloadTask.h"
#include "network/BaseHttpApi.h"
#include "updater/ControllerParts.h"
#include "updater/IUpdateConfig.h"
#include "updater/IUpdateDialog.h"
#include "updater/IUpdateInfoDialog.h"
#include "updater/IUpdateReporter.h"
#include "updater/UpdateService.h"
#include "updater/UpdateStrategyReporter.h"
#include "updater/UpdaterFields.h"

namespace Shared::Updater {

namespace {

const char* const kDownloadImages[] = {
    ":/images/update_rotation_bg1.png",
    ":/images/update_rotation_bg2.png",
    ":/images/update_rotation_bg3.png",
    ":/images/update_rotation_bg4.png",
};
const char kFailureImage[] = ":/images/update_fail.png";

QStringList downloadImages() {
    QStringList images;
    for (const char* image : kDownloadImages) {
        images << QString::fromLatin1(image);
    }
    return images;
}

QString sizeText(double value, int decimals, char unit) {
    return QStringLiteral("%1%2").arg(QString::number(value, 'f', decimals)).arg(QLatin1Char(unit));
}

}  // namespace

using namespace Interface;

UpdaterController::UpdaterController(QObject* parent)
    : IUpdateController(parent), clock([] { return QDateTime::currentDateTime(); }) {}

// The reporter belongs to the controller once download has taken it, as does the MD5 worker. The
// dialog is not deleted here; closeDialog or a download with another dialog does that.
UpdaterController::~UpdaterController() {
    setHttpApi(nullptr);
    setDownloadTask(nullptr);
    delete reporter;
    delete md5Worker;
}

// The function must not be empty: daysSince and updateDialogConfig call it unchecked.
void UpdaterController::setClock(Clock next) {
    clock = std::move(next);
}

QString UpdaterController::formatPackageSize(qint64 bytes) {
    constexpr qint64 kK = 1024;
    constexpr qint64 kM = kK * 1024;
    constexpr qint64 kG = kM * 1024;
    constexpr qint64 kT = kG * 1024;
    // The unit is chosen from the byte count, then the value is rounded: 1536 gives "1.5K" and
    // 1610612736 gives "1.50G". Everything below 1024, negative counts included, gives "0K".
    if (bytes < kK) {
        return QStringLiteral("0K");
    }
    if (bytes < kM) {
        return sizeText(static_cast<double>(bytes) / kK, 1, 'K');
    }
    if (bytes < kG) {
        return sizeText(static_cast<double>(bytes) / kM, 1, 'M');
    }
    if (bytes < kT) {
        return sizeText(static_cast<double>(bytes) / kG, 2, 'G');
    }
    return sizeText(static_cast<double>(bytes) / kT, 3, 'T');
}

// A missing member, a number written as text and a fraction all read as 0, which the callers treat
// as "not set".
int UpdaterController::number(const char* key) const {
    return data.value(QLatin1String(key)).toInt();
}

QString UpdaterController::text(const char* key) const {
    return data.value(QLatin1String(key)).toString();
}

// The size is expected as text in the JSON. A missing, malformed or overflowing one counts as 0
// bytes.
qint64 UpdaterController::packageBytes() const {
    bool ok = false;
    const qint64 bytes = text(Field::PACKAGE_SIZE).toLongLong(&ok);
    return ok ? bytes : 0;
}

int UpdaterController::daysSince(qint64 secondsSinceEpoch) const {
    // Counts calendar days in local time, not spans of 24 hours: from 23:00 to 01:00 of the next
    // day is 1. Taking the absolute value lets a clock that was set back count as elapsed days
    // too.
    const QDate start = QDateTime::fromSecsSinceEpoch(secondsSinceEpoch).date();
    return std::abs(start.daysTo(clock().toLocalTime().date()));
}

void UpdaterController::setHttpApi(const QSharedPointer<BaseHttpApi>& api) {
    Detail::setQueryApi(this, httpApi, api, Config::GET_LATEST_RELEASE_PATH);
}

void UpdaterController::setDownloadTask(const QSharedPointer<Network::BaseDownloadTask>& task) {
    Detail::setDownloadTask(this, downloadTask, task, filePath, taskGeneration);
    // Progress is connected only once the new task is in place; clearing the task with null skips
    // it.
    if (downloadTask) {
        Detail::connectCurrent(downloadTask.data(), &Network::BaseDownloadTask::progress, this,
                               &UpdaterController::onDownloadProgress, taskGeneration);
    }
}

void UpdaterController::checkUpdate() {
    if (!httpApi) {
        setHttpApi(createHttpApi());
    }
    // When the request does not go out, the negative answer is emitted from within this call, so
    // receivers must be connected before checkUpdate.
    if (!sendRequest()) {
        emit checkUpdateFinished(false);
    }
}

bool UpdaterController::sendRequest() {
    return httpApi && httpApi->request();
}

void UpdaterController::onReqeustSucceed(QByteArray reply) {
    QJsonObject offered;
    // Members are required by presence alone, and the update flag must be a JSON true; a 1 in its
    // place reads as false.
    const bool hasUpdate = Service::replyData(reply,
                                              {Field::UPDATE_TYPE, Field::PACKAGE_URL, Field::PACKAGE_SIZE,
                                               Field::HAS_UPDATE, Field::PACKAGE_MD5},
                                              &offered) &&
                           offered.value(QLatin1String(Field::HAS_UPDATE)).toBool(false);
    if (hasUpdate) {
        // Replaced only by a real offer, so a later check that finds nothing leaves the earlier
        // offer readable.
        data = offered;
        const int strategyId = number(Field::STRATEGY_ID);
        // The strategy id is not among the required members; an offer without one is still
        // announced, just not reported as step 1.
        if (strategyId != 0) {
            UpdateStrategyReporter::instance()->setStrategyId(strategyId);
            UpdateStrategyReporter::instance()->report(1);
        }
    }
    emit checkUpdateFinished(hasUpdate);
}

void UpdaterController::onRequestFailed(int, int, QString) {
    emit checkUpdateFinished(false);
}

QVariant UpdaterController::value(const QString& key) {
    // Not null: a missing member reads as an empty text and as 0.
    return data.contains(key) ? data.value(key).toVariant() : QVariant(QStringLiteral(""));
}

QJsonObject UpdaterController::updateInfo() {
    return data;
}

bool UpdaterController::isForceUpdate() {
    return number(Field::UPDATE_TYPE) == 2;
}

bool UpdaterController::showUpdateInfo(IUpdateInfoDialog* infoDialog, IUpdateConfig* config) {
    // Without a config the reminder rules are skipped, and below nothing is recorded either.
    if (config && !shouldShowDialog(config)) {
        return false;
    }
    for (const char* key : {Field::DIALOG_TITLE, Field::DIALOG_CONTENT, Field::PACKAGE_SIZE}) {
        if (data.value(QLatin1String(key)).isNull()) {
            LOG_ERROR("Parse update json info error.");
            return false;
        }
    }
    if (!infoDialog) {
        return false;
    }
    infoDialog->setTitle(text(Field::DIALOG_TITLE));
    infoDialog->setContent(formatPackageSize(packageBytes()), text(Field::DIALOG_CONTENT));
    infoDialog->setForceUpdate(isForceUpdate());
    infoDialog->showDialog();
    // Recorded after the dialog was shown, so a refused or incomplete offer does not use up one of
    // the allowed showings.
    if (config) {
        updateDialogConfig(config);
    }
    return true;
}

// Decides from the offer and from what updateDialogConfig stored at the last showing. With 3
// showings, period type 1 and a period of 7, the dialog appears three times while the remaining
// count goes 2, 1, 0; then it stays away until the 7th calendar day after the period's start.
bool UpdaterController::shouldShowDialog(IUpdateConfig* config) {
    if (config->alwaysShowDialog() != 0) {
        return true;
    }
    const int strategyId = number(Field::STRATEGY_ID);
    if (strategyId == 0) {
        LOG_ERROR("Check update strategy id is unexpected.");
        return false;
    }
    // Any difference from the stored rule means the server has changed it, so the old count no
    // longer applies and the dialog is shown.
    if (strategyId != config->installedUpdateStrategy()) {
        return true;
    }
    const int num = number(Field::DIALOG_NUM);
    if (num != config->installedTotalNumPeriod()) {
        return true;
    }
    const int type = number(Field::DIALOG_PERIOD_TYPE);
    if (type != config->installedUpdatePeriodType()) {
        return true;
    }
    const int period = number(Field::DIALOG_PERIOD);
    if (period != config->installedUpdatePeriodDay()) {
        return true;
    }
    // An offered number of 0 sets no limit on the showings.
    if (num == 0 || config->installedUpdateRemainingNum() > 0) {
        return true;
    }
    // The showings are used up; period type 1 alone lets them start over with time.
    if (type != 1) {
        return false;
    }
    return daysSince(config->installedUpdatePeriodStart()) >= period;
}

void UpdaterController::updateDialogConfig(IUpdateConfig* config) {
    const int strategyId = number(Field::STRATEGY_ID);
    if (strategyId == 0) {
        LOG_ERROR("update config strategy id is unexpected.");
        return;
    }
    // Read before the setters run, so that the expiry test below uses the period the last showing
    // was stored with.
    const int storedPeriod = config->installedUpdatePeriodDay();
    bool changed = false;
    // Writes just the values that differ and notes that something did, which restarts the count
    // below.
    const auto store = [&](int fresh, int stored, void (IUpdateConfig::*setter)(int)) {
        if (fresh != stored) {
            (config->*setter)(fresh);
            changed = true;
        }
    };
    store(strategyId, config->installedUpdateStrategy(), &IUpdateConfig::setInstalledUpdateStrategy);
    store(number(Field::DIALOG_NUM), config->installedTotalNumPeriod(),
          &IUpdateConfig::setInstalledTotalNumPeriod);
    store(number(Field::DIALOG_PERIOD_TYPE), config->installedUpdatePeriodType(),
          &IUpdateConfig::setInstalledUpdatePeriodType);
    store(number(Field::DIALOG_PERIOD), storedPeriod, &IUpdateConfig::setInstalledUpdatePeriodDay);
    if (number(Field::DIALOG_PERIOD_TYPE) == 1 &&
        daysSince(config->installedUpdatePeriodStart()) >= storedPeriod) {
        changed = true;
    }
    if (changed) {
        // The showing just made is already taken off: 3 allowed leaves 2. An unlimited 0 stores
        // -1, which has no effect because shouldShowDialog tests the offered number first.
        config->setInstalledUpdateRemainingNum(number(Field::DIALOG_NUM) - 1);
        config->setInstalledUpdatePeriodStart(clock().toSecsSinceEpoch());
    } else if (config->installedUpdateRemainingNum() > 0) {
        config->setInstalledUpdateRemainingNum(config->installedUpdateRemainingNum() - 1);
    }
}

void UpdaterController::download(IUpdateDialog* next, IUpdateReporter* nextReporter) {
    // The controller owns the dialog it is given, so a different one replaces and deletes the
    // previous. The same dialog may be passed again.
    if (dialog && dialog != next) {
        disconnect(dialog, nullptr, this, nullptr);
        delete dialog;
    }
    dialog = next;
    if (dialog) {
        // Drops the connections of an earlier download with this dialog; otherwise one click would
        // run the slots twice.
        disconnect(dialog, nullptr, this, nullptr);
        connect(dialog, &IUpdateDialog::closeClicked, this, &UpdaterController::onDialogCloseClicked,
                Qt::DirectConnection);
        connect(dialog, &IUpdateDialog::retryClicked, this, &UpdaterController::onDialogRetryClicked,
                Qt::DirectConnection);
    }
    const QString url = text(Field::PACKAGE_URL);
    const QString path = Service::targetPath(PathHelper::updateDir(), url);
    if (path.isEmpty()) {
        setDownloadTask(nullptr);
    } else {
        LOG_INFO("Download updater to {}.", path);
        setDownloadTask(createDownloadTask(url, path));
    }
    downloaded = false;
    canceled = false;
    if (dialog) {
        dialog->setImages(downloadImages());
        dialog->showProgressPage();
        dialog->setProgress(0);
        dialog->setCloseEnabled(true);
        dialog->show();
    }
    if (reporter != nextReporter) {
        delete reporter;
        reporter = nextReporter;
    }
    // Has to come last: without a task it fails at once, and that failure needs the new reporter
    // and must not have its image overwritten by the download images.
    startDownload();
}

void UpdaterController::startDownload() {
    // Runs for retries as well, so each attempt is reported as a start of its own.
    if (reporter) {
        reporter->setForceUpdate(isForceUpdate());
        reporter->setUrl(text(Field::PACKAGE_URL));
        reporter->setMd5(text(Field::PACKAGE_MD5));
        reporter->setTargetVersion(text(Field::PACKAGE_VERSION));
        reporter->setPackageSize(static_cast<double>(packageBytes()));
        reporter->reportDownloadStart();
    }
    if (downloadTask) {
        downloadTask->start();
    } else {
        // The URL named no file that may be written into the update folder.
        onDownloadFailed(1);
    }
}

void UpdaterController::onDownloadProgress(qint64 current, qint64 total) {
    // Also keeps an unknown total of 0 out of the division below.
    if (!dialog || total <= 0 || current > total) {
        return;
    }
    const float percent = static_cast<float>(current) * 100.0f / static_cast<float>(total);
    // The dialog gets the rounded value and the reporter the truncated one: 333 of 500 is 66.6,
    // shown as 67 and reported as 66.
    const int shown = qRound(percent);
    dialog->showProgressPage();
    dialog->setProgressText(QStringLiteral("%1 %2%...").arg(QStringLiteral("资源下载中")).arg(shown));
    dialog->setProgress(shown);
    if (reporter) {
        reporter->reportProgress(static_cast<int>(percent));
    }
}

void UpdaterController::onDownloadFailed(int error) {
    // Makes a close click count as a cancel again, also after a failed MD5 check. The error is the
    // task's own code, 1 when the URL gave no usable path, or -1 when the check failed.
    downloaded = false;
    if (reporter) {
        reporter->reportResult(false, error);
    }
    if (dialog) {
        LOG_ERROR("Update package download failed, error: {}.", error);
        dialog->setImages({QString::fromLatin1(kFailureImage)});
        dialog->showFailure(QStringLiteral("下载失败"), QStringLiteral("资源下载失败，请点击按钮重试"),
                            QStringLiteral("重试"));
    }
}

void UpdaterController::onDialogRetryClicked() {
    startDownload();
    LOG_INFO("Upadte package download start onDialogRetryClicked.");
}

void UpdaterController::onDialogCloseClicked() {
    // Once the package is complete a close click no longer cancels, and a second click is not
    // announced again.
    if (downloaded || canceled) {
        return;
    }
    canceled = true;
    // Dropped before the signal, so a receiver that starts a new download right away keeps its new
    // task.
    setDownloadTask(nullptr);
    LOG_INFO("Upadte package download cancel onDialogCloseClicked.");
    emit downloadCanceled();
}

void UpdaterController::onDownloadSucceed() {
    // After closeDialog a finished download goes no further: no MD5 check, no downloadFinished.
    if (!dialog) {
        return;
    }
    // Set before the check starts, so that a close request during hashing is ignored.
    downloaded = true;
    dialog->setCloseEnabled(false);
    LOG_INFO("Update package download succeed, go to md5 check.");
    Detail::renewMD5Worker(this, md5Worker, workerGeneration);
    if (!startMD5Check()) {
        LOG_ERROR("Go to md5 check failed.");
        dialog->setCloseEnabled(true);
        onDownloadFailed(-1);
    }
}

// True only means that hashing began; the verdict comes in onMD5CalcFinished.
bool UpdaterController::startMD5Check() {
    return md5Worker && md5Worker->calc(filePath);
}

void UpdaterController::onMD5CalcFinished(QString md5) {
    if (!Service::md5Matches(md5, text(Field::PACKAGE_MD5))) {
        LOG_ERROR("Update package md5 check error.");
        if (dialog) {
            dialog->setCloseEnabled(true);
        }
        onDownloadFailed(-1);
        return;
    }
    LOG_INFO("Update package md5 check finished.");
    // Only a package whose digest matched may be run.
    QFile package(filePath);
    // A failure here is only logged; launchUpdater tests for an executable file before it starts
    // anything.
    if (!package.setPermissions(package.permissions() | QFile::ExeOwner | QFile::ExeUser)) {
        LOG_ERROR("Update package can not be made executable.");
    }
    if (reporter) {
        reporter->reportResult(true, 0);
    }
    UpdateStrategyReporter::instance()->setStrategyId(number(Field::STRATEGY_ID));
    UpdateStrategyReporter::instance()->report(2);
    if (dialog) {
        // downloaded is still true, so a closeClicked raised by this close does not turn into a
        // cancel.
        dialog->close();
    }
    emit downloadFinished(filePath);
}

void UpdaterController::closeDialog() {
    if (!dialog) {
        return;
    }
    // Cleared before closing, so slots that run meanwhile already find no dialog.
    IUpdateDialog* closing = dialog;
    dialog = nullptr;
    // Its close request must not reach the controller as a second cancel.
    disconnect(closing, nullptr, this, nullptr);
    closing->close();
    // Deferred because this may be called from one of the dialog's own signals.
    closing->deleteLater();
}

bool UpdaterController::launchUpdater(const QString& programPath, QString* errorText, IUpdateConfig* config) {
    const QFileInfo program(programPath);
    // The file test is needed as well, since a directory can count as executable.
    if (!program.isFile() || !program.isExecutable()) {
        if (errorText) {
            *errorText = QStringLiteral("更新程序不存在");
        }
        return false;
    }
    const int strategyId = number(Field::STRATEGY_ID);
    QProcess process;
    process.setProgram(program.absoluteFilePath());
    process.setArguments({QStringLiteral("-u"), QCoreApplication::applicationDirPath(), QStringLiteral("-id"),
                          QString::number(strategyId), QStringLiteral("-strategy"),
                          Service::url(QString::fromLatin1(Config::REPORT_STRATEGY_PATH)),
                          QStringLiteral("-d")});
    const bool started = process.startDetached();
    // Filled on success too, so callers must go by the return value, not by an empty text.
    if (errorText) {
        *errorText = QString::number(process.error());
    }
    // Stored only after a successful start. reportActivation compares the version with the running
    // one and reports under this strategy id.
    if (started && config) {
        config->setInstalledUpdateStrategy(strategyId);
        config->setInstalledUpdateVersion(value(QLatin1String(Field::PACKAGE_VERSION)).toString());
        config->setInstalledUpdateActivation(true);
    }
    return started;
}

void UpdaterController::reportActivation(IUpdateConfig* config) {
    if (!config || !config->installedUpdateActivation()) {
        return;
    }
    // Cleared before the version test, so one launch leads to at most one activation report, and
    // to none if another version is running.
    config->setInstalledUpdateActivation(false);
    const QString version = config->installedUpdateVersion();
    if (version != QLatin1String(Config::APP_VERSION)) {
        return;
    }
    const int strategyId = config->installedUpdateStrategy();
    UpdateStrategyReporter::instance()->setStrategyId(strategyId);
    UpdateStrategyReporter::instance()->report(4);
    LOG_INFO("Update strategy report on activation,version:{},id:{}.", version, strategyId);
}

}  // namespace Shared::Updater
