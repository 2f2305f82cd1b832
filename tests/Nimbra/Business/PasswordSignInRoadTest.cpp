// The password sign-in end to end, offscreen: the login runner, the real account SDK library, the
// real view layer and window manager over the real launcher window, and tools/service-sim with one
// scenario account.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <memory>

#include "Business/BusinessData/BusinessDataSource.h"
#include "Business/Runner/Client/LoginRunner.h"
#include "LogCapture.h"
#include "NimbraWindow/NimbraWindowManager.h"
#include "OstrelSDKViewBridge.h"
#include "StartChainFixture.h"
#include "View/MainWindowController.h"
#include "WidgetTestSupport.h"
#include "ostrel_sdk_view/bridge/OstrelSDKWrapper.h"
#include "ostrel_sdk_view/bridge/PassportContainerDialog.h"
#include "ostrel_sdk_view/kit/LineEdit.h"
#include "ostrel_sdk_view/kit/LoadingPopupDialog.h"
#include "ostrel_sdk_view/kit/PassportProtocolCheckBox.h"
#include "ostrel_sdk_view/kit/PassportPushButton.h"
#include "ostrel_sdk_view/kit/PasswordLineEdit.h"
#include "ostrel_sdk_view/kit/PhoneNumberLineEdit.h"
#include "ostrel_sdk_view/kit/VerificationCodeLineEdit.h"
#include "ostrel_sdk_view/pages/PassportAccountLoginWidget.h"
#include "ostrel_sdk_view/kit/QRCodeWidget.h"
#include "ostrel_sdk_view/pages/OstrelSDKQRLoginWidget.h"
#include "ostrel_sdk_view/pages/PassportPhoneLoginWidget.h"
#include "ostrel_sdk_view/pages/PassportRealNameWidget.h"
#include "ostrel_sdk_view/pages/PassportSafePhoneWidget.h"
#include "ostrel_sdk_view/pages/PassportVerificationBaseWidget.h"
#include "ostrel_sdk_view/pages/PassportMessageDialogs.h"
#include "ostrel_sdk_view/pages/PassportToasts.h"

namespace {

using namespace BusinessTest;
using namespace OstrelSdkQtView;

// Paths are written without a leading slash, the form in which requestsTo() and bodiesTo() are
// asked for them.
constexpr char kPasswordPath[] = "account/sdk/api/loginByPassword";
constexpr char kGamerLoginPath[] = "bz6w_nq_cn/gamer/api/login";
constexpr char kPhone[] = "13800000000";
constexpr char kPassword[] = "right-pass-1";

// Builds the sim's scenario as compact JSON with one account inside account.accounts. The open_id
// and combo_token given here are what a successful sign-in must later show in loginInfo(), so the
// tests' expected values have to change with them.
QByteArray accountScenario() {
    const QJsonObject account{{"account", "player-one"},   {"password", kPassword},   {"phone", kPhone},
                              {"mail", "one@example.com"}, {"app_id", "4"},           {"channel_id", "1"},
                              {"combo_token", "sim-ct-1"}, {"open_id", "20000001"},   {"channel_token", ""},
                              {"account_type", 1},         {"account_id", "20000001"}};
    return QJsonDocument(QJsonObject{{"account", QJsonObject{{"accounts", QJsonArray{account}}}}})
        .toJson(QJsonDocument::Compact);
}

// Each test gets its own sim, launcher window and loaded SDK. startLogin() brings up the password
// page, enterPassword() submits it, and sdkBarrier() together with ticks makes the asynchronous
// rest predictable: the barrier drains the SDK's thread, and ticks moves time by hand.
class PasswordSignIn : public StartChainTest {
protected:
    // The order matters: the sim has to run and the store file has to be on disk before loadSdk(),
    // and the components must be registered and the signals connected before a login starts. A
    // failed ASSERT here keeps the test body from running.
    void SetUp() override {
        StartChainTest::SetUp();
        // scenario() is virtual, so a derived fixture changes the accounts and answers without
        // repeating this set-up.
        ASSERT_TRUE(startSim(scenario()));
        // The SDK's store of a returning player: the agreement accepted, this phone last, but the
        // box never ticked for it.
        const QString config = homePath() + "/sdk-config";
        QDir().mkpath(config);
        QFile store(config + "/ostrel_sdk_store.json");
        ASSERT_TRUE(store.open(QIODevice::WriteOnly));
        // The phone is spliced into the raw JSON text, which works because digits need no
        // escaping. It comes back later as the account already filled in on the login page.
        store.write(QByteArray(R"({"agreement_accepted":true,"last_account":")") + kPhone + "\"}");
        // Closing writes the buffered text out before the SDK is pointed at this folder.
        store.close();

        launcher = std::make_unique<MainWindowController>();
        launcher->setLaunchScreenVisible(false);
        // Code that asks the application for these components gets this fixture's objects while
        // the scope lives.
        sdkScope.setMainWindowController(launcher.get())
            .setWindowManager(&manager)
            .setOstrelSdkWrapper(&wrapper);
        manager.showMainWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(launcher.get(), 5000));
        // The device name passed here is the one the sign-in test expects as device_id in each
        // recorded password request.
        ASSERT_TRUE(wrapper.loadSdk(0, "bz6w_cn", "zh-cn", "device-e2e", QStringLiteral(OSTREL_SDK_DIR),
                                    QString(), QStringLiteral("云·Veyra"), QStringLiteral("ostrel"), config,
                                    9));
        bridge.connectTo(&wrapper);
    }
    virtual QByteArray scenario() const { return accountScenario(); }
    // The login runner was given pointers to the controllers in doubles, so it goes before the
    // window and before the base class clears up.
    void TearDown() override {
        runner.reset();
        launcher.reset();
        StartChainTest::TearDown();
    }

