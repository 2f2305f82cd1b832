#include "View/Updater/UpdateInfoDialog.h"

#include "Business/ViewDataController/ViewDataTypes.h"
#include "Logging/Logging.h"

UpdateInfoDialog::UpdateInfoDialog(QWidget* parent) : QWidget(parent) {}

void UpdateInfoDialog::setTitle(const QString&) {
    LOG_VIEW_CALL();
}

void UpdateInfoDialog::setContent(const QString&, const QString&) {
    LOG_VIEW_CALL();
}

void UpdateInfoDialog::setForceUpdate(bool) {
    LOG_VIEW_CALL();
}

void UpdateInfoDialog::showDialog() {
    LOG_VIEW_CALL();
}
