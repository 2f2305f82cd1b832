#pragma once

#include <QObject>

// The coin cost record and the free-time record pages.
class CurrencyDetailPageDataController : public QObject {
    Q_OBJECT
public:
    explicit CurrencyDetailPageDataController(QObject* parent = nullptr);

    virtual void openCostDetail();
    virtual void openGratisTimeLengthDetail();
};
