/*
 * Stands between the SDK and the Qt pages: it registers page controllers with the SDK, sends it
 * the agreement, login and logout commands, and turns both sides' events into signals. Controller
 * signals reach slots that show or hide a page of the container dialog. JSON answers pass through
 * a lock-guarded relay, are read on the thread they arrive on, and are posted to this object's own
 * thread before a signal goes out. The container must be created first, then the controllers, and
 * only then can they be registered. The sign-in data has its own mutex because it is written on
 * the answering thread and read elsewhere.
 */
#include "ostrel_sdk_view/bridge/SdkViewDataController.h"

#include <QJsonDocument>
#include <QMetaObject>
#include <QMutexLocker>

#include "Logging/Logging.h"
#include "TimerOperator/TimeSource.h"
#include "ostrel_sdk_view/bridge/PassportContainerDialog.h"
#include "ostrel_sdk_view/pages/OstrelSDKCaptchaController.h"
#include "ostrel_sdk_view/pages/OstrelSDKControllers.h"
#include "ostrel_sdk_view/web/OstrelSDKUserAgreementController.h"
#include "ostrel_sdk_view/web/OstrelSDKWebViewController.h"
#include "ostrelsdk/ostrel_sdk.h"

namespace OstrelSdkQtView {

namespace {

// Stands for a "ret" that is absent or not a whole number; an answer carrying this very value is
// treated the same way.
constexpr int kMissingRet = -77889;
// Wait between a successful login answer and the LoginSucceed signal with the closing of the
// dialog.
constexpr int kLoginSucceedDelayMs = 500;

// An SDK answer after parsing; the defaults describe one that could not be read.
struct Answer {
    bool isObject = false;
    int ret = kMissingRet;
    QJsonValue data;
};

// Bad input raises no error: null, broken JSON or a JSON array gives isObject false and ret
// kMissingRet. {"ret":0} gives ret 0 with undefined data, while {"ret":"0"} gives kMissingRet,
// since toInt does not convert strings.
Answer readAnswer(const char* text) {
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text != nullptr ? text : ""));
    Answer answer;
    answer.isObject = document.isObject();
    answer.ret = document.object().value(QStringLiteral("ret")).toInt(kMissingRet);
    answer.data = document.object().value(QStringLiteral("data"));
    return answer;
}

}  // namespace

// Shared by the controller and the callbacks handed to the SDK, so it can outlive the controller.
// The mutex must be held for as long as owner is being used, not just while it is read.
struct SdkViewDataController::Relay {
    QMutex mutex;
    SdkViewDataController* owner = nullptr;
};

SdkViewDataController::SdkViewDataController(QObject* parent)
    : QObject(parent), relay(std::make_shared<Relay>()) {
    relay->owner = this;
}

SdkViewDataController::~SdkViewDataController() {
    {
        // Waits for an answer handler that is still running; handlers that come later find a null
        // owner and do nothing.
        QMutexLocker lock(&relay->mutex);
        relay->owner = nullptr;
    }
    delete payController;
}

void SdkViewDataController::runOnGuiThread(std::function<void()> function) {
    // Always queued, even when called on this object's own thread, so the function runs after the
    // caller has returned to the event loop. With this object as context, calls still pending when
    // it is destroyed are dropped.
    QMetaObject::invokeMethod(this, std::move(function), Qt::QueuedConnection);
}

void SdkViewDataController::createContainerDialog() {
    // Created without a parent; closeContainer returns it to that state after each showing.
    containerDialog = new PassportContainerDialog();
    containerDialog->hide();
    // The dialog only asks to be shown; the receiver of triggerWidgetType has to place it in a
    // window.
    connect(containerDialog, &PassportContainerAbstractClass::requestShow, this,
            [this] { emit triggerWidgetType(LoginDialog, containerDialog); });
}

