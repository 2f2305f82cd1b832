#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

#include "ostrel_sdk_view/bridge/OstrelSDKAbstractController.h"
#include "ostrel_sdk_view/pages/OstrelSDKAccountLoginController.h"
#include "ostrel_sdk_view/pages/OstrelSDKLogoutTipsController.h"
#include "ostrel_sdk_view/pages/OstrelSDKPhoneLoginController.h"
#include "ostrel_sdk_view/pages/OstrelSDKQRLoginDialogController.h"
#include "ostrel_sdk_view/pages/OstrelSDKRealNameControllers.h"
#include "ostrel_sdk_view/pages/OstrelSDKUIToolController.h"
#include "ostrel_sdk_view/pages/OstrelSDKVerificationControllers.h"
#include "ostrel_sdk_view/pages/PassportPages.h"
#include "ostrelsdk/ostrel_sdk.h"

// The controllers of the SDK's pages and popups in their first form: each takes the SDK's calls,
// shows and hides its page through the container and keeps the function objects it is handed.
namespace OstrelSdkQtView {

class OstrelSDKGeetestController : public QObject, public ostrel_sdk::IOstrelSDKCaptchaDialogBase {
    Q_OBJECT
public:
    explicit OstrelSDKGeetestController(QObject* parent = nullptr);
    // The captcha is shown over the container dialog.
    void setContainer(QWidget* container) { containerDialog = container; }

    void show(const char*, const char*, ostrel_sdk::VoidCallback) override {}
    void hide() override {}
    bool isShown() override { return false; }
    void registerMessageHandler(const char*, ostrel_sdk::Callback) override {}

private:
    QPointer<QWidget> containerDialog;
};

// The payment dialog is its own controller.
class OstrelSDKPayDialogController : public QWidget, public ostrel_sdk::IOstrelSDKPayDialogBase {
    Q_OBJECT
public:
    explicit OstrelSDKPayDialogController(QWidget* parent = nullptr);

    void show(int payType, const char* params, std::function<void(int, const char*)> onRequestQrCode,
              ostrel_sdk::VoidCallback onBack) override;
    void hide() override;
    bool isShowing() override;

signals:
    void requestShowPaymentDialog(QWidget* widget);
    void triggerPaymentDialogHide(QString params);

private:
    int payType = 0;
};

}  // namespace OstrelSdkQtView
