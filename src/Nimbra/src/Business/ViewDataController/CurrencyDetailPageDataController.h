#pragma once

#include <QObject>
#include <QSharedPointer>

#include "Model/CurrencyDetailModel.h"

class CostDetailPage;
class GratisTimeLengthDetailPage;

// The coin cost record and the free-time record pages, fed page by page from the wallet service.
class CurrencyDetailPageDataController : public QObject {
    Q_OBJECT
public:
    explicit CurrencyDetailPageDataController(QObject* parent = nullptr);
    ~CurrencyDetailPageDataController() override;

    virtual void openCostDetail();
    virtual void openGratisTimeLengthDetail();

    CostDetailPage* costDetailPage() const { return costPage; }
    GratisTimeLengthDetailPage* gratisTimeLengthDetailPage() const { return freeTimePage; }

public slots:
    void requestFreeTimeCosts_slot();
    void requestFreeTimeCostsSucceed_slot(QSharedPointer<CostItemDatas> items);
    void requestFreeTimeCostsFailed_slot(int errorCode, QString errorMsg);
    void requestCoinCosts_slot();
    void requestCoinCostsSucceed_slot(QSharedPointer<CostItemDatas> items);
    void requestCoinCostsFailed_slot(int errorCode, QString errorMsg);
    void requestGifts_slot();
    void requestGiftsSucceed_slot(QSharedPointer<GiftItemDatas> items);
    void requestGiftsFailed_slot(int errorCode, QString errorMsg);

private:
    struct Paging {
        int page = 1;
        int pageSize = 20;
        bool more = true;
        bool pending = false;  // a request of this list is on its way
        int stale = 0;         // replies still due for a page that was closed
        void reset() {
            page = 1;
            more = true;
            if (pending) {
                ++stale;
            }
            pending = false;
        }
        // False for a reply that belongs to a closed page.
        bool takeReply() {
            if (stale > 0) {
                --stale;
                return false;
            }
            pending = false;
            return true;
        }
    };

    CurrencyDetailModel* model = nullptr;
    CostDetailPage* costPage = nullptr;
    GratisTimeLengthDetailPage* freeTimePage = nullptr;
    Paging freeTimeCosts;
    Paging coinCosts;
    Paging gifts;
};
