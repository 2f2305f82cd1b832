#pragma once

#include <QObject>
#include <QString>

#include "Business/ViewDataController/ViewDataTypes.h"

class BaseRoundedDialog;

// The purchase view of play cards and coin goods, with the price list the payment reads.
class GoodsPurchaseDataController : public QObject {
    Q_OBJECT
public:
    explicit GoodsPurchaseDataController(QObject* parent = nullptr);

    // 1 play cards, 2 coins; the view or an error arrives by signal.
    virtual void openPurchaseView(int type);
    virtual void closePurchaseView();
    virtual void refreshGoodsList();
    // False when the goods is not in the loaded list; else the entry's values.
    virtual bool findPriceTier(const QString& goodsId, int& amount, QString& name, QString& productId,
                               QString& description, QString& currency, QString& priceTier);

public slots:
    virtual void triggerLogoutIsKicked_slot();

signals:
    void triggerShowGoodsPurchaseView(BaseRoundedDialog* purchaseView, GoodsPurchaseType purchaseType);
    void triggerShowGoodsPurchaseErrorToast(QString errorMsg);
    void triggerLoginRequired(QString errorMsg);
    void triggerPlayCardPay(QString goodsId);
    void triggerPlayCardHelp();
    void triggerGlintCoinPay(QString goodsId);
    void triggerGlintCoinHelp();
    void triggerOpenPayLicense();
};
