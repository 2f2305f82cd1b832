// The phone sign-in page and the code steps after a sign-in (new device by SMS or mail, safety phone),
// driven from another thread as the SDK does, with the countdown on the test's clock.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpacerItem>
#include <QTest>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "KitTestSupport.h"
#include "ManualTicks.h"
#include "WidgetTestSupport.h"
#include "ostrel_sdk_view/kit/PassportProtocolCheckBox.h"
#include "ostrel_sdk_view/kit/PassportPushButton.h"
#include "ostrel_sdk_view/kit/PhoneNumberLineEdit.h"
#include "ostrel_sdk_view/kit/VerificationCodeLineEdit.h"
#include "ostrel_sdk_view/pages/OstrelSDKPhoneLoginController.h"
#include "ostrel_sdk_view/pages/OstrelSDKVerificationControllers.h"
#include "ostrel_sdk_view/pages/OstrelSDKRealNameControllers.h"
#include "ostrel_sdk_view/pages/PassportPhoneLoginWidget.h"
#include "ostrel_sdk_view/pages/PassportRealNameWidget.h"
#include "ostrel_sdk_view/pages/PassportSafePhoneWidget.h"
#include "ostrel_sdk_view/pages/PassportVerificationBaseWidget.h"

namespace {

using namespace OstrelSdkQtView;

// The SDK's texts by id, handed out as copies it takes back.
class Texts : public ostrel_sdk::IOstrelSDKUIContext {
public:
    explicit Texts(std::map<int, std::string> table) : table(std::move(table)) {}
    // Fails the test when a string handed out by text was not given back through releaseText.
    ~Texts() { EXPECT_EQ(outstanding, 0); }
    const char* text(const int& id) override {
        const auto found = table.find(id);
        if (found == table.end()) {
            // An unknown id gives null and is not counted, as there is nothing to give back.
            return nullptr;
        }
        ++outstanding;
        // strdup allocates with malloc, so releaseText has to use free and not delete.
        return strdup(found->second.c_str());
    }
    void reserved() override {}
    void releaseText(const char* text) override {
        --outstanding;
        std::free(const_cast<char*>(text));
    }

private:
    std::map<int, std::string> table;
    int outstanding = 0;
};

// Entry 171 has two %s places, which lets a test tell an address filled in everywhere from one
// filled in once. Captions missing from this table cannot have come from the SDK.
const std::map<int, std::string> kSdkTexts = {
    {3, "绑定手机"},      {65, "短信验证码"},       {67, "发送"},     {68, "邮件验证码"},
    {74, "再次发送"},     {97, "新设备安全验证"},   {171, "发往%s，请查收%s"},
    {251, "邮箱验证"},    {253, "请先绑定安全手机"}, {148, "提交"},
    {153, "请填写身份信息"}, {231, "其他验证"},        {242, "上次信息有误"},
    {243, "身份安全验证"},   {244, "改用邮箱"},        {245, "改用手机"},
};

class SmsPagesTest : public WidgetTest::HostTest {
protected:
    SmsPagesTest() : HostTest(QSize(1080, 620)) {}

    // The SDK calls from a thread of its own.
    template <typename Call>
    void fromSdk(Call call) {
        // The join comes before the flush, so whatever the call queued is already posted when the
        // event loop runs. It also keeps captures by reference valid for as long as the thread
        // uses them.
        std::thread sdk(call);
        sdk.join();
        WidgetTest::flush();
        // The second pass handles events that were posted during the first.
        WidgetTest::flush();
    }
    void typeDigits(LineEdit* field, const QString& digits) {
        // A QLineEdit selects its text when focus arrives by Tab, and the next key would then
        // replace it. This reason leaves the text alone, so a second call adds to what is there.
        field->setFocus(Qt::OtherFocusReason);
        QTest::keyClicks(field->lineEdit(), digits);
    }
    void backspace(LineEdit* field) { QTest::keyClick(field->lineEdit(), Qt::Key_Backspace); }
    // Past the send button's repeated-click guard.
    void clickSend(VerificationCodeLineEdit* field) {
        // The clock is shared with the countdown, so a count that is already running moves on by
        // these 800 ms too.
        ticks.advance(800);
        QTest::mouseClick(field->sendButton(), Qt::LeftButton);
    }

    ManualTicks ticks;
    // Filled by the function objects given to the controllers, in the order they run, so a
    // comparison checks which ones ran, how often and with what arguments.
    std::vector<std::string> calls;
};

class PhoneLoginPageTest : public SmsPagesTest {
protected:
    void SetUp() override {
        SmsPagesTest::SetUp();
        // The host is the parent and deletes the page, so the fixture keeps just a raw pointer.
        page = new PassportPhoneLoginWidget(host.get());
        controller.setWidget(page);
        page->show();
        WidgetTest::flush();
    }
    void showFromSdk(const char* phone) {
        fromSdk([&] {
            // The entries carry a tag and the arguments, such as "send:13800000000" or
            // "enter:13800000000/123456", so a call to the wrong function cannot pass for the
            // right one.
            controller.show(
                phone, [this](const char* number) { calls.push_back(std::string("send:") + number); },
                [this](const char* number, const char* code) {
                    calls.push_back(std::string("enter:") + number + "/" + code);
                },
                [this] { calls.push_back("close"); });
        });
    }
    VerificationCodeLineEdit* code() const { return page->codeField(); }
    QPushButton* send() const { return page->codeField()->sendButton(); }

