#pragma once

#include <QPointer>
#include <QString>

#include <functional>

#include "Business/Runner/BusinessAbstractRunner.h"
#include "Config/ServerEnvironment.h"

class GoodsPurchaseDataController;
class QWidget;

// Buys one goods item through the account SDK's payment dialog; a play card may first need the
// player's confirmation when the player is under age. The outcome goes to the result callback.
class PaymentRunner : public BusinessAbstractRunner {
    Q_OBJECT
public:
    using BusinessAbstractRunner::BusinessAbstractRunner;

    // Before run().
    void setGoodsPurchaseDataController(GoodsPurchaseDataController* controller) { goodsPurchase = controller; }
    void setGoodsId(const QString& id) { goodsId = id; }
    void setPlayCard(bool isPlayCard) { playCard = isPlayCard; }
    void setResultCallback(std::function<void(bool)> callback) { resultCallback = std::move(callback); }

    // The order service's base URL of the environment, ending in "/".
    static QString paymentServiceBaseUrl(ServerEnvironment env);

    bool check() override;
    bool buildOperator() override { return true; }
    void startOperator() override;
    void onOperatorSucceed() override {}
    void onOperatorFailed(QString) override {}
    void onOperatorNetworkError(int, int) override {}

    void requestAdultOrNot();
    void onAdultOrNot(bool adult, QString message);
    void pay();
    void onPayResult(QString result);
    void onPaymentDialogHide(QString params);
    void onPaymentDialogShown(QWidget* widget);
    // The account was logged out by force: the dialog goes and the runner ends without a result.
    void onLogoutIsKicked();
    // The SDK took the pay command, has not refused it, and its dialog has not gone: a second
    // purchase now could not tell the two dialog-hidden answers apart.
    bool isPayDialogOpen() const;
    // Ends with a false result: the runner has no open dialog (its dialog went without the hidden
    // notification, or it never got that far) and a new purchase takes over.
    void endWithoutDialog();

private:
    // Once: the callback (when given a result) and finishedBusiness.
    void finish(bool withResult, bool succeed);

    QString goodsId;
    bool playCard = true;
    QPointer<GoodsPurchaseDataController> goodsPurchase;
    std::function<void(bool)> resultCallback;
    bool finished = false;
    bool payCommandTaken = false;
    // The SDK's payment dialog once it has been shown; gone when it is destroyed or hidden.
    QPointer<QWidget> dialog;
    bool dialogShown = false;
};
