/*
 * Connects passport pages with the SDK in two directions. Page visibility is mirrored into an
 * atomic flag, and button clicks are passed to whichever function objects the SDK has stored. An
 * unset function object makes its click do nothing towards the SDK.
 */
#include "ostrel_sdk_view/bridge/OstrelSDKAbstractController.h"

#include <QByteArray>

#include "ostrel_sdk_view/kit/PassportBaseWidget.h"

namespace OstrelSdkQtView {

OstrelSDKAbstractController::OstrelSDKAbstractController(QObject* parent) : QObject(parent) {}

void OstrelSDKAbstractController::followShowing(QWidget* page) {
    auto* passportPage = qobject_cast<PassportBaseWidget*>(page);
    if (passportPage == nullptr) {
        return;
    }
    // The signals report only later changes, so the flag has to start from the current state.
    showing = passportPage->isVisible();
    connect(passportPage, &PassportBaseWidget::triggerShow, this, [this] { showing = true; });
    connect(passportPage, &PassportBaseWidget::triggerHide, this, [this] { showing = false; });
    // Clears the flag even if the page dies without a hide signal.
    connect(passportPage, &QObject::destroyed, this, [this] { showing = false; });
}

OstrelSDKLoginAbstractController::OstrelSDKLoginAbstractController(QObject* parent)
    : OstrelSDKAbstractController(parent) {}

// Both signals go out whether or not a callback is stored, and before it runs.
void OstrelSDKLoginAbstractController::clickedClose_slot() {
    emit triggerCloseWidget();
    emit triggerAbortLogin();
    if (closeCallback) {
        closeCallback();
    }
}

void OstrelSDKLoginAbstractController::clickedUserAgreement_slot() {
    if (userAgreementCallback) {
        userAgreementCallback();
    }
}

void OstrelSDKLoginAbstractController::clickedPrivacy_slot() {
    if (privacyCallback) {
        privacyCallback();
    }
}

void OstrelSDKLoginAbstractController::agreeProtocolChanged_slot(bool flag) {
    if (agreeProtocolCallback) {
        agreeProtocolCallback(flag);
    }
}

void OstrelSDKLoginAbstractController::clickedQRLogin_slot() {
    if (qrLoginCallback) {
        qrLoginCallback();
    }
}

void OstrelSDKLoginAbstractController::invokeEnterGame(const QString& first, const QString& second) {
    if (!enterGameCallback) {
        return;
    }
    // These locals own the bytes behind both pointers until the callback returns.
    const QByteArray firstUtf8 = first.toUtf8();
    const QByteArray secondUtf8 = second.toUtf8();
    enterGameCallback(firstUtf8.constData(), secondUtf8.constData());
}

}  // namespace OstrelSdkQtView
