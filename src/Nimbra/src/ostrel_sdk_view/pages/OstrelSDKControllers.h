#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

#include "ostrel_sdk_view/bridge/OstrelSDKAbstractController.h"
#include "ostrel_sdk_view/pages/OstrelSDKAccountLoginController.h"
#include "ostrel_sdk_view/pages/OstrelSDKLogoutTipsController.h"
#include "ostrel_sdk_view/pages/OstrelSDKUIToolController.h"
#include "ostrel_sdk_view/pages/PassportPages.h"
#include "ostrel_sdk_view/pages/OstrelSDKPayDialogController.h"
#include "ostrelsdk/ostrel_sdk.h"

// The controllers of the SDK's pages and popups in their first form: each takes the SDK's calls,
// shows and hides its page through the container and keeps the function objects it is handed.
namespace OstrelSdkQtView {

class OstrelSDKPhoneLoginController : public OstrelSDKLoginAbstractController,
                                      public ostrel_sdk::IOstrelSDKPhoneLoginDialogBase {
    Q_OBJECT
public:
    explicit OstrelSDKPhoneLoginController(QObject* parent = nullptr);
    void setWidget(QWidget* widget) override;

    void hide() override;
    void setOptions(const ostrel_sdk::PhoneLoginOptions*) override {}
    void show(const char* phone, ostrel_sdk::Callback sendCode, ostrel_sdk::TwoTextCallback enterGame,
              ostrel_sdk::VoidCallback close) override;
    void setAccountLoginCallback(ostrel_sdk::VoidCallback) override {}
    void setQRLoginCallback(ostrel_sdk::VoidCallback) override {}
    void setUserAgreementCallback(ostrel_sdk::VoidCallback) override {}
    void setPrivacyCallback(ostrel_sdk::VoidCallback) override {}
    void setAgreeProtocolCallback(ostrel_sdk::BoolCallback) override {}
    bool isShowing() override;
    void stopCountdown() override {}
    void startCountdown() override {}

protected slots:
    void clickedEnterGame_slot() override {}

private:
    QPointer<PassportPhoneLoginWidget> page;
};

class OstrelSDKDeviceVerificationController : public OstrelSDKAbstractController,
                                              public ostrel_sdk::IOstrelSDKGrantBindPhoneBase {
    Q_OBJECT
public:
    explicit OstrelSDKDeviceVerificationController(QObject* parent = nullptr);
    void setWidget(QWidget* widget) override;

    bool isShown() override;
    void startCountdown() override {}
    void hide() override;
    void show(const char* description, ostrel_sdk::VoidCallback requestCode, ostrel_sdk::Callback verify,
              ostrel_sdk::VoidCallback back, ostrel_sdk::VoidCallback fourth) override;
    void setMeetProblemCallback(ostrel_sdk::VoidCallback) override {}

private:
    QPointer<PassportDeviceVerificationWidget> page;
};

class OstrelSDKRealNameController : public OstrelSDKLoginAbstractController,
                                    public ostrel_sdk::IOstrelSDKRealNameDialogBase {
    Q_OBJECT
public:
    explicit OstrelSDKRealNameController(QObject* parent = nullptr);
    void setWidget(QWidget* widget) override;

    bool isShown() override;
    void hide() override;
    void close() override;
    void show(ostrel_sdk::TwoTextCallback finished, ostrel_sdk::VoidCallback close) override;
    void setQuestionCallback(ostrel_sdk::VoidCallback) override {}

protected slots:
    void clickedEnterGame_slot() override {}

private:
    QPointer<PassportRealNameWidget> page;
};

class OstrelSDKSecondRealNameController : public OstrelSDKLoginAbstractController,
                                          public ostrel_sdk::IOstrelSDKSRNDialogBase {
    Q_OBJECT
public:
    explicit OstrelSDKSecondRealNameController(QObject* parent = nullptr);
    void setWidget(QWidget* widget) override;

    void hide() override;
    bool isShown() override;
    void show(ostrel_sdk::VoidCallback finished, ostrel_sdk::VoidCallback close,
              ostrel_sdk::VoidCallback question) override;

protected slots:
    void clickedEnterGame_slot() override {}

private:
    QPointer<PassportSecondRealNameWidget> page;
};

// The two grant steps share their interface; each drives its own page.
class OstrelSDKSRNGrantBaseController : public OstrelSDKAbstractController,
                                        public ostrel_sdk::IOstrelSDKSRNGrantBase {
    Q_OBJECT
public:
    explicit OstrelSDKSRNGrantBaseController(QObject* parent = nullptr);

    void hide() override;
    bool isShown() override;
    void startCountdown() override {}
    void show(const char* first, const char* second, ostrel_sdk::Callback requestCode, ostrel_sdk::Callback verify,
              ostrel_sdk::VoidCallback back) override;
    void setSwitchVerificationCallback(ostrel_sdk::VoidCallback) override {}
    void setOtherVerificationCallback(ostrel_sdk::VoidCallback) override {}

protected:
    QPointer<QWidget> page;
};

class OstrelSDKSRNGrantPhoneController : public OstrelSDKSRNGrantBaseController {
    Q_OBJECT
public:
    explicit OstrelSDKSRNGrantPhoneController(QObject* parent = nullptr);
    void setWidget(QWidget* widget) override;
};

class OstrelSDKSRNGrantMailController : public OstrelSDKSRNGrantBaseController {
    Q_OBJECT
public:
    explicit OstrelSDKSRNGrantMailController(QObject* parent = nullptr);
    void setWidget(QWidget* widget) override;
};

class OstrelSDKVerifyMailDialogController : public OstrelSDKAbstractController,
                                            public ostrel_sdk::IOstrelSDKVerifyMailDialogBase {
    Q_OBJECT
public:
    explicit OstrelSDKVerifyMailDialogController(QObject* parent = nullptr);
    void setWidget(QWidget* widget) override;

    void showVerifyMail(const char* mail, ostrel_sdk::Callback verify, ostrel_sdk::VoidCallback requestCode,
                        ostrel_sdk::VoidCallback fourth, ostrel_sdk::VoidCallback back) override;
    void hide() override;
    bool isVerifyMailShowing() override;
    void startCountdown() override {}
    void stopCountdown() override {}

private:
    QPointer<PassportVerifyMailWidget> page;
};

class OstrelSDKSafePhoneDialogController : public OstrelSDKAbstractController,
                                           public ostrel_sdk::IOstrelSDKSafePhoneDialogBase {
    Q_OBJECT
public:
    explicit OstrelSDKSafePhoneDialogController(QObject* parent = nullptr);
    void setWidget(QWidget* widget) override;

    void startCountdown() override {}
    bool isShown() override;
    void show(ostrel_sdk::Callback requestCode, ostrel_sdk::TwoTextCallback bind, ostrel_sdk::VoidCallback third,
              ostrel_sdk::VoidCallback back) override;
    void hide() override;

private:
    QPointer<PassportSafePhoneWidget> page;
};

class OstrelSDKQRLoginDialogController : public OstrelSDKLoginAbstractController,
                                         public ostrel_sdk::IOstrelSDKQRLoginDialogBase {
    Q_OBJECT
public:
    explicit OstrelSDKQRLoginDialogController(QObject* parent = nullptr);
    void setWidget(QWidget* widget) override;

    void show(const char* text, ostrel_sdk::VoidCallback refresh, ostrel_sdk::VoidCallback switchLogin,
              ostrel_sdk::VoidCallback close) override;
    bool isShowing() override;
    void hide() override;

protected slots:
    void clickedEnterGame_slot() override {}

private:
    QPointer<OstrelSDKQRLoginWidget> page;
};

}  // namespace OstrelSdkQtView
