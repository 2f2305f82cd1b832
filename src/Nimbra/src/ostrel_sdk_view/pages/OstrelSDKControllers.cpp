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