    PassportPhoneLoginWidget* page = nullptr;
    OstrelSDKPhoneLoginController controller;
};

TEST_F(PhoneLoginPageTest, TheSendButtonWaitsForElevenDigitsAndForTheSdksCountdown) {
    showFromSdk(nullptr);
    typeDigits(page->phoneField(), "1380000000");
    EXPECT_FALSE(send()->isEnabled());
    typeDigits(page->phoneField(), "0");
    EXPECT_TRUE(send()->isEnabled());

    clickSend(code());
    EXPECT_EQ(calls, std::vector<std::string>{"send:13800000000"});
    WidgetTest::flush();
    // The click only reports the number. The count and the changed caption wait until the SDK
    // calls startCountdown, so the button keeps its first text here.
    EXPECT_FALSE(code()->isCountingDown());
    EXPECT_EQ(send()->text(), "获取验证码");

    fromSdk([&] { controller.startCountdown(); });
    EXPECT_TRUE(code()->isCountingDown());
    EXPECT_EQ(send()->text(), "60s");
    EXPECT_FALSE(send()->isEnabled());
    // Starting the count moves the focus from the phone field to the code field.
    EXPECT_TRUE(code()->lineEdit()->hasFocus());
    EXPECT_FALSE(KitTest::saveArtifact(page, "passport-phone-login").isEmpty());

    // Editing the number while counting leaves the button alone; the end of the count decides.
    backspace(page->phoneField());
    EXPECT_FALSE(send()->isEnabled());
    // One second more than the 60 the caption starts from, so the count has surely ended. The
    // number has ten digits at this point, so the caption changes but the button stays disabled.
    ticks.advance(61000);
    EXPECT_FALSE(code()->isCountingDown());
    EXPECT_EQ(send()->text(), "重新获取");
    EXPECT_FALSE(send()->isEnabled());
    typeDigits(page->phoneField(), "0");
    EXPECT_TRUE(send()->isEnabled());

    // With eleven digits the end of the count enables it by itself.
    fromSdk([&] { controller.startCountdown(); });
    // This time the number is full throughout, and no edit is needed for the button to come back.
    ticks.advance(61000);
    EXPECT_TRUE(send()->isEnabled());

    // The SDK stops a count: the resend text on a disabled button until the number is full again.
    fromSdk([&] { controller.startCountdown(); });
    fromSdk([&] { controller.stopCountdown(); });
    EXPECT_FALSE(code()->isCountingDown());
    EXPECT_EQ(send()->text(), "重新获取");
    // The number still has eleven digits, yet the button stays disabled, unlike after a count that
    // runs out. Removing a digit and typing it again is the edit that applies the rule anew.
    EXPECT_FALSE(send()->isEnabled());
    backspace(page->phoneField());
    EXPECT_FALSE(send()->isEnabled());
    typeDigits(page->phoneField(), "0");
    EXPECT_TRUE(send()->isEnabled());
}

// A number the field would not take is dropped whole, not trimmed: twelve digits, a leading 2 or a
// letter anywhere leave the field empty. The short "138" is accepted, but it is too short to
// enable the button.
TEST_F(PhoneLoginPageTest, ShowStopsACountAndFillsOnlyANumberTheFieldWouldTake) {
    struct Case {
        const char* phone;
        QString shown;
        bool sendEnabled;
    };
    const Case cases[] = {
        {"13800000000", "13800000000", true}, {"abc", "", false}, {"23800000000", "", false},
        {"138000000001", "", false},          {"138", "138", false}, {"", "", false},
        {nullptr, "", false},                 {"1380000000x", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phone != nullptr ? c.phone : "null");
        // Each pass first dirties the page with a partial code, a ticked box and a running count,
        // which the showing must clear. The number of the case before is still there as well:
        // "abc" has to empty a field that holds 13800000000.
        typeDigits(code(), "123");
        page->agreementBox()->setChecked(true);
        fromSdk([&] { controller.startCountdown(); });
        ASSERT_TRUE(code()->isCountingDown());

        showFromSdk(c.phone);
        EXPECT_FALSE(code()->isCountingDown());
        // The first caption is back, not the resend text that a count stopped by the SDK leaves
        // behind.
        EXPECT_EQ(send()->text(), "获取验证码");
        EXPECT_EQ(page->phoneNumber(), c.shown);
        EXPECT_EQ(page->verificationCode(), "");
        EXPECT_FALSE(page->agreementBox()->isChecked());
        EXPECT_EQ(send()->isEnabled(), c.sendEnabled);
    }
}

TEST_F(PhoneLoginPageTest, ReturnInTheCodeFieldEntersTheGameAndInThePhoneFieldDoesNothing) {
    showFromSdk("13800000000");
    typeDigits(code(), "1234567");
    // The code field holds six digits, so the seventh one typed is lost.
    EXPECT_EQ(page->verificationCode(), "123456");
    // Both fields are complete at this point, so the missing call is due to the field that has the
    // focus and not to missing input.
    QTest::keyClick(page->phoneField()->lineEdit(), Qt::Key_Return);
    EXPECT_TRUE(calls.empty());
    QTest::keyClick(code()->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(calls, std::vector<std::string>{"enter:13800000000/123456"});
}

TEST_F(PhoneLoginPageTest, OptionsReadOnlyTheirTwoFlags) {
    struct Case {
        std::uint8_t bytes[5];
        bool qr;
        bool guest;
    };
    // Byte 0 turns on the quick-play entry and byte 1 the QR entry. The other three bytes hold
    // 0xFF, 0 or 7 and must make no difference.
    const Case cases[] = {
        {{0, 1, 0xFF, 0xFF, 0xFF}, true, false},
        {{0, 0, 0xFF, 0xFF, 0xFF}, false, false},
        {{1, 0, 0, 0, 0}, false, true},
        {{1, 1, 7, 7, 7}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.bytes[0]) << int(c.bytes[1]));
        ostrel_sdk::PhoneLoginOptions record{};
        // Copying raw bytes fills the trailing ones as well. The copy reads sizeof record bytes
        // from a five-byte array, so the record must not grow without the array growing too.
        std::memcpy(&record, c.bytes, sizeof record);
        fromSdk([&] { controller.setOptions(&record); });
        const bool qrShown = page->qrLoginWidget() != nullptr && page->qrLoginWidget()->isVisible();
        EXPECT_EQ(qrShown, c.qr);
        if (c.qr) {
            EXPECT_EQ(page->qrLoginWidget()->pos(), QPoint(12, 12));
        }
        if (c.guest) {
            // The entry goes behind the account link with a split line between them: with the link
            // at index n, the line is at n + 1 and the entry at n + 2. The cases without it come
            // first, because an entry once made is not removed.
            ASSERT_NE(page->guestModeWidget(), nullptr);
            EXPECT_EQ(page->guestModeWidget()->text(), "快速游戏");
            QHBoxLayout* row = page->bottomRow();
            const int at = row->indexOf(page->accountLoginWidget());
            EXPECT_EQ(row->itemAt(at + 1)->widget()->objectName(), "SplitLine");
            EXPECT_EQ(row->itemAt(at + 2)->widget(), page->guestModeWidget());
        }
    }
    // Once made the quick-play entry stays, with one split line, and its click reaches nothing.
    EXPECT_EQ(page->findChildren<QFrame*>("SplitLine", Qt::FindDirectChildrenOnly).size(), 1);
    QTest::mouseClick(page->guestModeWidget(), Qt::LeftButton);
    EXPECT_TRUE(calls.empty());
}

TEST_F(PhoneLoginPageTest, TheOtherControlsCallTheirOwnFunctionObjects) {
    QSignalSpy aborted(&controller, &OstrelSDKLoginAbstractController::triggerAbortLogin);
    fromSdk([&] {
        // These three are set separately from show, and before it, so the showing must not clear
        // them.
        controller.setAccountLoginCallback([&] { calls.push_back("account"); });
        controller.setQRLoginCallback([&] { calls.push_back("qr"); });
        controller.setAgreeProtocolCallback([&](bool on) { calls.push_back(on ? "agree" : "disagree"); });
    });
    showFromSdk("");
    const ostrel_sdk::PhoneLoginOptions record{false, true, {0, 0, 0}};
    fromSdk([&] { controller.setOptions(&record); });
    QTest::mouseClick(page->accountLoginWidget(), Qt::LeftButton);
    QTest::mouseClick(page->qrLoginWidget(), Qt::LeftButton);
    QTest::mouseClick(page->agreementBox()->checkBox(), Qt::LeftButton);
    QTest::mouseClick(page->closeWidget(), Qt::LeftButton);
    EXPECT_EQ(calls, (std::vector<std::string>{"account", "qr", "agree", "close"}));
    // Closing the page also aborts the sign-in, exactly once, and none of the other clicks adds to
    // the count.
    EXPECT_EQ(aborted.count(), 1);
    EXPECT_EQ(page->size(), QSize(448, 368));
    // The close click alone does not hide the page in this fixture. isShowing goes by whether the
    // widget is on screen, as the hide below confirms.
    EXPECT_TRUE(controller.isShowing());
    page->hide();
    EXPECT_FALSE(controller.isShowing());
}

class DeviceVerificationPageTest : public SmsPagesTest {
protected:
    void SetUp() override {
        SmsPagesTest::SetUp();
        page = new PassportDeviceVerificationWidget(host.get());
        controller.setWidget(page);
        page->show();
        WidgetTest::flush();
    }
    void showFromSdk(const char* description) {
        fromSdk([&] {
            // The function objects are request, verify, back and a fourth. The last is tagged so
            // that an unexpected call would show up in the list.
            controller.show(
                description, [this] { calls.push_back("request"); },
                [this](const char* code) { calls.push_back(std::string("verify:") + code); },
                [this] { calls.push_back("back"); }, [this] { calls.push_back("fourth"); });
        });
    }
    QPushButton* send() const { return page->codeField()->sendButton(); }