    // The login runner's start: the SDK's password page over the launcher window.
    PassportAccountLoginWidget* startLogin() {
        // A second call would replace the earlier runner and destroy it together with its login.
        runner = std::make_unique<Runner>();
        runner->login->setMainWindowDataController(&doubles.mainWindow);
        runner->login->setHomePageDataController(&doubles.homePage);
        EXPECT_TRUE(runner->login->run());
        // The lookup is repeated on each poll because the page may not exist yet, and an existing
        // page counts only once it is visible. On a timeout the caller gets null, which the tests
        // check before they use the page.
        PassportAccountLoginWidget* page = nullptr;
        const bool shown = waitFor([&] {
            page = launcher->findChild<PassportAccountLoginWidget*>();
            return page != nullptr && page->isVisible();
        });
        EXPECT_TRUE(shown) << "the password page did not come up over the launcher";
        return shown ? page : nullptr;
    }
    // The player types the password and presses Return; the click guard's time passes first.
    void enterPassword(PassportAccountLoginWidget* page, const QString& password) {
        // This moves the tests' own time, so the guard is passed without really waiting 800 ms.
        ticks.advance(800);
        page->passwordField()->lineEdit()->setText(password);
        QTest::keyClick(page->passwordField()->lineEdit(), Qt::Key_Return);
    }
    // Waits for an open toast of the launcher window with this text.
    bool toastShown(const QString& text) {
        // Hidden toasts are skipped, so a message from an earlier step that is still a child of
        // the window cannot satisfy the wait. The text must match exactly.
        return waitFor([&] {
            for (PassportMessageToast* toast : launcher->findChildren<PassportMessageToast*>()) {
                if (toast->isVisible() && toast->textLabel()->text() == text) {
                    return true;
                }
            }
            return false;
        });
    }
    // Everything the SDK's thread had to do before now has been done.
    void sdkBarrier() {
        // The flag is shared with the callback because an answer may come after the wait has timed
        // out and this function has returned. It is atomic because the answer may be given on
        // another thread.
        auto answered = std::make_shared<std::atomic<bool>>(false);
        // The environment is set to the values loadSdk() was given, so the call serves only for
        // its answer.
        wrapper.setEnvironment(0, "bz6w_cn", [answered](const char*) { answered->store(true); });
        ASSERT_TRUE(waitFor([&] { return answered->load(); }));
        // What the SDK's thread posted to this thread is delivered here, so callers can check the
        // widgets right away.
        QCoreApplication::processEvents();
    }
    // Counts the launcher's visible children of one type, at any depth; hidden ones that are kept
    // for reuse add nothing.
    template <typename Widget>
    int openCount() const {
        int count = 0;
        for (Widget* widget : launcher->findChildren<Widget*>()) {
            count += widget->isVisible();
        }
        return count;
    }

    // Holds one login runner and writes down how it ended, in order. The login deletes itself
    // after finishedBusiness, so its raw pointer is good only until then, and the guarded pointer
    // tells whether it still exists.
    struct Runner {
        Runner() : login(new LoginRunner()) {
            QObject::connect(login, &LoginRunner::loginSucceed, login, [this] { outcome << "loginSucceed"; });
            // Deletion is put off to the event loop because the signal is still being emitted by
            // the object to be deleted.
            QObject::connect(login, &BusinessAbstractRunner::finishedBusiness, login, [this] {
                outcome << "finishedBusiness";
                login->deleteLater();
            });
        }
        // The guarded pointer is null if the login has already deleted itself, and deleting null
        // does nothing; otherwise the login is destroyed here.
        ~Runner() { delete alive.data(); }
        LoginRunner* login;
        // Initialised from the member above, so it has to stay declared after it.
        QPointer<LoginRunner> alive{login};
        QStringList outcome;
    };

    // Members are destroyed from the last to the first, so the component scope ends before the
    // bridge, the wrapper and the manager it refers to. Keep it declared after them.
    std::unique_ptr<MainWindowController> launcher;
    NimbraWindowManager manager;
    OstrelSDKWrapper wrapper;
    OstrelSDKViewBridge bridge;
    NimbraApp::ComponentScope sdkScope;
    std::unique_ptr<Runner> runner;
};

