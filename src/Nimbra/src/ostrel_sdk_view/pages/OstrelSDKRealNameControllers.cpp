/*
 * Connects the identity pages of a sign-in to the SDK's callbacks. Each controller takes a page in
 * setWidget, stores the SDK's function objects in show, fills the page with texts and emits
 * triggerShowWidget; clicks then come back through slots that read the page and call the stored
 * functions. The show calls are posted to the controller's own thread, so storing, filling and
 * showing happen there as one step. The two code-grant variants share one base and differ just in
 * the page class they accept and in how they read the two texts of show.
 */
#include "ostrel_sdk_view/pages/OstrelSDKRealNameControllers.h"

#include <QByteArray>
#include <QMetaObject>

#include "ostrel_sdk_view/pages/OstrelSDKControllerCalls.h"
#include "ostrel_sdk_view/pages/PassportRealNameWidget.h"
#include "ostrel_sdk_view/pages/PassportVerificationBaseWidget.h"

namespace OstrelSdkQtView {

namespace {

using namespace ControllerCalls;

// Ids handed to sdkText to fetch a text. The numbers index a table kept elsewhere, so they must
// stay in step with it and cannot be renumbered here.
enum RealNameTextId {
    kFinishButton = 148,
    kNotice = 153,
    kOtherVerification = 231,
    kWarning = 242,
    kGrantTitle = 243,
    kUseMail = 244,
    kUsePhone = 245,
};

// These two placeholders are literals shared by both identity pages, while the notices and the
// button text come from sdkText.
const QString kNamePlaceholder = QStringLiteral("输入身份证姓名");
const QString kNumberPlaceholder = QStringLiteral("输入身份证号");

}  // namespace

OstrelSDKRealNameController::OstrelSDKRealNameController(QObject* parent)
    : OstrelSDKLoginAbstractController(parent) {}

void OstrelSDKRealNameController::setWidget(QWidget* widget) {
    // qobject_cast gives null for a null widget as well as for one of another class. In both cases
    // the controller keeps the page it already had.
    auto* namePage = qobject_cast<PassportRealNameAbstractClass*>(widget);
    if (namePage == nullptr) {
        return;
    }
    page = namePage;
    using W = PassportRealNameAbstractClass;
    using C = OstrelSDKRealNameController;
    // Each call to connect adds a connection, so pass a given page just once; a second call with
    // it would run every slot twice per click.
    connect(namePage, &W::clickedFinished, this, &C::clickedFinished_slot);
    connect(namePage, &W::clickedBack, this, &C::clickedBack_slot);
    connect(namePage, &W::clickedQuestion, this, &C::clickedQuestion_slot);
    followShowing(namePage);
}

bool OstrelSDKRealNameController::isShown() {
    return pageShowing();
}

void OstrelSDKRealNameController::hide() {
    emit triggerHideWidget();
}

// Same as hide: closeCallback is not called here, since it reports the user's click on back and
// not a close asked for by the SDK.
void OstrelSDKRealNameController::close() {
    hide();
}

void OstrelSDKRealNameController::show(ostrel_sdk::TwoTextCallback finished, ostrel_sdk::VoidCallback close) {
    // Queued even when the caller is already on the GUI thread, so show returns before anything
    // has changed. Calls posted from one thread run in the order they were made.
    QMetaObject::invokeMethod(
        this,
        [this, finished = std::move(finished), close = std::move(close)]() mutable {
            // The lambda is mutable so that its captures can be moved out here; in a const lambda
            // these moves would turn into copies. The callbacks are replaced before the page is
            // shown, so a click on it can't reach those of the previous step.
            finishedCallback = std::move(finished);
            closeCallback = std::move(close);
            if (page) {
                // Reset comes first, because it would otherwise be able to undo the texts set
                // below.
                page->reset();
                page->setNotice(sdkText(*this, kNotice));
                page->setButtonText(sdkText(*this, kFinishButton));
                page->setPlaceholders(kNamePlaceholder, kNumberPlaceholder);
            }
            // Emitted with or without a page: the callbacks are stored and the request goes out,
            // only the filling is skipped.
            emit triggerShowWidget();
        },
        Qt::QueuedConnection);
}

void OstrelSDKRealNameController::setQuestionCallback(ostrel_sdk::VoidCallback callback) {
    // Set apart from show, which leaves questionCallback alone, so one registration lasts over
    // repeated shows. The second identity controller takes its question callback in show instead.
    keep(&questionCallback, std::move(callback));
}

void OstrelSDKRealNameController::clickedFinished_slot() {
    // page is a QPointer and turns null when the widget is deleted. Name and number are read at
    // the moment of the click, so the SDK gets what the fields hold then.
    if (page) {
        callWithTwo(finishedCallback, page->name(), page->idNumber());
    }
}

void OstrelSDKRealNameController::clickedBack_slot() {
    callIfSet(closeCallback);
}

void OstrelSDKRealNameController::clickedQuestion_slot() {
    callIfSet(questionCallback);
}

OstrelSDKSecondRealNameController::OstrelSDKSecondRealNameController(QObject* parent)
    : OstrelSDKLoginAbstractController(parent) {}

void OstrelSDKSecondRealNameController::setWidget(QWidget* widget) {
    auto* namePage = qobject_cast<PassportSecondRealNameAbstractClass*>(widget);
    if (namePage == nullptr) {
        return;
    }
    page = namePage;
    using W = PassportSecondRealNameAbstractClass;
    using C = OstrelSDKSecondRealNameController;
    connect(namePage, &W::clickedFinished, this, &C::clickedFinished_slot);
    connect(namePage, &W::clickedBack, this, &C::clickedBack_slot);
    connect(namePage, &W::clickedQuestion, this, &C::clickedQuestion_slot);
    followShowing(namePage);
}

void OstrelSDKSecondRealNameController::hide() {
    emit triggerHideWidget();
}

bool OstrelSDKSecondRealNameController::isShown() {
    return pageShowing();
}

void OstrelSDKSecondRealNameController::show(ostrel_sdk::TwoTextCallback finished, ostrel_sdk::VoidCallback close,
                                             ostrel_sdk::VoidCallback question) {
    QMetaObject::invokeMethod(
        this,
        [this, finished = std::move(finished), close = std::move(close), question = std::move(question)]() mutable {
            finishedCallback = std::move(finished);
            closeCallback = std::move(close);
            questionCallback = std::move(question);
            if (page) {
                page->reset();
                // This page takes a warning next to the notice; apart from that the filling is the
                // same as for the first identity page.
                page->setNotice(sdkText(*this, kNotice), sdkText(*this, kWarning));
                page->setButtonText(sdkText(*this, kFinishButton));
                page->setPlaceholders(kNamePlaceholder, kNumberPlaceholder);
            }
            emit triggerShowWidget();
        },
        Qt::QueuedConnection);
}

void OstrelSDKSecondRealNameController::clickedFinished_slot() {
    if (page) {
        callWithTwo(finishedCallback, page->name(), page->idNumber());
    }
}

void OstrelSDKSecondRealNameController::clickedBack_slot() {
    callIfSet(closeCallback);
}

void OstrelSDKSecondRealNameController::clickedQuestion_slot() {
    callIfSet(questionCallback);
}

OstrelSDKSRNGrantBaseController::OstrelSDKSRNGrantBaseController(QObject* parent)
    : OstrelSDKAbstractController(parent) {}

void OstrelSDKSRNGrantBaseController::setWidget(QWidget* widget) {
    auto* codePage = qobject_cast<PassportVerificationBaseAbstractClass*>(widget);
    // The cast alone would accept any code page, so ownPage narrows it to the variant's class.
    // Without it the phone controller could take over the mail page, since both derive from the
    // same abstract class.
    if (codePage == nullptr || !ownPage(widget)) {
        return;
    }
    page = codePage;
    using W = PassportVerificationBaseAbstractClass;
    using C = OstrelSDKSRNGrantBaseController;
    connect(codePage, &W::clickedVerification, this, &C::clickedVerification_slot);
    connect(codePage, &W::clickedBack, this, &C::clickedBack_slot);
    connect(codePage, &W::clickedRequestVerificationCode, this, &C::clickedRequestVerificationCode_slot);
    connect(codePage, &W::clickedSwitchVerification, this, &C::clickedSwitchVerification_slot);
    connect(codePage, &W::clickedOtherVerification, this, &C::clickedOtherVerification_slot);
    followShowing(codePage);
}

void OstrelSDKSRNGrantBaseController::hide() {
    emit triggerHideWidget();
}

bool OstrelSDKSRNGrantBaseController::isShown() {
    return pageShowing();
}

void OstrelSDKSRNGrantBaseController::startCountdown() {
    onPage(this, page, [](PassportVerificationBaseAbstractClass* codePage) { codePage->startCountdown(); });
}

void OstrelSDKSRNGrantBaseController::show(const char* first, const char* second,
                                           ostrel_sdk::VoidCallback requestCode, ostrel_sdk::Callback verify,
                                           ostrel_sdk::VoidCallback back) {
    // Copied to QString before posting, because the caller's char pointers need not outlive this
    // call while the lambda runs later.
    const QString firstText = utf8(first);
    const QString secondText = utf8(second);
    QMetaObject::invokeMethod(
        this,
        [this, firstText, secondText, requestCode = std::move(requestCode), verify = std::move(verify),
         back = std::move(back)]() mutable {
            requestCodeCallback = std::move(requestCode);
            verifyCallback = std::move(verify);
            backCallback = std::move(back);
            if (page) {
                // fillFor decides which text is the description and which one turns on the switch
                // link. With show("A", "B") the phone variant describes "A" and offers mail
                // because "B" is not empty; the mail variant describes "B" and offers the phone
                // because "A" is not empty.
                const Fill fill = fillFor(firstText, secondText);
                // The common setup runs first, so the settings below have the last word over
                // whatever it puts on the page.
                startCodeStep(page.data(), *this, kGrantTitle, fill.placeholderText);
                // An empty text means there is no other way to switch to, so the link is not
                // turned on. Only emptiness counts here; the text itself is not displayed by this
                // branch.
                if (!fill.switchCondition.isEmpty()) {
                    page->setSwitchVerificationVisible(true, sdkText(*this, fill.switchText));
                }
                page->setButtonText(QStringLiteral("验证"));
                if (!fill.description.isEmpty()) {
                    page->setDescription(fill.description);
                }
            }
            emit triggerShowWidget();
        },
        Qt::QueuedConnection);
}

void OstrelSDKSRNGrantBaseController::setSwitchVerificationCallback(ostrel_sdk::VoidCallback callback) {
    keep(&switchVerificationCallback, std::move(callback));
}

void OstrelSDKSRNGrantBaseController::setOtherVerificationCallback(ostrel_sdk::VoidCallback callback) {
    // Taken before the capture below moves the callback away; after the move its state can no
    // longer be relied on.
    const bool set = static_cast<bool>(callback);
    QMetaObject::invokeMethod(
        this,
        [this, set, callback = std::move(callback)]() mutable {
            // Stored even when empty, which unregisters an earlier callback. Only a non-empty one
            // turns the link on, and an empty one leaves the link's visibility as it is.
            otherVerificationCallback = std::move(callback);
            if (set && page) {
                page->setOtherVerificationVisible(true, sdkText(*this, kOtherVerification));
            }
        },
        Qt::QueuedConnection);
}

void OstrelSDKSRNGrantBaseController::clickedVerification_slot() {
    if (page) {
        callWithText(verifyCallback, page->code());
    }
}

void OstrelSDKSRNGrantBaseController::clickedBack_slot() {
    // The back signal goes out in both cases, ahead of the SDK's callback. Without a callback
    // nobody else would take the page down, so hide is the fallback.
    emit triggerBackWidget();
    if (backCallback) {
        backCallback();
    } else {
        hide();
    }
}

void OstrelSDKSRNGrantBaseController::clickedRequestVerificationCode_slot() {
    callIfSet(requestCodeCallback);
}

void OstrelSDKSRNGrantBaseController::clickedSwitchVerification_slot() {
    callIfSet(switchVerificationCallback);
}

void OstrelSDKSRNGrantBaseController::clickedOtherVerification_slot() {
    callIfSet(otherVerificationCallback);
}

OstrelSDKSRNGrantPhoneController::OstrelSDKSRNGrantPhoneController(QObject* parent)
    : OstrelSDKSRNGrantBaseController(parent) {}

OstrelSDKSRNGrantBaseController::Fill OstrelSDKSRNGrantPhoneController::fillFor(const QString& first,
                                                                                const QString& second) const {
    // The order follows the fields of Fill: placeholder, switch text, switch condition,
    // description. Here second decides on the switch to mail and first is described.
    return Fill{kSmsCodePlaceholder, kUseMail, second, first};
}

bool OstrelSDKSRNGrantPhoneController::ownPage(QWidget* widget) const {
    return qobject_cast<PassportSRNGrantPhoneWidget*>(widget) != nullptr;
}

OstrelSDKSRNGrantMailController::OstrelSDKSRNGrantMailController(QObject* parent)
    : OstrelSDKSRNGrantBaseController(parent) {}

OstrelSDKSRNGrantBaseController::Fill OstrelSDKSRNGrantMailController::fillFor(const QString& first,
                                                                               const QString& second) const {
    // The opposite of the phone variant: first decides on the switch to the phone and second is
    // described. Swapping the last two values would still compile, as both are QString.
    return Fill{kMailCodePlaceholder, kUsePhone, first, second};
}

bool OstrelSDKSRNGrantMailController::ownPage(QWidget* widget) const {
    return qobject_cast<PassportSRNGrantMailWidget*>(widget) != nullptr;
}

}  // namespace OstrelSdkQtView
