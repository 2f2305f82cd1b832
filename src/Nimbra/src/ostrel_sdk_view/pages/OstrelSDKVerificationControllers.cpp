/*
 * Connects three code-entry pages, for a device check, a mail check and binding a phone, to the
 * SDK's callbacks. Each controller accepts its page in setWidget, and a show call then posts one
 * step that stores the callbacks, prepares the page through startCodeStep and emits
 * triggerShowWidget. Clicks arrive in slots that read the fields of the page and pass them to the
 * stored functions. The slots do not move on to another page themselves; apart from the mail
 * page's own way back, that is left to the SDK.
 */
#include "ostrel_sdk_view/pages/OstrelSDKVerificationControllers.h"

#include <QByteArray>
#include <QMetaObject>

#include "ostrel_sdk_view/pages/OstrelSDKControllerCalls.h"
#include "ostrel_sdk_view/pages/PassportSafePhoneWidget.h"
#include "ostrel_sdk_view/pages/PassportVerificationBaseWidget.h"

namespace OstrelSdkQtView {

namespace {

using namespace ControllerCalls;

// Ids for sdkText and startCodeStep. The values point into a table kept elsewhere and must match
// it, so their order and gaps here carry no meaning.
enum VerificationTextId {
    kDeviceTitle = 97,
    kMailDescription = 171,
    kMailTitle = 251,
    kSafePhoneTitle = 253,
    kBindButton = 3,
};

}  // namespace

OstrelSDKDeviceVerificationController::OstrelSDKDeviceVerificationController(QObject* parent)
    : OstrelSDKAbstractController(parent) {}

void OstrelSDKDeviceVerificationController::setWidget(QWidget* widget) {
    // Accepts any page derived from the abstract code page, while the mail controller below
    // insists on its own class. Null or another kind of widget leaves the current page in place.
    auto* codePage = qobject_cast<PassportVerificationBaseAbstractClass*>(widget);
    if (codePage == nullptr) {
        return;
    }
    page = codePage;
    using W = PassportVerificationBaseAbstractClass;
    using C = OstrelSDKDeviceVerificationController;
    // Call setWidget once for each page: connections add up, and a page passed twice would report
    // every click twice.
    connect(codePage, &W::clickedVerification, this, &C::clickedVerification_slot);
    connect(codePage, &W::clickedBack, this, &C::clickedBack_slot);
    connect(codePage, &W::clickedQuestion, this, &C::clickedMeetProblem_slot);
    connect(codePage, &W::clickedRequestVerificationCode, this, &C::clickedRequestVerificationCode_slot);
    followShowing(codePage);
}

bool OstrelSDKDeviceVerificationController::isShown() {
    return pageShowing();
}

void OstrelSDKDeviceVerificationController::startCountdown() {
    onPage(this, page, [](PassportVerificationBaseAbstractClass* codePage) { codePage->startCountdown(); });
}

void OstrelSDKDeviceVerificationController::hide() {
    emit triggerHideWidget();
}

// The last callback has no name and is dropped; the function for the question link comes through
// setMeetProblemCallback instead.
void OstrelSDKDeviceVerificationController::show(const char* description, ostrel_sdk::VoidCallback requestCode,
                                                 ostrel_sdk::Callback verify, ostrel_sdk::VoidCallback back,
                                                 ostrel_sdk::VoidCallback) {
    // The text is copied now, as the posted step runs after this call has returned and the pointer
    // may no longer be valid by then.
    const QString descriptionText = utf8(description);
    QMetaObject::invokeMethod(
        this,
        [this, descriptionText, requestCode = std::move(requestCode), verify = std::move(verify),
         back = std::move(back)]() mutable {
            // Moved out of the mutable lambda and stored before the page is shown, so the first
            // click already reaches the new functions.
            requestCodeCallback = std::move(requestCode);
            verifyCallback = std::move(verify);
            backCallback = std::move(back);
            if (page) {
                // Comes before the other page calls, so that the question link and the description
                // set below have the last word.
                startCodeStep(page.data(), *this, kDeviceTitle, kSmsCodePlaceholder);
                page->setQuestionVisible(true);
                // With an empty description the page keeps whatever startCodeStep left there.
                if (!descriptionText.isEmpty()) {
                    page->setDescription(descriptionText);
                }
            }
            // Emitted even without a page, so the callbacks are in place and the request goes out
            // although nothing could be filled.
            emit triggerShowWidget();
        },
        Qt::QueuedConnection);
}

void OstrelSDKDeviceVerificationController::setMeetProblemCallback(ostrel_sdk::VoidCallback callback) {
    // Kept apart from show, which does not touch it, so it has to be set only once for repeated
    // shows.
    keep(&meetProblemCallback, std::move(callback));
}

void OstrelSDKDeviceVerificationController::clickedVerification_slot() {
    // The page may have been deleted since the click was connected; the QPointer is then null and
    // no code is sent. Otherwise the code is read at the time of the click.
    if (page) {
        callWithText(verifyCallback, page->code());
    }
}

void OstrelSDKDeviceVerificationController::clickedBack_slot() {
    // Only tells the SDK. Unlike the mail controller there is no fallback to hide, so taking the
    // page down is up to the callback.
    callIfSet(backCallback);
}

void OstrelSDKDeviceVerificationController::clickedRequestVerificationCode_slot() {
    callIfSet(requestCodeCallback);
}

void OstrelSDKDeviceVerificationController::clickedMeetProblem_slot() {
    callIfSet(meetProblemCallback);
}

OstrelSDKVerifyMailDialogController::OstrelSDKVerifyMailDialogController(QObject* parent)
    : OstrelSDKAbstractController(parent) {}

void OstrelSDKVerifyMailDialogController::setWidget(QWidget* widget) {
    // Takes the concrete mail page, because stopCountdown is called on it later; the signals
    // connected below are those of its abstract base.
    auto* mailPage = qobject_cast<PassportVerifyMailWidget*>(widget);
    if (mailPage == nullptr) {
        return;
    }
    page = mailPage;
    using W = PassportVerificationBaseAbstractClass;
    using C = OstrelSDKVerifyMailDialogController;
    connect(mailPage, &W::clickedVerification, this, &C::clickedVerification_slot);
    connect(mailPage, &W::clickedBack, this, &C::clickedBack_slot);
    connect(mailPage, &W::clickedRequestVerificationCode, this, &C::clickedRequestVerificationCode_slot);
    followShowing(mailPage);
}

// The order of the callbacks differs from the device check: verify comes before requestCode. The
// fourth argument has no name and is ignored.
void OstrelSDKVerifyMailDialogController::showVerifyMail(const char* mail, ostrel_sdk::Callback verify,
                                                         ostrel_sdk::VoidCallback requestCode,
                                                         ostrel_sdk::VoidCallback, ostrel_sdk::VoidCallback back) {
    const QString mailText = utf8(mail);
    QMetaObject::invokeMethod(
        this,
        [this, mailText, verify = std::move(verify), requestCode = std::move(requestCode),
         back = std::move(back)]() mutable {
            verifyCallback = std::move(verify);
            requestCodeCallback = std::move(requestCode);
            backCallback = std::move(back);
            if (page) {
                startCodeStep(page.data(), *this, kMailTitle, kMailCodePlaceholder);
                page->setButtonText(QStringLiteral("验证"));
                // Puts the mail in place of the marker: "Sent to %s" with the mail "M" becomes
                // "Sent to M". replace changes every occurrence and leaves a text without the
                // marker as it is. It is plain text replacement and not printf formatting, so
                // other percent signs do no harm.
                page->setDescription(sdkText(*this, kMailDescription).replace(QStringLiteral("%s"), mailText));
            }
            emit triggerShowWidget();
        },
        Qt::QueuedConnection);
}

void OstrelSDKVerifyMailDialogController::hide() {
    emit triggerHideWidget();
}

bool OstrelSDKVerifyMailDialogController::isVerifyMailShowing() {
    // The interface uses another name here, but the answer is the same as that of isShown in the
    // other controllers.
    return pageShowing();
}

void OstrelSDKVerifyMailDialogController::startCountdown() {
    onPage(this, page, [](PassportVerifyMailWidget* mailPage) { mailPage->startCountdown(); });
}

void OstrelSDKVerifyMailDialogController::stopCountdown() {
    // Only the mail check can stop its countdown; the two other controllers offer just the start.
    onPage(this, page, [](PassportVerifyMailWidget* mailPage) { mailPage->stopCountdown(); });
}

void OstrelSDKVerifyMailDialogController::clickedVerification_slot() {
    if (page) {
        callWithText(verifyCallback, page->code());
    }
}

void OstrelSDKVerifyMailDialogController::clickedBack_slot() {
    // The back signal is sent first and in both cases. Then either the SDK's callback decides what
    // follows or, if none was given, the page is hidden so that the user is not stuck on it.
    emit triggerBackWidget();
    if (backCallback) {
        backCallback();
    } else {
        hide();
    }
}

void OstrelSDKVerifyMailDialogController::clickedRequestVerificationCode_slot() {
    callIfSet(requestCodeCallback);
}

OstrelSDKSafePhoneDialogController::OstrelSDKSafePhoneDialogController(QObject* parent)
    : OstrelSDKAbstractController(parent) {}

void OstrelSDKSafePhoneDialogController::setWidget(QWidget* widget) {
    // This page does not go through the abstract code page: it also has a phone number field, and
    // it reports clickedBind in place of clickedVerification.
    auto* phonePage = qobject_cast<PassportSafePhoneWidget*>(widget);
    if (phonePage == nullptr) {
        return;
    }
    page = phonePage;
    using W = PassportSafePhoneWidget;
    using C = OstrelSDKSafePhoneDialogController;
    connect(phonePage, &W::clickedRequestVerificationCode, this, &C::clickedRequestVerificationCode_slot);
    connect(phonePage, &W::clickedBind, this, &C::clickedBind_slot);
    connect(phonePage, &W::clickedBack, this, &C::clickedBack_slot);
    followShowing(phonePage);
}

void OstrelSDKSafePhoneDialogController::startCountdown() {
    onPage(this, page, [](PassportSafePhoneWidget* phonePage) { phonePage->startCountdown(); });
}

bool OstrelSDKSafePhoneDialogController::isShown() {
    return pageShowing();
}

// requestCode takes a text here, unlike in the other two controllers, because the user types the
// number on this page and the SDK does not know it beforehand.
void OstrelSDKSafePhoneDialogController::show(ostrel_sdk::Callback requestCode, ostrel_sdk::TwoTextCallback bind,
                                              ostrel_sdk::VoidCallback third, ostrel_sdk::VoidCallback back) {
    QMetaObject::invokeMethod(
        this,
        [this, requestCode = std::move(requestCode), bind = std::move(bind), third = std::move(third),
         back = std::move(back)]() mutable {
            requestCodeCallback = std::move(requestCode);
            bindCallback = std::move(bind);
            thirdCallback = std::move(third);
            backCallback = std::move(back);
            if (page) {
                startCodeStep(page.data(), *this, kSafePhoneTitle, kSmsCodePlaceholder);
                // Set after startCodeStep so that the button reads as binding, whatever the common
                // setup put there.
                page->setButtonText(sdkText(*this, kBindButton));
            }
            emit triggerShowWidget();
        },
        Qt::QueuedConnection);
}

void OstrelSDKSafePhoneDialogController::hide() {
    emit triggerHideWidget();
}

void OstrelSDKSafePhoneDialogController::clickedRequestVerificationCode_slot() {
    if (page) {
        // Sends the number as it stands in the field at the click. It is not stored, so a later
        // bind uses the field again and not the number the code was requested for.
        callWithText(requestCodeCallback, page->phoneNumber());
    }
}

void OstrelSDKSafePhoneDialogController::clickedBind_slot() {
    if (page) {
        // Number first, code second; both are text, so swapping them would go unnoticed by the
        // compiler.
        callWithTwo(bindCallback, page->phoneNumber(), page->code());
    }
}

void OstrelSDKSafePhoneDialogController::clickedBack_slot() {
    // As in the device check, back is only reported and the page is not hidden from here.
    callIfSet(backCallback);
}

}  // namespace OstrelSdkQtView