// Submits three times on the same page: box unticked, wrong password, right password. Then it
// follows the success through the delayed signal, the game login and the stored requests.
TEST_F(PasswordSignIn, OnlyTheRightPasswordWithTheBoxTickedSignsInAndReachesThePlayerService) {
    TestSupport::LogCapture log;
    // The spies are attached before the login starts, so an early signal would be counted too.
    QSignalSpy succeeded(&wrapper, &OstrelSDKWrapper::triggerLoginSucceed);
    QSignalSpy failed(&wrapper, &OstrelSDKWrapper::triggerLoginFailed);
    PassportAccountLoginWidget* page = startLogin();
    ASSERT_NE(page, nullptr);
    auto* container = launcher->findChild<PassportContainerDialog*>();
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(container->parentWidget(), launcher.get());
    // The account comes from last_account in the store file; the password field must start empty.
    EXPECT_EQ(page->account(), kPhone);
    EXPECT_EQ(page->password(), "");
    WidgetTest::settle(launcher.get());
    const QString folder = QStringLiteral(NIMBRA_BINARY_DIR "/test-artifacts");
    QDir().mkpath(folder);
    // The picture is kept for people to look at. The test itself checks only that it could be
    // saved.
    EXPECT_TRUE(launcher->grab().save(folder + "/passport-account-login.png"));

    // The box unticked and the account never agreed: the SDK sends nothing.
    enterPassword(page, "wrong-pass-1");
    ASSERT_TRUE(toastShown("请先阅读并同意用户协议和隐私政策"));
    // An absent request proves something only after the SDK's thread has finished its work, so the
    // barrier comes before the check.
    sdkBarrier();
    EXPECT_TRUE(requestsTo(kPasswordPath).isEmpty());

    // The box stays ticked from here on, so the later attempts must not click it again.
    QTest::mouseClick(page->agreementBox()->checkBox(), Qt::LeftButton);
    enterPassword(page, "wrong-pass-1");
    ASSERT_TRUE(toastShown("账号或密码错误"));
    EXPECT_TRUE(page->isVisible());
    // One request in all: the wrong password with the box ticked was sent, and the earlier attempt
    // added none.
    EXPECT_EQ(requestsTo(kPasswordPath).size(), 1);

    enterPassword(page, kPassword);
    ASSERT_TRUE(waitFor([&] { return !wrapper.loginInfo().isEmpty(); }));
    // The answer being stored does not mean the widgets have followed. After the barrier the toast
    // and the hidden page can be checked, and time can be moved.
    sdkBarrier();
    // The spinner until its delayed hide, the logged-in toast, and the page gone.
    EXPECT_EQ(openCount<OstrelSdkQtView::LoadingPopupDialog>(), 1);
    const QList<PassportLoginSuccessToast*> greetings = launcher->findChildren<PassportLoginSuccessToast*>();
    ASSERT_EQ(greetings.size(), 1);
    EXPECT_EQ(greetings[0]->textLabel()->text(), "登录成功");
    EXPECT_FALSE(page->isVisible());
    // Half a second after the answer the login succeeds and the container closes.
    ticks.advance(499);
    QCoreApplication::processEvents();
    EXPECT_EQ(succeeded.count(), 0);
    ticks.advance(1);
    QCoreApplication::processEvents();
    EXPECT_EQ(succeeded.count(), 1);
    EXPECT_FALSE(container->isVisible());
    EXPECT_EQ(openCount<OstrelSdkQtView::LoadingPopupDialog>(), 0);
    EXPECT_EQ(failed.count(), 0);

    EXPECT_EQ(wrapper.loginInfo().value("open_id").toString(), "20000001");
    EXPECT_EQ(wrapper.loginInfo().value("combo_token").toString(), "sim-ct-1");
    // The runner reports success later than the SDK does, because the player service has to be
    // asked in between; hence a wait and not a direct check.
    ASSERT_TRUE(waitFor([&] { return runner->outcome.contains("loginSucceed"); }))
        << runner->outcome.join(',').toStdString();
    const QList<QJsonObject> gamerLogins = requestsTo(kGamerLoginPath);
    ASSERT_EQ(gamerLogins.size(), 1);
    const QString token = gamerLogins[0]["headers"].toObject()["x-rpc-combo_token"].toString();
    // The account's combo token and open id from the scenario must both reach the player service
    // inside this single header.
    EXPECT_TRUE(token.contains("ct=sim-ct-1;oi=20000001;")) << token.toStdString();

    // The record holds both sign-ins, never a password.
    const QList<QJsonObject> signIns = bodiesTo(kPasswordPath);
    // The wrong and the right password make two requests; the attempt with the unticked box is not
    // among them.
    ASSERT_EQ(signIns.size(), 2);
    for (const QJsonObject& body : signIns) {
        EXPECT_EQ(body["account"].toString(), kPhone);
        EXPECT_EQ(body["password"].toString(), "***");
        EXPECT_EQ(body["device_id"].toString(), "device-e2e");
    }
    QFile record(sim().folder() + "/requests.jsonl");
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    const QByteArray recorded = record.readAll();
    // The body may be stored as nested JSON or as a string with escaped quotes, so either form of
    // the masked password is accepted.
    EXPECT_TRUE(recorded.contains(R"("password":"***")") || recorded.contains(R"(\"password\":\"***\")"));
    EXPECT_FALSE(recorded.contains(kPassword));
    EXPECT_FALSE(recorded.contains("wrong-pass-1"));
    EXPECT_EQ(log.count(kPassword), 0);
    EXPECT_EQ(log.count("wrong-pass-1"), 0);
    // Finding a line that has to be there shows that the capture was working, which gives the zero
    // counts above their meaning.
    EXPECT_GT(log.count("Start invoke login."), 0);
}

