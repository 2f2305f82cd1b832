/*
 * Runs the core loader's update on a worker thread and records the outcome, through a pair of
 * functions that can be swapped. Each use takes a fresh copy of the pair under a mutex, with empty
 * members replaced by the loader's own calls. run() emits its start signal, updates, stores
 * version and strategy on success, emits its end signal and then deletes the archive.
 */
#include "Business/Runner/Client/PatchUpdateThread.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include "Config/ConfigCenter.h"
#include "Logging/Logging.h"
#include "api/corvell.h"
#include "updater/PatchReporter.h"

namespace {

// The patch strategy step of an installed patch.
constexpr int kInstalledStep = 4;

// Guards the stored pair, which the installer thread reads through current() while another thread
// could call install().
QMutex functionsMutex;

// Built on first use with both members empty, which current() reads as the loader's own functions.
CorePatchFunctions& installedFunctions() {
    static CorePatchFunctions functions;
    return functions;
}

std::string utf8Path(const QString& text) {
    return text.toUtf8().toStdString();
}

}  // namespace

CorePatchFunctions CorePatchFunctions::current() {
    CorePatchFunctions functions;
    {
        // Held only for the copy, so a long update or rollback does not block other callers.
        QMutexLocker lock(&functionsMutex);
        functions = installedFunctions();
    }
    // Each member is filled in separately and only in the copy: with just updateSdk replaced,
    // rollbackSdk still reaches the loader, and the stored pair keeps its empty member.
    if (!functions.updateSdk) {
        functions.updateSdk = [](const std::string& directory, const std::string& zipFile) {
            return corvell::ICorvell::updateSdk(directory.c_str(), zipFile.c_str());
        };
    }
    if (!functions.rollbackSdk) {
        functions.rollbackSdk = [](const std::string& directory) {
            return corvell::ICorvell::rollbackSdk(directory.c_str());
        };
    }
    return functions;
}

void CorePatchFunctions::install(CorePatchFunctions functions) {
    QMutexLocker lock(&functionsMutex);
    installedFunctions() = std::move(functions);
}

void PatchUpdateThread::run() {
    if (archivePath.isEmpty()) {
        // This return and the one for a missing file come before the start signal, so neither
        // signal is emitted and no install step is reported.
        return;
    }
    const QFileInfo archive(archivePath);
    if (!archive.exists()) {
        LOG_ERROR("Update file is not exists!");
        return;
    }
    emit pathchInstallStart();
    // The loader gets the archive's own folder as its directory, and the archive's path as the zip
    // file.
    const int result =
        CorePatchFunctions::current().updateSdk(utf8Path(archive.absolutePath()), utf8Path(archivePath));
    const bool succeed = result >= 0;
    if (!succeed) {
        LOG_ERROR("Update sdk failed: {}.", result);
    } else {
        LOG_INFO("Update sdk succeed.");
        Shared::Updater::PatchReporter::instance()->reportStep(kInstalledStep);
        // Stored before the end signal, so its receiver finds the config up to date.
        ConfigCenter::instance()->setInstalledPatchVersion(patchVersion);
        ConfigCenter::instance()->setInstalledPatchStrategy(patchStrategyId);
    }
    emit pathchInstallEnd(succeed);
    // The archive is deleted after a failed update as well as after a successful one.
    QFile::remove(archivePath);
}