bool SdkViewDataController::createControllers() {
    // Pointers must be set before the connections below and before registerControllers, which
    // rejects a missing required controller.
    userAgreementController = new OstrelSDKUserAgreementController();
    accountLoginController = new OstrelSDKAccountLoginController();
    phoneLoginController = new OstrelSDKPhoneLoginController();
    uiToolController = new OstrelSDKUIToolController();
    deviceVerificationController = new OstrelSDKDeviceVerificationController();
    verifyMailController = new OstrelSDKVerifyMailDialogController();
    safePhoneController = new OstrelSDKSafePhoneDialogController();
    realNameController = new OstrelSDKRealNameController();
    secondRealNameController = new OstrelSDKSecondRealNameController();
    srnGrantPhoneController = new OstrelSDKSRNGrantPhoneController();
    srnGrantMailController = new OstrelSDKSRNGrantMailController();
    logoutTipsController = new OstrelSDKLogoutTipsController();
    payController = new OstrelSDKPayDialogController();
    qrLoginController = new OstrelSDKQRLoginDialogController();
    captchaController = new OstrelSDKCaptchaController();
    webViewController = new OstrelSDKWebViewController();

    // Without a container the controllers exist but have no page to drive, and registerControllers
    // will then return false.
    if (containerDialog != nullptr) {
        userAgreementController->setWidget(containerDialog->pageAt(UserAgreementPage));
        accountLoginController->setWidget(containerDialog->pageAt(AccountLoginPage));
        phoneLoginController->setWidget(containerDialog->pageAt(PhoneLoginPage));
        deviceVerificationController->setWidget(containerDialog->pageAt(DeviceVerificationPage));
        realNameController->setWidget(containerDialog->pageAt(RealNamePage));
        secondRealNameController->setWidget(containerDialog->pageAt(SecondRealNamePage));
        srnGrantPhoneController->setWidget(containerDialog->pageAt(SRNGrantPhonePage));
        srnGrantMailController->setWidget(containerDialog->pageAt(SRNGrantMailPage));
        verifyMailController->setWidget(containerDialog->pageAt(VerifyMailPage));
        safePhoneController->setWidget(containerDialog->pageAt(SafePhonePage));
        qrLoginController->setWidget(containerDialog->pageAt(QRLoginPage));
    }
    captchaController->setDialogParent(containerDialog);

    // Queued delivery runs the page slots on this object's thread, after the emitting controller
    // call has returned, whichever thread it was made on.
    const auto queued = Qt::QueuedConnection;
    using C = SdkViewDataController;
    using A = OstrelSDKAbstractController;
    // Wired apart from the table because this controller gets no close or back connection.
    connect(userAgreementController, &A::triggerShowWidget, this, &C::userAgreementWidgetShow_slot, queued);
    connect(userAgreementController, &A::triggerHideWidget, this, &C::userAgreementWidgetHide_slot, queued);

    // One row per login page: its controller and the slots for its signals; back is null where the
    // page has no way back to handle.
    struct PageSlots {
        A* controller;
        void (C::*show)();
        void (C::*hide)();
        void (C::*back)();
    };
    const PageSlots pages[] = {
        {accountLoginController, &C::accountLoginShow_slot, &C::accountLoginHide_slot, nullptr},
        {phoneLoginController, &C::phoneLoginShow_slot, &C::phoneLoginHide_slot, nullptr},
        {deviceVerificationController, &C::deviceVerificationShow_slot, &C::deviceVerificationHide_slot, nullptr},
        {realNameController, &C::realNameShow_slot, &C::realNameHide_slot, nullptr},
        {secondRealNameController, &C::secondRealNameShow_slot, &C::secondRealNameHide_slot, nullptr},
        {srnGrantPhoneController, &C::secondRNGrantPhoneShow_slot, &C::secondRNGrantPhoneHide_slot,
         &C::secondRNGrantPhoneBack_slot},
        {srnGrantMailController, &C::secondRNGrantMailShow_slot, &C::secondRNGrantMailHide_slot,
         &C::secondRNGrantMailBack_slot},
        {verifyMailController, &C::verifyMailShow_slot, &C::verifyMailHide_slot, &C::verifyMailBack_slot},
        {safePhoneController, &C::safePhoneDialogShow_slot, &C::safePhoneDialogHide_slot,
         &C::safePhoneDialogBack_slot},
        {qrLoginController, &C::qrLoginShow_slot, &C::qrLoginHide_slot, nullptr},
    };
    for (const PageSlots& page : pages) {
        // A close request from one of these pages takes down the whole container, not just that
        // page.
        connect(page.controller, &A::triggerCloseWidget, this, &C::closeLoginWidget_slot, queued);
        connect(page.controller, &A::triggerShowWidget, this, page.show, queued);
        connect(page.controller, &A::triggerHideWidget, this, page.hide, queued);
        if (page.back != nullptr) {
            connect(page.controller, &A::triggerBackWidget, this, page.back, queued);
        }
    }
    OstrelSDKLoginAbstractController* const aborting[] = {accountLoginController, phoneLoginController,
                                                          qrLoginController};
    // Only these three controllers are login controllers with an abort signal, and all three lead
    // to the same action.
    for (OstrelSDKLoginAbstractController* controller : aborting) {
        connect(controller, &OstrelSDKLoginAbstractController::triggerAbortLogin, this,
                [this] { emit triggerActionType(AbortLogin); }, queued);
    }
    // From here on, except for the payment dialog's hide signal, delivery is not forced into the
    // queue: emitted on this object's thread, the handler runs before the emit returns.
    connect(logoutTipsController, &OstrelSDKLogoutTipsController::requestShowLogoutTipsDialog, this,
            [this](QWidget* dialog) { emit triggerWidgetType(ToolDialog, dialog); });
    connect(uiToolController, &OstrelSDKUIToolController::requestShowDialog, this,
            [this](QWidget* widget) { emit triggerWidgetType(ToolDialog, widget); });
    connect(webViewController, &OstrelSDKWebViewController::triggerShowWebview, this,
            [this](QWidget* widget) { emit triggerWidgetType(ShowWebview, widget); });
    connect(webViewController, &OstrelSDKWebViewController::triggerHideWebview, this,
            [this](QWidget* widget) { emit triggerWidgetType(HideWebview, widget); });
    connect(webViewController, &OstrelSDKWebViewController::triggerShowFullScreenWebview, this,
            &C::triggerShowFullScreenWebview);
    connect(webViewController, &OstrelSDKWebViewController::triggerRenderProcessTerminated, this,
            &C::triggerRenderProcessTerminated);
    connect(payController, &OstrelSDKPayDialogController::requestShowPaymentDialog, this,
            [this](QWidget* widget) { emit triggerWidgetType(PaymentDialog, widget); });
    // Queued, so listeners run only after the pay controller has finished its hiding call.
    connect(payController, &OstrelSDKPayDialogController::triggerPaymentDialogHide, this,
            &C::triggerPaymentDialogHide, queued);
    return true;
}

