/*
 * Joins the phone sign-in page to the callbacks supplied through the SDK interface. Requests such
 * as show() and setOptions() copy their arguments and post a step to this object's thread, where
 * the page is changed and the callbacks are stored. Clicks come back as page signals, whose slots
 * read the current fields and pass them to the stored callbacks. setWidget() has to come first for
 * the page to be filled in; without a page, show() still stores its callbacks and emits the show
 * signal.
 */
#include "ostrel_sdk_view/pages/OstrelSDKPhoneLoginController.h"

#include <QByteArray>
#include <QMetaObject>
#include <QRegularExpression>

#include "ostrel_sdk_view/pages/OstrelSDKControllerCalls.h"
#include "ostrel_sdk_view/pages/PassportPhoneLoginWidget.h"

namespace OstrelSdkQtView {

namespace {

using namespace ControllerCalls;

// Only what the phone field itself would take: a leading 1 and at most eleven digits.
bool acceptedPhone(const QString& text) {
    // Partial numbers pass too: "1" and "138" match, as does a 1 followed by ten digits, while an
    // empty text or a twelfth digit fails.
    static const QRegularExpression rule(QStringLiteral("^1\\d{0,10}$"));
    return rule.match(text).hasMatch();
}

}  // namespace

OstrelSDKPhoneLoginController::OstrelSDKPhoneLoginController(QObject* parent)
    : OstrelSDKLoginAbstractController(parent) {}

void OstrelSDKPhoneLoginController::setWidget(QWidget* widget) {
    // The cast gives null both for a null widget and for one of another type; either way the page
    // set earlier stays in use.
    auto* phonePage = qobject_cast<PassportPhoneLoginAbstractClass*>(widget);
    if (phonePage == nullptr) {
        return;
    }
    page = phonePage;
    using W = PassportPhoneLoginAbstractClass;
    using C = OstrelSDKPhoneLoginController;
    // Connections add up, so call this once per page, or one click would run its slot twice. The
    // slots that this class does not declare itself are inherited.
    connect(phonePage, &W::clickedEnterGame, this, &C::clickedEnterGame_slot);
    connect(phonePage, &W::clickedRequestVerificationCode, this, &C::clickedRequestVerificationCode_slot);
    connect(phonePage, &W::clickedClose, this, &C::clickedClose_slot);
    connect(phonePage, &W::clickedAccountLogin, this, &C::clickedAccountLogin_slot);
    connect(phonePage, &W::clickedUserProtocol, this, &C::clickedUserAgreement_slot);
    connect(phonePage, &W::clickedPrivacyProtocol, this, &C::clickedPrivacy_slot);
    connect(phonePage, &W::agreeProtocolChanged, this, &C::agreeProtocolChanged_slot);
    connect(phonePage, &W::clickedQRLogin, this, &C::clickedQRLogin_slot);
    followShowing(phonePage);
}

void OstrelSDKPhoneLoginController::hide() {
    emit triggerHideWidget();
}

void OstrelSDKPhoneLoginController::setOptions(const ostrel_sdk::PhoneLoginOptions* options) {
    if (options == nullptr) {
        return;
    }
    // The step runs after this call has returned, when the caller's options may be gone, so it
    // carries its own copy.
    const ostrel_sdk::PhoneLoginOptions copy = *options;
    QMetaObject::invokeMethod(
        this,
        [this, copy] {
            // Tested when the step runs, not when it is posted, because the page can be deleted in
            // between.
            if (page) {
                page->setGuestModeVisible(copy.guestModeEnabled);
                page->setQRLoginVisible(copy.qrLoginEnabled);
            }
        },
        Qt::QueuedConnection);
}

void OstrelSDKPhoneLoginController::show(const char* phone, ostrel_sdk::Callback sendCode,
                                         ostrel_sdk::TwoTextCallback enterGame, ostrel_sdk::VoidCallback close) {
    const QString phoneText = utf8(phone);
    QMetaObject::invokeMethod(
        this,
        [this, phoneText, sendCode = std::move(sendCode), enterGame = std::move(enterGame),
         close = std::move(close)]() mutable {
            // The three callbacks are replaced together, even by empty ones, so clicks no longer
            // reach those of an earlier show(). The moves work because the lambda is mutable;
            // without that its captures would be const and would be copied.
            requestCodeCallback = std::move(sendCode);
            enterGameCallback = std::move(enterGame);
            closeCallback = std::move(close);
            if (page) {
                // Resetting first means that whatever it clears cannot include the number set
                // below.
                page->reset();
                if (acceptedPhone(phoneText)) {
                    // An eleven-digit number starting with 1 is at least 10,000,000,000, beyond a
                    // 32-bit integer, hence the 64-bit conversion.
                    page->setPhoneNumber(phoneText.toLongLong());
                }
            }
            // Emitted last, so the callbacks and fields are in place before anything reacts to it.
            emit triggerShowWidget();
        },
        Qt::QueuedConnection);
}

void OstrelSDKPhoneLoginController::setAccountLoginCallback(ostrel_sdk::VoidCallback callback) {
    keep(&accountLoginCallback, std::move(callback));
}

void OstrelSDKPhoneLoginController::setQRLoginCallback(ostrel_sdk::VoidCallback callback) {
    keep(&qrLoginCallback, std::move(callback));
}

void OstrelSDKPhoneLoginController::setUserAgreementCallback(ostrel_sdk::VoidCallback callback) {
    keep(&userAgreementCallback, std::move(callback));
}

void OstrelSDKPhoneLoginController::setPrivacyCallback(ostrel_sdk::VoidCallback callback) {
    keep(&privacyCallback, std::move(callback));
}

void OstrelSDKPhoneLoginController::setAgreeProtocolCallback(ostrel_sdk::BoolCallback callback) {
    keep(&agreeProtocolCallback, std::move(callback));
}

bool OstrelSDKPhoneLoginController::isShowing() {
    return pageShowing();
}

void OstrelSDKPhoneLoginController::stopCountdown() {
    onPage(this, page, [](PassportPhoneLoginAbstractClass* phonePage) { phonePage->stopCountdown(); });
}

void OstrelSDKPhoneLoginController::startCountdown() {
    onPage(this, page, [](PassportPhoneLoginAbstractClass* phonePage) { phonePage->startCountdown(); });
}

void OstrelSDKPhoneLoginController::clickedEnterGame_slot() {
    if (page) {
        invokeEnterGame(page->phoneNumber(), page->verificationCode());
    }
}

void OstrelSDKPhoneLoginController::clickedRequestVerificationCode_slot() {
    if (page) {
        callWithText(requestCodeCallback, page->phoneNumber());
    }
}

void OstrelSDKPhoneLoginController::clickedAccountLogin_slot() {
    callIfSet(accountLoginCallback);
}

}  // namespace OstrelSdkQtView
