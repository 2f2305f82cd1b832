/*
 * Connects the SDK's agreement request to the page that displays it. showAgreementPage() posts the
 * callbacks to the controller's thread, where they are stored before the texts are filled in and
 * the show signal goes out. Each link in the paragraph carries a key as its href, and the page
 * hands that key back on a click so the matching callback can be found. The accept and refuse
 * buttons reach their callbacks directly.
 */
#include "ostrel_sdk_view/web/OstrelSDKUserAgreementController.h"

#include <QMetaObject>
#include <QStringList>

#include "ostrel_sdk_view/kit/PassportStyle.h"
#include "ostrel_sdk_view/web/PassportUserAgreementWidget.h"

namespace OstrelSdkQtView {

OstrelSDKUserAgreementController::OstrelSDKUserAgreementController(QObject* parent)
    : OstrelSDKAbstractController(parent) {}

void OstrelSDKUserAgreementController::setWidget(QWidget* widget) {
    // A widget of another type is ignored, and the page set before stays in use.
    auto* agreementPage = qobject_cast<PassportUserAgreementAbstractWidget*>(widget);
    if (agreementPage == nullptr) {
        return;
    }
    page = agreementPage;
    connect(agreementPage, &PassportUserAgreementAbstractWidget::clickAcceptButton, this,
            &OstrelSDKUserAgreementController::clickAcceptButton_slot);
    connect(agreementPage, &PassportUserAgreementAbstractWidget::clickRefuseButton, this,
            &OstrelSDKUserAgreementController::clickRefuseButton_slot);
    connect(agreementPage, &PassportUserAgreementAbstractWidget::clickedProtocol, this,
            &OstrelSDKUserAgreementController::clickedProtocol_slot);
}

// Any thread: the function objects travel with the posted step, so clicks never race the SDK's call.
void OstrelSDKUserAgreementController::showAgreementPage(bool alternativeTitle, ostrel_sdk::VoidCallback userAgreement,
                                                         ostrel_sdk::VoidCallback privacy,
                                                         ostrel_sdk::VoidCallback minorsPrivacy,
                                                         ostrel_sdk::VoidCallback accept,
                                                         ostrel_sdk::VoidCallback refuse) {
    // The braces fill the struct by position, so this order must match the order of its fields.
    Callbacks callbacks{std::move(userAgreement), std::move(privacy), std::move(minorsPrivacy), std::move(accept),
                        std::move(refuse)};
    // Queued even when called from the controller's own thread, so the call returns before the
    // page is filled. The lambda is mutable because it moves the callbacks out of its captures;
    // otherwise they would be const and copied.
    QMetaObject::invokeMethod(
        this,
        [this, alternativeTitle, callbacks = std::move(callbacks)]() mutable {
            userAgreementCallback = std::move(callbacks.userAgreement);
            privacyCallback = std::move(callbacks.privacy);
            minorsPrivacyCallback = std::move(callbacks.minorsPrivacy);
            acceptCallback = std::move(callbacks.accept);
            refuseCallback = std::move(callbacks.refuse);
            // Runs after the callbacks are stored, so a click on the newly shown page finds this
            // request's functions and not the previous ones.
            fill(alternativeTitle);
        },
        Qt::QueuedConnection);
}

void OstrelSDKUserAgreementController::setThirdPrivacyCallback(ostrel_sdk::VoidCallback thirdPrivacy) {
    // Posted the same way as the show request, so when both come from one thread they take effect
    // in call order. showAgreementPage() leaves this callback alone, so it lasts across several
    // shows.
    QMetaObject::invokeMethod(
        this, [this, thirdPrivacy = std::move(thirdPrivacy)]() mutable { thirdPrivacyCallback = std::move(thirdPrivacy); },
        Qt::QueuedConnection);
}

void OstrelSDKUserAgreementController::hideAgreementPage() {
    // Only asks for the page to be hidden; the stored callbacks stay until they are replaced.
    emit triggerHideWidget();
}

bool OstrelSDKUserAgreementController::isAgreementPageShowing() {
    // The page lives on the GUI thread; asked from elsewhere this is a snapshot.
    return page && page->isVisible();
}

QString OstrelSDKUserAgreementController::sdkText(int id) const {
    return QString::fromStdString(text(id));
}

QString OstrelSDKUserAgreementController::link(const QString& key, int textId) const {
    // The three values go in with a single arg() call, so a "%1" inside the displayed text is not
    // taken for a place to fill. The key becomes the href.
    return QStringLiteral("<a style='color:%1;text-decoration:none;'href='%2'>%3</a>")
        .arg(RichTextLinkColor, key, sdkText(textId));
}

QString OstrelSDKUserAgreementController::agreementParagraph(const QString& templateText,
                                                             const QString& userAgreementLink,
                                                             const QString& privacyLink,
                                                             const QString& minorsPrivacyLink,
                                                             const QString& thirdPrivacyLink) {
    // Splitting gives one piece more than there are "%s" marks. "Accept %s and %s" yields "Accept
    // ", " and " and an empty piece, so the loop adds the first link, " and ", then the second
    // link. A text without marks comes back unchanged.
    const QStringList pieces = templateText.split(QStringLiteral("%s"));
    const QString links[] = {userAgreementLink, privacyLink, minorsPrivacyLink, thirdPrivacyLink};
    // Filled piece by piece, so a "%1" inside a text or a link stays as it is.
    QString paragraph = pieces.value(0);
    for (int n = 1; n < pieces.size(); ++n) {
        // There are only four links, so the array is not read past its end: a fifth mark is
        // written out as the text "%5".
        paragraph += n <= 4 ? links[n - 1] : QStringLiteral("%%1").arg(n);
        paragraph += pieces.at(n);
    }
    return paragraph;
}

void OstrelSDKUserAgreementController::fill(bool alternativeTitle) {
    if (page) {
        page->setTitle(sdkText(alternativeTitle ? 206 : 205));
        // Links are placed by position, not by name, so the template must mention user agreement,
        // privacy, minors' privacy and third-party privacy in this order.
        page->setContent(agreementParagraph(sdkText(281), link(userAgreementKey, 179), link(privacyKey, 178),
                                            link(minorsPrivacyKey, 276), link(thirdPrivacyKey, 280)));
        page->setButtonTexts(sdkText(159), sdkText(222));
    }
    // Emitted after the texts are set, so the page appears already filled. It goes out even when
    // no page has been set.
    emit triggerShowWidget();
}

void OstrelSDKUserAgreementController::clickAcceptButton_slot() {
    // An empty callback is skipped. The controller does not hide the page here; that takes a call
    // to hideAgreementPage().
    if (acceptCallback) {
        acceptCallback();
    }
}

void OstrelSDKUserAgreementController::clickRefuseButton_slot() {
    if (refuseCallback) {
        refuseCallback();
    }
}

void OstrelSDKUserAgreementController::clickedProtocol_slot(QString protocolKey) {
    // Points at the stored function instead of copying it, and stays null for a key that matches
    // none of the four.
    const std::function<void()>* callback = nullptr;
    if (protocolKey == userAgreementKey) {
        callback = &userAgreementCallback;
    } else if (protocolKey == privacyKey) {
        callback = &privacyCallback;
    } else if (protocolKey == minorsPrivacyKey) {
        callback = &minorsPrivacyCallback;
    } else if (protocolKey == thirdPrivacyKey) {
        callback = &thirdPrivacyCallback;
    }
    // Two cases end quietly here: an unknown key, and a known one whose callback was never
    // supplied.
    if (callback != nullptr && *callback) {
        (*callback)();
    }
}

}  // namespace OstrelSdkQtView
