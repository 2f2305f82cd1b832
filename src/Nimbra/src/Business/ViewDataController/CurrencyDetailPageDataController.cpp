/*
 * Feeds two record pages with lists that are loaded one page at a time. A page widget asks for
 * more through a slot, the slot passes the request to the model, and the reply comes back as a
 * signal that adds the items to the widget. Coin costs, free-time costs and gifts each have their
 * own paging state, so they load independently, even though the last two share one widget. The
 * widgets delete themselves on close, and replies still due for a closed one are counted and
 * skipped.
 */
#include "Business/ViewDataController/CurrencyDetailPageDataController.h"

#include "Business/ViewDataController/ViewDataTypes.h"
#include "Logging/Logging.h"
#include "NimbraApp.h"
#include "View/CurrencyDetail/CurrencyDetailPages.h"
#include "View/MainWindowController.h"

// The model gets no parent, so the destructor here owns it and deletes it.
CurrencyDetailPageDataController::CurrencyDetailPageDataController(QObject* parent)
    : QObject(parent), model(new CurrencyDetailModel()) {
    ViewDataTypes::registerMetaTypes();
    connect(model, &CurrencyDetailModel::requestFreeTimeCostsSucceed, this,
            &CurrencyDetailPageDataController::requestFreeTimeCostsSucceed_slot);
    connect(model, &CurrencyDetailModel::requestFreeTimeCostsFailed, this,
            &CurrencyDetailPageDataController::requestFreeTimeCostsFailed_slot);
    connect(model, &CurrencyDetailModel::requestCoinCostsSucceed, this,
            &CurrencyDetailPageDataController::requestCoinCostsSucceed_slot);
    connect(model, &CurrencyDetailModel::requestCoinCostsFailed, this,
            &CurrencyDetailPageDataController::requestCoinCostsFailed_slot);
    connect(model, &CurrencyDetailModel::requestGiftsSucceed, this,
            &CurrencyDetailPageDataController::requestGiftsSucceed_slot);
    connect(model, &CurrencyDetailModel::requestGiftsFailed, this,
            &CurrencyDetailPageDataController::requestGiftsFailed_slot);
}

CurrencyDetailPageDataController::~CurrencyDetailPageDataController() {
    delete model;
}

void CurrencyDetailPageDataController::openCostDetail() {
    NimbraApp* app = NimbraApp::instance();
    MainWindowController* window = app != nullptr ? app->mainWindowController() : nullptr;
    if (window == nullptr) {
        return;
    }
    // The paging starts over only with a new widget; an open one is just shown again and keeps its
    // place in the list. If a request was still running when the old widget closed, reset counts
    // its reply as stale.
    if (costPage == nullptr) {
        coinCosts.reset();
        costPage = new CostDetailPage(window);
        costPage->setAttribute(Qt::WA_DeleteOnClose);
        // The widget deletes itself on close, so this is what clears the pointer; the slots and
        // the next open rely on null meaning closed.
        connect(costPage, &QObject::destroyed, this, [this] { costPage = nullptr; });
        connect(costPage, &CostDetailPage::requestCosts, this, &CurrencyDetailPageDataController::requestCoinCosts_slot);
    }
    costPage->show();
}

void CurrencyDetailPageDataController::openGratisTimeLengthDetail() {
    NimbraApp* app = NimbraApp::instance();
    MainWindowController* window = app != nullptr ? app->mainWindowController() : nullptr;
    if (window == nullptr) {
        return;
    }
    // Both lists of this widget restart together, since a new widget begins with neither.
    if (freeTimePage == nullptr) {
        freeTimeCosts.reset();
        gifts.reset();
        freeTimePage = new GratisTimeLengthDetailPage(window);
        freeTimePage->setAttribute(Qt::WA_DeleteOnClose);
        connect(freeTimePage, &QObject::destroyed, this, [this] { freeTimePage = nullptr; });
        connect(freeTimePage, &GratisTimeLengthDetailPage::requestCosts, this,
                &CurrencyDetailPageDataController::requestFreeTimeCosts_slot);
        connect(freeTimePage, &GratisTimeLengthDetailPage::requestGifts, this,
                &CurrencyDetailPageDataController::requestGifts_slot);
    }
    freeTimePage->show();
}

void CurrencyDetailPageDataController::requestFreeTimeCosts_slot() {
    // One request per list at a time: further requests from the widget are dropped until the reply
    // is in, so no list page is fetched twice.
    if (freeTimePage == nullptr || freeTimeCosts.pending) {
        return;
    }
    if (!freeTimeCosts.more) {
        freeTimePage->noMoreCosts();
        return;
    }
    // A false result means no request went out, so the failure is shown at once and pending stays
    // false, which leaves a retry open.
    if (!model->requestFreeTimeCosts(freeTimeCosts.page, freeTimeCosts.pageSize)) {
        freeTimePage->requestCostsFailed();
        return;
    }
    // Set after the call, so the model has to deliver its reply later and not from inside the
    // call; otherwise this would mark an answered request as running.
    freeTimeCosts.pending = true;
}

