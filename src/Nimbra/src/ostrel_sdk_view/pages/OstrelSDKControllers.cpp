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
