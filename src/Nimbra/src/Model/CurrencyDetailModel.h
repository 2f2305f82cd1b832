#pragma once

#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>

struct CostItemData {
    QString name;
    qint64 minutes = 0;
    qint64 startTime = 0;  // seconds since 1970-01-01 UTC
    qint64 amount = 0;
};
using CostItemDatas = QList<CostItemData>;

struct GiftItemData {
    QString name;
    qint64 time = 0;  // seconds since 1970-01-01 UTC
    qint64 amount = 0;
};
using GiftItemDatas = QList<GiftItemData>;

Q_DECLARE_METATYPE(QSharedPointer<CostItemDatas>)
Q_DECLARE_METATYPE(QSharedPointer<GiftItemDatas>)

// Fetches one page of wallet records per call; every call has its own request object.
class CurrencyDetailModel : public QObject {
    Q_OBJECT
public:
    explicit CurrencyDetailModel(QObject* parent = nullptr);

    // False when the request could not be sent.
    bool requestCoinCosts(int page, int pageSize);
    bool requestFreeTimeCosts(int page, int pageSize);
    bool requestGifts(int page, int pageSize);

signals:
    void requestFreeTimeCostsSucceed(QSharedPointer<CostItemDatas> items);
    void requestFreeTimeCostsFailed(int errorCode, QString errorMsg);
    void requestCoinCostsSucceed(QSharedPointer<CostItemDatas> items);
    void requestCoinCostsFailed(int errorCode, QString errorMsg);
    void requestGiftsSucceed(QSharedPointer<GiftItemDatas> items);
    void requestGiftsFailed(int errorCode, QString errorMsg);
};
