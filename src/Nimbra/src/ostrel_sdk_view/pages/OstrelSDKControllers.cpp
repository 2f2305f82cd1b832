/*
 * Runs the pay dialog's show and hide as steps queued on the controller's own thread. A show
 * stores the pay type and signals the host to display the widget; a hide conceals the widget and
 * emits an outcome as compact JSON.
 */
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

}  // namespace

OstrelSDKGeetestController::OstrelSDKGeetestController(QObject* parent) : QObject(parent) {}

OstrelSDKPayDialogController::OstrelSDKPayDialogController(QWidget* parent) : QWidget(parent) {
    // A plain hide() would name the override below, which also emits an outcome.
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
        // After a show with type 1 this gives {"pay_type":1,"result":false}.
        const QJsonObject outcome{{QStringLiteral("pay_type"), payType}, {QStringLiteral("result"), false}};
        emit triggerPaymentDialogHide(QString::fromUtf8(QJsonDocument(outcome).toJson(QJsonDocument::Compact)));
    });
}

bool OstrelSDKPayDialogController::isShowing() {
    return isVisible();
}

}  // namespace OstrelSdkQtView
