#include "View/Updater/UpdateDialog.h"

#include "Business/ViewDataController/ViewDataTypes.h"
#include "Logging/Logging.h"

namespace View::Updater {

UpdateDialog::UpdateDialog() : IUpdateDialog(nullptr) {}

void UpdateDialog::setCloseEnabled(bool) {
    LOG_VIEW_CALL();
}

void UpdateDialog::setImages(const QStringList&) {
    LOG_VIEW_CALL();
}

void UpdateDialog::showProgressPage() {
    LOG_VIEW_CALL();
}

void UpdateDialog::setProgress(int) {
    LOG_VIEW_CALL();
}

void UpdateDialog::setProgressText(const QString&) {
    LOG_VIEW_CALL();
}

void UpdateDialog::showFailure(const QString&, const QString&, const QString&) {
    LOG_VIEW_CALL();
}

}  // namespace View::Updater
