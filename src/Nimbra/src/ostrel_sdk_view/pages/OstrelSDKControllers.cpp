#include "ostrel_sdk_view/pages/OstrelSDKControllers.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>

namespace OstrelSdkQtView {

namespace {

// Runs the step on the controller's thread, whichever thread the SDK calls from.
template <typename Function>
void post(QObject* controller, Function step) {
    QMetaObject::invokeMethod(controller, std::move(step), Qt::QueuedConnection);
}

template <typename Page>
bool visible(const QPointer<Page>& page) {
    return page && page->isVisible();
}

template <typename Page, typename Controller>
void keepPage(QPointer<Page>* page, QWidget* widget, Controller*) {
    if (auto* typed = qobject_cast<Page*>(widget)) {
        *page = typed;
    }
}

}  // namespace

OstrelSDKAccountLoginController::OstrelSDKAccountLoginController(QObject* parent)
    : OstrelSDKLoginAbstractController(parent) {}

void OstrelSDKAccountLoginController::setWidget(QWidget* widget) {
    keepPage(&page, widget, this);
}

void OstrelSDKAccountLoginController::hide() {
    emit triggerHideWidget();
}

bool OstrelSDKAccountLoginController::isShowing() {
    return visible(page);
}

void OstrelSDKAccountLoginController::setOptions(const ostrel_sdk::AccountLoginOptions*) {}

void OstrelSDKAccountLoginController::show(const char*, ostrel_sdk::TwoTextCallback enterGame,
                                           ostrel_sdk::VoidCallback registerAccount, ostrel_sdk::VoidCallback close) {
    post(this, [this, enterGame = std::move(enterGame), registerAccount = std::move(registerAccount),
                close = std::move(close)]() mutable {
        enterGameCallback = std::move(enterGame);
        registerCallback = std::move(registerAccount);
        closeCallback = std::move(close);
        emit triggerShowWidget();
    });
}

void OstrelSDKAccountLoginController::setQRLoginCallback(ostrel_sdk::VoidCallback callback) {
    post(this, [this, callback = std::move(callback)]() mutable { qrLoginCallback = std::move(callback); });
}

void OstrelSDKAccountLoginController::setPhoneLoginCallback(ostrel_sdk::VoidCallback callback) {
    post(this, [this, callback = std::move(callback)]() mutable { phoneLoginCallback = std::move(callback); });
}

void OstrelSDKAccountLoginController::setForgetPasswordCallback(ostrel_sdk::VoidCallback callback) {
    post(this, [this, callback = std::move(callback)]() mutable { forgetPasswordCallback = std::move(callback); });
}

void OstrelSDKAccountLoginController::setUserAgreementCallback(ostrel_sdk::VoidCallback callback) {
    post(this, [this, callback = std::move(callback)]() mutable { userAgreementCallback = std::move(callback); });
}

void OstrelSDKAccountLoginController::setPrivacyCallback(ostrel_sdk::VoidCallback callback) {
    post(this, [this, callback = std::move(callback)]() mutable { privacyCallback = std::move(callback); });
}

void OstrelSDKAccountLoginController::setAgreeProtocolCallback(ostrel_sdk::BoolCallback callback) {
    post(this, [this, callback = std::move(callback)]() mutable { agreeProtocolCallback = std::move(callback); });
}

OstrelSDKPhoneLoginController::OstrelSDKPhoneLoginController(QObject* parent)
    : OstrelSDKLoginAbstractController(parent) {}

void OstrelSDKPhoneLoginController::setWidget(QWidget* widget) {
    keepPage(&page, widget, this);
}

void OstrelSDKPhoneLoginController::hide() {
    emit triggerHideWidget();
}

void OstrelSDKPhoneLoginController::show(const char*, ostrel_sdk::Callback, ostrel_sdk::TwoTextCallback enterGame,
                                         ostrel_sdk::VoidCallback close) {
    post(this, [this, enterGame = std::move(enterGame), close = std::move(close)]() mutable {
        enterGameCallback = std::move(enterGame);
        closeCallback = std::move(close);
        emit triggerShowWidget();
    });
}

bool OstrelSDKPhoneLoginController::isShowing() {
    return visible(page);
}

OstrelSDKDeviceVerificationController::OstrelSDKDeviceVerificationController(QObject* parent)
    : OstrelSDKAbstractController(parent) {}

void OstrelSDKDeviceVerificationController::setWidget(QWidget* widget) {
    keepPage(&page, widget, this);
}

bool OstrelSDKDeviceVerificationController::isShown() {
    return visible(page);
}

void OstrelSDKDeviceVerificationController::hide() {
    emit triggerHideWidget();
}

void OstrelSDKDeviceVerificationController::show(const char*, ostrel_sdk::VoidCallback, ostrel_sdk::Callback,
                                                 ostrel_sdk::VoidCallback, ostrel_sdk::VoidCallback) {
    post(this, [this] { emit triggerShowWidget(); });
}

OstrelSDKRealNameController::OstrelSDKRealNameController(QObject* parent)
    : OstrelSDKLoginAbstractController(parent) {}

void OstrelSDKRealNameController::setWidget(QWidget* widget) {
    keepPage(&page, widget, this);
}

bool OstrelSDKRealNameController::isShown() {
    return visible(page);
}

void OstrelSDKRealNameController::hide() {
    emit triggerHideWidget();
}

void OstrelSDKRealNameController::close() {
    hide();
}

void OstrelSDKRealNameController::show(ostrel_sdk::TwoTextCallback, ostrel_sdk::VoidCallback close) {
    post(this, [this, close = std::move(close)]() mutable {
        closeCallback = std::move(close);
        emit triggerShowWidget();
    });
}

OstrelSDKSecondRealNameController::OstrelSDKSecondRealNameController(QObject* parent)
    : OstrelSDKLoginAbstractController(parent) {}

void OstrelSDKSecondRealNameController::setWidget(QWidget* widget) {
    keepPage(&page, widget, this);
}

void OstrelSDKSecondRealNameController::hide() {
    emit triggerHideWidget();
}

bool OstrelSDKSecondRealNameController::isShown() {
    return visible(page);
}

void OstrelSDKSecondRealNameController::show(ostrel_sdk::VoidCallback, ostrel_sdk::VoidCallback close,
                                             ostrel_sdk::VoidCallback) {
    post(this, [this, close = std::move(close)]() mutable {
        closeCallback = std::move(close);
        emit triggerShowWidget();
    });
}

OstrelSDKSRNGrantBaseController::OstrelSDKSRNGrantBaseController(QObject* parent)
    : OstrelSDKAbstractController(parent) {}

void OstrelSDKSRNGrantBaseController::hide() {
    emit triggerHideWidget();
}

bool OstrelSDKSRNGrantBaseController::isShown() {
    return visible(page);
}

void OstrelSDKSRNGrantBaseController::show(const char*, const char*, ostrel_sdk::Callback, ostrel_sdk::Callback,
                                           ostrel_sdk::VoidCallback) {
    post(this, [this] { emit triggerShowWidget(); });
}

OstrelSDKSRNGrantPhoneController::OstrelSDKSRNGrantPhoneController(QObject* parent)
    : OstrelSDKSRNGrantBaseController(parent) {}

void OstrelSDKSRNGrantPhoneController::setWidget(QWidget* widget) {
    if (auto* typed = qobject_cast<PassportSRNGrantPhoneWidget*>(widget)) {
        page = typed;
    }
}

OstrelSDKSRNGrantMailController::OstrelSDKSRNGrantMailController(QObject* parent)
    : OstrelSDKSRNGrantBaseController(parent) {}

void OstrelSDKSRNGrantMailController::setWidget(QWidget* widget) {
    if (auto* typed = qobject_cast<PassportSRNGrantMailWidget*>(widget)) {
        page = typed;
    }
}

OstrelSDKVerifyMailDialogController::OstrelSDKVerifyMailDialogController(QObject* parent)
    : OstrelSDKAbstractController(parent) {}

void OstrelSDKVerifyMailDialogController::setWidget(QWidget* widget) {
    keepPage(&page, widget, this);
}

void OstrelSDKVerifyMailDialogController::showVerifyMail(const char*, ostrel_sdk::Callback, ostrel_sdk::VoidCallback,
                                                         ostrel_sdk::VoidCallback, ostrel_sdk::VoidCallback) {
    post(this, [this] { emit triggerShowWidget(); });
}

void OstrelSDKVerifyMailDialogController::hide() {
    emit triggerHideWidget();
}

bool OstrelSDKVerifyMailDialogController::isVerifyMailShowing() {
    return visible(page);
}

OstrelSDKSafePhoneDialogController::OstrelSDKSafePhoneDialogController(QObject* parent)
    : OstrelSDKAbstractController(parent) {}

void OstrelSDKSafePhoneDialogController::setWidget(QWidget* widget) {
    keepPage(&page, widget, this);
}

bool OstrelSDKSafePhoneDialogController::isShown() {
    return visible(page);
}

void OstrelSDKSafePhoneDialogController::show(ostrel_sdk::Callback, ostrel_sdk::TwoTextCallback,
                                              ostrel_sdk::VoidCallback, ostrel_sdk::VoidCallback) {
    post(this, [this] { emit triggerShowWidget(); });
}

void OstrelSDKSafePhoneDialogController::hide() {
    emit triggerHideWidget();
}

OstrelSDKQRLoginDialogController::OstrelSDKQRLoginDialogController(QObject* parent)
    : OstrelSDKLoginAbstractController(parent) {}

void OstrelSDKQRLoginDialogController::setWidget(QWidget* widget) {
    keepPage(&page, widget, this);
}

void OstrelSDKQRLoginDialogController::show(const char*, ostrel_sdk::VoidCallback, ostrel_sdk::VoidCallback,
                                            ostrel_sdk::VoidCallback close) {
    post(this, [this, close = std::move(close)]() mutable {
        closeCallback = std::move(close);
        emit triggerShowWidget();
    });
}

bool OstrelSDKQRLoginDialogController::isShowing() {
    return !page.isNull();
}

void OstrelSDKQRLoginDialogController::hide() {
    emit triggerHideWidget();
}

OstrelSDKLogoutTipsController::OstrelSDKLogoutTipsController(QObject* parent) : QObject(parent) {}

OstrelSDKUIToolController::OstrelSDKUIToolController(QObject* parent) : QObject(parent) {}

OstrelSDKGeetestController::OstrelSDKGeetestController(QObject* parent) : QObject(parent) {}

OstrelSDKPayDialogController::OstrelSDKPayDialogController(QWidget* parent) : QWidget(parent) {
    QWidget::hide();
}

void OstrelSDKPayDialogController::show(int type, const char*, std::function<void(int, const char*)>,
                                        ostrel_sdk::VoidCallback) {
    post(this, [this, type] {
        payType = type;
        emit requestShowPaymentDialog(this);
    });
}

void OstrelSDKPayDialogController::hide() {
    post(this, [this] {
        QWidget::hide();
        const QJsonObject outcome{{QStringLiteral("pay_type"), payType}, {QStringLiteral("result"), false}};
        emit triggerPaymentDialogHide(QString::fromUtf8(QJsonDocument(outcome).toJson(QJsonDocument::Compact)));
    });
}

bool OstrelSDKPayDialogController::isShowing() {
    return isVisible();
}

}  // namespace OstrelSdkQtView