// Closing the page must give one abort and neither a success nor a failure, even after the SDK has
// answered and time has moved on. The container is hidden but not deleted, and no request is sent.
TEST_F(PasswordSignIn, TheCloseButtonAbortsTheLoginAndTheSdksAnswerIsSilent) {
    QSignalSpy aborted(&wrapper, &OstrelSDKWrapper::triggerAbortLogin);
    QSignalSpy failed(&wrapper, &OstrelSDKWrapper::triggerLoginFailed);
    QSignalSpy succeeded(&wrapper, &OstrelSDKWrapper::triggerLoginSucceed);
    PassportAccountLoginWidget* page = startLogin();
    ASSERT_NE(page, nullptr);
    // The guarded pointer would turn null if the container were deleted, so the later check can
    // tell hiding from deletion.
    QPointer<PassportContainerDialog> container = launcher->findChild<PassportContainerDialog*>();
    ASSERT_TRUE(container);
    QTest::mouseClick(page->closeWidget(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return aborted.count() == 1; }));
    sdkBarrier();
    // 1000 is well past the 500 after which a success is signalled, so a late result would show up
    // in the counts below.
    ticks.advance(1000);
    QCoreApplication::processEvents();
    EXPECT_EQ(aborted.count(), 1);
    EXPECT_EQ(failed.count(), 0);
    EXPECT_EQ(succeeded.count(), 0);
    ASSERT_TRUE(container);
    EXPECT_FALSE(container->isVisible());
    // To the runner an aborted login is finished business, not a success, and nothing reaches the
    // player service.
    ASSERT_TRUE(waitFor([&] { return runner->outcome.contains("finishedBusiness"); }));
    EXPECT_TRUE(requestsTo(kPasswordPath).isEmpty());
    EXPECT_TRUE(requestsTo(kGamerLoginPath).isEmpty());
}

TEST_F(PasswordSignIn, AServiceThatCannotBeReachedGivesTheNetworkToastAndKeepsThePage) {
    PassportAccountLoginWidget* page = startLogin();
    ASSERT_NE(page, nullptr);
    // The sim is stopped only once the page is up, so the password request is what meets the
    // missing service.
    sim().stop();
    QTest::mouseClick(page->agreementBox()->checkBox(), Qt::LeftButton);
    enterPassword(page, kPassword);
    ASSERT_TRUE(toastShown("网络异常，请稍后重试"));
    EXPECT_TRUE(page->isVisible());
    EXPECT_TRUE(wrapper.loginInfo().isEmpty());
}

// The tip is opened twice: confirming it logs out, while closing it at the cross must signal
// neither success nor failure.
TEST_F(PasswordSignIn, TheLogoutTipConfirmsTheLogoutOrLeavesItAtTheCross) {
    QSignalSpy loggedOut(&wrapper, &OstrelSDKWrapper::triggerLogoutSucceed);
    QSignalSpy logoutFailed(&wrapper, &OstrelSDKWrapper::triggerLogoutFailed);
    // Asks for the logout and waits for its tip. The pointer is reset on each poll, so only a
    // dialog visible at that moment is returned, and a timeout gives null.
    const auto openTip = [&]() -> PassportAlertMessageDialog* {
        wrapper.logout();
        PassportAlertMessageDialog* tip = nullptr;
        waitFor([&] {
            tip = nullptr;
            for (PassportAlertMessageDialog* dialog : launcher->findChildren<PassportAlertMessageDialog*>()) {
                if (dialog->isVisible()) {
                    tip = dialog;
                }
            }
            return tip != nullptr;
        });
        return tip;
    };
    // The guarded pointer turns null when the dialog is deleted, which the test waits for after
    // confirming.
    QPointer<PassportAlertMessageDialog> tip = openTip();
    ASSERT_TRUE(tip);
    EXPECT_EQ(tip->contentLabel()->text(), "确定要退出当前账号吗？");
    QTest::mouseClick(tip->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return loggedOut.count() == 1; }));
    // The SDK hides its tip.
    ASSERT_TRUE(waitFor([&] { return tip.isNull(); }));

    tip = openTip();
    ASSERT_TRUE(tip);
    QTest::mouseClick(tip->closeButtonWidget(), Qt::LeftButton);
    sdkBarrier();
    // The count of 1 is left from the confirmed logout, so the cross has added none.
    EXPECT_EQ(loggedOut.count(), 1);
    EXPECT_EQ(logoutFailed.count(), 0);
}

// The sim accepts this code for SMS and mail alike. It is fixed, so the tests can type it without
// reading it from anywhere.
constexpr char kSmsCode[] = "135790";
constexpr char kWrongCode[] = "975310";
constexpr char kIdNumber[] = "11010519491231002X";
// The same constant is put into the refused answer and looked for in the toast, so the service's
// own message must reach the player unchanged.
constexpr char kRefusal[] = "发送过于频繁，请稍后再试";

