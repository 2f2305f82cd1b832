/*
 * Checks how answers from the recording SDK and actions on its pages turn into wrapper signals,
 * login data and the visibility of the shared container. The fixture loads the library, puts the
 * container into a host window and records each listed signal with its thread and the container's
 * state at that moment. A test starts a command or shows a page, lets another thread answer or
 * call, and then flushes the event loop so that queued work runs on the GUI thread before the
 * results are compared. Delays run on a manual clock, so a test moves time itself.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonObject>
#include <QSignalSpy>
#include <QThread>

#include <atomic>
#include <thread>

#include "LogCapture.h"
#include "ManualTicks.h"
#include "SdkTestSupport.h"
#include "TempHome.h"
#include "WidgetTestSupport.h"

namespace {

using namespace OstrelSdkQtView;

// A bridge over the recording SDK whose container is shown in a launcher-sized host, as the window
// manager does.
class AnswersTest : public TestSupport::TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        // Cleared before loadSdk, so that calls made while loading belong to this test's
        // recording.
        SdkTest::resetRecording();
        host = std::make_unique<QWidget>();
        host->resize(1080, 620);
        host->show();
        ASSERT_TRUE(wrapper.loadSdk(3, "bz6w", "zh-cn", "device-1", SdkTest::libraryDir("recording_sdk"),
                                    QString(), "云·Veyra", "ostrel", homePath() + "/config", 9));
        QObject::connect(&wrapper, &OstrelSDKWrapper::triggerShowLoginDialog, host.get(), [this](QWidget* widget) {
            // Qt hides a widget when its parent changes, so show has to come after setParent.
            widget->setParent(host.get());
            widget->show();
            widget->raise();
        });
        // Every signal with the thread it came on and whether the container was still open then.
        for (auto signal : {&OstrelSDKWrapper::triggerUserAgreementAgree, &OstrelSDKWrapper::triggerUserAgreementRefuse,
                            &OstrelSDKWrapper::triggerUserAgreementUnShow, &OstrelSDKWrapper::triggerUserAgreementFailed,
                            &OstrelSDKWrapper::triggerLoginSucceed, &OstrelSDKWrapper::triggerLoginFailed,
                            &OstrelSDKWrapper::triggerLogoutSucceed, &OstrelSDKWrapper::triggerLogoutFailed,
                            &OstrelSDKWrapper::triggerAbortLogin}) {
            // A direct connection runs the lambda inside the emit, on the emitting thread. A
            // queued one would run on the GUI thread whatever the source, and would see the
            // container only after the wrapper had moved on.
            QObject::connect(
                &wrapper, signal, &wrapper,
                [this, signal] {
                    Emitted e;
                    e.name = nameOf(signal);
                    e.onGui = QThread::currentThread() == host->thread();
                    e.containerOpen = container()->isVisible();
                    emitted.push_back(e);
                },
                Qt::DirectConnection);
        }
    }
    void TearDown() override {
        // Whatever is still parented to the host is deleted here, while the wrapper, a fixture
        // member, still exists. The recording lambda reads host, so the signals must have been
        // delivered by now.
        host.reset();
        TempHomeTest::TearDown();
    }

    using Signal = void (OstrelSDKWrapper::*)();
    // Member pointers can be compared for equality but not ordered, hence the linear search. A
    // signal added to the list in SetUp needs an entry here too, or it is recorded as "?".
    static std::string nameOf(Signal s) {
        const std::pair<Signal, const char*> names[] = {
            {&OstrelSDKWrapper::triggerUserAgreementAgree, "agree"},
            {&OstrelSDKWrapper::triggerUserAgreementRefuse, "refuse"},
            {&OstrelSDKWrapper::triggerUserAgreementUnShow, "unshow"},
            {&OstrelSDKWrapper::triggerUserAgreementFailed, "failed"},
            {&OstrelSDKWrapper::triggerLoginSucceed, "login"},
            {&OstrelSDKWrapper::triggerLoginFailed, "loginFailed"},
            {&OstrelSDKWrapper::triggerLogoutSucceed, "logout"},
            {&OstrelSDKWrapper::triggerLogoutFailed, "logoutFailed"},
            {&OstrelSDKWrapper::triggerAbortLogin, "abort"}};
        for (const auto& [signal, name] : names) {
            if (signal == s) {
                return name;
            }
        }
        return "?";
    }
    PassportContainerDialog* container() const { return wrapper.view->container(); }
    // The agreement page is on screen, as before an answer.
    void openContainer() {
        container()->showPage(UserAgreementPage);
        WidgetTest::flush();
        ASSERT_TRUE(container()->isVisible());
    }
    // Keeps the order of emission, so comparing the whole list also catches extra and repeated
    // signals.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const Emitted& e : emitted) {
            out.push_back(e.name);
        }
        return out;
    }

    struct Emitted {
        std::string name;
        bool onGui = false;
        // Taken inside the emit, which tells whether the signal came before or after the container
        // closed.
        bool containerOpen = false;
    };
    ManualTicks ticks;
    std::unique_ptr<QWidget> host;
    SdkTest::OpenWrapper wrapper;
    std::vector<Emitted> emitted;
};

// Only the integers 0, 1 and -1 lead to a signal of their own here. A missing ret, the string "0",
// the unknown 7 and text that is not JSON all end like -2, as "failed".
TEST_F(AnswersTest, AgreementAnswersBecomeTheirSignalOnTheGuiThread) {
    struct Case {
        const char* answer;
        const char* signal;
        bool closes;
    };
    const Case cases[] = {
        {R"({"ret":0})", "agree", true},     {R"({"ret":1})", "unshow", false},
        {R"({"ret":-1})", "refuse", true},   {R"({"ret":-2})", "failed", false},
        {R"({})", "failed", false},          {R"({"ret":"0"})", "failed", false},
        {"not json", "failed", false},       {R"({"ret":7})", "failed", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        emitted.clear();
        openContainer();
        TestSupport::LogCapture log;
        wrapper.checkUserAgreement(wrapper.userAgreementParams(3));
        // False would mean that no such command was pending, so this also proves that
        // checkUserAgreement reached the SDK.
        ASSERT_TRUE(SdkTest::answer("launch_show_user_agreement_with_parameters", c.answer));
        // The answer came on the library's thread. A signal emitted straight from there would
        // already be in the list, before the event loop has run.
        EXPECT_TRUE(emitted.empty());
        WidgetTest::flush();
        ASSERT_EQ(names(), std::vector<std::string>{c.signal});
        EXPECT_TRUE(emitted[0].onGui);
        // Agree and refuse are signalled once the container has closed, while unshow and failed
        // leave it open during the signal and after it.
        EXPECT_EQ(emitted[0].containerOpen, !c.closes);
        EXPECT_EQ(container()->isVisible(), !c.closes);
        EXPECT_EQ(log.count("Unacceptable failed."), std::string(c.signal) == "failed" ? 1 : 0);
        container()->closeContainer();
    }
}

TEST_F(AnswersTest, ALoginAnswerIsKeptAtOnceAndSignalledHalfASecondLaterBeforeTheContainerCloses) {
    openContainer();
    wrapper.login();
    ASSERT_TRUE(SdkTest::answer("login_login", R"({"ret":0,"data":{"open_id":"7","combo_token":"c"}})"));
    // Read before the flush: the data must be in place without the GUI event loop having run.
    EXPECT_EQ(wrapper.loginInfo(), (QJsonObject{{"open_id", "7"}, {"combo_token", "c"}}));
    WidgetTest::flush();
    // The flush above lets the work queued by the answer run before the clock moves. Then 499 ms
    // must not be enough and one more must be, which fixes the delay at 500 ms.
    ticks.advance(499);
    EXPECT_TRUE(emitted.empty());
    ticks.advance(1);
    ASSERT_EQ(names(), std::vector<std::string>{"login"});
    EXPECT_TRUE(emitted[0].onGui);
    // The reverse of the agreement answers: listeners still find the container open, and it closes
    // afterwards.
    EXPECT_TRUE(emitted[0].containerOpen);
    EXPECT_FALSE(container()->isVisible());
    wrapper.clearLoginInfo();
    EXPECT_TRUE(wrapper.loginInfo().isEmpty());
}

// A ret of 0 is not enough for a login: with the string "x" as data instead of an object it fails.
// Of these codes, -2 is the one that emits nothing.
TEST_F(AnswersTest, UnusableLoginAnswersFailAtOnceAndACancelledOneSaysNothing) {
    struct Case {
        const char* answer;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {R"({"ret":0,"data":"x"})", {"loginFailed"}},
        {R"({"ret":-3})", {"loginFailed"}},
        {"not json", {"loginFailed"}},
        {R"({"ret":-2})", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        emitted.clear();
        openContainer();
        wrapper.login();
        ASSERT_TRUE(SdkTest::answer("login_login", c.answer));
        WidgetTest::flush();
        EXPECT_EQ(names(), c.expected);
        // A failure closes the container and a cancelled login leaves it open, so an empty
        // expected list also stands for "still visible".
        EXPECT_EQ(container()->isVisible(), c.expected.empty());
        EXPECT_TRUE(wrapper.loginInfo().isEmpty());
        // Twice the delay of a successful login, to show that no late signal was scheduled.
        ticks.advance(1000);
        EXPECT_EQ(names(), c.expected);
        container()->closeContainer();
    }
}

TEST_F(AnswersTest, LogoutAnswersBecomeSuccessNothingOrFailure) {
    struct Case {
        const char* answer;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {R"({"ret":0})", {"logout"}}, {R"({"ret":-1})", {}}, {R"({"ret":5})", {"logoutFailed"}},
        {"not json", {"logoutFailed"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        emitted.clear();
        for (const char* command : {"login_logout", "login_logout_without_confirm"}) {
            command == std::string("login_logout") ? wrapper.logout() : wrapper.logoutWithoutConfirm();
            ASSERT_TRUE(SdkTest::answer(command, c.answer));
        }
        WidgetTest::flush();
        // Both logout commands must treat an answer alike, so the expected list is one outcome
        // written twice: ret 0 gives logout, logout, and ret -1 gives an empty list.
        std::vector<std::string> twice = c.expected;
        twice.insert(twice.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(names(), twice);
        for (const Emitted& e : emitted) {
            EXPECT_TRUE(e.onGui);
        }
    }
}

TEST_F(AnswersTest, LoginInfoReadWhileAnswersArriveIsAlwaysOneWholeAnswer) {
    wrapper.login();
    std::atomic<bool> done{false};
    std::thread sdk([&] {
        for (int i = 0; i < 300; ++i) {
            // The three values depend on each other, so a mixture of two answers would show. For i
            // = 10, a and b are both 10 and c is "xxx", since 10 % 7 is 3.
            const QByteArray answer =
                QStringLiteral(R"({"ret":0,"data":{"a":%1,"b":%1,"c":"%2"}})").arg(i).arg(QString(i % 7, 'x')).toUtf8();
            SdkTest::answer("login_login", answer.constData());
        }
        done = true;
    });
    int reads = 0;
    // The second condition forces one read even when the thread finishes before the loop starts.
    while (!done.load() || reads == 0) {
        const QJsonObject info = wrapper.loginInfo();
        if (!info.isEmpty()) {
            ASSERT_EQ(info.value("a"), info.value("b"));
            ASSERT_EQ(info.value("c").toString().size(), info.value("a").toInt() % 7);
        }
        ++reads;
    }
    sdk.join();
    // The thread has been joined, so the last answer, i = 299, must be the one that was kept.
    EXPECT_EQ(wrapper.loginInfo().value("a").toInt(), 299);
    // Runs what the answers queued while the host is still there for the recording lambda.
    WidgetTest::flush();
}

TEST_F(AnswersTest, ALoginPageCloseClickClosesTheContainerAbortsThenCallsTheSdk) {
    OstrelSDKAccountLoginController* controller = wrapper.view->accountLogin();
    std::vector<std::string> order;
    QObject::connect(controller, &OstrelSDKAbstractController::triggerCloseWidget, controller,
                     [&] { order.push_back("close"); }, Qt::DirectConnection);
    QObject::connect(controller, &OstrelSDKLoginAbstractController::triggerAbortLogin, controller,
                     [&] { order.push_back("abort"); }, Qt::DirectConnection);
    // Joining only waits for the call itself; the page appears during the flush that follows.
    std::thread sdk([&] {
        controller->show("", {}, {}, [&] { order.push_back("sdk close"); });
    });
    sdk.join();
    WidgetTest::flush();
    ASSERT_TRUE(container()->isVisible());
    EXPECT_EQ(container()->currentPageWidget(), container()->pageAt(AccountLoginPage));

    // Called by name through the meta-object, so the slot must keep this exact name; otherwise
    // invokeMethod returns false and the assertion stops the test. The test runs on the
    // controller's thread, so the slot has finished when the call returns.
    ASSERT_TRUE(QMetaObject::invokeMethod(controller, "clickedClose_slot"));
    EXPECT_EQ(order, (std::vector<std::string>{"close", "abort", "sdk close"}));
    WidgetTest::flush();
    EXPECT_EQ(names(), std::vector<std::string>{"abort"});
    EXPECT_FALSE(container()->isVisible());
    // Closing also detaches the container, so the host no longer owns it.
    EXPECT_EQ(container()->parentWidget(), nullptr);
}

TEST_F(AnswersTest, BackOnTheMailPageWithoutABackFunctionTakesThePageAway) {
    OstrelSDKVerifyMailDialogController* controller = wrapper.view->verifyMail();
    // The last argument is the back function. With an empty one the controller has nothing to
    // call, and the back click has to remove the page itself.
    std::thread sdk([&] { controller->showVerifyMail("m***@example.com", {}, {}, {}, {}); });
    sdk.join();
    WidgetTest::flush();
    ASSERT_TRUE(container()->isVisible());
    QWidget* page = container()->pageAt(VerifyMailPage);
    EXPECT_EQ(container()->currentPageWidget(), page);
    EXPECT_TRUE(controller->isVerifyMailShowing());

    ASSERT_TRUE(QMetaObject::invokeMethod(controller, "clickedBack_slot"));
    WidgetTest::flush();
    EXPECT_FALSE(page->isVisible());
    EXPECT_FALSE(container()->isVisible());
    EXPECT_FALSE(controller->isVerifyMailShowing());
}

TEST_F(AnswersTest, LeavingTheGrantPageReturnsTheContainerToTheSecondIdentityPage) {
    OstrelSDKSRNGrantPhoneController* controller = wrapper.view->grantPhone();
    const auto showGrant = [&] {
        std::thread sdk([&] { controller->show("to the phone", "", {}, {}, {}); });
        sdk.join();
        WidgetTest::flush();
        // An assertion that fails inside the lambda leaves only the lambda, not the test.
        ASSERT_EQ(container()->currentPageWidget(), container()->pageAt(SRNGrantPhonePage));
    };
    // Back without a back function, and the SDK's own hide.
    const std::function<void()> leaves[] = {
        [&] { ASSERT_TRUE(QMetaObject::invokeMethod(controller, "clickedBack_slot")); },
        [&] {
            std::thread sdk([&] { controller->hide(); });
            sdk.join();
        },
    };
    // Both ways out must end in the same state. The grant page is shown again for the second,
    // because the first has already left it.
    for (const auto& leave : leaves) {
        showGrant();
        leave();
        WidgetTest::flush();
        // Unlike the mail page, which takes the container with it, this page gives way to the
        // second identity page, although the test never showed that one.
        EXPECT_TRUE(container()->isVisible());
        EXPECT_EQ(container()->currentPageWidget(), container()->pageAt(SecondRealNamePage));
        EXPECT_FALSE(container()->pageAt(SRNGrantPhonePage)->isVisible());
    }
}

}  // namespace
