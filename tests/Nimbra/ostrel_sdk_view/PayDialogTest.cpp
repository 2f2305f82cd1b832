/*
 * Tests the payment dialog's controller by calling it as the payment SDK would, from a second
 * thread, and then reading labels, pages and callbacks on the GUI thread. The fixture's helpers
 * join that thread first and run the event loop afterwards, so a check sees the finished result. A
 * show fills the information page and asks for a payment code, numbered states then move the
 * dialog between pages, and the end of a show is reported as one outcome.
 */
#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "ostrel_sdk_view/kit/QRCodeWidget.h"
#include "ostrel_sdk_view/pages/OstrelSDKPayDialogController.h"
#include "ostrel_sdk_view/pages/OstrelSDKPaymentPages.h"

using namespace OstrelSdkQtView;

namespace {

class PayTexts : public ostrel_sdk::IOstrelSDKUIContext {
public:
    // A hit is a fresh strdup copy that the caller must hand back to releaseText, which uses the
    // matching free. An id outside the map gives null.
    const char* text(const int& id) override {
        static const std::map<int, std::string> texts = {
            {37, "二维码加载失败，请刷新重试"}, {119, "支付"},      {120, "支付渠道一"}, {129, "支付成功"},
            {133, "支付渠道二"},               {183, "tips-183"}, {285, "hint-285"},   {286, "hint-286"}};
        const auto found = texts.find(id);
        return found == texts.end() ? nullptr : strdup(found->second.c_str());
    }
    void reserved() override {}
    void releaseText(const char* text) override { std::free(const_cast<char*>(text)); }
};

struct AmountCase {
    qint64 amount;
    const char* text;
};

class AmountTextTest : public ::testing::TestWithParam<AmountCase> {};

TEST_P(AmountTextTest, WritesHundredthsWithTwoDigits) {
    EXPECT_EQ(OstrelSDKPayDialogController::amountText(GetParam().amount), QString::fromUtf8(GetParam().text));
}

// The 1 and -1 rows have a whole part of zero. There the minus sign has to come from the amount
// itself, as -1 / 100 is 0 in integer division and has lost it.
INSTANTIATE_TEST_SUITE_P(Amounts, AmountTextTest,
                         ::testing::Values(AmountCase{1, "0.01"}, AmountCase{100, "1.00"}, AmountCase{1234, "12.34"},
                                           AmountCase{0, "0.00"}, AmountCase{-1, "-0.01"},
                                           AmountCase{-123456, "-1234.56"}));

// An empty code counts as CNY; USD comes back unchanged.
TEST(CurrencySymbolTest, YuanForCnyOrNoneElseTheCode) {
    EXPECT_EQ(OstrelSDKPayDialogController::currencySymbol("CNY"), "￥");
    EXPECT_EQ(OstrelSDKPayDialogController::currencySymbol(""), "￥");
    EXPECT_EQ(OstrelSDKPayDialogController::currencySymbol("USD"), "USD");
}

class PayDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        dialog.setContext(&texts);
        host.resize(1080, 620);
        host.show();
    }
    // The dialog is a member of the fixture, while a QWidget deletes its children. Detaching it
    // leaves its destruction to the fixture alone.
    void TearDown() override { dialog.setParent(nullptr); }
    // A show from the SDK's thread, then the window layer's own show over the host.
    void showFromSdk(int type, const std::string& params) {
        std::thread sdk([&] {
            // Both callbacks only record. The text is copied into a std::string, so a request can
            // be compared after the pointer it came with is gone.
            dialog.show(type, params.c_str(),
                        [this](int payType, const char* text) { requests.push_back({payType, text}); },
                        [this] { ++backs; });
        });
        sdk.join();
        QCoreApplication::processEvents();
        // Changing the parent hides a widget, so the show has to follow it. It is qualified
        // because the controller has a show of its own with other parameters.
        dialog.setParent(&host);
        dialog.QWidget::show();
    }
    void notifyFromSdk(unsigned type, const char* json) {
        std::thread sdk([&] { dialog.notify(type, json); });
        sdk.join();
        QCoreApplication::processEvents();
    }
    // The GUI thread sits in join and handles no events, so isShowing has to answer on the calling
    // thread; one that waited for the GUI thread would hang here.
    bool showingFromSdk() {
        std::atomic<bool> answer{false};
        std::thread sdk([&] { answer = dialog.isShowing(); });
        sdk.join();
        return answer;
    }
    OstrelSDKPaymentInformationWidget* page() { return dialog.informationPage(); }

    // Declared before the dialog and so destroyed after it, which keeps the context valid for the
    // dialog's whole life.
    PayTexts texts;
    QWidget host;
    OstrelSDKPayDialogController dialog;
    std::vector<std::pair<int, std::string>> requests;
    int backs = 0;
};

