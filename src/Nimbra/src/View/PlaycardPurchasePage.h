#pragma once

#include "View/GoodsPurchasePage.h"

class PlaycardPurchasePage : public GoodsPurchasePage {
    Q_OBJECT
public:
    explicit PlaycardPurchasePage(QWidget* parent = nullptr);
    bool isUnderHoldLimit() override;
    QString holdLimitTips() override;
    // The header's tip: the play card's message in the colour of its expiry state.
    void setPlayCardState(const QString& msg);
};
