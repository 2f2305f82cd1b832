/*
 * Declares the object that implements the SDK's interface for small popups. Public calls post
 * their work to the object's own thread, which is then the only one to touch the members below.
 * There is one slot for each kind of dialog and one for each callback, so a newer call replaces
 * the older one's functions instead of queuing behind them.
 */
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

#include "TimerOperator/TickTimer.h"
#include "ostrel_sdk_view/kit/LoadingPopupDialog.h"
#include "ostrel_sdk_view/pages/PassportMessageDialogs.h"
#include "ostrelsdk/ostrel_sdk.h"

class QWidget;

namespace OstrelSdkQtView {

// The SDK's small popups: spinners, toasts, the logged-in toast, an alert and a confirm. Each call is
// posted to the GUI thread in the SDK's order; the widgets reach the window layer through
// requestShowDialog and delete themselves when closed.
class OstrelSDKUIToolController : public QObject, public ostrel_sdk::IOstrelSDKUIToolBase {
    Q_OBJECT
public:
    // Time between a hide request and the closing of the spinner. A show within these 200 ms
    // cancels the hide and keeps the same popup.
    static constexpr int kLoadingHideDelayMs = 200;

    explicit OstrelSDKUIToolController(QObject* parent = nullptr);
    ~OstrelSDKUIToolController() override;

    void showLoading() override;
    void hideLoading() override;
    void showToast(const char* text) override;
    void showLoadingText(const char* text) override;
    void hideLoadingText() override;
    // reserved and reservedValue belong to the SDK's signature and are ignored.
    void showLoginSuccessToast(const char* text, void* reserved, ostrel_sdk::VoidCallback onToastEnd,
                               bool showLogo, int reservedValue) override;
    void showAlertDialog(const char* content, const char* buttonText, ostrel_sdk::VoidCallback onAlertButton,
                         ostrel_sdk::VoidCallback onAlertClose, bool hideCloseButton,
                         ostrel_sdk::BoolCallback onAlertNotTips, const char* notTipsText) override;
    void showConfirmDialog(const char* content, const char* confirmText, const char* cancelText,
                           ostrel_sdk::VoidCallback onConfirm, ostrel_sdk::VoidCallback onCancel) override;

    // The accessors return null when nothing is open. Since shows are posted, they are still null
    // straight after the first show call.
    LoadingPopupDialog* loadingPopup() const { return loadingDialog; }
    LoadingPopupDialog* loadingTextPopup() const { return loadingTextDialog; }
    PassportAlertMessageDialog* alertDialog() const { return alert; }
    PassportConfirmMessageDialog* confirmDialog() const { return confirm; }

signals:
    void requestShowDialog(QWidget* widget);

protected slots:
    void stateToastEnd();
    void clickedAlertDialogButton();
    void clickAlertDialogCloseButton();
    void clickAlertDialogclickedNotTipsCheckbox(bool checked);
    void clickedConfirmDialogConfirmButton();
    void clickedConfirmDialogCancelButton();

private:
    // Defined in the source file, so it can be used only there.
    template <typename Function>
    void post(Function step);
    void cancelLoadingHide();

    // Each holds the function of the latest call. They are not cleared after use, and a show with
    // an empty function makes the matching click do nothing.
    std::function<void()> onToastEnd;
    std::function<void()> onAlertButton;
    std::function<void()> onAlertClose;
    std::function<void(bool)> onAlertNotTips;
    std::function<void()> onConfirm;
    std::function<void()> onCancel;
    // Set while a delayed hide is pending. Like the pointers below it becomes null by itself when
    // the object is deleted, and the code also clears it earlier to forget an object that is on
    // its way out.
    QPointer<TimerOperator::TickTimer> loadingHideTimer;
    QPointer<LoadingPopupDialog> loadingDialog;
    QPointer<LoadingPopupDialog> loadingTextDialog;
    QPointer<PassportConfirmMessageDialog> confirm;
    QPointer<PassportAlertMessageDialog> alert;
};

}  // namespace OstrelSdkQtView
