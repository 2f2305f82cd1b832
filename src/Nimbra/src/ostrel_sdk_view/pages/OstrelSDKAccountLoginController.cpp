/*
 * Connects the password sign-in page with the SDK's callbacks in both directions. Calls from the
 * SDK that change the page copy their arguments and post a step to this object's thread, where the
 * page is looked up again because it may have gone by then. Clicks on the page arrive at slots
 * that call the stored callbacks. show stores its callbacks and prepares the page before it asks
 * for the widget to be shown, so setWidget should come first.
 */
#include "ostrel_sdk_view/pages/OstrelSDKAccountLoginController.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>

#include "ostrel_sdk_view/pages/PassportAccountLoginWidget.h"

namespace OstrelSdkQtView {

namespace {
// Turns a null pointer into an empty string, so callers need to test only for emptiness.
QString loginUtf8(const char* text) {
    return QString::fromUtf8(text != nullptr ? text : "");
}
}  // namespace

OstrelSDKAccountLoginController::OstrelSDKAccountLoginController(QObject* parent)
    : OstrelSDKLoginAbstractController(parent) {}

void OstrelSDKAccountLoginController::setWidget(QWidget* widget) {
    // Gives null for a null widget as well as for one of another class; either way the current
    // page is kept.
    auto* loginPage = qobject_cast<PassportAccountLoginAbstractWidget*>(widget);
    if (loginPage == nullptr) {
        return;
    }
    page = loginPage;
    using W = PassportAccountLoginAbstractWidget;
    using C = OstrelSDKAccountLoginController;
    connect(loginPage, &W::clickedEnterGame, this, &C::clickedEnterGame_slot);
    connect(loginPage, &W::clickedRegister, this, &C::clickedRegister_slot);
    connect(loginPage, &W::clickedForgretPassword, this, &C::clickedForgretPassword_slot);
    connect(loginPage, &W::clickedPhoneLogin, this, &C::clickedPhoneLogin_slot);
    // Back and phone login share one slot, so both lead to the phone login callback.
    connect(loginPage, &W::clickedBack, this, &C::clickedPhoneLogin_slot);
    connect(loginPage, &W::clickedClose, this, &C::clickedClose_slot);
    connect(loginPage, &W::clickedUserProtocol, this, &C::clickedUserAgreement_slot);
    connect(loginPage, &W::clickedPrivacyProtocol, this, &C::clickedPrivacy_slot);
    connect(loginPage, &W::agreeProtocolChanged, this, &C::agreeProtocolChanged_slot);
    connect(loginPage, &W::clickedQRLogin, this, &C::clickedQRLogin_slot);
    followShowing(loginPage);
}

// Fills the page from a JSON object, for types 0 and 1 only. {"username":"ann"} resets the page,
// enters ann and moves the focus to the password.
void OstrelSDKAccountLoginController::notify(unsigned type, const char* json) {
    if (type > 1) {
        return;
    }
    // Copied before posting, since the caller's buffer need not outlive this call.
    const QString text = loginUtf8(json);
    QMetaObject::invokeMethod(
        this,
        [this, text] {
            if (text.isEmpty()) {
                return;
            }
            const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
            if (!document.isObject() || !page) {
                return;
            }
            // An object without a username still empties the page; text that is not a JSON object
            // leaves it untouched.
            page->reset();
            // A missing username or one that is not a string gives an empty text here.
            const QString username = document.object().value(QStringLiteral("username")).toString();
            if (!username.isEmpty()) {
                page->setAccount(username);
                page->focusPassword();
            }
        },
        Qt::QueuedConnection);
}

void OstrelSDKAccountLoginController::hide() {
    // Emitted directly in the caller's thread, unlike the posted steps of show and notify.
    emit triggerHideWidget();
}

bool OstrelSDKAccountLoginController::isShowing() {
    return pageShowing();
}

void OstrelSDKAccountLoginController::setOptions(const ostrel_sdk::AccountLoginOptions* options) {
    if (options == nullptr) {
        return;
    }
    // The posted step works on this copy, because the caller's structure may be gone when it runs.
    const ostrel_sdk::AccountLoginOptions copy = *options;
    QMetaObject::invokeMethod(
        this,
        [this, copy] {
            if (page) {
                page->setThirdPartyLoginVisible(copy.thirdPartyLoginEnabled);
                // The QR entry needs both the flag and login mode 3; the flag with mode 2 hides
                // it.
                page->setQRLoginVisible(copy.qrLoginEnabled && copy.loginMode == 3);
            }
        },
        Qt::QueuedConnection);
}

// Replaces the three callbacks, resets the page and then asks for it to be shown. Callbacks set
// through the separate setters are not touched.
void OstrelSDKAccountLoginController::show(const char* account, ostrel_sdk::TwoTextCallback enterGame,
                                           ostrel_sdk::VoidCallback registerAccount, ostrel_sdk::VoidCallback close) {
    const QString accountText = loginUtf8(account);
    QMetaObject::invokeMethod(
        this,
        [this, accountText, enterGame = std::move(enterGame), registerAccount = std::move(registerAccount),
         close = std::move(close)]() mutable {
            // The lambda is mutable so that its captured callbacks can be moved out; in a const
            // one these moves would become copies.
            enterGameCallback = std::move(enterGame);
            registerCallback = std::move(registerAccount);
            closeCallback = std::move(close);
            if (page) {
                page->reset();
                // With a known account only the password is left to type, so the focus goes there.
                if (!accountText.isEmpty()) {
                    page->setAccount(accountText);
                    page->focusPassword();
                } else {
                    page->focusAccount();
                }
            }
            // Emitted last, so the page is already reset and filled when it appears, and emitted
            // even if no page is set.
            emit triggerShowWidget();
        },
        Qt::QueuedConnection);
}

void OstrelSDKAccountLoginController::setQRLoginCallback(ostrel_sdk::VoidCallback callback) {
    // The member belongs to the base class, as do those for the user agreement, privacy and
    // protocol consent; only phone login, registration and forgotten password are stored in this
    // class.
    keep(&qrLoginCallback, std::move(callback));
}

void OstrelSDKAccountLoginController::setPhoneLoginCallback(ostrel_sdk::VoidCallback callback) {
    keep(&phoneLoginCallback, std::move(callback));
}

void OstrelSDKAccountLoginController::setForgetPasswordCallback(ostrel_sdk::VoidCallback callback) {
    keep(&forgetPasswordCallback, std::move(callback));
}

void OstrelSDKAccountLoginController::setUserAgreementCallback(ostrel_sdk::VoidCallback callback) {
    keep(&userAgreementCallback, std::move(callback));
}

void OstrelSDKAccountLoginController::setPrivacyCallback(ostrel_sdk::VoidCallback callback) {
    keep(&privacyCallback, std::move(callback));
}

void OstrelSDKAccountLoginController::setAgreeProtocolCallback(ostrel_sdk::BoolCallback callback) {
    keep(&agreeProtocolCallback, std::move(callback));
}

void OstrelSDKAccountLoginController::clickedEnterGame_slot() {
    if (page) {
        // Account and password are read at the moment of the click, so the callback gets what the
        // fields hold then.
        invokeEnterGame(page->account(), page->password());
    }
}

void OstrelSDKAccountLoginController::clickedPhoneLogin_slot() {
    // Calling an empty std::function throws, so a click without a callback set does nothing.
    if (phoneLoginCallback) {
        phoneLoginCallback();
    }
}

void OstrelSDKAccountLoginController::clickedRegister_slot() {
    // Set by show together with the enter and close callbacks, not by a setter of its own.
    if (registerCallback) {
        registerCallback();
    }
}

void OstrelSDKAccountLoginController::clickedForgretPassword_slot() {
    if (forgetPasswordCallback) {
        forgetPasswordCallback();
    }
}

}  // namespace OstrelSdkQtView
