// The SDK's web pages end to end under Xvfb: the real account SDK library opens them through the web-view
// bridge over the real launcher window, tools/service-sim serves them and asks for the captcha.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>

#include <atomic>
#include <functional>
#include <memory>

#include "Business/Runner/Client/LoginRunner.h"
#include "Business/ViewDataController/WebViewDataController.h"
#include "NimbraWindow/NimbraWindowManager.h"
#include "OstrelSDKViewBridge.h"
#include "StartChainFixture.h"
#include "View/MainWindowController.h"
#include "WebTestSupport.h"
#include "frameless/frameless.h"
#include "ostrel_sdk_view/bridge/OstrelSDKWrapper.h"
#include "ostrel_sdk_view/bridge/PassportContainerDialog.h"
#include "ostrel_sdk_view/kit/PassportProtocolCheckBox.h"
#include "ostrel_sdk_view/kit/PasswordLineEdit.h"
#include "ostrel_sdk_view/pages/OstrelSDKCaptchaController.h"
#include "ostrel_sdk_view/pages/PassportAccountLoginWidget.h"
#include "ostrel_sdk_view/pages/PassportPhoneLoginWidget.h"
#include "ostrel_sdk_view/web/OstrelSDKWebBrowser.h"
#include "ostrel_sdk_view/web/OstrelSDKWebView.h"

namespace {

using namespace BusinessTest;
using namespace OstrelSdkQtView;

// The phone number is both the simulator's account and the last account in the SDK's store; the
// password is both the account's and the one typed into the page. Sharing the constants keeps the
// two sides equal.
constexpr char kPhone[] = "13800000000";
constexpr char kPassword[] = "right-pass-1";

// The simulator's one account, and the number of failures after which it asks for a captcha. The
// captcha case relies on that 3 and on the open_id, and the user centre case shows the same id on
// its page.
QByteArray scenario() {
    const QJsonObject account{{"account", "player-one"},   {"password", kPassword},   {"phone", kPhone},
                              {"mail", "one@example.com"}, {"app_id", "4"},           {"channel_id", "1"},
                              {"combo_token", "sim-ct-1"}, {"open_id", "20000001"},   {"channel_token", ""},
                              {"account_type", 1},         {"account_id", "20000001"}};
    return QJsonDocument(QJsonObject{{"account", QJsonObject{{"accounts", QJsonArray{account}},
                                                             {"captcha_after_failures", 3}}}})
        .toJson(QJsonDocument::Compact);
}

// Each case runs a real launcher window, window manager, SDK wrapper and bridge against the
// simulator. A case asks the wrapper or clicks a page, the bridge puts the view into the launcher,
// and the helpers find it there among the launcher's children. What the service saw is then read
// from the simulator's requests.
class SdkWebRoad : public StartChainTest {
protected:
    void SetUp() override {
        // The skip comes before the base setup, so nothing has been started yet. GoogleTest still
        // calls TearDown() after a skip, which works because resetting an empty pointer does
        // nothing.
        if (!qEnvironmentVariableIsSet("DISPLAY")) {
            GTEST_SKIP() << "the web engine needs an X display";
        }
        StartChainTest::SetUp();
        ASSERT_TRUE(startSim(scenario()));
        const QString config = homePath() + "/sdk-config";
        QDir().mkpath(config);
        // The store has to be in the folder before loadSdk() is given that folder. It names an
        // accepted agreement and the last account.
        QFile store(config + "/ostrel_sdk_store.json");
        ASSERT_TRUE(store.open(QIODevice::WriteOnly));
        store.write(QByteArray(R"({"agreement_accepted":true,"last_account":")") + kPhone + "\"}");
        // QFile buffers its writes; closing it puts the text on disk before the SDK looks for it.
        store.close();
        launcher = std::make_unique<MainWindowController>();
        launcher->setLaunchScreenVisible(false);
        // The window manager is not handed the launcher directly but reaches it through this
        // scope, so the registration has to come before showMainWindow().
        sdkScope.setMainWindowController(launcher.get()).setWindowManager(&manager).setOstrelSdkWrapper(&wrapper);
        manager.showMainWindow();
        // The clicks and screenshots need a window that is really on the display, so a window that
        // does not appear within five seconds ends the setup here.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(launcher.get(), 5000));
        ASSERT_TRUE(wrapper.loadSdk(0, "bz6w_cn", "zh-cn", "device-e2e", QStringLiteral(OSTREL_SDK_DIR),
                                    QString(), QStringLiteral("云·Veyra"), QStringLiteral("ostrel"), config, 9));
        // From here on the wrapper's requests for pages reach the launcher. It has to be done
        // before a case asks for its first page.
        bridge.connectTo(&wrapper);
    }
    void TearDown() override {
        // The runner goes before the launcher whose pages it opened, and both go before the base
        // teardown takes away what StartChainTest set up.
        runner.reset();
        launcher.reset();
        StartChainTest::TearDown();
    }

