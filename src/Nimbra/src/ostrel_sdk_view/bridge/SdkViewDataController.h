/*
 * Declares the object between the SDK and its Qt pages. Commands go in through the methods that
 * take the SDK object, answers reach the private handlers as C strings, and outcomes leave as
 * signals that carry the enum values below as plain int. The container dialog and the required
 * controllers must exist before registerControllers, which otherwise returns false. Login info is
 * the state shared between threads, so it has its own mutex, and runOnGuiThread is the way for
 * other threads to reach the widgets.
 */
#pragma once

#include <QJsonObject>
#include <QMutex>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace ostrel_sdk {
class IOstrelSDK;
}

namespace OstrelSdkQtView {

// Forward declarations are enough here because the header uses these classes through pointers.
class PassportContainerDialog;
class OstrelSDKUserAgreementController;
class OstrelSDKAccountLoginController;
class OstrelSDKPhoneLoginController;
class OstrelSDKUIToolController;
class OstrelSDKDeviceVerificationController;
class OstrelSDKVerifyMailDialogController;
class OstrelSDKSafePhoneDialogController;
class OstrelSDKRealNameController;
class OstrelSDKSecondRealNameController;
class OstrelSDKSRNGrantPhoneController;
class OstrelSDKSRNGrantMailController;
class OstrelSDKLogoutTipsController;
class OstrelSDKPayDialogController;
class OstrelSDKQRLoginDialogController;
class OstrelSDKCaptchaController;
class OstrelSDKWebViewController;

// The values travel as int through triggerActionType, so a receiver compares numbers: LoginSucceed
// arrives as 5. Renumbering an entry changes what receivers see.
enum SdkActionType {
    UserAgreementAgree = 1,
    UserAgreementRefuse = 2,
    UserAgreementUnShow = 3,
    UserAgreementFailed = 4,
    LoginSucceed = 5,
    LoginFailed = 6,
    LogoutSucceed = 7,
    LogoutFailed = 8,
    AbortLogin = 9,
};

// Sent through triggerWidgetType. The numbers overlap with SdkActionType, where 1 is
// UserAgreementAgree and here LoginDialog, so a value has a meaning only together with the signal
// that carried it.
enum SdkWidgetType {
    LoginDialog = 1,
    ToolDialog = 2,
    PaymentDialog = 3,
    ShowWebview = 4,
    HideWebview = 5,
};

// Builds the UI the SDK drives: the container dialog and one controller per SDK UI interface; turns the
// controllers' requests into page changes and the answers of the agreement, login and logout commands
// into action types.
class SdkViewDataController : public QObject {
    Q_OBJECT
public:
    // A QObject belongs to the thread that constructs it, and runOnGuiThread runs its functions
    // there, so construct this on the GUI thread.
    explicit SdkViewDataController(QObject* parent = nullptr);
    ~SdkViewDataController() override;

    void createContainerDialog();
    // Virtual, with the controller pointers protected, so that a subclass can build its own set. A
    // call from this class's constructor would not reach the override.
    virtual bool createControllers();
    // False, and nothing registered, without the SDK object, the container or a required controller.
    bool registerControllers(ostrel_sdk::IOstrelSDK* sdk);

    // The commands return nothing; the caller learns the outcome from triggerActionType.
    void checkUserAgreement(ostrel_sdk::IOstrelSDK* sdk, const QString& params);
    void login(ostrel_sdk::IOstrelSDK* sdk);
    void logout(ostrel_sdk::IOstrelSDK* sdk);
    void logoutWithoutConfirm(ostrel_sdk::IOstrelSDK* sdk);
    void setWebViewCookie(const QString& name, const QString& value, const QString& domain, const QString& path,
                          const QString& text5, const QString& text6);
    // Any thread.
    QJsonObject loginInfo() const;
    void clearLoginInfo();

    // These getters return the bare members, which start as null, so a caller must allow for null
    // while the UI is not built.
    PassportContainerDialog* container() const { return containerDialog; }
    OstrelSDKPayDialogController* paymentController() const { return payController; }
    OstrelSDKWebViewController* webViews() const { return webViewController; }
    OstrelSDKCaptchaController* captcha() const { return captchaController; }

