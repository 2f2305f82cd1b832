/*
 * Specialises GoodsPurchasePage for coins by overriding its check and message for the hold limit.
 */
#pragma once

#include "View/GoodsPurchasePage.h"

class GlintCoinPurchasePage : public GoodsPurchasePage {
    Q_OBJECT
public:
    explicit GlintCoinPurchasePage(QWidget* parent = nullptr);
    bool isUnderHoldLimit() override;
    QString holdLimitTips() override;
};
