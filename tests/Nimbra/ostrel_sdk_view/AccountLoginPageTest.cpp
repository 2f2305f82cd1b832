/*
 * Drives the account login page from both of its sides and checks what arrives at the other. Calls
 * meant to come from the SDK run on a short-lived thread, and flushing the event queue then lets
 * their effect reach the page on the GUI thread. Clicks and keys on the page travel the other way,
 * through the controller to the function objects handed over earlier. The fixture ties page and
 * controller together before a test begins, and a hand-moved clock decides when a button accepts
 * its next click.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <string>
#include <thread>
#include <vector>

#include "KitTestSupport.h"
#include "ManualTicks.h"
#include "WidgetTestSupport.h"
#include "ostrel_sdk_view/kit/LineEdit.h"
#include "ostrel_sdk_view/kit/PassportProtocolCheckBox.h"
#include "ostrel_sdk_view/kit/PassportPushButton.h"
#include "ostrel_sdk_view/kit/PasswordLineEdit.h"
#include "ostrel_sdk_view/pages/OstrelSDKAccountLoginController.h"
#include "ostrel_sdk_view/pages/PassportAccountLoginWidget.h"

namespace {

using namespace OstrelSdkQtView;

class AccountLoginPageTest : public WidgetTest::HostTest {
protected:
    AccountLoginPageTest() : HostTest(QSize(1080, 620)) {}
    void SetUp() override {
        HostTest::SetUp();
        // The host is the page's parent; the fixture keeps only a plain pointer to it.
        page = new PassportAccountLoginWidget(host.get());
        controller.setWidget(page);
        // Shown directly and not through the controller, so tests start with a visible page but
        // with no login callbacks set.
        page->show();
        WidgetTest::flush();
    }
    // The SDK calls from a thread of its own.
    template <typename Call>
    void fromSdk(Call call) {
        std::thread sdk(call);
        // The join ends the call before the captured locals can go out of scope. It also blocks
        // the GUI thread meanwhile, so work queued for that thread runs only in the flush that
        // follows.
        sdk.join();
        WidgetTest::flush();
    }
    // The account may be null or empty. The two empty function objects stand in the places for the
    // register and close callbacks.
    void showFromSdk(const char* account) {
        fromSdk([&] {
            controller.show(
                account,
                [this](const char* first, const char* second) {
                    // Builds strings of its own from the two pointers, so the texts can be
                    // compared after the callback has returned.
                    entered.emplace_back(first, second);
                },
                {}, {});
        });
    }
    // Key by key for Latin text; other text as an input method commits it.
    void typeInto(LineEdit* field, const QString& text) {
        field->setFocus(Qt::OtherFocusReason);
        bool latin = true;
        for (QChar c : text) {
            // One character from 0x80 up sends the whole text through insert. That includes
            // pässwörd, because ä is 0xE4.
            latin = latin && c.unicode() < 0x80;
        }
        if (latin) {
            QTest::keyClicks(field->lineEdit(), text);
        } else {
            field->lineEdit()->insert(text);
        }
    }
    ostrel_sdk::AccountLoginOptions options(int mode, bool qr, bool thirdParty) const {
        // The braces zero the whole record, so only the three fields set below differ from zero.
        ostrel_sdk::AccountLoginOptions record{};
        record.loginMode = mode;
        record.qrLoginEnabled = qr;
        record.thirdPartyLoginEnabled = thirdParty;
        return record;
    }

    ManualTicks ticks;
    PassportAccountLoginWidget* page = nullptr;
    OstrelSDKAccountLoginController controller;
    std::vector<std::pair<std::string, std::string>> entered;
};

TEST_F(AccountLoginPageTest, EveryShowStartsFromAFreshFormWithTheFocusWhereThePlayerTypesNext) {
    struct Case {
        const char* account;
        QString shownAccount;
        bool passwordFocused;
    };
    // A given account leaves only the password to type, so the focus goes there. Null and an empty
    // string both mean no account and put the focus in the account field.
    const Case cases[] = {{"13800000000", "13800000000", true}, {nullptr, "", false}, {"", "", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.account != nullptr ? c.account : "null");
        // What the last player left behind.
        typeInto(page->accountField(), "old");
        typeInto(page->passwordField(), "secret");
        // The slot switches the password to readable text, so the show has to bring back the
        // hidden echo mode as well as clear the field.
        page->passwordField()->passwordVisibleButton_clicked_slot();
        page->agreementBox()->setChecked(true);
        QSignalSpy shown(&controller, &OstrelSDKAbstractController::triggerShowWidget);

        showFromSdk(c.account);
        EXPECT_EQ(shown.count(), 1);
        EXPECT_EQ(page->account(), c.shownAccount);
        EXPECT_EQ(page->password(), "");
        EXPECT_FALSE(page->agreementBox()->isChecked());
        EXPECT_FALSE(page->passwordField()->isPasswordShown());
        EXPECT_EQ(page->passwordField()->lineEdit()->echoMode(), QLineEdit::Password);
        EXPECT_EQ(page->passwordField()->lineEdit()->hasFocus(), c.passwordFocused);
        EXPECT_EQ(page->accountField()->lineEdit()->hasFocus(), !c.passwordFocused);
    }
}

TEST_F(AccountLoginPageTest, EnterGameHandsBothTextsToTheSdkExactlyOnce) {
    showFromSdk("");
    // Both texts contain characters outside ASCII and must come back from the controller as the
    // same UTF-8 bytes.
    typeInto(page->accountField(), QStringLiteral("玩家甲"));
    typeInto(page->passwordField(), QStringLiteral("pässwörd"));
    const std::pair<std::string, std::string> typed{"玩家甲", "pässwörd"};

    QTest::mouseClick(page->enterGameWidget(), Qt::LeftButton);
    ASSERT_EQ(entered.size(), 1u);
    EXPECT_EQ(entered[0], typed);

    // A quick second click is swallowed by the button's guard; once it has passed, clicks count again.
    ticks.advance(800);
    QTest::mouseClick(page->enterGameWidget(), Qt::LeftButton);
    ticks.advance(100);
    QTest::mouseClick(page->enterGameWidget(), Qt::LeftButton);
    EXPECT_EQ(entered.size(), 2u);

    // Return in the password field submits even though the button's guard just swallowed a click,
    // which makes 3. Return in the account field submits nothing, so the count stays there.
    QTest::keyClick(page->passwordField()->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(entered.size(), 3u);
    QTest::keyClick(page->accountField()->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(entered.size(), 3u);
    for (const auto& texts : entered) {
        EXPECT_EQ(texts, typed);
    }
}

TEST_F(AccountLoginPageTest, FieldsKeepToTheirLengths) {
    // Ten of the 60 characters and five of the 20 are dropped at the limits of 50 and 15; what
    // fitted before them stays.
    typeInto(page->accountField(), QString(60, 'a'));
    typeInto(page->passwordField(), QString(20, 'p'));
    EXPECT_EQ(page->account().size(), 50);
    EXPECT_EQ(page->password().size(), 15);
}

TEST_F(AccountLoginPageTest, OptionsPutTheQrEntryInPlaceOfTheBackButtonOnlyInModeThree) {
    struct Case {
        int mode;
        bool qr;
        bool qrShown;
    };
    // Only mode 3 together with the QR flag shows the entry. Beginning and ending with that pair
    // proves that the switch works in both directions on the same page.
    const Case cases[] = {{3, true, true}, {2, true, false}, {3, false, false}, {3, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " qr " << c.qr);
        const ostrel_sdk::AccountLoginOptions record = options(c.mode, c.qr, false);
        fromSdk([&] { controller.setOptions(&record); });
        // The entry may not have been created yet, and a null pointer counts as not shown.
        const bool qrVisible = page->qrLoginWidget() != nullptr && page->qrLoginWidget()->isVisible();
        EXPECT_EQ(qrVisible, c.qrShown);
        EXPECT_EQ(page->backWidget()->isVisible(), !c.qrShown);
        if (c.qrShown) {
            EXPECT_EQ(page->qrLoginWidget()->pos(), QPoint(12, 12));
        }
    }
}

TEST_F(AccountLoginPageTest, TheThirdPartyEntryOnceMadeStaysWithItsSplitLine) {
    EXPECT_EQ(page->thirdPartyButton(), nullptr);
    // The middle round turns the option off after the entry was made, and the entry must stay
    // visible. The single split line shows that turning it on again adds no second one.
    for (bool enabled : {true, false, true}) {
        const ostrel_sdk::AccountLoginOptions record = options(0, false, enabled);
        fromSdk([&] { controller.setOptions(&record); });
        ASSERT_NE(page->thirdPartyButton(), nullptr);
        EXPECT_TRUE(page->thirdPartyButton()->isVisible());
        EXPECT_EQ(page->thirdPartyButton()->text(), "其他平台");
        EXPECT_EQ(page->findChildren<QFrame*>("SplitLine").size(), 1);
    }
    // Its click reaches nothing.
    QTest::mouseClick(page->thirdPartyButton(), Qt::LeftButton);
    EXPECT_TRUE(entered.empty());
}

TEST_F(AccountLoginPageTest, APrefillNoticeFillsTheAccountWithoutShowingThePage) {
    struct Case {
        unsigned type;
        const char* json;
        QString account;
    };
    // Types 0 and 1 fill in the username. Type 2 is ignored although its JSON is valid, and text
    // that is not JSON or a null pointer leaves the account empty.
    const Case cases[] = {{0, R"({"username":"a@b.c"})", "a@b.c"},
                          {1, R"({"username":"13800000000"})", "13800000000"},
                          {2, R"({"username":"x@y.z"})", ""},
                          {0, "not json", ""},
                          {0, nullptr, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json != nullptr ? c.json : "null");
        // Clears the account of the previous case, otherwise a notice that fills nothing would
        // seem to have filled it.
        page->reset();
        QSignalSpy shown(&controller, &OstrelSDKAbstractController::triggerShowWidget);
        fromSdk([&] { controller.notify(c.type, c.json); });
        EXPECT_EQ(page->account(), c.account);
        if (!c.account.isEmpty()) {
            EXPECT_TRUE(page->passwordField()->lineEdit()->hasFocus());
        }
        EXPECT_EQ(shown.count(), 0);
    }
}

TEST_F(AccountLoginPageTest, EachControlCallsItsOwnFunctionObject) {
    std::vector<std::string> calls;
    fromSdk([&] {
        controller.setPhoneLoginCallback([&] { calls.push_back("phone"); });
        controller.setForgetPasswordCallback([&] { calls.push_back("forget"); });
        controller.setUserAgreementCallback([&] { calls.push_back("user"); });
        controller.setPrivacyCallback([&] { calls.push_back("privacy"); });
        controller.setAgreeProtocolCallback([&](bool on) { calls.push_back(on ? "agree" : "disagree"); });
        // Comes after the setters, which shows that showing the page keeps the callbacks set
        // before it.
        controller.show("", {}, [&] { calls.push_back("register"); }, [&] { calls.push_back("close"); });
    });
    QTest::mouseClick(page->phoneLoginWidget(), Qt::LeftButton);
    // The back button leads to the phone login too, which is why phone stands twice at the head of
    // the expected list.
    QTest::mouseClick(page->backWidget(), Qt::LeftButton);
    QTest::mouseClick(page->registerWidget(), Qt::LeftButton);
    QTest::mouseClick(page->forgetPasswordWidget(), Qt::LeftButton);
    emit page->clickedUserProtocol();
    emit page->clickedPrivacyProtocol();
    // The show left the box unchecked, so the first click reports agree and the second disagree.
    QTest::mouseClick(page->agreementBox()->checkBox(), Qt::LeftButton);
    QTest::mouseClick(page->agreementBox()->checkBox(), Qt::LeftButton);
    // Closing has two effects: the close callback runs and the controller signals that the login
    // was aborted.
    QSignalSpy aborted(&controller, &OstrelSDKLoginAbstractController::triggerAbortLogin);
    QTest::mouseClick(page->closeWidget(), Qt::LeftButton);
    EXPECT_EQ(aborted.count(), 1);
    EXPECT_EQ(calls, (std::vector<std::string>{"phone", "phone", "register", "forget", "user", "privacy", "agree",
                                               "disagree", "close"}));
}

TEST_F(AccountLoginPageTest, ShowingFollowsThePageAndResizingKeepsTheCloseButtonInItsCorner) {
    EXPECT_TRUE(controller.isShowing());
    page->hide();
    // The answer follows the page's own visibility, even when the page was hidden without the
    // controller.
    EXPECT_FALSE(controller.isShowing());
    page->show();
    for (int width : {448, 520}) {
        page->setFixedSize(width, 400);
        WidgetTest::flush();
        // The right edge of a QRect is left + width - 1, hence the extra 1. With the margin of 12
        // the corner lies at x 435 for a width of 448 and at 507 for 520.
        EXPECT_EQ(page->closeWidget()->geometry().topRight(), QPoint(width - 1 - 12, 12));
    }
    QSignalSpy hidden(&controller, &OstrelSDKAbstractController::triggerHideWidget);
    controller.hide();
    EXPECT_EQ(hidden.count(), 1);
}

TEST_F(AccountLoginPageTest, ThePageShowsItsTextsAndButtons) {
    showFromSdk("13800000000");
    // Lets the page come to rest before its size is read and its picture taken.
    WidgetTest::settle(page);
    EXPECT_EQ(page->size(), QSize(448, 400));
    EXPECT_EQ(page->enterGameWidget()->text(), "进入游戏");
    EXPECT_EQ(page->registerWidget()->text(), "立即注册");
    EXPECT_EQ(page->forgetPasswordWidget()->text(), "忘记密码");
    EXPECT_EQ(page->phoneLoginWidget()->text(), "手机短信");
    // An empty result means that no picture was saved.
    EXPECT_FALSE(KitTest::saveArtifact(page, "passport-account-login-page").isEmpty());
}

}  // namespace
