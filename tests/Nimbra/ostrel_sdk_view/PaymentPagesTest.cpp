/*
 * Checks the payment pages on their own, without a controller or a second thread: the test fills a
 * page through its setters, clicks its buttons and reads labels, style sheets and signals. The two
 * pay options share one button group, whose ids are what checkPayOption takes and clickedPayOption
 * reports.
 */
#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include "ostrel_sdk_view/kit/QRCodeWidget.h"
#include "ostrel_sdk_view/pages/OstrelSDKPaymentPages.h"

using namespace OstrelSdkQtView;

namespace {

// Null when the group has no button with this id or the button is of another type, so the badge
// test asserts on it before use.
OstrelSDKPayOptionButton* option(OstrelSDKPaymentInformationWidget& page, int id) {
    return qobject_cast<OstrelSDKPayOptionButton*>(page.optionGroup()->button(id));
}

class PayOptionsTest : public ::testing::Test {
protected:
    // The flag marks the recommended channel, here id 0, and the last argument becomes the
    // button's id in the group.
    void SetUp() override {
        page.addPayOption(QStringLiteral("支付渠道一"), QStringLiteral(":/passport/payment_channel_a.png"), true, 0);
        page.addPayOption(QStringLiteral("支付渠道二"), QStringLiteral(":/passport/payment_channel_b.png"), false, 1);
    }
    OstrelSDKPaymentInformationWidget page;
};

TEST_F(PayOptionsTest, RecommendedChannelCarriesTheBadgeOnItsBackgroundAndTheOtherItsBorder) {
    OstrelSDKPayOptionButton* first = option(page, 0);
    OstrelSDKPayOptionButton* second = option(page, 1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // isHidden reads the label's own flag. The page is not shown in this test, so isVisible would
    // be false for both labels.
    EXPECT_FALSE(first->badgeLabel()->isHidden());
    EXPECT_EQ(first->badgeLabel()->size(), QSize(29, 18));
    EXPECT_TRUE(second->badgeLabel()->isHidden());
    // Qt reads eight hex digits as alpha first, so 1A makes this background faint.
    EXPECT_TRUE(first->styleSheet().contains("background-color:#1ADEBC60")) << first->styleSheet().toStdString();
    EXPECT_TRUE(second->styleSheet().contains("solid #FFDBDBDC")) << second->styleSheet().toStdString();
    EXPECT_EQ(first->size(), QSize(172, 36));
    EXPECT_EQ(first->nameLabel()->text(), "支付渠道一");
    // An empty picture path takes the badge away again.
    first->setBadge(QString(), QSize());
    EXPECT_TRUE(first->badgeLabel()->isHidden());
}

TEST_F(PayOptionsTest, CheckingIsExclusiveReportsTheNewOptionOnceAndColoursTheNames) {
    QSignalSpy chosen(&page, &OstrelSDKPaymentInformationWidget::clickedPayOption);
    // A choice made in code sends the same signal as a click, so a listener needs only the one
    // connection.
    page.checkPayOption(1);
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.takeFirst().at(0).toInt(), 1);
    EXPECT_EQ(page.checkedPayOption(), 1);
    EXPECT_TRUE(option(page, 1)->nameLabel()->styleSheet().contains("color:#FF222224"));
    EXPECT_TRUE(option(page, 0)->nameLabel()->styleSheet().contains("color:#FF98999E"));

    QTest::mouseClick(option(page, 0), Qt::LeftButton);
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.takeFirst().at(0).toInt(), 0);
    EXPECT_FALSE(option(page, 1)->isChecked());
    EXPECT_TRUE(option(page, 1)->nameLabel()->styleSheet().contains("color:#FF98999E"));
    // No option has id 7: the call sends no signal and leaves option 0 checked.
    page.checkPayOption(7);
    EXPECT_EQ(chosen.count(), 0);
    EXPECT_EQ(page.checkedPayOption(), 0);
}

TEST(PaymentPagesTest, FillingAndTheButtonsOfTheOtherPages) {
    OstrelSDKPaymentInformationWidget cashier;
    EXPECT_EQ(cashier.size(), QSize(448, 392));
    cashier.setProductName(QStringLiteral("月卡"));
    EXPECT_EQ(cashier.productLabel()->text(), "商品：月卡");
    cashier.showQrExpired(QStringLiteral("二维码已过期，点击刷新"));
    EXPECT_EQ(cashier.hintLabel()->text(), "二维码已过期，点击刷新");
    EXPECT_FALSE(cashier.qrCode()->refreshButton()->isHidden());

    // These texts are the page's own defaults, as nothing has been set on it.
    OstrelSDKPaySucceedWidget succeeded;
    EXPECT_EQ(succeeded.size(), QSize(448, 385));
    EXPECT_EQ(succeeded.resultLabel()->text(), "支付成功");
    EXPECT_EQ(succeeded.tipsLabel()->text(), "请在游戏内查收商品");
    EXPECT_EQ(succeeded.backButton()->text(), "返回游戏");
    QSignalSpy back(&succeeded, &OstrelSDKPaySucceedWidget::clickedBackToGame);
    QTest::mouseClick(succeeded.backButton(), Qt::LeftButton);
    EXPECT_EQ(back.count(), 1);

    OstrelSDKPaymentLoadFailedWidget failed;
    EXPECT_EQ(failed.messageLabel()->text(), "加载失败");
    EXPECT_EQ(failed.tipsLabel()->text(), "请检查网络状态或刷新重试");
    QSignalSpy refresh(&failed, &OstrelSDKPaymentLoadFailedWidget::clickedRefresh);
    QTest::mouseClick(failed.refreshButton(), Qt::LeftButton);
    EXPECT_EQ(refresh.count(), 1);
}

}  // namespace