// Sign-ins by SMS code and the steps after a password: a new device by SMS or mail, a safety phone.
// Every run's first code request is refused.
class SmsSignIn : public PasswordSignIn {
protected:
    // The states a QR code goes through, one for each query; derived fixtures replace them to play
    // another course.
    virtual QJsonArray qrStates() const { return {"waiting", "scanned", "confirmed"}; }
    // Replaces the single account with five that share password and ids but differ in the step
    // that follows the password. Since the ids are the same, each route ends with the same
    // open_id.
    QByteArray scenario() const override {
        // Fills in the fields common to the accounts; what sets an account apart is inserted
        // afterwards.
        const auto account = [](const char* name, const char* phone, const char* mail) {
            return QJsonObject{{"account", name},        {"password", kPassword},  {"phone", phone},
                               {"mail", mail},           {"app_id", "4"},          {"channel_id", "1"},
                               {"combo_token", "sim-ct-1"}, {"open_id", "20000001"}, {"channel_token", ""},
                               {"account_type", 1},      {"account_id", "20000001"}};
        };
        QJsonObject sms = account("player-one", kPhone, "one@example.com");
        sms.insert("new_device", "sms");
        QJsonObject mail = account("mail-one", "13900000000", "mailer@example.com");
        mail.insert("new_device", "mail");
        QJsonObject unbound = account("unbound-one", "13700000000", "unbound@example.com");
        unbound.insert("safe_phone", false);
        QJsonObject named = account("named-one", "13500000000", "named@example.com");
        named.insert("real_name", "required");
        QJsonObject rejected = account("rejected-one", "13400000000", "rejected@example.com");
        // The first identity is turned down and a code by phone is asked before the second try, so
        // this account needs three verify requests: identity, grant, identity.
        rejected.insert("real_name", "reject_first");
        rejected.insert("grant", "phone");
        // The answers are used in order: the first code request gets the refusal, the next one the
        // normal answer without delay.
        const QJsonObject routes{{"account/sdk/api/sendCode",
                                  QJsonArray{QJsonObject{{"retcode", -3110}, {"message", kRefusal}},
                                             QJsonObject{{"delay_ms", 0}}}}};
        return QJsonDocument(QJsonObject{{"account", QJsonObject{{"sms_code", kSmsCode},
                                                                 {"qr", QJsonObject{{"states", qrStates()}}},
                                                                 {"accounts", QJsonArray{sms, mail, unbound, named, rejected}}}},
                                         {"routes", routes}})
            .toJson(QJsonDocument::Compact);
    }
    // Waits until the launcher has a visible page of this type. Pages are hidden and shown again,
    // so finding one is not enough.
    template <typename Page>
    Page* waitForPage() {
        Page* page = nullptr;
        waitFor([&] {
            page = launcher->findChild<Page*>();
            return page != nullptr && page->isVisible();
        });
        // The pointer can be set although the wait timed out on a hidden page, so visibility is
        // checked again before it is handed out.
        return page != nullptr && page->isVisible() ? page : nullptr;
    }
    // The page as the player sees it, with the stand-in SDK's texts.
    void savePicture(QWidget* page, const QString& name) {
        WidgetTest::settle(launcher.get());
        const QString folder = QStringLiteral(NIMBRA_BINARY_DIR "/test-artifacts");
        QDir().mkpath(folder);
        EXPECT_TRUE(page->grab().save(folder + "/" + name + ".png"));
    }
    // Unlike enterPassword() this does not move the time, so callers advance it by 800 first to
    // get past the click guard.
    void typeCode(VerificationCodeLineEdit* field, const QString& code) {
        field->lineEdit()->setText(code);
        QTest::keyClick(field->lineEdit(), Qt::Key_Return);
    }
    // The count is the total the spy should have reached, not the number of new sign-ins. The wait
    // on loginInfo() is meant for a test's first sign-in, since that record may still be filled at
    // a later one.
    bool signedInAfterTheToast(QSignalSpy& succeeded, int count) {
        if (!waitFor([&] { return !wrapper.loginInfo().isEmpty(); })) {
            return false;
        }
        // The barrier must come before the time is moved: the 500 delay has to have begun, or
        // advancing would pass before there is anything to fire.
        sdkBarrier();
        ticks.advance(500);
        QCoreApplication::processEvents();
        return waitFor([&] { return succeeded.count() == count; });
    }
    void passwordFor(PassportAccountLoginWidget* page, const QString& account) {
        page->accountField()->lineEdit()->setText(account);
        // A click toggles the box, so this helper belongs to a page whose box is still unticked;
        // calling it twice would untick it again.
        QTest::mouseClick(page->agreementBox()->checkBox(), Qt::LeftButton);
        enterPassword(page, kPassword);
    }
    // Neither a code nor a password in what service-sim kept.
    void expectCleanRecord() {
        // The whole file is searched and not single fields, so a secret would be found wherever in
        // a request it was written.
        QFile record(sim().folder() + "/requests.jsonl");
        ASSERT_TRUE(record.open(QIODevice::ReadOnly));
        const QByteArray recorded = record.readAll();
        EXPECT_FALSE(recorded.contains(kSmsCode));
        EXPECT_FALSE(recorded.contains(kWrongCode));
        EXPECT_FALSE(recorded.contains(kPassword));
        EXPECT_FALSE(recorded.contains(kIdNumber));
        EXPECT_FALSE(recorded.contains(QByteArray("玩家乙")));
    }
};