    // Runs the function on this controller's thread, later; dropped once the controller is gone. Any thread.
    void runOnGuiThread(std::function<void()> function);

signals:
    void triggerActionType(int callBackType);
    void triggerWidgetType(int requestWidgetType, QWidget* widget);
    void triggerPaymentDialogHide(QString params);
    void triggerShowFullScreenWebview();
    void triggerRenderProcessTerminated(int terminatedStatus, int exitCode);

protected slots:
    // The slots take no arguments, so the page is chosen by which slot a signal is connected to.
    void userAgreementWidgetShow_slot();
    void userAgreementWidgetHide_slot();
    void closeLoginWidget_slot();
    void accountLoginShow_slot();
    void accountLoginHide_slot();
    void phoneLoginShow_slot();
    void phoneLoginHide_slot();
    void deviceVerificationShow_slot();
    void deviceVerificationHide_slot();
    void realNameShow_slot();
    void realNameHide_slot();
    void secondRealNameShow_slot();
    void secondRealNameHide_slot();
    void secondRNGrantPhoneShow_slot();
    void secondRNGrantPhoneHide_slot();
    void secondRNGrantPhoneBack_slot();
    void secondRNGrantMailShow_slot();
    void secondRNGrantMailHide_slot();
    void secondRNGrantMailBack_slot();
    void verifyMailShow_slot();
    void verifyMailHide_slot();
    void verifyMailBack_slot();
    void safePhoneDialogShow_slot();
    void safePhoneDialogHide_slot();
    void safePhoneDialogBack_slot();
    void qrLoginShow_slot();
    void qrLoginHide_slot();

protected:
    // The classes are incomplete here: code that calls or deletes through one of these pointers
    // must include that class's header first.
    OstrelSDKUserAgreementController* userAgreementController = nullptr;
    OstrelSDKAccountLoginController* accountLoginController = nullptr;
    OstrelSDKPhoneLoginController* phoneLoginController = nullptr;
    OstrelSDKUIToolController* uiToolController = nullptr;
    OstrelSDKDeviceVerificationController* deviceVerificationController = nullptr;
    OstrelSDKVerifyMailDialogController* verifyMailController = nullptr;
    OstrelSDKSafePhoneDialogController* safePhoneController = nullptr;
    OstrelSDKRealNameController* realNameController = nullptr;
    OstrelSDKSecondRealNameController* secondRealNameController = nullptr;
    OstrelSDKSRNGrantPhoneController* srnGrantPhoneController = nullptr;
    OstrelSDKSRNGrantMailController* srnGrantMailController = nullptr;
    OstrelSDKLogoutTipsController* logoutTipsController = nullptr;
    OstrelSDKPayDialogController* payController = nullptr;
    OstrelSDKQRLoginDialogController* qrLoginController = nullptr;
    PassportContainerDialog* containerDialog = nullptr;
    OstrelSDKCaptchaController* captchaController = nullptr;
    // Mutable so that the const loginInfo() can lock it.
    mutable QMutex loginInfoMutex;
    // Replaced whole under the mutex, so a reader always gets one answer's object.
    QJsonObject loginInfoObject;
    // A default QJsonObject is empty as well, so the object alone could not tell a missing answer
    // from an empty one.
    bool hasLoginInfo = false;
    OstrelSDKWebViewController* webViewController = nullptr;

private:
    // std::shared_ptr accepts an incomplete type because the deleter is fixed where the object is
    // created, so the definition can stay out of this header.
    struct Relay;
    // The bare pointer does not keep the text alive, so work passed on to runOnGuiThread needs its
    // own copy.
    void onUserAgreementResult(const char* answer);
    void onLoginResult(const char* answer);
    void onLogoutResult(const char* answer);
    void handleUserAgreementRet(int ret);
    void showPage(int index);
    void hidePage(int index);
    void closeContainer();

    // Shared with the SDK's answer callbacks, which may outlive this controller.
    std::shared_ptr<Relay> relay;
};

}  // namespace OstrelSdkQtView
