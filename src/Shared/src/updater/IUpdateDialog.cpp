/*
 * Sends Escape through close() too, so closeEvent is the one place that refuses and signals.
 */
#include "updater/IUpdateDialog.h"

#include <QCloseEvent>

namespace Shared::Updater::Interface {

void IUpdateDialog::reject() {
    close();
}

void IUpdateDialog::closeEvent(QCloseEvent* event) {
    event->ignore();
    emit closeClicked();
}

}  // namespace Shared::Updater::Interface
