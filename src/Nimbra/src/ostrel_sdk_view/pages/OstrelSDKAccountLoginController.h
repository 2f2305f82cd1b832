/*
 * Declares the controller that stands between the SDK's account login interface and the Qt page.
 * It inherits the Qt side first, as moc requires of a QObject class, and the SDK interface second.
 * The overrides are the SDK's entry points, while the slots receive the page's signals. Callbacks
 * that the base class does not hold are kept here.
 */
#pragma once

#include <QPointer>

#include <functional>

#include "ostrel_sdk_view/bridge/OstrelSDKAbstractController.h"
#include "ostrelsdk/ostrel_sdk.h"

namespace OstrelSdkQtView {

class PassportAccountLoginAbstractWidget;

// Drives the password sign-in page for the SDK. The SDK's function objects travel with the step posted
// to the GUI thread, where the page's clicks read them.
class OstrelSDKAccountLoginController : public OstrelSDKLoginAbstractController,
                                        public ostrel_sdk::IOstrelSDKAccountLoginDialogBase {
    Q_OBJECT
public:
    explicit OstrelSDKAccountLoginController(QObject* parent = nullptr);
    // Takes only an account login page; other widgets are ignored.
    void setWidget(QWidget* widget) override;

    void notify(unsigned type, const char* json) override;
    void hide() override;
    bool isShowing() override;
    void setOptions(const ostrel_sdk::AccountLoginOptions* options) override;
    void show(const char* account, ostrel_sdk::TwoTextCallback enterGame, ostrel_sdk::VoidCallback registerAccount,
              ostrel_sdk::VoidCallback close) override;
    void setQRLoginCallback(ostrel_sdk::VoidCallback callback) override;
    void setPhoneLoginCallback(ostrel_sdk::VoidCallback callback) override;
    void setForgetPasswordCallback(ostrel_sdk::VoidCallback callback) override;
    void setUserAgreementCallback(ostrel_sdk::VoidCallback callback) override;
    void setPrivacyCallback(ostrel_sdk::VoidCallback callback) override;
    void setAgreeProtocolCallback(ostrel_sdk::BoolCallback callback) override;

protected slots:
    void clickedEnterGame_slot() override;
    void clickedPhoneLogin_slot();
    void clickedRegister_slot();
    void clickedForgretPassword_slot();

private:
    // Becomes null when the page is destroyed, so each use tests it first.
    QPointer<PassportAccountLoginAbstractWidget> page;
    // Empty until the SDK sets it, like the two below; the slots test before calling.
    std::function<void()> phoneLoginCallback;
    std::function<void()> registerCallback;
    std::function<void()> forgetPasswordCallback;
};

}  // namespace OstrelSdkQtView