    // Waits for a visible view whose address contains the given text, and returns null when the
    // time runs out, so callers check the result first. If several views match, the last one among
    // the children is returned.
    OstrelSDKWebView* shownWebView(const QString& page) {
        OstrelSDKWebView* found = nullptr;
        waitFor([&] {
            // Cleared in each round, so a view that matched earlier and has been closed since is
            // not returned.
            found = nullptr;
            for (OstrelSDKWebView* view : launcher->findChildren<OstrelSDKWebView*>()) {
                if (view->isVisible() && view->currentUrl().contains(page)) {
                    found = view;
                }
            }
            return found != nullptr;
        });
        return found;
    }
    QString pageText(OstrelSDKWebView* view) {
        // The page gives its text later, through a callback that may come after the wait has run
        // out and this function has returned. The shared pointers are captured by value, so a late
        // answer still writes into living memory. After a time-out the text is usually empty, and
        // a caller that polls simply asks again.
        auto text = std::make_shared<QString>();
        auto done = std::make_shared<bool>(false);
        view->browser()->page()->toPlainText([text, done](const QString& value) {
            *text = value;
            *done = true;
        });
        waitFor([&] { return *done; });
        return *text;
    }
    // The launcher window as the X display shows it.
    void screenshot(const QString& name) {
        WebTest::waitFor([] { return false; }, 300);  // lets the page's compositor draw once more
        const QString folder = QStringLiteral(NIMBRA_BINARY_DIR "/test-artifacts");
        QDir().mkpath(folder);
        // The pixels come from the display, so the picture shows whatever lies on top. A case with
        // several views open raises the one it wants first.
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(launcher->winId());
        EXPECT_TRUE(shot.save(folder + "/" + name));
    }
    // The login runner's start: the account page once it is on the screen, else null.
    PassportAccountLoginWidget* startLogin() {
        runner.reset(new LoginRunner());
        // The runner gets doubles for these two controllers before it runs, while the sign-in
        // pages it opens are the real ones in the launcher.
        runner->setMainWindowDataController(&doubles.mainWindow);
        runner->setHomePageDataController(&doubles.homePage);
        if (!runner->run()) {
            return nullptr;
        }
        PassportAccountLoginWidget* page = nullptr;
        waitFor([&] {
            page = launcher->findChild<PassportAccountLoginWidget*>();
            return page != nullptr && page->isVisible();
        });
        // Checked once more because the wait may have ended with a page that exists but is still
        // hidden.
        return page != nullptr && page->isVisible() ? page : nullptr;
    }
    void enterPassword(PassportAccountLoginWidget* page, const QString& password) {
        // Keeps two entries 800 ms apart on the manual clock, however quickly the test types them.
        // The Return key then submits the page, without its button being clicked.
        ticks.advance(800);
        page->passwordField()->lineEdit()->setText(password);
        QTest::keyClick(page->passwordField()->lineEdit(), Qt::Key_Return);
    }

