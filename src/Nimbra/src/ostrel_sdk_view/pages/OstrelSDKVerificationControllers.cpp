#include "ostrel_sdk_view/pages/OstrelSDKVerificationControllers.h"

#include <QByteArray>
#include <QMetaObject>

#include "ostrel_sdk_view/pages/PassportSafePhoneWidget.h"
#include "ostrel_sdk_view/pages/PassportVerificationBaseWidget.h"

namespace OstrelSdkQtView {

namespace {

enum VerificationTextId {
    kVerifySmsCodePlaceholder = 65,
    kSendCodeId = 67,
    kVerifyMailCodePlaceholder = 68,
    kResendId = 74,
    kDeviceTitle = 97,
    kMailDescription = 171,
    kMailTitle = 251,
    kSafePhoneTitle = 253,
    kBindButton = 3,
};

QString verifyText(const ostrel_sdk::IOstrelSDKUIBase& ui, int id) {
    return QString::fromStdString(ui.text(id));
}

// Runs the page step on the GUI thread while the page lives.
template <typename Page, typename Step>
void onPage(QObject* controller, const QPointer<Page>& page, Step step) {
    QMetaObject::invokeMethod(
        controller,
        [&page, step] {
            if (page) {
                step(page.data());
            }
        },
        Qt::QueuedConnection);
}

void callWithText(const std::function<void(const char*)>& callback, const QString& text) {
    if (callback) {
        const QByteArray utf8 = text.toUtf8();
        callback(utf8.constData());
    }
}

void invokeIfSet(const std::function<void()>& callback) {
    if (callback) {
        callback();
    }
}

}  // namespace

OstrelSDKDeviceVerificationController::OstrelSDKDeviceVerificationController(QObject* parent)
    : OstrelSDKAbstractController(parent) {}

void OstrelSDKDeviceVerificationController::setWidget(QWidget* widget) {
    auto* codePage = qobject_cast<PassportVerificationBaseAbstractClass*>(widget);
    if (codePage == nullptr) {
        return;
    }
    page = codePage;
    using W = PassportVerificationBaseAbstractClass;
    using C = OstrelSDKDeviceVerificationController;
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

void OstrelSDKDeviceVerificationController::show(const char* description, ostrel_sdk::VoidCallback requestCode,
                                                 ostrel_sdk::Callback verify, ostrel_sdk::VoidCallback back,
                                                 ostrel_sdk::VoidCallback) {
    const QString descriptionText = QString::fromUtf8(description != nullptr ? description : "");
    QMetaObject::invokeMethod(
        this,
        [this, descriptionText, requestCode = std::move(requestCode), verify = std::move(verify),
         back = std::move(back)]() mutable {
            requestCodeCallback = std::move(requestCode);
            verifyCallback = std::move(verify);
            backCallback = std::move(back);
            if (page) {
                page->reset();
                page->setQuestionVisible(true);
                page->setTitle(verifyText(*this, kDeviceTitle));
                page->setCodeInput(verifyText(*this, kVerifySmsCodePlaceholder),
                                   {verifyText(*this, kSendCodeId), verifyText(*this, kResendId)});
                if (!descriptionText.isEmpty()) {
                    page->setDescription(descriptionText);
                }
            }
            emit triggerShowWidget();
        },
        Qt::QueuedConnection);
}

void OstrelSDKDeviceVerificationController::setMeetProblemCallback(ostrel_sdk::VoidCallback callback) {
    keep(&meetProblemCallback, std::move(callback));
}

void OstrelSDKDeviceVerificationController::clickedVerification_slot() {
    if (page) {
        callWithText(verifyCallback, page->code());
    }
}

void OstrelSDKDeviceVerificationController::clickedBack_slot() {
    invokeIfSet(backCallback);
}

void OstrelSDKDeviceVerificationController::clickedRequestVerificationCode_slot() {
    invokeIfSet(requestCodeCallback);
}

void OstrelSDKDeviceVerificationController::clickedMeetProblem_slot() {
    invokeIfSet(meetProblemCallback);
}

OstrelSDKVerifyMailDialogController::OstrelSDKVerifyMailDialogController(QObject* parent)
    : OstrelSDKAbstractController(parent) {}

void OstrelSDKVerifyMailDialogController::setWidget(QWidget* widget) {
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

void OstrelSDKVerifyMailDialogController::showVerifyMail(const char* mail, ostrel_sdk::Callback verify,
                                                         ostrel_sdk::VoidCallback requestCode,
                                                         ostrel_sdk::VoidCallback, ostrel_sdk::VoidCallback back) {
    const QString mailText = QString::fromUtf8(mail != nullptr ? mail : "");
    QMetaObject::invokeMethod(
        this,
        [this, mailText, verify = std::move(verify), requestCode = std::move(requestCode),
         back = std::move(back)]() mutable {
            verifyCallback = std::move(verify);
            requestCodeCallback = std::move(requestCode);
            backCallback = std::move(back);
            if (page) {
                page->reset();
                page->setTitle(verifyText(*this, kMailTitle));
                page->setCodeInput(verifyText(*this, kVerifyMailCodePlaceholder),
                                   {verifyText(*this, kSendCodeId), verifyText(*this, kResendId)});
                page->setButtonText(QStringLiteral("验证"));
                page->setDescription(
                    verifyText(*this, kMailDescription).replace(QStringLiteral("%s"), mailText));
            }
            emit triggerShowWidget();
        },
        Qt::QueuedConnection);
}

void OstrelSDKVerifyMailDialogController::hide() {
    emit triggerHideWidget();
}

bool OstrelSDKVerifyMailDialogController::isVerifyMailShowing() {
    return pageShowing();
}

void OstrelSDKVerifyMailDialogController::startCountdown() {
    onPage(this, page, [](PassportVerifyMailWidget* mailPage) { mailPage->startCountdown(); });
}

void OstrelSDKVerifyMailDialogController::stopCountdown() {
    onPage(this, page, [](PassportVerifyMailWidget* mailPage) { mailPage->stopCountdown(); });
}

void OstrelSDKVerifyMailDialogController::clickedVerification_slot() {
    if (page) {
        callWithText(verifyCallback, page->code());
    }
}

void OstrelSDKVerifyMailDialogController::clickedBack_slot() {
    emit triggerBackWidget();
    if (backCallback) {
        backCallback();
    } else {
        hide();
    }
}

void OstrelSDKVerifyMailDialogController::clickedRequestVerificationCode_slot() {
    invokeIfSet(requestCodeCallback);
}

OstrelSDKSafePhoneDialogController::OstrelSDKSafePhoneDialogController(QObject* parent)
    : OstrelSDKAbstractController(parent) {}

void OstrelSDKSafePhoneDialogController::setWidget(QWidget* widget) {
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
                page->reset();
                page->setTitle(verifyText(*this, kSafePhoneTitle));
                page->setCodeInput(verifyText(*this, kVerifySmsCodePlaceholder),
                                   {verifyText(*this, kSendCodeId), verifyText(*this, kResendId)});
                page->setButtonText(verifyText(*this, kBindButton));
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
        callWithText(requestCodeCallback, page->phoneNumber());
    }
}

void OstrelSDKSafePhoneDialogController::clickedBind_slot() {
    if (page && bindCallback) {
        const QByteArray phone = page->phoneNumber().toUtf8();
        const QByteArray code = page->code().toUtf8();
        bindCallback(phone.constData(), code.constData());
    }
}

void OstrelSDKSafePhoneDialogController::clickedBack_slot() {
    invokeIfSet(backCallback);
}

}  // namespace OstrelSdkQtView