TEST_F(PayDialogTest, FillsThePageFromTheParamsAndTheSdkTexts) {
    QSignalSpy asked(&dialog, &OstrelSDKPayDialogController::requestShowPaymentDialog);
    showFromSdk(1, R"({"product_name":"月卡","currency":"USD","amount":1234})");
    ASSERT_EQ(asked.count(), 1);
    EXPECT_EQ(page()->titleLabel()->text(), "支付");
    EXPECT_EQ(page()->productLabel()->text(), "商品：月卡");
    EXPECT_EQ(page()->currencyLabel()->text(), "USD");
    EXPECT_EQ(page()->amountLabel()->text(), "12.34");
    EXPECT_EQ(page()->tipsLabel()->text(), "tips-183");
    EXPECT_EQ(page()->hintLabel()->text(), "hint-286");
    EXPECT_EQ(dialog.currentPage(), 1);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].first, 1);

    // Type 7 matches neither option and the text is no JSON, yet the dialog is still asked for:
    // amount and hint stay blank and the currency falls back to the symbol for an empty code.
    showFromSdk(7, "not json");
    EXPECT_EQ(asked.count(), 2);
    EXPECT_EQ(page()->productLabel()->text(), "商品：");
    EXPECT_EQ(page()->amountLabel()->text(), "");
    EXPECT_EQ(page()->currencyLabel()->text(), "￥");
    EXPECT_EQ(page()->hintLabel()->text(), "");
    // An object without an amount counts as zero, unlike the unreadable text above. Type 0 takes
    // hint 285 where type 1 took 286.
    showFromSdk(0, R"({"product_name":"x"})");
    EXPECT_EQ(page()->amountLabel()->text(), "0.00");
    EXPECT_EQ(page()->hintLabel()->text(), "hint-285");
}

// The limits are those of a signed 32-bit integer, and both limits are still shown; one step
// beyond either leaves the label blank. 1e19 does not even fit a signed 64-bit integer, where a
// plain cast from double would be undefined.
TEST_F(PayDialogTest, AnAmountNoPayCommandCanCarryShowsNoAmountAndStillTheDialog) {
    const struct {
        const char* params;
        const char* shown;
    } cases[] = {
        {R"({"product_name":"月卡","amount":1e19})", ""},
        {R"({"product_name":"月卡","amount":-1e19})", ""},
        {R"({"product_name":"月卡","amount":2147483648})", ""},
        {R"({"product_name":"月卡","amount":-2147483649})", ""},
        {R"({"product_name":"月卡","amount":2147483647})", "21474836.47"},
        {R"({"product_name":"月卡","amount":-2147483648})", "-21474836.48"},
    };
    QSignalSpy asked(&dialog, &OstrelSDKPayDialogController::requestShowPaymentDialog);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.params);
        asked.clear();
        showFromSdk(0, c.params);
        EXPECT_EQ(asked.count(), 1);
        EXPECT_EQ(page()->amountLabel()->text(), QString::fromUtf8(c.shown));
        EXPECT_EQ(page()->productLabel()->text(), "商品：月卡");
    }
    // Not finite: only a value made in the program can be that, JSON text cannot.
    EXPECT_EQ(OstrelSDKPayDialogController::amountText(QJsonValue(std::numeric_limits<double>::infinity())), "");
    // NaN fails each ordered comparison, so a check that only looks for values too small or too
    // large would let it pass.
    EXPECT_EQ(OstrelSDKPayDialogController::amountText(QJsonValue(std::nan(""))), "");
    EXPECT_EQ(OstrelSDKPayDialogController::amountText(QJsonValue()), "0.00");
}