bool SdkViewDataController::registerControllers(ostrel_sdk::IOstrelSDK* sdk) {
    // Checked before anything is registered, so false means the SDK has received no interface at
    // all. The second real-name, both grant, verify-mail, safe-phone, pay and QR controllers are
    // not required here; the loop below skips those that are null.
    if (sdk == nullptr || containerDialog == nullptr || userAgreementController == nullptr ||
        accountLoginController == nullptr || phoneLoginController == nullptr ||
        deviceVerificationController == nullptr || realNameController == nullptr ||
        logoutTipsController == nullptr || uiToolController == nullptr || captchaController == nullptr ||
        webViewController == nullptr) {
        return false;
    }
    namespace guid = ostrel_sdk::guid;
    // Pairs each interface id with the controller that answers for it. The controllers share one
    // base type, so a swapped row would still compile and hand the SDK the wrong one.
    const std::pair<const char*, ostrel_sdk::IOstrelSDKUIBase*> interfaces[] = {
        {guid::kUserAgreement, userAgreementController},
        {guid::kAccountLogin, accountLoginController},
        {guid::kPhoneLogin, phoneLoginController},
        {guid::kDeviceVerification, deviceVerificationController},
        {guid::kRealName, realNameController},
        {guid::kSecondRealName, secondRealNameController},
        {guid::kSRNGrantPhone, srnGrantPhoneController},
        {guid::kSRNGrantMail, srnGrantMailController},
        {guid::kVerifyMail, verifyMailController},
        {guid::kSafePhone, safePhoneController},
        {guid::kLogoutTips, logoutTipsController},
        {guid::kUITool, uiToolController},
        {guid::kCaptcha, captchaController},
        {guid::kWebViewBridge, webViewController},
        {guid::kPayDialog, payController},
        {guid::kQRLogin, qrLoginController},
    };
    for (const auto& [guidText, ui] : interfaces) {
        if (ui != nullptr) {
            sdk->registerInterface(guidText, ui);
        }
    }
    return true;
}