// Goes to the phone page, back, and there again, then takes the code request through a refusal and
// a success, and the code itself through a wrong and a right one.
TEST_F(SmsSignIn, ThePhonePageSendsTheCodeCountsDownAndSignsIn) {
    TestSupport::LogCapture log;
    QSignalSpy succeeded(&wrapper, &OstrelSDKWrapper::triggerLoginSucceed);
    PassportAccountLoginWidget* account = startLogin();
    ASSERT_NE(account, nullptr);
    QTest::mouseClick(account->phoneLoginWidget(), Qt::LeftButton);
    auto* phone = waitForPage<PassportPhoneLoginWidget>();
    ASSERT_NE(phone, nullptr);
    EXPECT_FALSE(account->isVisible());
    // "帐号密码" leads back, and the phone entry forward again.
    QTest::mouseClick(phone->accountLoginWidget(), Qt::LeftButton);
    // Comparing with the earlier pointer shows that the page is reused and not built anew; the
    // same is checked for the phone page below.
    ASSERT_EQ(waitForPage<PassportAccountLoginWidget>(), account);
    EXPECT_FALSE(phone->isVisible());
    QTest::mouseClick(account->phoneLoginWidget(), Qt::LeftButton);
    ASSERT_EQ(waitForPage<PassportPhoneLoginWidget>(), phone);
    EXPECT_EQ(phone->phoneNumber(), kPhone);
    QPushButton* send = phone->codeField()->sendButton();
    EXPECT_TRUE(send->isEnabled());
    QTest::mouseClick(phone->agreementBox()->checkBox(), Qt::LeftButton);

    // The refused request: its toast, no countdown, and the button still offered.
    ticks.advance(800);
    QTest::mouseClick(send, Qt::LeftButton);
    ASSERT_TRUE(toastShown(kRefusal));
    // Without the barrier a countdown started shortly after the toast would go unnoticed by the
    // checks below.
    sdkBarrier();
    QCoreApplication::processEvents();
    EXPECT_FALSE(phone->codeField()->isCountingDown());
    EXPECT_EQ(send->text(), "获取验证码");
    EXPECT_TRUE(send->isEnabled());

    ticks.advance(800);
    QTest::mouseClick(send, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return send->text() == "60s"; }));
    EXPECT_FALSE(send->isEnabled());
    const QList<QJsonObject> sent = bodiesTo("account/sdk/api/sendCode");
    // The refused request is recorded as well, so the successful one is at index 1.
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[1]["scene"].toString(), "login");
    EXPECT_EQ(sent[1]["phone"].toString(), kPhone);

    ticks.advance(800);
    typeCode(phone->codeField(), kWrongCode);
    ASSERT_TRUE(toastShown("验证码错误"));
    EXPECT_TRUE(phone->isVisible());

    ticks.advance(800);
    typeCode(phone->codeField(), kSmsCode);
    ASSERT_TRUE(signedInAfterTheToast(succeeded, 1));
    EXPECT_FALSE(phone->isVisible());
    EXPECT_EQ(wrapper.loginInfo().value("open_id").toString(), "20000001");
    const QList<QJsonObject> logins = bodiesTo("account/sdk/api/loginBySms");
    // The wrong and the right code each make one login request; the second is the one that signed
    // in.
    ASSERT_EQ(logins.size(), 2);
    EXPECT_EQ(logins[1]["code"].toString(), "***");
    expectCleanRecord();
    EXPECT_EQ(log.count(kSmsCode), 0);
}

// The first sign-in has to confirm the device by code. The second, with the same password, must go
// straight through, and the single verify request at the end proves it.
TEST_F(SmsSignIn, ANewDeviceConfirmsWithTheSmsCodeOnceAndThenSignsInDirectly) {
    QSignalSpy succeeded(&wrapper, &OstrelSDKWrapper::triggerLoginSucceed);
    PassportAccountLoginWidget* account = startLogin();
    ASSERT_NE(account, nullptr);
    passwordFor(account, kPhone);
    auto* device = waitForPage<PassportDeviceVerificationWidget>();
    ASSERT_NE(device, nullptr);
    auto* container = launcher->findChild<PassportContainerDialog*>();
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(container->pageAt(DeviceVerificationPage), device);
    // 13800000000 is shown with its first three and last four digits, the middle four replaced by
    // stars.
    EXPECT_TRUE(device->descriptionWidget()->text().contains("138****0000"));
    EXPECT_FALSE(account->isVisible());
    // Fills the field for the picture only; nothing is submitted until typeCode() presses Return.
    device->codeField()->lineEdit()->setText(kSmsCode);
    savePicture(device, "passport-device-verification");
    ticks.advance(800);
    typeCode(device->codeField(), kSmsCode);
    ASSERT_TRUE(signedInAfterTheToast(succeeded, 1));
    EXPECT_FALSE(device->isVisible());

    // The second login is asked of the wrapper directly and the box is still ticked from before,
    // so only the password is entered.
    wrapper.login();
    ASSERT_EQ(waitForPage<PassportAccountLoginWidget>(), account);
    enterPassword(account, kPassword);
    // loginInfo() may still hold the first sign-in, so the hidden page is what shows that the SDK
    // has answered.
    ASSERT_TRUE(waitFor([&] { return !account->isVisible(); }));
    sdkBarrier();
    ticks.advance(500);
    ASSERT_TRUE(waitFor([&] { return succeeded.count() == 2; }));
    EXPECT_EQ(bodiesTo("account/sdk/api/verify").size(), 1);
    EXPECT_FALSE(device->isVisible());
    expectCleanRecord();
}

