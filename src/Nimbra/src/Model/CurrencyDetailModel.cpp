/*
 * Sends the three wallet page queries through one shared template, sendPage, and turns the replies
 * into Qt lists carried by signals. A request method picks the API type and the direction of the
 * flow, DEDUCT for costs and ADD for gifts. When it returns true, the outcome comes later from the
 * event loop, as the succeed or the failed signal of that query. No page state is kept between
 * calls, so calls may overlap.
 */
#include "Model/CurrencyDetailModel.h"

#include "Apis/Wallet/CoinCosts.h"
#include "Apis/Wallet/FreeTimeCosts.h"
#include "Business/BusinessData/BusinessDataSource.h"

namespace {

// The braces fill CostItemData by position: name, minutes, startTime, amount. Reordering the
// struct's fields would silently swap the numbers, as three of them are qint64.
CostItemDatas costItems(const wallet::CoinCostsResp& reply) {
    CostItemDatas items;
    for (const wallet::CostsFlowItem& item : reply.items()) {
        items.append({QString::fromStdString(item.source_name()), item.min(), item.start(), item.num()});
    }
    return items;
}

// Same flow item as for costs, but min() is dropped because GiftItemData has no minutes.
GiftItemDatas giftItems(const wallet::CoinCostsResp& reply) {
    GiftItemDatas items;
    for (const wallet::CostsFlowItem& item : reply.items()) {
        items.append({QString::fromStdString(item.source_name()), item.start(), item.num()});
    }
    return items;
}

// A nonzero service code wins over the transport code: retcode 12 with errorCode 5 gives 12,
// retcode 0 with errorCode 5 gives 5.
template <typename Request>
int errorCodeOf(const Request& request) {
    return request.retcode != 0 ? static_cast<int>(request.retcode) : static_cast<int>(request.errorCode);
}

// Sends one page request; onFinished(request, succeed) runs queued and the request is deleted after it.
template <typename Request, typename Handler>
bool sendPage(QObject* owner, int page, int pageSize, wallet::OpType opType, Handler onFinished) {
    auto* request = new Request();
    request->comboToken = BusinessDataSource::instance()->comboToken();
    QObject::connect(
        request, &Request::finished, owner,
        [request, onFinished](bool succeed) {
            onFinished(*request, succeed);
            request->deleteLater();
        },
        Qt::QueuedConnection);
    // Once the owner is gone the handler above no longer runs, so this connection frees a request
    // still in flight.
    QObject::connect(owner, &QObject::destroyed, request, &QObject::deleteLater);
    request->req.set_page(page);
    request->req.set_page_size(pageSize);
    request->req.set_op_type(opType);
    if (!request->request()) {
        delete request;
        return false;
    }
    return true;
}

}  // namespace

// Lets the list pointers travel through queued signal connections.
CurrencyDetailModel::CurrencyDetailModel(QObject* parent) : QObject(parent) {
    qRegisterMetaType<QSharedPointer<CostItemDatas>>();
    qRegisterMetaType<QSharedPointer<GiftItemDatas>>();
}

bool CurrencyDetailModel::requestCoinCosts(int page, int pageSize) {
    return sendPage<Apis::Wallet::CoinCosts>(
        this, page, pageSize, wallet::DEDUCT, [this](const Apis::Wallet::CoinCosts& request, bool succeed) {
            if (succeed) {
                emit requestCoinCostsSucceed(QSharedPointer<CostItemDatas>::create(costItems(request.resp)));
            } else {
                emit requestCoinCostsFailed(errorCodeOf(request), request.message);
            }
        });
}

bool CurrencyDetailModel::requestFreeTimeCosts(int page, int pageSize) {
    return sendPage<Apis::Wallet::FreeTimeCosts>(
        this, page, pageSize, wallet::DEDUCT, [this](const Apis::Wallet::FreeTimeCosts& request, bool succeed) {
            if (succeed) {
                emit requestFreeTimeCostsSucceed(QSharedPointer<CostItemDatas>::create(costItems(request.resp)));
            } else {
                emit requestFreeTimeCostsFailed(errorCodeOf(request), request.message);
            }
        });
}

// Gifts come from the free time flow too; only the ADD direction tells them from
// requestFreeTimeCosts.
bool CurrencyDetailModel::requestGifts(int page, int pageSize) {
    return sendPage<Apis::Wallet::FreeTimeCosts>(
        this, page, pageSize, wallet::ADD, [this](const Apis::Wallet::FreeTimeCosts& request, bool succeed) {
            if (succeed) {
                emit requestGiftsSucceed(QSharedPointer<GiftItemDatas>::create(giftItems(request.resp)));
            } else {
                emit requestGiftsFailed(errorCodeOf(request), request.message);
            }
        });
}
