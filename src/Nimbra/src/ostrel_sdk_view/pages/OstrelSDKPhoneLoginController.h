/*
 * Declares the controller between the phone sign-in page and the SDK's phone login interface. The
 * public overrides are the SDK's side and the protected slots are the page's side; they meet in
 * the stored callbacks and the page pointer. Callbacks not declared here, such as those for
 * entering the game and closing, are inherited members.
 */
#pragma once

#include <QPointer>

#include <functional>

#include "ostrel_sdk_view/bridge/OstrelSDKAbstractController.h"
#include "ostrelsdk/ostrel_sdk.h"

namespace OstrelSdkQtView {

class PassportPhoneLoginAbstractClass;

// Drives the phone sign-in page for the SDK; the SDK's function objects travel with the step posted to
// the GUI thread, where the page's clicks read them.
class OstrelSDKPhoneLoginController : public OstrelSDKLoginAbstractController,
                                      public ostrel_sdk::IOstrelSDKPhoneLoginDialogBase {
    Q_OBJECT
public:
    explicit OstrelSDKPhoneLoginController(QObject* parent = nullptr);
    void setWidget(QWidget* widget) override;

    void hide() override;
    void setOptions(const ostrel_sdk::PhoneLoginOptions* options) override;
    void show(const char* phone, ostrel_sdk::Callback sendCode, ostrel_sdk::TwoTextCallback enterGame,
              ostrel_sdk::VoidCallback close) override;
    void setAccountLoginCallback(ostrel_sdk::VoidCallback callback) override;
    void setQRLoginCallback(ostrel_sdk::VoidCallback callback) override;
    void setUserAgreementCallback(ostrel_sdk::VoidCallback callback) override;
    void setPrivacyCallback(ostrel_sdk::VoidCallback callback) override;
    void setAgreeProtocolCallback(ostrel_sdk::BoolCallback callback) override;
    bool isShowing() override;
    void stopCountdown() override;
    void startCountdown() override;

protected slots:
    void clickedEnterGame_slot() override;
    void clickedRequestVerificationCode_slot();
    void clickedAccountLogin_slot();

private:
    // Becomes null by itself when the page is deleted, so a posted step or a slot has to test it
    // before use.
    QPointer<PassportPhoneLoginAbstractClass> page;
    // Replaced by each show(), whereas accountLoginCallback stays until its own setter is called
    // again.
    std::function<void(const char*)> requestCodeCallback;
    std::function<void()> accountLoginCallback;
};

}  // namespace OstrelSdkQtView