namespace {

// The answer callback holds the relay, not the controller, so an answer after the controller is gone
// lands nowhere.
template <typename Relay, typename Handler>
ostrel_sdk::Callback answerHandler(const std::shared_ptr<Relay>& relay, Handler handler) {
    // The relay is captured by value, which keeps it alive as long as the SDK holds the callback.
    return [relay, handler](const char* text) {
        // Held during the whole handler call, so the controller cannot finish its destruction
        // midway. Handlers should therefore only read the text and post work: waiting there for
        // the GUI thread could deadlock with the destructor, and destroying the controller would
        // lock the same mutex twice.
        QMutexLocker lock(&relay->mutex);
        if (relay->owner != nullptr) {
            (relay->owner->*handler)(text);
        }
    };
}

}  // namespace

void SdkViewDataController::checkUserAgreement(ostrel_sdk::IOstrelSDK* sdk, const QString& params) {
    LOG_INFO("Start invoke Check user agreement.");
    // With no SDK the call ends here and no result signal follows; the same holds for login and
    // both logouts.
    if (sdk == nullptr) {
        LOG_CRITICAL("Start invoke check user agreement failed: ostrel sdk is null.");
        return;
    }
    // The temporary UTF-8 buffer lives until invoke returns and no longer.
    sdk->invoke("launch_show_user_agreement_with_parameters", params.toUtf8().constData(),
                answerHandler(relay, &SdkViewDataController::onUserAgreementResult));
}

void SdkViewDataController::login(ostrel_sdk::IOstrelSDK* sdk) {
    LOG_INFO("Start invoke login.");
    if (sdk == nullptr) {
        LOG_CRITICAL("Start invoke login failed: ostrel sdk is null.");
        return;
    }
    // Sent without parameters; the outcome comes later through onLoginResult.
    sdk->invoke("login_login", nullptr, answerHandler(relay, &SdkViewDataController::onLoginResult));
}

void SdkViewDataController::logout(ostrel_sdk::IOstrelSDK* sdk) {
    LOG_INFO("Start invoke logout.");
    if (sdk == nullptr) {
        LOG_CRITICAL("Start invoke logout failed: ostrel sdk is null.");
        return;
    }
    // Both logout commands share one result handler, so listeners cannot tell from the signal
    // which was sent.
    sdk->invoke("login_logout", nullptr, answerHandler(relay, &SdkViewDataController::onLogoutResult));
}

void SdkViewDataController::logoutWithoutConfirm(ostrel_sdk::IOstrelSDK* sdk) {
    LOG_INFO("Start invoke logoutWithoutConfirm.");
    if (sdk == nullptr) {
        LOG_CRITICAL("Start invoke logout without confirm failed: ostrel sdk is null.");
        return;
    }
    sdk->invoke("login_logout_without_confirm", nullptr,
                answerHandler(relay, &SdkViewDataController::onLogoutResult));
}

void SdkViewDataController::onUserAgreementResult(const char* text) {
    const Answer answer = readAnswer(text);
    // An unreadable answer, one without a usable ret and a ret of -2 all count as failed, and the
    // container stays as it is.
    if (!answer.isObject || answer.ret == kMissingRet || answer.ret == -2) {
        runOnGuiThread([this] {
            LOG_CRITICAL("Unacceptable failed.");
            emit triggerActionType(UserAgreementFailed);
        });
        return;
    }
    // Only the number travels to the GUI thread; the text pointer is not kept beyond this call.
    const int ret = answer.ret;
    runOnGuiThread([this, ret] { handleUserAgreementRet(ret); });
}

