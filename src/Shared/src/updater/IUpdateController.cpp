/*
 * Supplies the answers of a controller that has no info dialog, no updater program and no reminder
 * state, so that such a controller overrides only the steps it needs. The three create methods are
 * the default factories for the network and MD5 objects.
 */
#include "updater/IUpdateController.h"

#include "7z/MD5Worker.h"
#include "network/BaseDownloadTask.h"
#include "network/BaseHttpApi.h"

namespace Shared::Updater::Interface {

bool IUpdateController::showUpdateInfo(IUpdateInfoDialog*, IUpdateConfig*) {
    return false;
}

void IUpdateController::closeDialog() {}

bool IUpdateController::launchUpdater(const QString&, QString*, IUpdateConfig*) {
    return false;
}

void IUpdateController::reportActivation(IUpdateConfig*) {}

bool IUpdateController::isForceUpdate() {
    return false;
}

bool IUpdateController::shouldShowDialog(IUpdateConfig*) {
    return true;
}

void IUpdateController::updateDialogConfig(IUpdateConfig*) {}

QSharedPointer<BaseHttpApi> IUpdateController::createHttpApi() {
    return BaseHttpApi::create();
}

QSharedPointer<Network::BaseDownloadTask> IUpdateController::createDownloadTask(const QString& url,
                                                                                const QString& filePath) {
    return Network::BaseDownloadTask::create(url, filePath, true);
}

// Made without a parent, so whoever calls this has to delete the worker.
MD5Worker* IUpdateController::createMD5Worker() {
    return new MD5Worker();
}

}  // namespace Shared::Updater::Interface
