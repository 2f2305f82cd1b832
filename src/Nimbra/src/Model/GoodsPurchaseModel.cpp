/*
 * Builds the goods list from two requests run one after the other, tiers first and items second.
 * requestAvailableGoodsList wires the model's own signals to its slots, then starts the tier
 * request; the tier slot stores the reply and requests the items, and the item slot joins both and
 * emits the list. A failure at either stage ends in triggerRequestAvailableGoodsListFailed. The
 * stored tier reply is the only data passed between the stages. The wiring stays after the first
 * run, so a later direct call of requestListPriceTier sets off the rest of the chain as well.
 */
#include "Model/GoodsPurchaseModel.h"

#include "Apis/CloudItem/ListItem.h"
#include "Apis/ShopWindow/ListPriceTier.h"
#include "Business/BusinessData/BusinessDataSource.h"
#include "Logging/Logging.h"

namespace {

// The code a request keeps when its reply could not be read: neither a service code nor a
// transport error, yet a failure.
constexpr int kUnreadableReply = -1;

const QString kNotStarted = QStringLiteral("request not started");

// The transport error wins, since without an exchange there is no service code to report. With
// transport 0 and retcode 7 the result is 7.
template <typename Request>
int failureCode(const Request& request) {
    int transport = 0;
    int status = 0;
    request.networkError(transport, status);
    return transport != 0 ? transport : request.retcode;
}

// Falls back to both network numbers when the request has no text of its own: transport 3 with
// status 0 gives "3-0".
template <typename Request>
QString failureMessage(const Request& request) {
    if (!request.message.isEmpty()) {
        return request.message;
    }
    int transport = 0;
    int status = 0;
    request.networkError(transport, status);
    return QStringLiteral("%1-%2").arg(transport).arg(status);
}

}  // namespace

// The names are given as written in the signal signatures, so that queued connections can look the
// argument types up.
GoodsPurchaseModel::GoodsPurchaseModel(QObject* parent) : QObject(parent) {
    qRegisterMetaType<QSharedPointer<AvailableGoodsList>>("QSharedPointer<AvailableGoodsList>");
    qRegisterMetaType<QSharedPointer<cloud_item::ListItemResponse>>(
        "QSharedPointer<cloud_item::ListItemResponse>");
    qRegisterMetaType<QSharedPointer<shopwindow::ListPriceTierReply>>(
        "QSharedPointer<shopwindow::ListPriceTierReply>");
}

// The failure signal for a request that did not start is emitted before this returns false, so a
// caller must have its handlers connected, and its loading state set, before the call.
bool GoodsPurchaseModel::requestAvailableGoodsList() {
    // Drops the tiers of the previous run, so that items are not joined with old prices. An item
    // reply arriving while this is null gives an empty list.
    priceTierReply.reset();
    if (!connected) {
        using M = GoodsPurchaseModel;
        connect(this, &M::triggerRequestListPriceTierFailed, this,
                &M::innerTriggerRequestAvailableGoodsListFailed, Qt::UniqueConnection);
        connect(this, &M::triggerRequestListPriceTierSucceed, this,
                &M::triggerRequestListPriceTierSucceed_slot, Qt::UniqueConnection);
        connect(this, &M::triggerRequestGoodsListItemFailed, this,
                &M::innerTriggerRequestAvailableGoodsListFailed, Qt::UniqueConnection);
        connect(this, &M::triggerRequestGoodsListItemSucceed, this,
                &M::triggerRequestGoodsListItemSucceed_slot, Qt::UniqueConnection);
        connected = true;
    }
    if (!requestListPriceTier()) {
        // Nothing else would ever take the caller's loading indicator down.
        emit triggerRequestAvailableGoodsListFailed(0, kNotStarted);
        return false;
    }
    return true;
}

// Reports a request that did not start only by returning false; the failure signal is for requests
// that finished. Callers within the chain turn the false into the overall failure signal.
bool GoodsPurchaseModel::requestListPriceTier() {
    using Request = Apis::ShopWindow::ListPriceTier;
    auto* request = new Request(kUnreadableReply);
    request->comboToken = BusinessDataSource::instance()->comboToken();
    request->req.set_country("");
    request->req.set_currency("CNY");
    // Queued delivery lets the emit inside the request return first, so the handler can delete the
    // request outright. What is needed from it, reply or code and message, is copied out before
    // the delete.
    connect(
        request, &Request::finished, this,
        [this, request](bool succeed) {
            if (succeed) {
                auto reply = QSharedPointer<shopwindow::ListPriceTierReply>::create(request->resp);
                delete request;
                emit triggerRequestListPriceTierSucceed(reply);
                return;
            }
            const int code = failureCode(*request);
            const QString message = failureMessage(*request);
            delete request;
            LOG_ERROR("List price tier failed: {}.", code);
            emit triggerRequestListPriceTierFailed(code, message);
        },
        Qt::QueuedConnection);
    // A reply still on its way goes with the model.
    connect(this, &QObject::destroyed, request, &QObject::deleteLater);
    if (!request->request()) {
        LOG_ERROR("List price tier request not started.");
        delete request;
        return false;
    }
    return true;
}

