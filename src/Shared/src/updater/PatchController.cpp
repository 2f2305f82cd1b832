/*
 * Fetches a patch for the sdk without any dialog, or asks for the installed one to be removed. A
 * reply to the query is stored in data, which then supplies the url, version and MD5 for the later
 * steps. An install runs download, MD5 check and downloadFinished; a failure in the download or
 * the check goes to onDownloadFailed, which starts over until the retries are used up. The idle
 * flag is false from the start of a download until its digest is accepted or a step fails, and
 * keeps a second download out.
 */
#include "updater/PatchController.h"

#include "7z/MD5Worker.h"
#include "Config/ConfigHeader.h"
#include "Logging/Logging.h"
#include "network/BaseDownloadTask.h"
#include "network/BaseHttpApi.h"
#include "updater/ControllerParts.h"
#include "updater/PatchReporter.h"
#include "updater/UpdateService.h"
#include "updater/UpdaterFields.h"

namespace Shared::Updater {

PatchController::PatchController(QObject* parent) : IUpdateController(parent) {}

// Passing null disconnects and aborts the current request and task, so neither can call a slot of
// a half-destroyed controller.
PatchController::~PatchController() {
    setHttpApi(nullptr);
    setDownloadTask(nullptr);
    delete md5Worker;
}

void PatchController::setHttpApi(const QSharedPointer<BaseHttpApi>& api) {
    Detail::setQueryApi(this, httpApi, api, Config::GET_PATCH_PATH);
}

void PatchController::setDownloadTask(const QSharedPointer<Network::BaseDownloadTask>& task) {
    Detail::setDownloadTask(this, downloadTask, task, filePath, taskGeneration);
}

void PatchController::checkUpdate() {
    LOG_INFO("Checking patch.");
    // A request object from an earlier check, or one set from outside, is used again.
    if (!httpApi) {
        setHttpApi(createHttpApi());
    }
    if (!sendRequest()) {
        LOG_ERROR("Check patch failed.");
        emit checkUpdateFinished(false);
    }
}

bool PatchController::sendRequest() {
    return httpApi && httpApi->request();
}

void PatchController::onReqeustSucceed(QByteArray reply) {
    enum class Found { Nothing, Install, Remove };
    Found found = Found::Nothing;
    QJsonObject offered;
    if (Service::replyData(reply,
                           {Field::FILE_URL, Field::PATCH_ACTION, Field::PATCH_STRATEGY_ID,
                            Field::PATCH_VERSION, Field::MD5},
                           &offered)) {
        const QString version = offered.value(QLatin1String(Field::PATCH_VERSION)).toString();
        const int action = offered.value(QLatin1String(Field::PATCH_ACTION)).toInt();
        // Versions are compared for inequality, not order: with core "1.2.0" an offer of "1.1.0"
        // or "1.3.0" installs, while "1.2.0" finds nothing. An unknown core version rules out both
        // actions.
        if (action == 1 && !version.isEmpty() && !coreVersion.isEmpty() && version != coreVersion) {
            data = offered;
            found = Found::Install;
            LOG_INFO("Found Nimbra sdk patch, version: {}.", version);
        } else if (action == 2 && !coreVersion.isEmpty() &&
                   coreVersion != QLatin1String(Config::APP_VERSION)) {
            data = offered;
            found = Found::Remove;
            LOG_INFO("Found Nimbra sdk uninstall, version: {}.", version);
        }
    }
    // Emitted before any download begins. data changes only when something was found, so otherwise
    // an earlier offer stays readable through value and updateInfo.
    emit checkUpdateFinished(found != Found::Nothing);
    PatchReporter::instance()->setStrategyId(data.value(QLatin1String(Field::PATCH_STRATEGY_ID)).toInt());
    if (found == Found::Install) {
        // download makes the same test, but testing here keeps step 1 from being reported for a
        // download that cannot start.
        if (targetPath().isEmpty()) {
            emit downloadCanceled();
            return;
        }
        PatchReporter::instance()->reportStep(1);
        download(nullptr, nullptr);
    } else if (found == Found::Remove) {
        if (patchDir.isEmpty()) {
            LOG_ERROR("Patch download path is empty.");
            return;
        }
        PatchReporter::instance()->reportStep(6);
        // Nothing is deleted here; the receiver of the signal does the removal.
        emit UninstallPatch(patchDir);
    }
}

void PatchController::onRequestFailed(int, int, QString) {}

QVariant PatchController::value(const QString& key) {
    return data.value(key).toVariant();
}

QJsonObject PatchController::updateInfo() {
    return data;
}

QString PatchController::targetPath() const {
    if (patchDir.isEmpty()) {
        LOG_ERROR("Patch download path is empty.");
        return QString();
    }
    return Service::targetPath(patchDir, data.value(QLatin1String(Field::FILE_URL)).toString());
}

// Both arguments are ignored, which is why the calls in this class pass null. The retry path comes
// through here as well, so idle must be true again before it calls.
void PatchController::download(Interface::IUpdateDialog*, Interface::IUpdateReporter*) {
    if (!idle) {
        LOG_WARN("A patch is already in download progress.");
        return;
    }
    const QString path = targetPath();
    if (path.isEmpty()) {
        emit downloadCanceled();
        return;
    }
    LOG_INFO("Download patch to {}.", path);
    setDownloadTask(createDownloadTask(data.value(QLatin1String(Field::FILE_URL)).toString(), path));
    idle = false;
    startDownload();
}

void PatchController::startDownload() {
    if (!downloadTask) {
        return;
    }
    downloadTask->start();
    // The task's outcome is delivered through a queued connection, so listeners get downloadStart
    // before even an immediate failure is handled.
    emit downloadStart();
}

void PatchController::onDownloadFailed(int error) {
    idle = true;
    LOG_ERROR("Update package download Failed, error: {}.", error);
    if (error == 2 && downloadTask) {
        const Network::BaseDownloadTask::NetworkError last = downloadTask->lastError();
        LOG_ERROR("Update package download Failed, curl error code:{},net error code:{}.", last.curlCode,
                  last.httpStatus);
    }
    // fetch_add returns the count before this failure. With maxRetry 3, the first three failures
    // see 0, 1 and 2 and retry, logged as 1/3 to 3/3; the fourth sees 3 and cancels.
    const int used = retryCount.fetch_add(1);
    if (used >= maxRetry) {
        emit downloadCanceled();
        return;
    }
    LOG_INFO("Retry {}/{} times.", used + 1, maxRetry);
    download(nullptr, nullptr);
}

void PatchController::onDownloadSucceed() {
    LOG_INFO("Update package download succeed, go to md5 check.");
    // A new worker for this file also raises the generation, so a digest still on its way from the
    // previous worker is dropped.
    Detail::renewMD5Worker(this, md5Worker, workerGeneration);
    if (!startMD5Check()) {
        LOG_INFO("Go to md5 check failed.");
        // A check that cannot start counts as a failed download and uses up a retry.
        onDownloadFailed(-1);
    }
}

bool PatchController::startMD5Check() {
    return md5Worker && md5Worker->calc(filePath);
}

void PatchController::onMD5CalcFinished(QString md5) {
    if (!Service::md5Matches(md5, data.value(QLatin1String(Field::MD5)).toString())) {
        LOG_ERROR("Update package md5 check error.");
        if (downloadTask) {
            // The rejected file is removed first, before the retry downloads the package again.
            downloadTask->removeFile();
        }
        onDownloadFailed(-1);
        return;
    }
    // Set before the signal, so a listener of downloadFinished may start another download at once.
    idle = true;
    PatchReporter::instance()->reportStep(2);
    LOG_INFO("Update Package md5 check finished.");
    emit downloadFinished(filePath);
}

}  // namespace Shared::Updater
