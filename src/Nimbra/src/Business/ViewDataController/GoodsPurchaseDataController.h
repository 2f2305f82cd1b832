#pragma once

#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>

#include "Business/ViewDataController/ViewDataTypes.h"
#include "Model/AvailableGoods.h"

class BaseRoundedDialog;
class GoodsPurchaseModel;
class GoodsPurchaseView;

// The purchase view of play cards and coin goods, with the price list the payment reads.
class GoodsPurchaseDataController : public QObject {
    Q_OBJECT
public:
    explicit GoodsPurchaseDataController(QObject* parent = nullptr);
    ~GoodsPurchaseDataController() override;

    // 1 play cards, 2 coins; the view or an error arrives by signal.
    virtual void openPurchaseView(int type);
    virtual void closePurchaseView();
    virtual void refreshGoodsList();
    // False when the goods is not in the loaded list, or its price does not fit the amount; else
    // the entry's values.
    virtual bool findPriceTier(const QString& goodsId, int& amount, QString& name, QString& productId,
                               QString& description, QString& currency, QString& priceTier);

    GoodsPurchaseView* purchaseView() const { return view; }
    int purchaseType() const { return currentType; }
    GoodsPurchaseModel* goodsModel() const { return model; }

public slots:
    virtual void triggerLogoutIsKicked_slot();
    void triggerRequestAvailableGoodsListFailed_slot(int errorCode, QString errorMsg);
    void triggerRequestAvailableGoodsListSucceed_slot(QSharedPointer<AvailableGoodsList> list);
    void triggerTabPageChanged_slot(GoodsPurchaseType type);

signals:
    void triggerShowGoodsPurchaseView(BaseRoundedDialog* purchaseView, GoodsPurchaseType purchaseType);
    void triggerShowGoodsPurchaseErrorToast(QString errorMsg);
    void triggerLoginRequired(QString errorMsg);
    void triggerPlayCardPay(QString goodsId);
    void triggerPlayCardHelp();
    void triggerGlintCoinPay(QString goodsId);
    void triggerGlintCoinHelp();
    void triggerOpenPayLicense();

private:
    GoodsPurchaseView* createView();
    void fillPrivileges();
    void postErrorToast(const QString& text);

    GoodsPurchaseModel* model = nullptr;
    // Not owned: the view deletes itself when closed.
    GoodsPurchaseView* view = nullptr;
    QSharedPointer<AvailableGoodsList> goodsList;
    int currentType = GoodsPurchaseNone;
};
