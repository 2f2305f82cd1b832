/*
 * Carries one purchase from an optional age check through the SDK's pay command to a single
 * ending. startOperator goes to pay() directly or by way of the adult request and the warning box.
 * After the command is taken, the SDK's reply can end the runner early on an error, while the
 * dialog's hide signal brings the real outcome. All endings meet in finish(), whose flag makes
 * every later signal or button press a no-op.
 */
#include "Business/Runner/Client/PaymentRunner.h"

#include <QJsonDocument>
#include <QCoreApplication>
#include <QJsonObject>
#include <QWidget>

#include <memory>

#include "Apis/Gamer/AdultOrNot.h"
#include "Business/BusinessData/BusinessDataOperator.h"
#include "Business/ViewDataController/GoodsPurchaseDataController.h"
#include "Config/ConfigCenter.h"
#include "Config/ConfigHeader.h"
#include "Kibana/KibanaWorker.h"
#include "NimbraApp.h"
#include "NimbraWindow/NimbraWindowManager.h"
#include "ostrel_sdk_view/bridge/OstrelSDKWrapper.h"

namespace {

// Shown when the adult check failed or its reply carried no text of its own.
constexpr char kMinorsWarning[] =
    "由于您的实名校验未满18周岁，仅可在周五、周六、周日和法定节假日登录游戏。在畅玩卡有效期内，您仅能在周五、周六、"
    "周日和法定节假日20时-21时登录《云·Veyra》享受畅玩。购买畅玩卡的未成年玩家，将不会收到以任何形式给予的补偿。"
    "请您再次确认是否要购买畅玩卡？";
constexpr int kPayCancel = -108;
// Stands in for a reply without a numeric "ret". Being positive, it matches none of the error
// branches in onPayResult, so the runner goes on waiting for the dialog.
constexpr int kMissingRet = 7788;
constexpr int kCancelAlert = 4;
constexpr int kErrorAlert = 2;

}  // namespace

QString PaymentRunner::paymentServiceBaseUrl(ServerEnvironment env) {
    return Config::host(Config::HostSetting::ORDER_API_HOST, env);
}

bool PaymentRunner::check() {
    // findPriceTier in pay() needs this view. It is held by a QPointer and can vanish later, so
    // pay() tests it again.
    return !goodsPurchase.isNull();
}

void PaymentRunner::startOperator() {
    // Only play cards are checked for age, and only while the tip is enabled; other goods go
    // straight to payment.
    if (playCard && BusinessDataOperator::isTeenagerPayTipEnabled()) {
        requestAdultOrNot();
        return;
    }
    pay();
}

void PaymentRunner::requestAdultOrNot() {
    auto* request = new Apis::Gamer::AdultOrNot();
    request->comboToken = BusinessDataSource::instance()->comboToken();
    request->deviceModel = BusinessDataOperator::getDeviceModel();
    connect(
        request, &Apis::Gamer::AdultOrNot::finished, this,
        [this, request](bool succeed) {
            // An answer that did not arrive counts as a minor's: the warning is shown.
            bool adult = false;
            QString message;
            if (succeed) {
                adult = request->resp.adult();
                message = QString::fromStdString(request->resp.msg());
            } else {
                LOG_ERROR("Adult check failed, code: {}.", static_cast<int>(request->retcode));
            }
            request->deleteLater();
            onAdultOrNot(adult, message);
        },
        Qt::QueuedConnection);
    // If the runner goes first, the lambda above is disconnected and its deleteLater never runs,
    // so the request is released here instead.
    connect(this, &QObject::destroyed, request, &QObject::deleteLater);
    // With no request on its way there is no reply to wait for. The flow continues as if the
    // player were a minor, which shows the built-in warning.
    if (!request->request()) {
        delete request;
        LOG_ERROR("Adult check could not be sent.");
        onAdultOrNot(false, QString());
    }
}