    PassportDeviceVerificationWidget* page = nullptr;
    OstrelSDKDeviceVerificationController controller;
};

TEST_F(DeviceVerificationPageTest, ShowResetsThePageAndTakesTheSdksTexts) {
    struct Case {
        const char* name;
        std::map<int, std::string> texts;
        const char* description;
        QString title, placeholder, sendText, shownDescription;
    };
    const Case cases[] = {
        {"sdk texts", kSdkTexts, "验证码将发送至手机138****0000", "新设备安全验证", "短信验证码", "发送",
         "验证码将发送至手机138****0000"},
        {"no texts", {}, nullptr, "", "", "", ""},
        {"empty description", kSdkTexts, "", "新设备安全验证", "短信验证码", "发送", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Texts texts(c.texts);
        controller.setContext(&texts);
        // What is left over here must not survive the showing. A null description has to clear the
        // label just as an empty one does.
        page->setDescription("left over");
        page->setQuestionVisible(false);
        typeDigits(page->codeField(), "999");
        QSignalSpy shown(&controller, &OstrelSDKAbstractController::triggerShowWidget);
        showFromSdk(c.description);
        EXPECT_EQ(shown.count(), 1);
        EXPECT_TRUE(page->questionWidget()->isVisible());
        EXPECT_EQ(page->titleWidget()->text(), c.title);
        EXPECT_EQ(page->codeField()->lineEdit()->placeholderText(), c.placeholder);
        EXPECT_EQ(send()->text(), c.sendText);
        EXPECT_EQ(page->descriptionWidget()->text(), c.shownDescription);
        EXPECT_EQ(page->code(), "");
        // This page has no number to complete, so the send button is enabled from the start.
        EXPECT_TRUE(send()->isEnabled());
        // The texts live only for this pass, so the controller has to let go of them before they
        // are destroyed at its end.
        controller.setContext(nullptr);
    }
}

TEST_F(DeviceVerificationPageTest, TheControlsReachTheSdkAndTheButtonComesBackAfterTheCount) {
    Texts texts(kSdkTexts);
    controller.setContext(&texts);
    // The question button before the SDK handed a function: nothing.
    showFromSdk("d");
    QTest::mouseClick(page->questionWidget(), Qt::LeftButton);
    EXPECT_TRUE(calls.empty());
    fromSdk([&] { controller.setMeetProblemCallback([this] { calls.push_back("problem"); }); });

    // The verify button hands over whatever is there, even an empty code, which gives the first
    // entry, "verify:" with nothing behind it.
    QTest::mouseClick(page->verifyWidget(), Qt::LeftButton);
    typeDigits(page->codeField(), "654321");
    QTest::keyClick(page->codeField()->lineEdit(), Qt::Key_Return);
    QTest::mouseClick(page->questionWidget(), Qt::LeftButton);
    QTest::mouseClick(page->backWidget(), Qt::LeftButton);
    clickSend(page->codeField());
    EXPECT_EQ(calls, (std::vector<std::string>{"verify:", "verify:654321", "problem", "back", "request"}));

    fromSdk([&] { controller.startCountdown(); });
    EXPECT_FALSE(send()->isEnabled());
    EXPECT_EQ(send()->text(), "60s");
    ticks.advance(61000);
    EXPECT_TRUE(send()->isEnabled());
    // After a count the button takes entry 74 of the SDK's table, not entry 67, with which it
    // started.
    EXPECT_EQ(send()->text(), "再次发送");
    controller.setContext(nullptr);
}

TEST_F(DeviceVerificationPageTest, TheOptionRowHoldsItsLinksInOrderAndSetsTheHeight) {
    // Reads the layout from left to right and names its items by comparing widget pointers, so a
    // test can check the order and also notice an item that should have gone.
    const auto rowOrder = [&] {
        std::vector<std::string> order;
        QLayout* row = page->optionRow()->layout();
        for (int i = 0; i < row->count(); ++i) {
            QLayoutItem* item = row->itemAt(i);
            order.push_back(item->widget() == page->switchLinkWidget()  ? "switch"
                            : item->widget() == page->otherLinkWidget() ? "other"
                            : item->spacerItem() != nullptr             ? "spacer"
                                                                        : "?");
        }
        return order;
    };
    using Order = std::vector<std::string>;
    // The height without the option row. The row adds 44, which gives 312, whether it holds one
    // link or two.
    EXPECT_EQ(page->height(), 268);

    page->setSwitchVerificationVisible(true, "用邮箱");
    EXPECT_EQ(page->height(), 312);
    EXPECT_TRUE(page->optionRow()->isVisible());
    EXPECT_EQ(rowOrder(), Order{"switch"});

    page->setOtherVerificationVisible(true, "其他方式");
    EXPECT_EQ(page->height(), 312);
    // The switch link stays on the left and a spacer parts the two. With a single link there is no
    // spacer.
    EXPECT_EQ(rowOrder(), (Order{"switch", "spacer", "other"}));
    EXPECT_EQ(page->switchLinkWidget()->text(), "用邮箱");
    EXPECT_EQ(page->otherLinkWidget()->text(), "其他方式");

    page->setSwitchVerificationVisible(false, QString());
    // The row stays while one link remains; the height falls back to 268 when the second one goes
    // as well.
    EXPECT_EQ(page->height(), 312);
    page->setOtherVerificationVisible(false, QString());
    EXPECT_EQ(page->height(), 268);
    EXPECT_FALSE(page->optionRow()->isVisible());

    // Reset drops the switch link and keeps the other one.
    page->setOtherVerificationVisible(true, "其他方式");
    page->setSwitchVerificationVisible(true, "用邮箱");
    EXPECT_EQ(rowOrder(), (Order{"switch", "spacer", "other"}));
    page->reset();
    WidgetTest::flush();
    EXPECT_EQ(page->switchLinkWidget(), nullptr);
    EXPECT_EQ(rowOrder(), Order{"other"});
    EXPECT_EQ(page->height(), 312);
}

TEST_F(DeviceVerificationPageTest, AGonePageStillReportsTheShowingAndNothingElse) {
    // A deleted child removes itself from its parent, so the host does not delete the page again.
    // The controller is left without a page, and both calls below have to cope with that.
    delete page;
    QSignalSpy shown(&controller, &OstrelSDKAbstractController::triggerShowWidget);
    showFromSdk("d");
    fromSdk([&] { controller.startCountdown(); });
    EXPECT_EQ(shown.count(), 1);
    EXPECT_FALSE(controller.isShown());
}

class VerifyMailPageTest : public SmsPagesTest {
protected:
    void SetUp() override {
        SmsPagesTest::SetUp();
        page = new PassportVerifyMailWidget(host.get());
        controller.setWidget(page);
        controller.setContext(&texts);
        page->show();
        WidgetTest::flush();
    }
    void TearDown() override {
        // Withdrawn before the base class takes the host down. The texts check their balance
        // later, when the fixture itself is destroyed.
        controller.setContext(nullptr);
        SmsPagesTest::TearDown();
    }
    void showFromSdk(const char* mail, bool withBack) {
        fromSdk([&] {
            ostrel_sdk::VoidCallback back;
            if (withBack) {
                // Without this assignment the function object stays empty, which stands for an SDK
                // that offers no way back.
                back = [this] { calls.push_back("back"); };
            }
            controller.showVerifyMail(
                mail, [this](const char* code) { calls.push_back(std::string("verify:") + code); },
                [this] { calls.push_back("request"); }, {}, back);
        });
    }

    // Declared before the controller, so it is destroyed after it and stays valid for as long as
    // the controller exists.
    Texts texts{kSdkTexts};
    // Turns null by itself when the page is deleted, which one of the tests does on purpose.
    QPointer<PassportVerifyMailWidget> page;
    OstrelSDKVerifyMailDialogController controller;
};

TEST_F(VerifyMailPageTest, TheMailAddressFillsEveryPlaceOfTheDescriptionAndEachShowStartsAfresh) {
    showFromSdk("o***@example.com", true);
    EXPECT_EQ(page->descriptionWidget()->text(), "发往o***@example.com，请查收o***@example.com");
    EXPECT_EQ(page->titleWidget()->text(), "邮箱验证");
    EXPECT_EQ(page->codeField()->lineEdit()->placeholderText(), "邮件验证码");
    // This caption has no entry in the SDK's table, so it comes from the page itself.
    EXPECT_EQ(page->verifyWidget()->text(), "验证");
    typeDigits(page->codeField(), "111222");
    QTest::keyClick(page->codeField()->lineEdit(), Qt::Key_Return);
    clickSend(page->codeField());
    EXPECT_EQ(calls, (std::vector<std::string>{"verify:111222", "request"}));

    showFromSdk("x***@example.com", true);
    EXPECT_EQ(page->code(), "");
    // The description must be built from the SDK's text again. Working on the text already shown
    // would find no %s left, and the first address would stay.
    EXPECT_EQ(page->descriptionWidget()->text(), "发往x***@example.com，请查收x***@example.com");
}

TEST_F(VerifyMailPageTest, BackWithoutABackFunctionStepsBackAndHides) {
    struct Case {
        bool withBack;
        int hides;
        std::vector<std::string> calls;
    };
    // Without a back function the click emits the back signal and then the hide signal. With one
    // it emits the back signal and calls the function, and the page is not hidden.
    const Case cases[] = {{false, 1, {}}, {true, 0, {"back"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.withBack);
        calls.clear();
        showFromSdk("m", c.withBack);
        std::vector<std::string> emitted;
        // Context object for both connections. It is destroyed at the end of each pass, ahead of
        // the list declared before it, so the lambdas neither write to a dead list nor pile up
        // over the cases.
        QObject scope;
        QObject::connect(&controller, &OstrelSDKAbstractController::triggerBackWidget, &scope,
                         [&] { emitted.push_back("back"); });
        QObject::connect(&controller, &OstrelSDKAbstractController::triggerHideWidget, &scope,
                         [&] { emitted.push_back("hide"); });
        QTest::mouseClick(page->backWidget(), Qt::LeftButton);
        std::vector<std::string> expected{"back"};
        if (c.hides == 1) {
            expected.push_back("hide");
        }
        EXPECT_EQ(emitted, expected);
        EXPECT_EQ(calls, c.calls);
    }
}

TEST_F(VerifyMailPageTest, CountdownCallsForAGonePageDoNothing) {
    showFromSdk("m", true);
    delete page.data();
    fromSdk([&] {
        controller.startCountdown();
        controller.stopCountdown();
    });
    EXPECT_FALSE(controller.isVerifyMailShowing());
}

class SafePhonePageTest : public SmsPagesTest {
protected:
    void SetUp() override {
        SmsPagesTest::SetUp();
        page = new PassportSafePhoneWidget(host.get());
        controller.setWidget(page);
        controller.setContext(&texts);
        page->show();
        WidgetTest::flush();
    }
    void TearDown() override {
        controller.setContext(nullptr);
        SmsPagesTest::TearDown();
    }
    void showFromSdk() {
        fromSdk([&] {
            // The four function objects are send, bind, a third and back. The third is tagged so
            // that a call nobody expects would appear in the list.
            controller.show([this](const char* phone) { calls.push_back(std::string("send:") + phone); },
                            [this](const char* phone, const char* code) {
                                calls.push_back(std::string("bind:") + phone + "/" + code);
                            },
                            [this] { calls.push_back("third"); }, [this] { calls.push_back("back"); });
        });
    }
    QPushButton* send() const { return page->codeField()->sendButton(); }

    Texts texts{kSdkTexts};
    PassportSafePhoneWidget* page = nullptr;
    OstrelSDKSafePhoneDialogController controller;
};

TEST_F(SafePhonePageTest, TheSendRuleFollowsTheNumberAndTheCount) {
    showFromSdk();
    EXPECT_EQ(page->titleWidget()->text(), "请先绑定安全手机");
    EXPECT_EQ(page->bindWidget()->text(), "绑定手机");
    typeDigits(page->phoneField(), "1390000000");
    EXPECT_FALSE(send()->isEnabled());
    typeDigits(page->phoneField(), "1");
    EXPECT_TRUE(send()->isEnabled());
    backspace(page->phoneField());
    EXPECT_FALSE(send()->isEnabled());
    typeDigits(page->phoneField(), "1");
    clickSend(page->codeField());
    fromSdk([&] { controller.startCountdown(); });
    EXPECT_TRUE(page->codeField()->lineEdit()->hasFocus());
    EXPECT_EQ(send()->text(), "60s");
    backspace(page->phoneField());
    typeDigits(page->phoneField(), "1");
    // The number is full again, but a running count takes precedence and keeps the button
    // disabled.
    EXPECT_FALSE(send()->isEnabled());
    // The count is made to end on ten digits: its end alone must not enable the button, and the
    // eleventh digit does so afterwards.
    backspace(page->phoneField());
    ticks.advance(61000);
    EXPECT_FALSE(send()->isEnabled());
    typeDigits(page->phoneField(), "1");
    EXPECT_TRUE(send()->isEnabled());
    fromSdk([&] { controller.startCountdown(); });
    ticks.advance(61000);
    EXPECT_TRUE(send()->isEnabled());

    typeDigits(page->codeField(), "246810");
    // Return in the phone field must do nothing. Both fields are full, and the list below has no
    // extra entry between "send" and "bind".
    QTest::keyClick(page->phoneField()->lineEdit(), Qt::Key_Return);
    QTest::keyClick(page->codeField()->lineEdit(), Qt::Key_Return);
    QTest::mouseClick(page->backWidget(), Qt::LeftButton);
    EXPECT_EQ(calls, (std::vector<std::string>{"send:13900000001", "bind:13900000001/246810", "back"}));

    // A second showing clears both fields and the send button waits again.
    showFromSdk();
    EXPECT_EQ(page->phoneNumber(), "");
    EXPECT_EQ(page->code(), "");
    EXPECT_FALSE(send()->isEnabled());
    EXPECT_EQ(page->size(), QSize(448, 296));
}

// The identity pages take the keys a player types.
class RealNamePageTest : public SmsPagesTest {
protected:
    void SetUp() override {
        SmsPagesTest::SetUp();
        page = new PassportRealNameWidget(host.get());
        controller.setWidget(page);
        controller.setContext(&texts);
        page->show();
        WidgetTest::flush();
    }
    void TearDown() override {
        controller.setContext(nullptr);
        SmsPagesTest::TearDown();
    }
    void showFromSdk() {
        fromSdk([&] {
            controller.show(
                [this](const char* name, const char* number) {
                    calls.push_back(std::string("finished:") + name + "/" + number);
                },
                [this] { calls.push_back("close"); });
        });
    }

    Texts texts{kSdkTexts};
    PassportRealNameWidget* page = nullptr;
    OstrelSDKRealNameController controller;
};

TEST_F(RealNamePageTest, TheNumberFieldTakesOnlyDigitsAndXAndBothFieldsKeepTheirLengths) {
    struct Case {
        const char* typed;
        QString taken;
    };
    // Characters the field does not take are dropped one at a time and the rest is kept:
    // "1a2b3Y-4.5 6" becomes "123456". A nineteenth digit is lost, and x is taken in either case,
    // at any place, as typed.
    const Case cases[] = {
        {"11010519491231002X", "11010519491231002X"},
        {"x1X2", "x1X2"},
        {"1a2b3Y-4.5 6", "123456"},
        {"1234567890123456789", "123456789012345678"},
        {"abc", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Showing the page again clears the number left by the case before.
        showFromSdk();
        page->numberField()->setFocus(Qt::OtherFocusReason);
        QTest::keyClicks(page->numberField()->lineEdit(), c.typed);
        EXPECT_EQ(page->idNumber(), c.taken);
    }
    // With this attribute off, an input method cannot compose text into the number field.
    EXPECT_FALSE(page->numberField()->lineEdit()->testAttribute(Qt::WA_InputMethodEnabled));
    // Inserted directly, because such a character has no key to click. One more than the limit
    // goes in, and 30 of the 31 remain.
    page->nameField()->lineEdit()->insert(QString(31, QChar(0x5F20)));
    EXPECT_EQ(page->name().size(), 30);
}

TEST_F(RealNamePageTest, FinishHandsBothEntriesOverAsTypedAndTheOtherButtonsReachTheirFunctions) {
    showFromSdk();
    EXPECT_EQ(page->noticeWidget()->text(), "请填写身份信息");
    EXPECT_EQ(page->finishWidget()->text(), "提交");
    EXPECT_EQ(page->nameField()->lineEdit()->placeholderText(), "输入身份证姓名");
    // The page does not check its entries: clicking with both fields empty already calls the
    // function and gives "finished:/".
    QTest::mouseClick(page->finishWidget(), Qt::LeftButton);
    page->nameField()->lineEdit()->insert(QStringLiteral("张三"));
    // Return in the name field does not submit. Otherwise the list would hold an entry with the
    // name and an empty number.
    QTest::keyClick(page->nameField()->lineEdit(), Qt::Key_Return);
    page->numberField()->lineEdit()->setText("11010519491231002X");
    QTest::keyClick(page->numberField()->lineEdit(), Qt::Key_Return);
    // No question function has been set yet, so this click leaves no trace; the one after
    // setQuestionCallback gives the single "question" entry.
    QTest::mouseClick(page->questionWidget(), Qt::LeftButton);
    fromSdk([&] { controller.setQuestionCallback([this] { calls.push_back("question"); }); });
    QTest::mouseClick(page->questionWidget(), Qt::LeftButton);
    QTest::mouseClick(page->backWidget(), Qt::LeftButton);
    EXPECT_EQ(calls, (std::vector<std::string>{"finished:/", "finished:张三/11010519491231002X", "question",
                                               "close"}));
    showFromSdk();
    EXPECT_EQ(page->name(), "");
    EXPECT_EQ(page->idNumber(), "");
}

TEST_F(SmsPagesTest, TheSecondIdentityPageWarnsAfterEveryShow) {
    Texts texts(kSdkTexts);
    auto* page = new PassportSecondRealNameWidget(host.get());
    OstrelSDKSecondRealNameController controller;
    controller.setWidget(page);
    controller.setContext(&texts);
    page->show();
    // Two rounds, because the warning belongs to the first showing as much as to a later one.
    for (int round = 0; round < 2; ++round) {
        // Both texts are overwritten, so the showing has to bring back entry 242 as the warning
        // and entry 153 as the notice.
        page->setNotice("old", "old");
        page->numberField()->lineEdit()->setText("123");
        fromSdk([&] {
            controller.show([this](const char* name, const char* number) {
                calls.push_back(std::string(name) + "/" + number);
            }, {}, {});
        });
        EXPECT_EQ(page->warningWidget()->text(), "上次信息有误");
        EXPECT_EQ(page->noticeWidget()->text(), "请填写身份信息");
        EXPECT_EQ(page->idNumber(), "");
    }
    EXPECT_EQ(page->size(), QSize(448, 348));
    EXPECT_EQ(page->warningIcon()->size(), QSize(16, 16));
    // No question function handed over: its button does nothing.
    QTest::mouseClick(page->questionWidget(), Qt::LeftButton);
    // Return submits a whole number; the button submits whatever is there.
    page->numberField()->lineEdit()->setText("x");
    QTest::keyClick(page->numberField()->lineEdit(), Qt::Key_Return);
    QTest::mouseClick(page->finishWidget(), Qt::LeftButton);
    // Eighteen characters ending in a lower-case x count as a whole number, and the x is handed
    // over as typed.
    page->numberField()->lineEdit()->setText("11010519491231002x");
    ticks.advance(800);
    QTest::keyClick(page->numberField()->lineEdit(), Qt::Key_Return);
    // The name was never filled in, so nothing stands before the slash. Return on the single "x"
    // added no entry; the "/x" comes from the button.
    EXPECT_EQ(calls, (std::vector<std::string>{"/x", "/11010519491231002x"}));
    controller.setContext(nullptr);
}

TEST_F(SmsPagesTest, TheGrantVariantsReadTheTwoTextsInOppositeRoles) {
    Texts texts(kSdkTexts);
    auto* phonePage = new PassportSRNGrantPhoneWidget(host.get());
    auto* mailPage = new PassportSRNGrantMailWidget(host.get());
    OstrelSDKSRNGrantPhoneController phone;
    OstrelSDKSRNGrantMailController mail;
    // Each variant takes its own page only.
    phone.setWidget(mailPage);
    mail.setWidget(phonePage);
    phone.setWidget(phonePage);
    mail.setWidget(mailPage);
    phone.setContext(&texts);
    mail.setContext(&texts);
    struct Case {
        OstrelSDKSRNGrantBaseController* controller;
        PassportVerificationBaseWidget* page;
        const char* first;
        const char* second;
        QString link;
        QString description;
        QString placeholder;
        int height;
    };
    // The phone variant reads the first text as its description and the second as a switch flag,
    // and the mail variant does the opposite. The flag only has to be non-empty: its "y" is not
    // displayed, and the link's caption is entry 244 or 245. Null counts as empty for both roles.
    const Case cases[] = {
        {&phone, phonePage, "到手机", "", "", "到手机", "短信验证码", 268},
        {&phone, phonePage, "到手机", "y", "改用邮箱", "到手机", "短信验证码", 312},
        {&mail, mailPage, "", "到邮箱", "", "到邮箱", "邮件验证码", 268},
        {&mail, mailPage, "y", "到邮箱", "改用手机", "到邮箱", "邮件验证码", 312},
        {&mail, mailPage, nullptr, nullptr, "", "", "邮件验证码", 268},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.first ? c.first : "null") << "|" << (c.second ? c.second : "null"));
        // A child of a hidden page is not visible either, so the check on the question button
        // below only means something with the page on screen.
        c.page->show();
        fromSdk([&] { c.controller->show(c.first, c.second, {}, {}, {}); });
        EXPECT_EQ(c.page->titleWidget()->text(), "身份安全验证");
        EXPECT_EQ(c.page->descriptionWidget()->text(), c.description);
        EXPECT_EQ(c.page->codeField()->lineEdit()->placeholderText(), c.placeholder);
        EXPECT_EQ(c.page->switchLinkWidget() != nullptr, !c.link.isEmpty());
        if (c.page->switchLinkWidget() != nullptr) {
            EXPECT_EQ(c.page->switchLinkWidget()->text(), c.link);
        }
        // The mail cases go from 268 to 312 and back, so a link from one showing must be gone
        // after the next one without it.
        EXPECT_EQ(c.page->height(), c.height);
        EXPECT_FALSE(c.page->questionWidget()->isVisible());
    }
    // The other link comes at once for a set function, also on a page on screen; an empty one changes nothing.
    phonePage->show();
    fromSdk([&] { phone.setOtherVerificationCallback({}); });
    EXPECT_EQ(phonePage->otherLinkWidget(), nullptr);
    fromSdk([&] { phone.setOtherVerificationCallback([this] { calls.push_back("other"); }); });
    ASSERT_NE(phonePage->otherLinkWidget(), nullptr);
    EXPECT_TRUE(phonePage->otherLinkWidget()->isVisible());
    EXPECT_EQ(phonePage->otherLinkWidget()->text(), "其他验证");
    // The last phone case left its switch link on the page, so the row was already there and the
    // second link adds no height.
    EXPECT_EQ(phonePage->height(), 312);
    QTest::mouseClick(phonePage->otherLinkWidget(), Qt::LeftButton);
    EXPECT_EQ(calls, std::vector<std::string>{"other"});

    // Back without a back function: the step back, then the page goes.
    std::vector<std::string> emitted;
    QObject::connect(&phone, &OstrelSDKAbstractController::triggerBackWidget, host.get(),
                     [&] { emitted.push_back("back"); });
    QObject::connect(&phone, &OstrelSDKAbstractController::triggerHideWidget, host.get(),
                     [&] { emitted.push_back("hide"); });
    QTest::mouseClick(phonePage->backWidget(), Qt::LeftButton);
    EXPECT_EQ(emitted, (std::vector<std::string>{"back", "hide"}));
    phone.setContext(nullptr);
    mail.setContext(nullptr);
}

// Where the verify button's top edge is painted: scanning up its middle column from its centre
// until the colour changes.
int paintedTop(const QImage& page, const QRect& button) {
    const int x = button.center().x();
    // Each pixel above is compared with this centre colour and not with its neighbour, so a
    // gradual change of shade cannot carry the scan past the edge.
    const QColor fill = page.pixelColor(x, button.center().y());
    int y = button.center().y();
    // Ends on the topmost row that still has the fill. For a button on rows 200 to 240 the scan
    // starts at 220 and stops at 200, because row 199 differs. The check on y keeps the scan
    // inside the image.
    while (y > 0 && WidgetTest::near(page.pixelColor(x, y - 1), fill, 24)) {
        --y;
    }
    return y;
}

TEST_F(SmsPagesTest, AGrantPageShownWithoutTheSwitchLinkLeavesNoEmptyRowUnderTheVerifyButton) {
    Texts texts(kSdkTexts);
    auto* phonePage = new PassportSRNGrantPhoneWidget(host.get());
    auto* mailPage = new PassportSRNGrantMailWidget(host.get());
    OstrelSDKSRNGrantPhoneController phone;
    OstrelSDKSRNGrantMailController mail;
    phone.setWidget(phonePage);
    mail.setWidget(mailPage);
    phone.setContext(&texts);
    mail.setContext(&texts);
    struct Case {
        const char* name;
        OstrelSDKSRNGrantBaseController* controller;
        PassportVerificationBaseWidget* page;
        const char* withLink[2];
        const char* withoutLink[2];
    };
    // The empty text comes second for the phone and first for the mail, because the two
    // controllers read the pair in opposite roles.
    const Case cases[] = {
        {"phone", &phone, phonePage, {"到手机", "y"}, {"到手机", ""}},
        {"mail", &mail, mailPage, {"y", "到邮箱"}, {"", "到邮箱"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.page->show();
        // The link is shown first, so that a row exists for the next showing to take away. A page
        // that never had one would not test this.
        fromSdk([&] { c.controller->show(c.withLink[0], c.withLink[1], {}, {}, {}); });
        ASSERT_EQ(c.page->height(), 312);
        EXPECT_FALSE(KitTest::saveArtifact(c.page, QStringLiteral("passport-grant-%1-with-link").arg(c.name))
                         .isEmpty());
        fromSdk([&] { c.controller->show(c.withoutLink[0], c.withoutLink[1], {}, {}, {}); });
        // The row has just gone, so the layout has to settle before positions are measured.
        WidgetTest::settle(c.page);
        EXPECT_EQ(c.page->height(), 268);
        EXPECT_FALSE(c.page->optionRow()->isVisible());
        const QRect field = KitTest::geometryIn(c.page->codeField(), c.page);
        const QRect verify = KitTest::geometryIn(c.page->verifyWidget(), c.page);
        // QRect::bottom() is the last row inside the rectangle, so one is added to reach the first
        // row below it. A field with top 100 and height 40 has its bottom at 139, and a button at
        // 164 gives 164 - 140 = 24.
        EXPECT_EQ(verify.top() - (field.bottom() + 1), 24);
        const QImage painted = WidgetTest::render(c.page);
        // The same gap is taken from the rendered picture, which also catches a button painted
        // elsewhere than its geometry says.
        EXPECT_EQ(paintedTop(painted, verify) - (field.bottom() + 1), 24) << "as the page is drawn";
        EXPECT_FALSE(KitTest::saveArtifact(c.page, QStringLiteral("passport-grant-%1-without-link").arg(c.name))
                         .isEmpty());
    }
    phone.setContext(nullptr);
    mail.setContext(nullptr);
}

}  // namespace
