/*
 * Shows one logout question at a time and passes its clicks to the SDK's callbacks. Show and hide
 * are queued to the controller's thread, where the callbacks and the dialog pointer are used. The
 * dialog is built here, but displaying it is left to whoever handles the request signal.
 */
#include "ostrel_sdk_view/pages/OstrelSDKLogoutTipsController.h"

#include <QMetaObject>

#include "ostrel_sdk_view/pages/PassportMessageDialogs.h"

namespace OstrelSdkQtView {

OstrelSDKLogoutTipsController::OstrelSDKLogoutTipsController(QObject* parent) : QObject(parent) {}

void OstrelSDKLogoutTipsController::show(ostrel_sdk::VoidCallback confirm, ostrel_sdk::VoidCallback cancel) {
    // Both texts are read before queueing, in the caller's thread; the queued step carries copies.
    const QString message = QString::fromStdString(text(283));
    const QString buttonText = QString::fromStdString(text(226));
    QMetaObject::invokeMethod(
        this,
        [this, message, buttonText, confirm = std::move(confirm), cancel = std::move(cancel)]() mutable {
            onConfirm = std::move(confirm);
            onCancel = std::move(cancel);
            if (dialog) {
                return;
            }
            auto* tip = new PassportAlertMessageDialog();
            tip->setCloseOnClick(tip->confirmButton(), false);
            dialog = tip;
            showing = true;
            // One tip at a time: a show while it is open only swaps the callbacks.
            connect(tip, &QObject::destroyed, this, [this] { showing = false; });
            // The click reads the member, not a captured copy, so callbacks swapped in later reach
            // an open tip.
            connect(tip, &PassportAlertMessageDialog::clickedConfirmButton, this, [this] {
                if (onConfirm) {
                    onConfirm();
                }
            });
            connect(tip, &PassportAlertMessageDialog::clickedCloseButton, this, [this] {
                if (onCancel) {
                    onCancel();
                }
            });
            tip->setCloseButtonVisible(true);
            tip->setContent(message);
            tip->setButtonText(buttonText);
            emit requestShowLogoutTipsDialog(tip);
        },
        Qt::QueuedConnection);
}

void OstrelSDKLogoutTipsController::hide() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Null once the tip is deleted, so a hide without a tip does nothing.
            if (dialog) {
                dialog->closeDialog();
            }
        },
        Qt::QueuedConnection);
}

bool OstrelSDKLogoutTipsController::isShowing() {
    // A show still waiting in the queue does not count yet.
    return showing.load();
}

}  // namespace OstrelSdkQtView