void CurrencyDetailPageDataController::requestFreeTimeCostsSucceed_slot(QSharedPointer<CostItemDatas> items) {
    // takeReply must come first because it does the bookkeeping even when no widget is left.
    // Example: closed with a request running and reopened, stale is 1; the old reply lowers it to
    // 0 and is skipped, and the next one belongs to the new widget. This counts on replies
    // arriving in the order of their requests.
    if (!freeTimeCosts.takeReply() || freeTimePage == nullptr || items.isNull()) {
        return;
    }
    ++freeTimeCosts.page;
    for (const CostItemData& item : *items) {
        freeTimePage->addCostItem(item.name, item.minutes, item.startTime, item.amount);
    }
    // A short list page is the last one. With 45 entries and 20 to a page, the third reply brings
    // 5 and clears more, and the next request is answered with noMoreCosts without asking the
    // model. With 40 entries the third reply is empty, and the widget is told right away.
    if (items->size() < freeTimeCosts.pageSize) {
        freeTimeCosts.more = false;
    }
    if (items->isEmpty()) {
        freeTimePage->noMoreCosts();
    }
}

void CurrencyDetailPageDataController::requestFreeTimeCostsFailed_slot(int errorCode, QString errorMsg) {
    LOG_ERROR("Request free time costs failed({}): {}", errorCode, errorMsg.toStdString());
    // The page number stays, so a retry asks for the same list page again.
    if (freeTimeCosts.takeReply() && freeTimePage != nullptr) {
        freeTimePage->requestCostsFailed();
    }
}

void CurrencyDetailPageDataController::requestCoinCosts_slot() {
    if (costPage == nullptr || coinCosts.pending) {
        return;
    }
    if (!coinCosts.more) {
        costPage->noMoreCosts();
        return;
    }
    if (!model->requestCoinCosts(coinCosts.page, coinCosts.pageSize)) {
        costPage->requestCostsFailed();
        return;
    }
    coinCosts.pending = true;
}

// Works like the free-time costs, on the coin list's own paging and widget.
void CurrencyDetailPageDataController::requestCoinCostsSucceed_slot(QSharedPointer<CostItemDatas> items) {
    if (!coinCosts.takeReply() || costPage == nullptr || items.isNull()) {
        return;
    }
    ++coinCosts.page;
    for (const CostItemData& item : *items) {
        costPage->addCostItem(item.name, item.minutes, item.startTime, item.amount);
    }
    if (items->size() < coinCosts.pageSize) {
        coinCosts.more = false;
    }
    if (items->isEmpty()) {
        costPage->noMoreCosts();
    }
}

void CurrencyDetailPageDataController::requestCoinCostsFailed_slot(int errorCode, QString errorMsg) {
    LOG_ERROR("Request coin costs failed({}): {}", errorCode, errorMsg.toStdString());
    if (coinCosts.takeReply() && costPage != nullptr) {
        costPage->requestCostsFailed();
    }
}

// Shares the widget with the free-time costs but not the paging, so both lists may have a request
// running at once.
void CurrencyDetailPageDataController::requestGifts_slot() {
    if (freeTimePage == nullptr || gifts.pending) {
        return;
    }
    if (!gifts.more) {
        freeTimePage->noMoreGifts();
        return;
    }
    if (!model->requestGifts(gifts.page, gifts.pageSize)) {
        freeTimePage->requestGiftsFailed();
        return;
    }
    gifts.pending = true;
}

void CurrencyDetailPageDataController::requestGiftsSucceed_slot(QSharedPointer<GiftItemDatas> items) {
    if (!gifts.takeReply() || freeTimePage == nullptr || items.isNull()) {
        return;
    }
    // Advanced only by a usable reply; a null list or a failure leaves the number for the next
    // request.
    ++gifts.page;
    for (const GiftItemData& item : *items) {
        freeTimePage->addGiftItem(item.name, item.time, item.amount);
    }
    if (items->size() < gifts.pageSize) {
        gifts.more = false;
    }
    if (items->isEmpty()) {
        freeTimePage->noMoreGifts();
    }
}

void CurrencyDetailPageDataController::requestGiftsFailed_slot(int errorCode, QString errorMsg) {
    LOG_ERROR("Request coin gifts failed({}): {}", errorCode, errorMsg.toStdString());
    // A stale failure is swallowed here, so the new widget shows no error for a request it never
    // made.
    if (gifts.takeReply() && freeTimePage != nullptr) {
        freeTimePage->requestGiftsFailed();
    }
}