// This account asks for the new-device confirmation by mail, so the same kind of code step runs on
// a page of its own and is recorded with the kind "mail".
TEST_F(SmsSignIn, AMailConfirmationShowsTheMaskedAddressAndSignsIn) {
    QSignalSpy succeeded(&wrapper, &OstrelSDKWrapper::triggerLoginSucceed);
    PassportAccountLoginWidget* account = startLogin();
    ASSERT_NE(account, nullptr);
    passwordFor(account, "mail-one");
    auto* container = launcher->findChild<PassportContainerDialog*>();
    ASSERT_NE(container, nullptr);
    auto* mail = waitForPage<PassportVerifyMailWidget>();
    ASSERT_NE(mail, nullptr);
    EXPECT_EQ(container->pageAt(VerifyMailPage), mail);
    EXPECT_EQ(mail->descriptionWidget()->text(), "验证码已发送至邮箱m***@example.com");
    EXPECT_EQ(mail->titleWidget()->text(), "验证邮箱");
    savePicture(mail, "passport-verify-mail");
    ticks.advance(800);
    typeCode(mail->codeField(), kSmsCode);
    ASSERT_TRUE(signedInAfterTheToast(succeeded, 1));
    EXPECT_FALSE(mail->isVisible());
    const QList<QJsonObject> checks = bodiesTo("account/sdk/api/verify");
    ASSERT_EQ(checks.size(), 1);
    EXPECT_EQ(checks[0]["kind"].toString(), "mail");
    expectCleanRecord();
}

// The password is right, but the account has safe_phone set to false, so a phone must be bound
// before the success is signalled.
TEST_F(SmsSignIn, AnAccountWithoutSafetyPhoneBindsOneBeforeTheGame) {
    QSignalSpy succeeded(&wrapper, &OstrelSDKWrapper::triggerLoginSucceed);
    PassportAccountLoginWidget* account = startLogin();
    ASSERT_NE(account, nullptr);
    passwordFor(account, "unbound-one");
    auto* container = launcher->findChild<PassportContainerDialog*>();
    ASSERT_NE(container, nullptr);
    auto* bind = waitForPage<PassportSafePhoneWidget>();
    ASSERT_NE(bind, nullptr);
    EXPECT_EQ(container->pageAt(SafePhonePage), bind);
    EXPECT_EQ(bind->titleWidget()->text(), "进入游戏前请先绑定手机");
    // A number different from the account's own 13700000000, so the recorded request shows that
    // the phone typed here was sent.
    bind->phoneField()->lineEdit()->setText("13600000000");
    bind->codeField()->lineEdit()->setText(kSmsCode);
    savePicture(bind, "passport-safe-phone");
    ticks.advance(800);
    typeCode(bind->codeField(), kSmsCode);
    ASSERT_TRUE(signedInAfterTheToast(succeeded, 1));
    EXPECT_FALSE(bind->isVisible());
    const QList<QJsonObject> checks = bodiesTo("account/sdk/api/verify");
    ASSERT_EQ(checks.size(), 1);
    EXPECT_EQ(checks[0]["kind"].toString(), "safe_phone");
    EXPECT_EQ(checks[0]["phone"].toString(), "13600000000");
    expectCleanRecord();
}

