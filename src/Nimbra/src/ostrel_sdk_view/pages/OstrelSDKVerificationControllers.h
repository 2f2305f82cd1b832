/*
 * Three Qt controllers that join an SDK interface on one side to a page widget on the other. Each
 * one inherits OstrelSDKAbstractController and its own ostrel_sdk base, is given its widget
 * through setWidget, and is handed the SDK's callbacks when the step is shown. The callbacks are
 * held as std::function members beside a QPointer to the page, and the clicked slots are the entry
 * points for the user's actions. The show calls do not share one parameter order, so check each
 * signature before copying a call from one controller to another.
 */
#pragma once

#include <QPointer>

#include <functional>

#include "ostrel_sdk_view/bridge/OstrelSDKAbstractController.h"
#include "ostrelsdk/ostrel_sdk.h"

// The controllers of the code steps after a sign-in: a new device confirmed by SMS or by mail, and a
// safety phone bound. The SDK's function objects travel with the step posted to the GUI thread.
namespace OstrelSdkQtView {

class PassportVerificationBaseAbstractClass;
class PassportVerifyMailWidget;
class PassportSafePhoneWidget;

class OstrelSDKDeviceVerificationController : public OstrelSDKAbstractController,
                                              public ostrel_sdk::IOstrelSDKGrantBindPhoneBase {
    Q_OBJECT
public:
    explicit OstrelSDKDeviceVerificationController(QObject* parent = nullptr);
    void setWidget(QWidget* widget) override;

    bool isShown() override;
    void startCountdown() override;
    void hide() override;
    // Here back comes before fourth, while showVerifyMail takes fourth before back. Both are
    // VoidCallback, so swapping them still compiles.
    void show(const char* description, ostrel_sdk::VoidCallback requestCode, ostrel_sdk::Callback verify,
              ostrel_sdk::VoidCallback back, ostrel_sdk::VoidCallback fourth) override;
    void setMeetProblemCallback(ostrel_sdk::VoidCallback callback) override;

protected slots:
    void clickedVerification_slot();
    void clickedBack_slot();
    void clickedRequestVerificationCode_slot();
    void clickedMeetProblem_slot();

private:
    // QPointer turns null by itself when the page is destroyed, so a controller may outlive its
    // page; test it before each use.
    QPointer<PassportVerificationBaseAbstractClass> page;
    std::function<void()> requestCodeCallback;
    std::function<void(const char*)> verifyCallback;
    std::function<void()> backCallback;
    std::function<void()> meetProblemCallback;
};

class OstrelSDKVerifyMailDialogController : public OstrelSDKAbstractController,
                                            public ostrel_sdk::IOstrelSDKVerifyMailDialogBase {
    Q_OBJECT
public:
    explicit OstrelSDKVerifyMailDialogController(QObject* parent = nullptr);
    void setWidget(QWidget* widget) override;

    // Takes verify first and requestCode second, the reverse of show in the device controller.
    void showVerifyMail(const char* mail, ostrel_sdk::Callback verify, ostrel_sdk::VoidCallback requestCode,
                        ostrel_sdk::VoidCallback fourth, ostrel_sdk::VoidCallback back) override;
    void hide() override;
    bool isVerifyMailShowing() override;
    void startCountdown() override;
    void stopCountdown() override;

protected slots:
    void clickedVerification_slot();
    void clickedBack_slot();
    void clickedRequestVerificationCode_slot();

private:
    QPointer<PassportVerifyMailWidget> page;
    std::function<void(const char*)> verifyCallback;
    std::function<void()> requestCodeCallback;
    std::function<void()> backCallback;
};

class OstrelSDKSafePhoneDialogController : public OstrelSDKAbstractController,
                                           public ostrel_sdk::IOstrelSDKSafePhoneDialogBase {
    Q_OBJECT
public:
    explicit OstrelSDKSafePhoneDialogController(QObject* parent = nullptr);
    void setWidget(QWidget* widget) override;

    void startCountdown() override;
    bool isShown() override;
    void show(ostrel_sdk::Callback requestCode, ostrel_sdk::TwoTextCallback bind, ostrel_sdk::VoidCallback third,
              ostrel_sdk::VoidCallback back) override;
    void hide() override;

protected slots:
    void clickedRequestVerificationCode_slot();
    void clickedBind_slot();
    void clickedBack_slot();

private:
    QPointer<PassportSafePhoneWidget> page;
    std::function<void(const char*)> requestCodeCallback;
    // Takes two texts in one call, unlike the verifyCallback of the other controllers, which takes
    // one. Raw pointers carry no ownership, so both buffers must stay alive until the call
    // returns.
    std::function<void(const char*, const char*)> bindCallback;
    // Kept as handed over; nothing on the page calls it.
    std::function<void()> thirdCallback;
    std::function<void()> backCallback;
};

}  // namespace OstrelSdkQtView
