/*
 * Runs the cashier: the SDK's calls and the player's clicks meet here on the GUI thread. A show
 * stores the callbacks, pay type and params, fills the information page, asks for a QR code and
 * signals the host to display the dialog. The SDK answers through notify(), which switches the QR
 * state or the page. Hiding closes the dialog and emits one JSON outcome for each show.
 */
#include "ostrel_sdk_view/pages/OstrelSDKPayDialogController.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>

#include <cmath>
#include <limits>
#include <QPushButton>
#include <QVBoxLayout>

#include "ostrel_sdk_view/kit/PassportBuilders.h"
#include "ostrel_sdk_view/kit/PassportStyle.h"
#include "ostrel_sdk_view/pages/OstrelSDKPaymentPages.h"

namespace OstrelSdkQtView {

namespace {
template <typename Function>
void post(QObject* controller, Function step) {
    // Steps for one controller run in the order they were posted, and those still waiting are
    // dropped if it is destroyed. Even a call from the GUI thread returns before its step runs.
    QMetaObject::invokeMethod(controller, std::move(step), Qt::QueuedConnection);
}
}  // namespace

OstrelSDKPaymentDialog::OstrelSDKPaymentDialog(QWidget* parent) : BaseRoundedDialog(parent) {
    setBackgroundColor(QStringLiteral("transparent"));
    setDeleteOnClose(false);
    information = new OstrelSDKPaymentInformationWidget(this);
    loadFailed = new OstrelSDKPaymentLoadFailedWidget(this);
    succeeded = new OstrelSDKPaySucceedWidget(this);
    // The order fixes the page numbers: index 0 is page 1, so new pages belong at the end.
    pages = {information, loadFailed, succeeded};
    for (QWidget* page : pages) {
        mainLayout->addWidget(page, 0, Qt::AlignCenter);
        page->hide();
    }
    backButton = WidgetBuilders::IconButtonBuilder()
                     .setIconImages(BackButtonImage, BackButtonHoverImage, BackButtonPressedImage, QString(),
                                    BackButtonImage)
                     .setFixedSize(QSize(24, 24))
                     .build(this);
    backButton->move(12, 12);
    // The button lies outside the layout and overlaps the pages, so it must stay on top of them.
    backButton->raise();
    connect(backButton, &QPushButton::clicked, this, &OstrelSDKPaymentDialog::clickedBack);
}

void OstrelSDKPaymentDialog::setPage(int page) {
    if (page < 1 || page > pages.size()) {
        return;
    }
    for (int i = 0; i < pages.size(); ++i) {
        pages[i]->setVisible(i == page - 1);
    }
    backButton->raise();
}

int OstrelSDKPaymentDialog::currentPage() const {
    for (int i = 0; i < pages.size(); ++i) {
        // isHidden() looks at the page's own flag. isVisible() would be false for each page while
        // the dialog itself is off screen.
        if (!pages[i]->isHidden()) {
            return i + 1;
        }
    }
    return 0;
}

void OstrelSDKPaymentDialog::setBackButtonVisible(bool visible) {
    backButton->setVisible(visible);
}

OstrelSDKPayDialogController::OstrelSDKPayDialogController(QWidget* parent) : OstrelSDKPaymentDialog(parent) {
    connect(this, &OstrelSDKPaymentDialog::clickedBack, this, &OstrelSDKPayDialogController::clickedBack_slot);
    connect(information, &OstrelSDKPaymentInformationWidget::clickedPayOption, this,
            &OstrelSDKPayDialogController::clickedPayOption_slot);
    connect(information, &OstrelSDKPaymentInformationWidget::clickedRefreshQRCode, this,
            &OstrelSDKPayDialogController::clickedRefreshQRCode_slot);
    connect(loadFailed, &OstrelSDKPaymentLoadFailedWidget::clickedRefresh, this,
            &OstrelSDKPayDialogController::clickedRefreshQRCode_slot);
    connect(succeeded, &OstrelSDKPaySucceedWidget::clickedBackToGame, this,
            &OstrelSDKPayDialogController::clickedBackToGame_slot);
    // The plain hide() is this class's override, which would queue a close and detach the dialog
    // from its parent.
    QWidget::hide();
}

QString OstrelSDKPayDialogController::currencySymbol(const QString& currency) {
    return currency.isEmpty() || currency == QLatin1String("CNY") ? QStringLiteral("￥") : currency;
}

QString OstrelSDKPayDialogController::amountText(qint64 hundredths) {
    const bool negative = hundredths < 0;
    // Negating as unsigned also works for the lowest qint64, which has no positive counterpart.
    // The sign is kept apart because -5 / 100 would lose it: -5 becomes "-0.05" and 1234 becomes
    // "12.34".
    const quint64 magnitude = negative ? 0 - static_cast<quint64>(hundredths) : static_cast<quint64>(hundredths);
    return QStringLiteral("%1%2.%3")
        .arg(negative ? QStringLiteral("-") : QString())
        .arg(magnitude / 100)
        .arg(magnitude % 100, 2, 10, QLatin1Char('0'));
}

QString OstrelSDKPayDialogController::amountText(const QJsonValue& amount) {
    // A missing or non-numeric amount counts as 0 and is written "0.00".
    const double value = amount.toDouble(0);
    // The pay command carries a 32-bit amount; anything else would be converted without meaning.
    if (!std::isfinite(value) || value < std::numeric_limits<qint32>::min() ||
        value > std::numeric_limits<qint32>::max()) {
        return QString();
    }
    // The cast drops a fraction: 1999.9 becomes 1999 and then "19.99".
    return amountText(static_cast<qint64>(value));
}

void OstrelSDKPayDialogController::fillInformation() {
    setPage(1);
    setBackButtonVisible(true);
    if (optionsPending) {
        optionsPending = false;
        // The last argument is the option's id and has to equal the pay type it stands for, since
        // checkPayOption() and the click slot exchange the two.
        information->addPayOption(sdkText(120), QStringLiteral(":/passport/payment_channel_a.png"), true, 0);
        information->addPayOption(sdkText(133), QStringLiteral(":/passport/payment_channel_b.png"), false, 1);
    }
    information->setTitle(sdkText(119));
    const QJsonDocument document = QJsonDocument::fromJson(params.toUtf8());
    const QJsonObject object = document.object();
    if (document.isObject()) {
        information->setProductName(object.value(QStringLiteral("product_name")).toString());
        information->setAmount(amountText(object.value(QStringLiteral("amount"))));
    } else {
        information->setProductName(QString());
        information->setAmount(QString());
    }
    // Params that cannot be read give an empty object here, so the symbol falls back to "￥".
    information->setCurrencySymbol(currencySymbol(object.value(QStringLiteral("currency")).toString()));
    information->setTips(sdkText(183));
    information->checkPayOption(payType);
    // Also replaces an expired or failed hint left from the previous code.
    information->setHint(payType == 0 ? sdkText(285) : payType == 1 ? sdkText(286) : QString());
}

void OstrelSDKPayDialogController::requestQrCode() {
    if (onRequestQrCode) {
        // The bytes must outlive the call; the callback gets a pointer into them.
        const QByteArray bytes = params.toUtf8();
        onRequestQrCode(payType, bytes.constData());
    }
}

void OstrelSDKPayDialogController::show(int type, const char* text, std::function<void(int, const char*)> request,
                                        ostrel_sdk::VoidCallback back) {
    // Copied now because the caller's text may be gone when the queued step runs.
    const QString copy = QString::fromUtf8(text != nullptr ? text : "");
    post(this, [this, type, copy, request = std::move(request), back = std::move(back)] {
        onRequestQrCode = request;
        onBack = back;
        // Must be set before fillInformation(): checking option 1 there emits clickedPayOption(1),
        // and the slot ignores it only because payType is already 1. Otherwise the code would be
        // requested twice.
        payType = type;
        params = copy;
        result = false;
        outcomeOwed = true;
        fillInformation();
        // An answer through notify() is queued as well, so it is handled only after this step has
        // finished.
        requestQrCode();
        emit requestShowPaymentDialog(this);
    });
}

void OstrelSDKPayDialogController::notify(unsigned type, const char* json) {
    const QString copy = QString::fromUtf8(json != nullptr ? json : "");
    post(this, [this, type, copy] {
        // 0 is loading, 1 a new code, 2 an expired code, 3 a failure and 4 a completed payment;
        // other values change nothing.
        switch (type) {
            case 0:
                information->showQrLoading();
                break;
            case 1: {
                const QJsonDocument document = QJsonDocument::fromJson(copy.toUtf8());
                // JSON that is not an object leaves the QR area as it was.
                if (document.isObject()) {
                    information->loadQrCode(document.object().value(QStringLiteral("qr_pay_url")).toString());
                }
                break;
            }
            case 2:
                information->showQrExpired(QStringLiteral("二维码已过期，点击刷新"));
                break;
            case 3:
                setPage(1);
                setBackButtonVisible(true);
                information->showQrFailed(sdkText(37));
                break;
            case 4:
                // Kept until the dialog hides, when it goes into the outcome.
                result = true;
                setPage(3);
                setBackButtonVisible(false);
                succeeded->setTitle(sdkText(119));
                succeeded->setResult(sdkText(129));
                succeeded->setTips(QStringLiteral("请在游戏内查收商品"));
                succeeded->setButtonText(QStringLiteral("返回游戏"));
                break;
            default:
                break;
        }
    });
}

void OstrelSDKPayDialogController::hide() {
    post(this, [this] { hideOnGuiThread(); });
}

void OstrelSDKPayDialogController::hideOnGuiThread() {
    closeDialog();
    // Detached from its container, the dialog is no longer deleted along with it and can serve the
    // next show.
    setParent(nullptr);
    visibleFlag = false;
    // One outcome per show: a second hide would repeat an outcome a later payment could take for its own.
    if (!outcomeOwed) {
        return;
    }
    // If the player returns to the game after paying, that click reports the outcome, and a later
    // hide() from the SDK stops at the test above.
    outcomeOwed = false;
    QJsonObject outcome;
    outcome.insert(QStringLiteral("pay_type"), payType);
    outcome.insert(QStringLiteral("result"), result);
    emit triggerPaymentDialogHide(QString::fromUtf8(QJsonDocument(outcome).toJson(QJsonDocument::Compact)));
}

bool OstrelSDKPayDialogController::isShowing() {
    // Atomic, so the SDK may ask from another thread.
    return visibleFlag;
}

void OstrelSDKPayDialogController::showEvent(QShowEvent* event) {
    OstrelSDKPaymentDialog::showEvent(event);
    visibleFlag = true;
}

void OstrelSDKPayDialogController::hideEvent(QHideEvent* event) {
    OstrelSDKPaymentDialog::hideEvent(event);
    visibleFlag = false;
}

void OstrelSDKPayDialogController::clickedPayOption_slot(int type) {
    // Also stops the echo when the code itself checks the current option.
    if (type == payType) {
        return;
    }
    payType = type;
    fillInformation();
    requestQrCode();
}

void OstrelSDKPayDialogController::clickedRefreshQRCode_slot() {
    // Serves the load failed page too: filling switches back to page 1 before the new request.
    fillInformation();
    requestQrCode();
}

void OstrelSDKPayDialogController::clickedBackToGame_slot() {
    hideOnGuiThread();
}

void OstrelSDKPayDialogController::clickedBack_slot() {
    // Only tells the SDK; the dialog stays open until a hide arrives.
    if (onBack) {
        onBack();
    }
}

}  // namespace OstrelSdkQtView
