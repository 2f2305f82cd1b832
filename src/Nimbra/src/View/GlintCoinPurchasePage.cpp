/*
 * Turns the general purchase page into the coin page: it hides the title and state lines, starts
 * the value at 0 and answers the hold-limit questions.
 */
#include "View/GlintCoinPurchasePage.h"

#include <QLabel>

#include "Business/BusinessData/BusinessDataSource.h"

GlintCoinPurchasePage::GlintCoinPurchasePage(QWidget* parent) : GoodsPurchasePage(parent) {
    setHeaderIcon(QStringLiteral(":/images/icon_glint_cloud_coin.png"));
    titleLabel->hide();
    goodsStateLabel->hide();
    goodsValueLabel->setText(QStringLiteral("0"));
}

bool GlintCoinPurchasePage::isUnderHoldLimit() {
    return BusinessDataSource::instance()->isCoinUnderHoldLimit();
}

// The number is fixed text; the comparison itself is made by BusinessDataSource, so the two have
// to agree.
QString GlintCoinPurchasePage::holdLimitTips() {
    return QStringLiteral("晶云币数量大于等于150000个，暂不可购买");
}