// The identity step needs no code: name and number are sent in one verify request, and both must
// be masked in the record.
TEST_F(SmsSignIn, AnAccountOwingItsIdentityEntersItAndSignsIn) {
    TestSupport::LogCapture log;
    QSignalSpy succeeded(&wrapper, &OstrelSDKWrapper::triggerLoginSucceed);
    PassportAccountLoginWidget* account = startLogin();
    ASSERT_NE(account, nullptr);
    passwordFor(account, "named-one");
    auto* identity = waitForPage<PassportRealNameWidget>();
    ASSERT_NE(identity, nullptr);
    EXPECT_EQ(identity->finishWidget()->text(), "绑定");
    identity->nameField()->lineEdit()->insert(QStringLiteral("玩家乙"));
    identity->numberField()->lineEdit()->setText(kIdNumber);
    savePicture(identity, "passport-real-name");
    ticks.advance(800);
    // Return in the number field submits the form; the test of the rejected identity uses the
    // button the first time instead.
    QTest::keyClick(identity->numberField()->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(signedInAfterTheToast(succeeded, 1));
    EXPECT_FALSE(identity->isVisible());
    const QList<QJsonObject> checks = bodiesTo("account/sdk/api/verify");
    ASSERT_EQ(checks.size(), 1);
    EXPECT_EQ(checks[0]["kind"].toString(), "real_name");
    EXPECT_EQ(checks[0]["name"].toString(), "***");
    EXPECT_EQ(checks[0]["id_number"].toString(), "***");
    expectCleanRecord();
    EXPECT_EQ(log.count(kIdNumber), 0);
}

// Three pages follow the password: the identity, the code that permits another try, and the
// identity again with a warning. The verify requests must show the same order.
TEST_F(SmsSignIn, ARejectedIdentityAsksACodeByPhoneAndThenTheIdentityAgain) {
    QSignalSpy succeeded(&wrapper, &OstrelSDKWrapper::triggerLoginSucceed);
    PassportAccountLoginWidget* account = startLogin();
    ASSERT_NE(account, nullptr);
    passwordFor(account, "rejected-one");
    auto* identity = waitForPage<PassportRealNameWidget>();
    ASSERT_NE(identity, nullptr);
    identity->nameField()->lineEdit()->insert(QStringLiteral("玩家乙"));
    identity->numberField()->lineEdit()->setText(kIdNumber);
    ticks.advance(800);
    QTest::mouseClick(identity->finishWidget(), Qt::LeftButton);

    auto* grant = waitForPage<PassportSRNGrantPhoneWidget>();
    ASSERT_NE(grant, nullptr);
    // The code goes to the account's own phone, 13400000000, shown with its middle four digits
    // starred.
    EXPECT_TRUE(grant->descriptionWidget()->text().contains("134****0000"))
        << grant->descriptionWidget()->text().toStdString();
    EXPECT_EQ(grant->titleWidget()->text(), "安全验证");
    EXPECT_EQ(grant->switchLinkWidget(), nullptr);
    savePicture(grant, "passport-grant-phone");
    ticks.advance(800);
    typeCode(grant->codeField(), kSmsCode);

    auto* second = waitForPage<PassportSecondRealNameWidget>();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->warningWidget()->text(), "您上次提供的证件信息有误，请重新填写。");
    // The rejected name must not be carried over, so the player enters everything again.
    EXPECT_EQ(second->name(), "");
    second->nameField()->lineEdit()->insert(QStringLiteral("玩家乙"));
    second->numberField()->lineEdit()->setText(kIdNumber);
    savePicture(second, "passport-second-real-name");
    ticks.advance(800);
    QTest::keyClick(second->numberField()->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(signedInAfterTheToast(succeeded, 1));
    EXPECT_FALSE(second->isVisible());
    const QList<QJsonObject> checks = bodiesTo("account/sdk/api/verify");
    // One request for each page, in order; the code page in the middle is recorded as "grant".
    ASSERT_EQ(checks.size(), 3);
    EXPECT_EQ(checks[0]["kind"].toString(), "real_name");
    EXPECT_EQ(checks[1]["kind"].toString(), "grant");
    EXPECT_EQ(checks[2]["kind"].toString(), "real_name");
    expectCleanRecord();
}

// The code passes through waiting, scanned and confirmed without a password being typed, then ends
// in the same delayed success as the other sign-ins.
TEST_F(SmsSignIn, AScannedAndConfirmedCodeSignsIn) {
    QSignalSpy succeeded(&wrapper, &OstrelSDKWrapper::triggerLoginSucceed);
    PassportAccountLoginWidget* account = startLogin();
    ASSERT_NE(account, nullptr);
    ASSERT_TRUE(waitFor([&] { return account->qrLoginWidget() != nullptr && account->qrLoginWidget()->isVisible(); }));
    QTest::mouseClick(account->qrLoginWidget(), Qt::LeftButton);
    ASSERT_TRUE(signedInAfterTheToast(succeeded, 1));
    EXPECT_FALSE(account->isVisible());
    EXPECT_EQ(wrapper.loginInfo().value("open_id").toString(), "20000001");
    EXPECT_EQ(requestsTo("account/sdk/api/qr/create").size(), 1);
    // One query for each of the three states; polling has to stop once the code is confirmed.
    EXPECT_EQ(requestsTo("account/sdk/api/qr/query").size(), 3);
}

class QRExpiry : public SmsSignIn {
protected:
    // One waiting answer and then the expiry, so the code runs out without being scanned.
    QJsonArray qrStates() const override { return {"waiting", "expired"}; }
};

TEST_F(QRExpiry, AnExpiredCodeIsRefreshedWithANewOneAndSwitchLeadsBack) {
    PassportAccountLoginWidget* account = startLogin();
    ASSERT_NE(account, nullptr);
    ASSERT_TRUE(waitFor([&] { return account->qrLoginWidget() != nullptr && account->qrLoginWidget()->isVisible(); }));
    QTest::mouseClick(account->qrLoginWidget(), Qt::LeftButton);
    auto* qr = waitForPage<OstrelSDKQRLoginWidget>();
    ASSERT_NE(qr, nullptr);
    // The tip appears only when a query has returned the expiry, so the test waits for it before
    // it reads the text and presses refresh.
    ASSERT_TRUE(waitFor([&] { return qr->information()->tip()->isVisible(); }));
    EXPECT_EQ(qr->information()->tip()->text(), "二维码已过期，点击刷新");
    EXPECT_EQ(qr->information()->appsTitle()->text(), "支持APP：");
    QTest::mouseClick(qr->information()->codeWidget()->refreshButton(), Qt::LeftButton);
    // Refreshing must ask the service for another code; the count of 2 includes the one made when
    // the page was opened.
    ASSERT_TRUE(waitFor([&] { return requestsTo("account/sdk/api/qr/create").size() == 2; }));
    QTest::mouseClick(qr->switchLoginWidget(), Qt::LeftButton);
    // Switching back must show the same password page object that the login began with.
    ASSERT_EQ(waitForPage<PassportAccountLoginWidget>(), account);
    EXPECT_FALSE(qr->isVisible());
}

}  // namespace