    std::unique_ptr<MainWindowController> launcher;
    NimbraWindowManager manager;
    OstrelSDKWrapper wrapper;
    OstrelSDKViewBridge bridge;
    NimbraApp::ComponentScope sdkScope;
    // The deleter is a function pointer kept beside the runner. reset() with a new runner keeps
    // that deleter and uses it on the runner held before.
    std::unique_ptr<LoginRunner, void (*)(LoginRunner*)> runner{nullptr, [](LoginRunner* r) { delete r; }};
};

TEST_F(SdkWebRoad, AgreementAndUserCentreOverTheLauncherWithTheAccountCookies) {
    wrapper.showUserAgreement();
    OstrelSDKWebView* agreement = shownWebView("sdk/web/agreement.html");
    ASSERT_NE(agreement, nullptr);
    // The page is a child of the launcher and covers all of it, and is not a window of its own.
    EXPECT_EQ(agreement->parentWidget(), launcher.get());
    EXPECT_EQ(agreement->size(), launcher->size());
    // A visible view with the right address may still be loading, so its text is asked for again
    // until the heading is there.
    ASSERT_TRUE(waitFor([&] { return pageText(agreement).contains("用户协议"); }));

    // What the cookie runner sets once the sign-in has its cookie account.
    wrapper.setWebViewCookie("account_id", "20000001", "127.0.0.1", "/", QString(), QString());
    wrapper.setWebViewCookie("cookie_token", "sim-cookie-token", "127.0.0.1", "/", QString(), QString());
    // Both cookies have to be set before the page is opened, because the check below reads the
    // header of the one request made for it.
    wrapper.openUserCenter();
    OstrelSDKWebView* center = shownWebView("sdk/web/user_center.html");
    ASSERT_NE(center, nullptr);
    ASSERT_TRUE(waitFor([&] { return pageText(center).contains("20000001"); })) << pageText(center).toStdString();
    EXPECT_TRUE(center->isNavigationBarVisible());
    const QList<QJsonObject> visits = requestsTo("sdk/web/user_center.html");
    ASSERT_EQ(visits.size(), 1);
    const QString cookie = visits[0]["headers"].toObject()["Cookie"].toString();
    EXPECT_TRUE(cookie.contains("account_id=20000001")) << cookie.toStdString();
    EXPECT_TRUE(cookie.contains("cookie_token=sim-cookie-token")) << cookie.toStdString();
    // The agreement is still open at the size of the window, so the user centre is brought to the
    // front for the picture.
    center->raise();
    screenshot("passport-web-view.png");

    // Its bar's buttons are clickable in the launcher's title area while it is shown.
    const QList<QWidget*> buttons = center->navigationButtons();
    ASSERT_EQ(buttons.size(), 4);
    for (QWidget* button : buttons) {
        EXPECT_TRUE(FramelessWidgetsHelper::get(launcher.get())->isHitTestVisible(button));
    }

    // The page's "close" message closes it and gives its buttons back to the title area; the agreement stays.
    QPointer<OstrelSDKWebView> closing = center;
    // The page goes to an address with a scheme of its own, which the view takes as a message and
    // not as a page to load.
    center->browser()->page()->runJavaScript("location.href='uniwebview://close';");
    // Closing may show first as a deleted view, a hidden one or buttons taken out of the title
    // area, and any of these ends the wait. Deletion is tested first, so that neither the view nor
    // its buttons are used once they are gone.
    ASSERT_TRUE(waitFor([&] { return closing.isNull() || !closing->isVisible() ||
                                     !FramelessWidgetsHelper::get(launcher.get())->isHitTestVisible(buttons[0]); }));
    // The button pointers may be used only while the view still exists.
    if (closing) {
        for (QWidget* button : buttons) {
            EXPECT_FALSE(FramelessWidgetsHelper::get(launcher.get())->isHitTestVisible(button));
        }
    }
    EXPECT_TRUE(agreement->isVisible());
}

TEST_F(SdkWebRoad, TheFeedbackPageOfTheLauncherAndTheOverlayIsServedWithItsTitle) {
    // No box value names a page: the default address below the deployment's feedback host.
    WebViewDataController pages;
    pages.openFeedback();
    OstrelSDKWebView* feedback = shownWebView("nmbr/event/im-service/index.html");
    ASSERT_NE(feedback, nullptr);
    ASSERT_TRUE(waitFor([&] { return pageText(feedback).contains("客服与反馈"); }))
        << pageText(feedback).toStdString();
    EXPECT_TRUE(feedback->isNavigationBarVisible());
    const QList<QJsonObject> visits = requestsTo("nmbr/event/im-service/index.html");
    ASSERT_EQ(visits.size(), 1);
    // Only the name of the parameter is checked, since its value depends on the machine the test
    // runs on.
    EXPECT_TRUE(visits[0]["query"].toString().contains("device_model="))
        << visits[0]["query"].toString().toStdString();
}

TEST_F(SdkWebRoad, TheNoticeIsTransparentAndAnswersItsCloseAndCustomAddressesOpenOnlyOnTheWeb) {
    // The callback may still run after a failed assertion has left this function, so the text is
    // shared with it and not a local captured by reference.
    auto answer = std::make_shared<QString>();
    wrapper.showCustomNotice(QJsonObject{{"id", 7}}, [answer](const char* text) {
        *answer = QString::fromUtf8(text != nullptr ? text : "");
    });
    OstrelSDKWebView* notice = shownWebView("sdk/web/notice.html");
    ASSERT_NE(notice, nullptr);
    EXPECT_FALSE(notice->isNavigationBarVisible());
    EXPECT_TRUE(notice->loadingWidget()->isHidden());
    ASSERT_TRUE(waitFor([&] { return pageText(notice).contains("公告"); }));
    notice->browser()->page()->runJavaScript("location.href='uniwebview://close';");
    // A null answer is stored as empty text, so the wait ends only when real text has come.
    ASSERT_TRUE(waitFor([&] { return !answer->isEmpty(); }));
    EXPECT_EQ(*answer, R"({"path":"close"})");

    // The file address is asked for before the web address. Once the second page is on the screen,
    // a view for the first would have been asked for as well, so the search below can be trusted
    // to meet it.
    wrapper.openCustomUrl(QUrl("file:///etc/hostname"));
    wrapper.openCustomUrl(QUrl(sim().url("sdk/web/privacy.html")));
    OstrelSDKWebView* custom = shownWebView("sdk/web/privacy.html");
    ASSERT_NE(custom, nullptr);
    for (OstrelSDKWebView* view : launcher->findChildren<OstrelSDKWebView*>()) {
        EXPECT_FALSE(view->currentUrl().startsWith("file:")) << view->currentUrl().toStdString();
    }
}

TEST_F(SdkWebRoad, BothSignInPagesOpenTheAgreementAndThePrivacyDocuments) {
    PassportAccountLoginWidget* accountPage = startLogin();
    ASSERT_NE(accountPage, nullptr);
    // Each click opens one new view, which shows the document.
    const auto clickOpens = [&](const std::function<void()>& click, const QString& document) {
        // The views stay open, and both sign-in pages lead to the same documents, so the address
        // alone cannot tell a new view from an old one. The list from before the click can, and a
        // count of exactly one more rules out a click that opens two.
        const QList<OstrelSDKWebView*> before = launcher->findChildren<OstrelSDKWebView*>();
        click();
        return waitFor([&] {
            for (OstrelSDKWebView* view : launcher->findChildren<OstrelSDKWebView*>()) {
                if (!before.contains(view) && view->isVisible() && view->currentUrl().contains("sdk/web/" + document)) {
                    return launcher->findChildren<OstrelSDKWebView*>().size() == before.size() + 1;
                }
            }
            return false;
        });
    };
    // The page's own signals are emitted here, so this covers what follows a click on the link
    // text and not the clickable area itself.
    EXPECT_TRUE(clickOpens([&] { emit accountPage->clickedUserProtocol(); }, "agreement.html"));
    EXPECT_TRUE(clickOpens([&] { emit accountPage->clickedPrivacyProtocol(); }, "privacy.html"));

    // The phone page is a widget of its own that appears after this click, so it is looked up anew
    // in each round of the wait.
    QTest::mouseClick(accountPage->phoneLoginWidget(), Qt::LeftButton);
    PassportPhoneLoginWidget* phonePage = nullptr;
    ASSERT_TRUE(waitFor([&] {
        phonePage = launcher->findChild<PassportPhoneLoginWidget*>();
        return phonePage != nullptr && phonePage->isVisible();
    }));
    EXPECT_TRUE(clickOpens([&] { emit phonePage->clickedUserProtocol(); }, "agreement.html"));
    EXPECT_TRUE(clickOpens([&] { emit phonePage->clickedPrivacyProtocol(); }, "privacy.html"));
}

TEST_F(SdkWebRoad, RegisterAndForgottenPasswordOpenTheirPagesInTheSdkWebView) {
    PassportAccountLoginWidget* page = startLogin();
    ASSERT_NE(page, nullptr);
    // The container covers the window one turn after it was shown: then the page is where it is seen.
    auto* container = launcher->findChild<PassportContainerDialog*>();
    ASSERT_NE(container, nullptr);
    ASSERT_TRUE(waitFor([&] { return container->geometry() == launcher->rect(); }));
    // The name is both the label in a failure trace and the exact text the link has to show; the
    // heading is what the opened page must contain.
    const struct {
        const char* name;
        QPushButton* link;
        const char* document;
        const char* heading;
    } links[] = {
        {"立即注册", page->registerWidget(), "register.html", "注册账号"},
        {"忘记密码", page->forgetPasswordWidget(), "forget_password.html", "找回密码"},
    };
    for (const auto& link : links) {
        SCOPED_TRACE(link.name);
        ASSERT_TRUE(link.link->isVisible());
        EXPECT_EQ(link.link->text(), QString::fromUtf8(link.name));
        // Where the player clicks it on the launcher window.
        QTest::mouseClick(launcher->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                          link.link->mapTo(launcher.get(), link.link->rect().center()));
        OstrelSDKWebView* view = shownWebView(QStringLiteral("sdk/web/") + link.document);
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(view->isNavigationBarVisible());
        EXPECT_TRUE(waitFor([&] { return pageText(view).contains(QString::fromUtf8(link.heading)); }));
        // A single request shows that the click was handled once, though it went to the window and
        // not to the link widget.
        EXPECT_EQ(requestsTo(QStringLiteral("sdk/web/") + link.document).size(), 1);
        // The picture is named after the document: register.html gives sdk-web-register.png.
        screenshot(QStringLiteral("sdk-web-%1").arg(QString::fromLatin1(link.document).replace(".html", ".png")));
        // Its close sign closes it again.
        QPointer<OstrelSDKWebView> open(view);
        QTest::mouseClick(view->navigationButtons().at(0), Qt::LeftButton);
        // The next link is clicked at its place in the launcher window. A view still lying over it
        // would catch that click, so it has to be gone first.
        ASSERT_TRUE(waitFor([&] { return open.isNull() || !open->isVisible(); }));
    }
}

TEST_F(SdkWebRoad, ThreeWrongPasswordsBringTheCaptchaWhoseResultLetsTheSignInGoOn) {
    PassportAccountLoginWidget* page = startLogin();
    ASSERT_NE(page, nullptr);
    // Clicked once, before the first entry; a second click would take the tick away again.
    QTest::mouseClick(page->agreementBox()->checkBox(), Qt::LeftButton);
    for (int i = 1; i <= 3; ++i) {
        enterPassword(page, "wrong-pass-1");
        // Waits until the service has received this try before the next one is typed. The count is
        // the running total, so it has to be 1, 2 and then 3.
        ASSERT_TRUE(waitFor([&] { return requestsTo("account/sdk/api/loginByPassword").size() == i; }));
    }
    // The password is right this time, but the three failures allowed by the scenario are used up.
    // The service therefore asks for the captcha first.
    enterPassword(page, kPassword);
    auto* container = launcher->findChild<PassportContainerDialog*>();
    ASSERT_NE(container, nullptr);
    PassportCaptchaDialog* dialog = nullptr;
    ASSERT_TRUE(waitFor([&] {
        dialog = container->findChild<PassportCaptchaDialog*>();
        return dialog != nullptr && dialog->isVisible();
    }));
    EXPECT_EQ(dialog->size(), container->size());
    // The page calls this address itself, so the request shows that its script is running and not
    // merely that the dialog is visible.
    ASSERT_TRUE(waitFor([&] { return requestsTo("sdk/web/captcha/started").size() == 1; }));
    const QString challenge = requestsTo("sdk/web/captcha/started")[0]["query"].toString();
    EXPECT_EQ(challenge, "challenge=sim-challenge-1");
    screenshot("passport-captcha.png");

    // Solves the captcha from inside the page. The password is not typed again after this: the
    // captcha's result alone has to carry the sign-in on to its end.
    dialog->browser()->page()->runJavaScript("document.getElementById('verify').click();");
    ASSERT_TRUE(waitFor([&] { return !wrapper.loginInfo().isEmpty(); }));
    EXPECT_EQ(wrapper.loginInfo().value("open_id").toString(), "20000001");
    const QList<QJsonObject> checks = bodiesTo("account/sdk/api/verify");
    ASSERT_EQ(checks.size(), 1);
    EXPECT_EQ(checks[0]["kind"].toString(), "captcha");
    // The result names the challenge read above, sim-challenge-1, which ties the check at the
    // service to this captcha.
    EXPECT_EQ(checks[0]["validate"].toString(), "passed-sim-challenge-1");
    ASSERT_TRUE(waitFor([&] { return container->findChild<PassportCaptchaDialog*>() == nullptr; }));
    EXPECT_EQ(requestsTo("sdk/web/captcha/started").size(), 1);
    // Three wrong passwords, the right one that was met with the captcha, and its repeat after the
    // captcha was passed make five.
    EXPECT_EQ(requestsTo("account/sdk/api/loginByPassword").size(), 5);
}

}  // namespace