void PaymentRunner::onAdultOrNot(bool adult, QString message) {
    if (adult) {
        pay();
        return;
    }
    NimbraWindowManager* windows = NimbraApp::instance()->windowManager();
    if (windows == nullptr) {
        LOG_ERROR("No window for the minors' payment warning.");
        // The warning cannot be shown, so the purchase is not made and the callback gets false.
        finish(true, false);
        return;
    }
    const QString content = message.isEmpty() ? QString::fromUtf8(kMinorsWarning) : message;
    // The box can outlast the runner, so both buttons look at this pointer before they call it.
    QPointer<PaymentRunner> self(this);
    windows->showMessageBox(
        QStringLiteral("温馨提示"), content, QStringLiteral("继续购买"),
        [self] {
            if (!self.isNull()) {
                self->pay();
            }
        },
        QStringLiteral("返回"),
        [self] {
            if (!self.isNull()) {
                // Going back ends the runner without calling the result callback; only
                // finishedBusiness is emitted.
                self->finish(false, false);
            }
        });
}

void PaymentRunner::pay() {
    // The warning box may still be open when the runner ends, for instance after a forced logout.
    // Pressing its continue button then must not start a payment.
    if (finished) {
        return;
    }
    int amount = 0;
    QString name, productId, description, currency, priceTier;
    if (goodsPurchase.isNull()) {
        LOG_ERROR("Pay without a purchase view, goods {}.", goodsId);
        finish(true, false);
        return;
    }
    // Looks the goods up by id and fills in the amount and texts that go into the pay parameters;
    // an unknown id ends the purchase with false.
    if (!goodsPurchase->findPriceTier(goodsId, amount, name, productId, description, currency, priceTier)) {
        LOG_ERROR("Pay goods {} is not in the goods list.", goodsId);
        finish(true, false);
        return;
    }
    OstrelSDKWrapper* sdk = NimbraApp::instance()->ostrelSdkWrapper();
    if (sdk == nullptr) {
        LOG_ERROR("Pay without the account SDK.");
        finish(true, false);
        return;
    }
    // Both connections are made before the command is sent, so an early dialog signal is not
    // missed. UniqueConnection keeps a repeated pay() from doubling them.
    connect(sdk, &OstrelSDKWrapper::triggerPaymentDialogHide, this, &PaymentRunner::onPaymentDialogHide,
            Qt::UniqueConnection);
    connect(sdk, &OstrelSDKWrapper::triggerShowPaymentDialog, this, &PaymentRunner::onPaymentDialogShown,
            Qt::UniqueConnection);
    // One environment value selects both the order host and the payment key, so the two belong
    // together.
    const ServerEnvironment env = currentServerEnvironment();
    const QString base = paymentServiceBaseUrl(env);
    const QString params = sdk->buildPayParams(
        amount, name, productId, description, currency, priceTier,
        base + QStringLiteral("bz6w_nq_cn/cloud-order/api/createOrder"),
        base + QStringLiteral("bz6w_nq_cn/zpk/Pennoc/Pennoc/checkOrder"), Config::paymentKey(env),
        QStringLiteral("nmbr_cn"), QStringLiteral("nmbr_cn"), 3, QStringLiteral("cloud_app"), false);
    // Made here, only followed on this thread; the SDK thread just carries it.
    auto guard = std::make_shared<QPointer<PaymentRunner>>(this);
    payCommandTaken = sdk->pay(params, [guard](const char* text) {
        // The text is copied before the hop to the other thread, so the SDK's pointer is not
        // needed later. Null becomes an empty string, which onPayResult logs as not being a JSON
        // object.
        const QString copy = QString::fromUtf8(text != nullptr ? text : "");
        // Posted to the application object rather than to the runner, which may be gone by now;
        // whether it still exists is looked up only in the posted call.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, copy] {
                if (!guard->isNull()) {
                    (*guard)->onPayResult(copy);
                }
            },
            Qt::QueuedConnection);
    });
    if (!payCommandTaken) {
        // No dialog and no answer will come.
        LOG_ERROR("Pay command could not be sent, goods {}.", goodsId);
        // Without this the runner would wait forever for a reply or a hide signal.
        finish(true, false);
    }
}

