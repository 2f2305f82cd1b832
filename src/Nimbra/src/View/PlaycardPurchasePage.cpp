/*
 * Adapts the general goods page to the play card, taking the hold limit, validity and expiry state
 * from the shared business data.
 */
#include "View/PlaycardPurchasePage.h"

#include <QLabel>

#include "Business/BusinessData/BusinessDataSource.h"
#include "WidgetBuilders/LabelBuilder.h"

PlaycardPurchasePage::PlaycardPurchasePage(QWidget* parent) : GoodsPurchasePage(parent) {
    goodsValueLabel->clear();
}

bool PlaycardPurchasePage::isUnderHoldLimit() {
    return BusinessDataSource::instance()->isPlayCardUnderHoldLimit();
}

// The 180 days are only wording here; the limit itself is decided in BusinessDataSource, so the
// two must change together.
QString PlaycardPurchasePage::holdLimitTips() {
    return QStringLiteral("畅玩卡有效期大于180天，暂不可购买");
}

void PlaycardPurchasePage::setPlayCardState(const QString& msg) {
    BusinessDataSource* session = BusinessDataSource::instance();
    QString color = QStringLiteral("#999999");
    switch (session->playCardExpireState()) {
        // State 3 gives orange, 2 gives red, and every other value keeps the grey.
        case 3:
            color = QStringLiteral("#FB9947");
            break;
        case 2:
            color = QStringLiteral("#F96149");
            break;
        default:
            break;
    }
    const bool valid = session->isPlayCardValid();
    goodsTipLabel->setText(valid ? QStringLiteral("（%1）").arg(msg) : msg);
    goodsStateLabel->setVisible(valid);
    WidgetBuilders::LabelBuilder builder =
        WidgetBuilders::plainLabelBuilder(12, color, Qt::AlignLeft | Qt::AlignVCenter);
    // One colour for all five text states, so the tip looks the same in each.
    builder.setTextColors(color, color, color, color, color);
    builder.applyTo(goodsTipLabel, goodsTipLabel->objectName());
}