// Maps the answer code to an action: 0 is agree, 1 means the agreement was not shown, -1 is
// refuse. Another code, such as 5, ends as UserAgreementFailed.
void SdkViewDataController::handleUserAgreementRet(int ret) {
    switch (ret) {
        case 0:
            // Closed before the signal, so listeners to agree or refuse already find the container
            // gone.
            closeContainer();
            emit triggerActionType(UserAgreementAgree);
            break;
        case 1:
            // The container is not touched in this case.
            emit triggerActionType(UserAgreementUnShow);
            break;
        case -1:
            closeContainer();
            emit triggerActionType(UserAgreementRefuse);
            break;
        default:
            LOG_CRITICAL("Unacceptable failed.");
            emit triggerActionType(UserAgreementFailed);
            break;
    }
}

void SdkViewDataController::onLoginResult(const char* text) {
    const Answer answer = readAnswer(text);
    // A ret of -2 ends silently: no signal is sent and stored sign-in data stays unchanged.
    if (answer.isObject && answer.ret == -2) {
        return;
    }
    // Success needs an object under "data" as well: {"ret":0} alone falls through to LoginFailed.
    if (answer.isObject && answer.ret == 0 && answer.data.isObject()) {
        {
            // Stored before the signal is scheduled, so loginInfo already returns the new data
            // during the delay, ahead of LoginSucceed. The inner scope releases the lock before
            // anything is posted.
            QMutexLocker lock(&loginInfoMutex);
            loginInfoObject = answer.data.toObject();
            hasLoginInfo = true;
        }
        runOnGuiThread([this] {
            // Started from the posted function, so the timer is set up on this object's thread and
            // not on the one the answer came on.
            TimerOperator::callLater(kLoginSucceedDelayMs, this, [this] {
                // Unlike the agreement case, the signal goes out first, and directly connected
                // listeners run while the container is still open.
                emit triggerActionType(LoginSucceed);
                closeContainer();
            });
        });
        return;
    }
    // Sign-in data kept from an earlier login is not cleared by a failure.
    runOnGuiThread([this] {
        emit triggerActionType(LoginFailed);
        closeContainer();
    });
}

void SdkViewDataController::onLogoutResult(const char* text) {
    const Answer answer = readAnswer(text);
    // A ret of -1 sends no signal at all, neither success nor failure.
    if (answer.isObject && answer.ret == -1) {
        return;
    }
    // Anything else but 0 is a failure, including an unreadable answer. The stored sign-in data is
    // not cleared here; clearLoginInfo does that.
    const bool succeeded = answer.isObject && answer.ret == 0;
    runOnGuiThread([this, succeeded] { emit triggerActionType(succeeded ? LogoutSucceed : LogoutFailed); });
}

QJsonObject SdkViewDataController::loginInfo() const {
    // Locked because onLoginResult may be writing on another thread; the caller gets its own value
    // and needs no lock to use it.
    QMutexLocker lock(&loginInfoMutex);
    return hasLoginInfo ? loginInfoObject : QJsonObject();
}

void SdkViewDataController::clearLoginInfo() {
    QMutexLocker lock(&loginInfoMutex);
    // Both fields change under one lock, so a reader cannot see the flag without its matching
    // data.
    loginInfoObject = QJsonObject();
    hasLoginInfo = false;
}

void SdkViewDataController::setWebViewCookie(const QString& name, const QString& value, const QString& domain,
                                             const QString& path, const QString& text5, const QString& text6) {
    // Before createControllers has run, the cookie is dropped without notice.
    if (webViewController == nullptr) {
        return;
    }
    // The converted texts are temporaries that live only until setCookie returns.
    webViewController->setCookie(name.toUtf8().constData(), value.toUtf8().constData(),
                                 domain.toUtf8().constData(), path.toUtf8().constData(),
                                 text5.toUtf8().constData(), text6.toUtf8().constData());
}