TEST_F(PayDialogTest, OptionsAreAddedOnceAndOnlyANewChoiceAsksForACode) {
    const std::string params = R"({"amount":100})";
    showFromSdk(0, params);
    // The second show must reuse the two buttons instead of adding two more, and it moves the
    // choice to 1.
    showFromSdk(1, params);
    EXPECT_EQ(page()->optionGroup()->buttons().size(), 2);
    EXPECT_EQ(page()->checkedPayOption(), 1);
    requests.clear();
    // Option 1 is checked already, so this is no new choice and nothing is requested.
    page()->checkPayOption(1);
    EXPECT_TRUE(requests.empty());
    QTest::mouseClick(page()->optionGroup()->button(0), Qt::LeftButton);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], (std::pair<int, std::string>{0, params}));
}

TEST_F(PayDialogTest, SdkStatesFromAnotherThreadDriveThePages) {
    showFromSdk(0, R"({"amount":1})");
    EXPECT_TRUE(showingFromSdk());
    notifyFromSdk(0, "");
    EXPECT_TRUE(page()->qrCode()->isLoading());
    notifyFromSdk(2, "");
    EXPECT_EQ(page()->hintLabel()->text(), "二维码已过期，点击刷新");
    EXPECT_FALSE(page()->qrCode()->refreshButton()->isHidden());
    // A failed load stays on the information page with the way back open, and its hint is SDK text
    // 37.
    notifyFromSdk(3, "");
    EXPECT_EQ(dialog.currentPage(), 1);
    EXPECT_FALSE(dialog.backButtonWidget()->isHidden());
    EXPECT_EQ(page()->hintLabel()->text(), "二维码加载失败，请刷新重试");
    notifyFromSdk(4, "");
    EXPECT_EQ(dialog.currentPage(), 3);
    EXPECT_TRUE(dialog.backButtonWidget()->isHidden());
    EXPECT_EQ(dialog.succeededPage()->titleLabel()->text(), "支付");
    EXPECT_EQ(dialog.succeededPage()->resultLabel()->text(), "支付成功");
    EXPECT_EQ(dialog.succeededPage()->backButton()->text(), "返回游戏");
    // Once the payment has succeeded, a late state with a code address must not bring the
    // information page back.
    notifyFromSdk(5, R"({"qr_pay_url":"x"})");
    EXPECT_EQ(dialog.currentPage(), 3);

    // The refresh refills the page and asks once; back calls the SDK and the dialog stays.
    requests.clear();
    dialog.clickedRefreshQRCode_slot();
    EXPECT_EQ(dialog.currentPage(), 1);
    EXPECT_EQ(requests.size(), 1u);
    QTest::mouseClick(dialog.backButtonWidget(), Qt::LeftButton);
    EXPECT_EQ(backs, 1);
    EXPECT_TRUE(showingFromSdk());
}

TEST_F(PayDialogTest, OneOutcomePerShow) {
    QSignalSpy outcome(&dialog, &OstrelSDKPayDialogController::triggerPaymentDialogHide);
    showFromSdk(0, R"({"amount":1})");
    EXPECT_TRUE(showingFromSdk());
    notifyFromSdk(4, "");
    QTest::mouseClick(dialog.succeededPage()->backButton(), Qt::LeftButton);
    ASSERT_EQ(outcome.count(), 1);
    // takeFirst also empties the spy, so the counts below start from zero again.
    EXPECT_EQ(outcome.takeFirst().at(0).toString(), R"({"pay_type":0,"result":true})");
    EXPECT_FALSE(showingFromSdk());
    dialog.hide();
    QCoreApplication::processEvents();
    EXPECT_EQ(outcome.count(), 0);

    showFromSdk(1, R"({"amount":1})");
    EXPECT_EQ(dialog.currentPage(), 1);
    EXPECT_FALSE(dialog.backButtonWidget()->isHidden());
    // Hidden without a success, so the result is false, and the type is that of the latest show.
    dialog.hide();
    QCoreApplication::processEvents();
    ASSERT_EQ(outcome.count(), 1);
    EXPECT_EQ(outcome.takeFirst().at(0).toString(), R"({"pay_type":1,"result":false})");
    EXPECT_FALSE(showingFromSdk());
}

}  // namespace