// Ends the runner only for negative codes: -108 is a cancel with alert 4, -116, -109 and -107
// raise alert 2, and other negatives end without an alert. Zero or a positive code leaves the
// decision to onPaymentDialogHide.
void PaymentRunner::onPayResult(QString result) {
    if (finished) {
        return;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(result.toUtf8());
    if (!doc.isObject()) {
        LOG_ERROR("Invoke pay function result info error,msg is not json object.");
        // An unreadable reply does not end the runner, since the dialog may still be open and
        // report its result when it hides.
        return;
    }
    const int ret = doc.object().value(QStringLiteral("ret")).toInt(kMissingRet);
    if (ret == kPayCancel) {
        LOG_INFO("Pay cancel.");
        KibanaWorker::OnPayFailedAlert(kCancelAlert);
        finish(true, false);
    } else if (ret == -116 || ret == -109 || ret == -107) {
        LOG_ERROR("Pay result is exception error:{}.", ret);
        KibanaWorker::OnPayFailedAlert(kErrorAlert);
        finish(true, false);
    } else if (ret < 0) {
        // The SDK refused the command: no dialog opens, so no hidden notification would end the runner.
        LOG_ERROR("Pay command failed:{}.", ret);
        finish(true, false);
    }
}

void PaymentRunner::onPaymentDialogShown(QWidget* widget) {
    if (!finished && widget != nullptr) {
        dialog = widget;
        dialogShown = true;
    }
}

bool PaymentRunner::isPayDialogOpen() const {
    if (finished || !payCommandTaken) {
        return false;
    }
    // A taken command counts as open until its dialog first appears, as it may still come up.
    // After that the widget decides: visible gives true, hidden or destroyed gives false.
    return !dialogShown || (!dialog.isNull() && dialog->isVisible());
}

void PaymentRunner::endWithoutDialog() {
    if (finished) {
        return;
    }
    LOG_INFO("Payment runner of goods {} ends, its pay dialog is not open.", goodsId);
    finish(true, false);
}

void PaymentRunner::onPaymentDialogHide(QString params) {
    if (finished) {
        return;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(params.toUtf8());
    // Only a JSON object with a boolean true under "result" counts as paid; malformed text, a
    // missing key or another type counts as not paid.
    const bool succeed = doc.isObject() && doc.object().value(QStringLiteral("result")).toBool(false);
    if (succeed) {
        // Saved before finish(), so the result callback already sees the new purchase type.
        ConfigCenter::instance()->setGoodsPurchaseType(playCard);
    }
    finish(true, succeed);
}

void PaymentRunner::onLogoutIsKicked() {
    if (finished) {
        return;
    }
    if (OstrelSDKWrapper* sdk = NimbraApp::instance()->ostrelSdkWrapper()) {
        sdk->hidePayDialog();
    }
    finish(false, false);
}

void PaymentRunner::finish(bool withResult, bool succeed) {
    if (finished) {
        return;
    }
    // Set before the callback and the signal, so a call back into this runner from either of them
    // cannot end it twice.
    finished = true;
    if (OstrelSDKWrapper* sdk = NimbraApp::instance()->ostrelSdkWrapper()) {
        // The SDK wrapper is shared with later purchases, whose dialog signals must not reach a
        // runner that has ended.
        disconnect(sdk, &OstrelSDKWrapper::triggerPaymentDialogHide, this, &PaymentRunner::onPaymentDialogHide);
        disconnect(sdk, &OstrelSDKWrapper::triggerShowPaymentDialog, this, &PaymentRunner::onPaymentDialogShown);
    }
    if (withResult && resultCallback) {
        resultCallback(succeed);
    }
    emit finishedBusiness();
}