void SdkViewDataController::showPage(int index) {
    // Without a container the page request is ignored; hidePage and closeContainer do the same.
    if (containerDialog != nullptr) {
        containerDialog->showPage(index);
    }
}

void SdkViewDataController::hidePage(int index) {
    if (containerDialog != nullptr) {
        // Closes the container as well if it is visible, so a slot that wants to move to another
        // page has to show it afterwards.
        containerDialog->hidePage(index);
    }
}

void SdkViewDataController::closeContainer() {
    if (containerDialog != nullptr) {
        containerDialog->closeContainer();
    }
}

// The slots from here on translate a controller signal into a page number; the work is done in the
// container dialog.
void SdkViewDataController::userAgreementWidgetShow_slot() { showPage(UserAgreementPage); }
void SdkViewDataController::userAgreementWidgetHide_slot() { hidePage(UserAgreementPage); }
void SdkViewDataController::closeLoginWidget_slot() { closeContainer(); }
void SdkViewDataController::accountLoginShow_slot() { showPage(AccountLoginPage); }
void SdkViewDataController::accountLoginHide_slot() { hidePage(AccountLoginPage); }
void SdkViewDataController::phoneLoginShow_slot() { showPage(PhoneLoginPage); }
void SdkViewDataController::phoneLoginHide_slot() { hidePage(PhoneLoginPage); }
void SdkViewDataController::deviceVerificationShow_slot() { showPage(DeviceVerificationPage); }
void SdkViewDataController::deviceVerificationHide_slot() { hidePage(DeviceVerificationPage); }
void SdkViewDataController::realNameShow_slot() { showPage(RealNamePage); }
void SdkViewDataController::realNameHide_slot() { hidePage(RealNamePage); }
void SdkViewDataController::secondRealNameShow_slot() { showPage(SecondRealNamePage); }
void SdkViewDataController::secondRealNameHide_slot() { hidePage(SecondRealNamePage); }
void SdkViewDataController::secondRNGrantPhoneShow_slot() { showPage(SRNGrantPhonePage); }
void SdkViewDataController::secondRNGrantPhoneHide_slot() {
    // Two steps with a visible effect: hidePage closes the dialog, then showPage prepares the
    // second real-name page and, finding the dialog hidden, requests it again through
    // triggerWidgetType.
    hidePage(SRNGrantPhonePage);
    showPage(SecondRealNamePage);
}
// Going back needs no hidePage: showPage hides the grant page itself, so an open dialog stays open
// and only its content changes.
void SdkViewDataController::secondRNGrantPhoneBack_slot() { showPage(SecondRealNamePage); }
void SdkViewDataController::secondRNGrantMailShow_slot() { showPage(SRNGrantMailPage); }
void SdkViewDataController::secondRNGrantMailHide_slot() {
    // Same sequence as for the phone grant page: close first, then ask for the dialog again with
    // the second real-name page.
    hidePage(SRNGrantMailPage);
    showPage(SecondRealNamePage);
}
void SdkViewDataController::secondRNGrantMailBack_slot() { showPage(SecondRealNamePage); }
void SdkViewDataController::verifyMailShow_slot() { showPage(VerifyMailPage); }
void SdkViewDataController::verifyMailHide_slot() { hidePage(VerifyMailPage); }
// Back does the same as hide for this page: the dialog closes and no earlier page is brought up.
void SdkViewDataController::verifyMailBack_slot() { hidePage(VerifyMailPage); }
void SdkViewDataController::safePhoneDialogShow_slot() { showPage(SafePhonePage); }
void SdkViewDataController::safePhoneDialogHide_slot() { hidePage(SafePhonePage); }
// As with the mail check, going back ends in a closed dialog.
void SdkViewDataController::safePhoneDialogBack_slot() { hidePage(SafePhonePage); }
void SdkViewDataController::qrLoginShow_slot() { showPage(QRLoginPage); }
void SdkViewDataController::qrLoginHide_slot() { hidePage(QRLoginPage); }

}  // namespace OstrelSdkQtView
