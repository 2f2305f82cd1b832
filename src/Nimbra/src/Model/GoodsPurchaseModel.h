#pragma once

#include <QObject>
#include <QSharedPointer>
#include <QString>

#include "Model/AvailableGoods.h"

// Fetches the price tiers, then the items, and joins them into the goods on sale.
class GoodsPurchaseModel : public QObject {
    Q_OBJECT
public:
    explicit GoodsPurchaseModel(QObject* parent = nullptr);

    // False when the first request could not be started; the failure signal follows then as well.
    bool requestAvailableGoodsList();
    bool requestListPriceTier();
    bool requestGoodsListItem();

    // The item is joined with the first tier of its tier id; false when there is none, or that
    // tier has no price. regularPrice stays a default message unless the regular tier has a price.
    static bool joinItem(const cloud_item::ItemBasic& item, const shopwindow::ListPriceTierReply& tiers,
                         AvailableGoods* goods);

signals:
    void triggerRequestAvailableGoodsListFailed(int errorCode, QString errorMsg);
    void triggerRequestAvailableGoodsListSucceed(QSharedPointer<AvailableGoodsList> list);
    void triggerRequestGoodsListItemFailed(int errorCode, QString errorMsg);
    void triggerRequestGoodsListItemSucceed(QSharedPointer<cloud_item::ListItemResponse> reply);
    void triggerRequestListPriceTierFailed(int errorCode, QString errorMsg);
    void triggerRequestListPriceTierSucceed(QSharedPointer<shopwindow::ListPriceTierReply> reply);

public slots:
    void innerTriggerRequestAvailableGoodsListFailed(int errorCode, QString errorMsg);
    void triggerRequestListPriceTierSucceed_slot(QSharedPointer<shopwindow::ListPriceTierReply> reply);
    void triggerRequestGoodsListItemSucceed_slot(QSharedPointer<cloud_item::ListItemResponse> reply);

private:
    QSharedPointer<shopwindow::ListPriceTierReply> priceTierReply;
    bool connected = false;
};
