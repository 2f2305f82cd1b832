/*
 * Creates the SDK's small popups on demand and passes them on with requestShowDialog. Each public
 * call copies its texts, then posts a step that runs on the controller's own thread, so popups,
 * pointers and callbacks are touched from one thread only. Spinners, alert and confirm are
 * remembered in QPointers so that a repeated call can reuse the open one, while toasts are made
 * anew and not remembered. The buttons' slots first forget their dialog and then call the function
 * stored by the latest show.
 */
#include "ostrel_sdk_view/pages/OstrelSDKUIToolController.h"

#include <QMetaObject>
#include <QPixmap>

#include "TimerOperator/TickTimer.h"
#include "TimerOperator/TimeSource.h"
#include "ostrel_sdk_view/kit/LoadingPopupDialog.h"
#include "ostrel_sdk_view/kit/PassportStyle.h"
#include "ostrel_sdk_view/pages/PassportMessageDialogs.h"
#include "ostrel_sdk_view/pages/PassportToasts.h"

namespace OstrelSdkQtView {

namespace {
// Turns a null pointer into an empty string, so the callers below need to test for emptiness only.
QString utf8(const char* text) {
    return QString::fromUtf8(text != nullptr ? text : "");
}
}  // namespace

OstrelSDKUIToolController::OstrelSDKUIToolController(QObject* parent) : QObject(parent) {}

OstrelSDKUIToolController::~OstrelSDKUIToolController() = default;

// The SDK calls from any thread: arguments are copied here, everything else runs on the GUI thread.
template <typename Function>
void OstrelSDKUIToolController::post(Function step) {
    // Always queued, even from the GUI thread, so a call made inside a callback takes effect after
    // that callback has returned to the event loop.
    QMetaObject::invokeMethod(this, std::move(step), Qt::QueuedConnection);
}

void OstrelSDKUIToolController::cancelLoadingHide() {
    // Both showLoading and hideLoading start with this, so at most one hide is pending. The timer
    // is stopped before deleteLater, because the deletion waits for the event loop and a running
    // timer could still fire until then.
    if (loadingHideTimer) {
        loadingHideTimer->stop();
        loadingHideTimer->deleteLater();
        loadingHideTimer = nullptr;
    }
}

void OstrelSDKUIToolController::showLoading() {
    post([this] {
        // Must come before the test for an open popup. With a hide at 0 ms and a show at 100 ms,
        // the timer is cancelled and the same spinner stays up without a flicker; otherwise it
        // would close at 200 ms although loading had started again.
        cancelLoadingHide();
        if (loadingDialog) {
            return;
        }
        auto* popup = new LoadingPopupDialog(nullptr, LoadingPopupDialog::Vertical);
        popup->setBorderRadius(16);
        popup->setFixedSize(80, 80);
        popup->setLoadingImage(QPixmap(LoadingBoldImage), QSize(40, 40));
        popup->setBlackStyle();
        popup->setTextVisible(false);
        loadingDialog = popup;
        emit requestShowDialog(popup);
    });
}

void OstrelSDKUIToolController::hideLoading() {
    post([this] {
        // Restarts the delay: a hide at 0 ms and another at 100 ms close the spinner at 300 ms,
        // not at 200.
        cancelLoadingHide();
        if (!loadingDialog) {
            return;
        }
        TimerOperator::TickTimer* timer = TimerOperator::createTimer(this, true);
        loadingHideTimer = timer;
        connect(timer, &TimerOperator::TickTimer::timeout, this, [this, timer] {
            timer->deleteLater();
            // Clears the pointer only if it still refers to this timer, so a newer pending hide is
            // never forgotten by mistake.
            if (loadingHideTimer == timer) {
                loadingHideTimer = nullptr;
            }
            // Forgotten at once: a show after this makes a new popup, whenever the old one is deleted.
            if (LoadingPopupDialog* popup = loadingDialog.data()) {
                loadingDialog = nullptr;
                popup->closeDialog();
            }
        });
        timer->start(kLoadingHideDelayMs);
    });
}

void OstrelSDKUIToolController::showToast(const char* text) {
    const QString message = utf8(text);
    // An empty or null text shows nothing, and nothing is posted for it.
    if (message.isEmpty()) {
        return;
    }
    post([this, message] {
        auto* toast = new PassportMessageToast();
        toast->setFixedHeight(40);
        toast->setBorderRadius(8);
        toast->setAutoClose(true);
        toast->setClickToClose(true);
        toast->setText(message);
        emit requestShowDialog(toast);
    });
}

void OstrelSDKUIToolController::showLoadingText(const char* text) {
    const QString message = utf8(text);
    post([this, message] {
        // An open popup is reused and just gets the new text, so several calls in a row do not
        // stack popups.
        if (!loadingTextDialog) {
            auto* popup = new LoadingPopupDialog(nullptr, LoadingPopupDialog::Horizontal);
            popup->setBorderRadius(8);
            popup->setLoadingImage(QPixmap(LoadingImage), QSize(20, 20));
            popup->setFixedHeight(40);
            popup->setMinimumWidth(123);
            popup->setBlackStyle();
            loadingTextDialog = popup;
        }
        loadingTextDialog->setText(message);
        // Sent on every call, also for a popup that is already open, so whoever receives it has to
        // cope with the same widget more than once. The alert and confirm dialogs send it for new
        // ones only.
        emit requestShowDialog(loadingTextDialog);
    });
}

void OstrelSDKUIToolController::hideLoadingText() {
    post([this] {
        // Closes at once, without the delay used for the plain spinner. The pointer is cleared
        // first, so a later showLoadingText builds a new popup even while this one is still being
        // deleted.
        if (LoadingPopupDialog* popup = loadingTextDialog.data()) {
            loadingTextDialog = nullptr;
            popup->closeDialog();
        }
    });
}

void OstrelSDKUIToolController::showLoginSuccessToast(const char* text, void*,
                                                      ostrel_sdk::VoidCallback toastEnd, bool showLogo, int) {
    const QString message = utf8(text);
    post([this, message, showLogo, toastEnd = std::move(toastEnd)]() mutable {
        // Stored before the test for an empty text. An empty text therefore still replaces the
        // earlier callback, although no toast is created to report its end.
        onToastEnd = std::move(toastEnd);
        if (message.isEmpty()) {
            return;
        }
        auto* toast = new PassportLoginSuccessToast();
        toast->setIcon(showLogo ? LoginMethodIcon : QString());
        toast->setText(message);
        // Starts the toast above the top edge, at y = -100, and keeps its x.
        toast->move(toast->x(), -100);
        connect(toast, &PassportLoginSuccessToast::toastEnd, this, &OstrelSDKUIToolController::stateToastEnd);
        emit requestShowDialog(toast);
    });
}

void OstrelSDKUIToolController::showAlertDialog(const char* content, const char* buttonText,
                                                ostrel_sdk::VoidCallback alertButton,
                                                ostrel_sdk::VoidCallback alertClose, bool hideCloseButton,
                                                ostrel_sdk::BoolCallback alertNotTips,
                                                const char* notTipsText) {
    const QString contentText = utf8(content);
    const QString button = utf8(buttonText);
    const QString notTips = utf8(notTipsText);
    post([this, contentText, button, notTips, hideCloseButton, alertButton = std::move(alertButton),
          alertClose = std::move(alertClose), alertNotTips = std::move(alertNotTips)]() mutable {
        onAlertButton = std::move(alertButton);
        onAlertClose = std::move(alertClose);
        onAlertNotTips = std::move(alertNotTips);
        // An open alert takes the new question's texts, so its answer is the answer to what it shows.
        const bool fresh = !alert;
        // Decided before alert is assigned, because the test would come out differently further
        // down. It governs both the connections and the show request, so a reused dialog is
        // neither connected twice nor shown again.
        if (fresh) {
            auto* dialog = new PassportAlertMessageDialog();
            using D = PassportAlertMessageDialog;
            using C = OstrelSDKUIToolController;
            connect(dialog, &D::clickedConfirmButton, this, &C::clickedAlertDialogButton);
            connect(dialog, &D::clickedCloseButton, this, &C::clickAlertDialogCloseButton);
            connect(dialog, &D::clickedNotTipsCheckbox, this, &C::clickAlertDialogclickedNotTipsCheckbox);
            alert = dialog;
        }
        // Made visible first, since a reused dialog may have had its close button hidden by the
        // call before.
        alert->setCloseButtonVisible(true);
        if (hideCloseButton) {
            alert->setCloseButtonVisible(false);
        }
        alert->setContent(contentText);
        alert->setButtonText(button);
        alert->setNotTipsText(notTips);
        if (fresh) {
            emit requestShowDialog(alert);
        }
    });
}

void OstrelSDKUIToolController::showConfirmDialog(const char* content, const char* confirmText,
                                                  const char* cancelText, ostrel_sdk::VoidCallback confirmed,
                                                  ostrel_sdk::VoidCallback cancelled) {
    const QString contentText = utf8(content);
    const QString confirmButton = utf8(confirmText);
    const QString cancelButton = utf8(cancelText);
    post([this, contentText, confirmButton, cancelButton, confirmed = std::move(confirmed),
          cancelled = std::move(cancelled)]() mutable {
        onConfirm = std::move(confirmed);
        onCancel = std::move(cancelled);
        // Works as for the alert: an open dialog takes the new texts and callbacks, and only a new
        // one is connected and requested.
        const bool fresh = !confirm;
        if (fresh) {
            auto* dialog = new PassportConfirmMessageDialog();
            using D = PassportConfirmMessageDialog;
            using C = OstrelSDKUIToolController;
            connect(dialog, &D::clickedConfirmButton, this, &C::clickedConfirmDialogConfirmButton);
            connect(dialog, &D::clickedCancelButton, this, &C::clickedConfirmDialogCancelButton);
            confirm = dialog;
        }
        confirm->setContent(contentText);
        confirm->setButtonTexts(confirmButton, cancelButton);
        if (fresh) {
            emit requestShowDialog(confirm);
        }
    });
}

void OstrelSDKUIToolController::stateToastEnd() {
    // Calls whatever was stored last. If a second toast is shown before the first one ends, both
    // ends call the second callback.
    if (onToastEnd) {
        onToastEnd();
    }
}

// The dialogs' buttons close them: they are forgotten before their deletion comes round.
void OstrelSDKUIToolController::clickedAlertDialogButton() {
    // Cleared before the callback runs. If the callback asks for another alert, the posted step
    // then finds no open one and builds a new dialog instead of writing into the one that is
    // closing.
    alert = nullptr;
    if (onAlertButton) {
        onAlertButton();
    }
}

void OstrelSDKUIToolController::clickAlertDialogCloseButton() {
    alert = nullptr;
    if (onAlertClose) {
        onAlertClose();
    }
}

void OstrelSDKUIToolController::clickAlertDialogclickedNotTipsCheckbox(bool checked) {
    // The alert pointer stays set, because ticking the box does not answer the question; the
    // dialog remains open and may report several changes.
    if (onAlertNotTips) {
        onAlertNotTips(checked);
    }
}

void OstrelSDKUIToolController::clickedConfirmDialogConfirmButton() {
    // Same order as for the alert: forget first, then call, so a follow-up question gets its own
    // dialog.
    confirm = nullptr;
    if (onConfirm) {
        onConfirm();
    }
}

void OstrelSDKUIToolController::clickedConfirmDialogCancelButton() {
    confirm = nullptr;
    if (onCancel) {
        onCancel();
    }
}

}  // namespace OstrelSdkQtView
