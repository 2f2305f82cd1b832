#pragma once

#include <QList>
#include <QMetaType>
#include <QSharedPointer>

#include "cloud_item/item.pb.h"
#include "shopwindow/shopwindow.pb.h"

// One goods entry: the item with its current price and its regular price (a default message when
// the item names no regular tier, or one that does not exist).
struct AvailableGoods {
    cloud_item::ItemBasic item;
    shopwindow::Price price;
    shopwindow::Price regularPrice;
};

// In the order of the item list reply.
using AvailableGoodsList = QList<AvailableGoods>;

Q_DECLARE_METATYPE(QSharedPointer<AvailableGoodsList>)
Q_DECLARE_METATYPE(QSharedPointer<cloud_item::ListItemResponse>)
Q_DECLARE_METATYPE(QSharedPointer<shopwindow::ListPriceTierReply>)