// Handles its request as requestListPriceTier does. The item reply says nothing of prices by
// itself, so in the chain it is sent only after the tiers are stored.
bool GoodsPurchaseModel::requestGoodsListItem() {
    using Request = Apis::CloudItem::ListItem;
    auto* request = new Request(kUnreadableReply);
    request->comboToken = BusinessDataSource::instance()->comboToken();
    connect(
        request, &Request::finished, this,
        [this, request](bool succeed) {
            if (succeed) {
                auto reply = QSharedPointer<cloud_item::ListItemResponse>::create(request->resp);
                delete request;
                emit triggerRequestGoodsListItemSucceed(reply);
                return;
            }
            const int code = failureCode(*request);
            const QString message = failureMessage(*request);
            delete request;
            LOG_ERROR("List item failed: {}.", code);
            emit triggerRequestGoodsListItemFailed(code, message);
        },
        Qt::QueuedConnection);
    // A reply still on its way goes with the model.
    connect(this, &QObject::destroyed, request, &QObject::deleteLater);
    if (!request->request()) {
        LOG_ERROR("List item request not started.");
        delete request;
        return false;
    }
    return true;
}

void GoodsPurchaseModel::innerTriggerRequestAvailableGoodsListFailed(int errorCode, QString errorMsg) {
    emit triggerRequestAvailableGoodsListFailed(errorCode, errorMsg);
}

void GoodsPurchaseModel::triggerRequestListPriceTierSucceed_slot(
    QSharedPointer<shopwindow::ListPriceTierReply> reply) {
    // Stored before the item request goes out, because the item slot reads it for the join.
    priceTierReply = reply;
    if (!requestGoodsListItem()) {
        emit triggerRequestAvailableGoodsListFailed(0, kNotStarted);
    }
}

// One pass finds both tiers, and the first match wins when an id occurs twice. For an item with
// tier "b" and original tier "c" among tiers a, b, c, the price is the first of b and the regular
// price the first of c. On false, goods is left untouched.
bool GoodsPurchaseModel::joinItem(const cloud_item::ItemBasic& item,
                                  const shopwindow::ListPriceTierReply& tiers, AvailableGoods* goods) {
    const shopwindow::PriceTier* current = nullptr;
    const shopwindow::PriceTier* regular = nullptr;
    for (const shopwindow::PriceTier& tier : tiers.tiers()) {
        if (current == nullptr && tier.tier_id() == item.tier()) {
            current = &tier;
        }
        // The empty check matters because a tier without an id would otherwise match an item that
        // names no regular tier.
        if (regular == nullptr && !item.original_tier().empty() && tier.tier_id() == item.original_tier()) {
            regular = &tier;
        }
    }
    if (current == nullptr) {
        return false;
    }
    // t_price(0) below needs at least one entry.
    if (current->t_price_size() == 0) {
        LOG_ERROR("Price tier {} has no price, item {} left out.", current->tier_id(), item.item_id());
        return false;
    }
    goods->item = item;
    goods->price = current->t_price(0);
    // Clears what a reused goods object may still hold from an earlier item.
    goods->regularPrice = shopwindow::Price();
    if (regular != nullptr && regular->t_price_size() > 0) {
        goods->regularPrice = regular->t_price(0);
    }
    return true;
}

// Items that cannot be joined are skipped and the rest keep their order. The success signal is
// sent even when the list ends up empty, so receivers must cope with no goods.
void GoodsPurchaseModel::triggerRequestGoodsListItemSucceed_slot(
    QSharedPointer<cloud_item::ListItemResponse> reply) {
    auto list = QSharedPointer<AvailableGoodsList>::create();
    if (priceTierReply) {
        for (const cloud_item::ItemBasic& item : reply->items()) {
            AvailableGoods goods;
            if (joinItem(item, *priceTierReply, &goods)) {
                list->append(goods);
            }
        }
    }
    emit triggerRequestAvailableGoodsListSucceed(list);
}
