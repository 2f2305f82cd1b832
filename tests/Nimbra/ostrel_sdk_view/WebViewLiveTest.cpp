/*
 * Runs the web view controller, its views, the bare browser and the captcha page on a real web
 * engine against a local page server. A page reports back in two ways: by requests that the server
 * records, and by uniwebview messages that the fixture collects. Loading is asynchronous, so tests
 * add their pages first, start the load and then process events until the expected request,
 * message or signal has arrived. The five suite names are aliases of one fixture, so each test
 * gets a fresh server and controller, whose handles count from 1.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineProfile>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "QtMessageCapture.h"
#include "WebTestSupport.h"
#include "ostrel_sdk_view/kit/PassportResources.h"
#include "ostrel_sdk_view/pages/OstrelSDKCaptchaController.h"
#include "ostrel_sdk_view/web/OstrelSDKWebBrowser.h"
#include "ostrel_sdk_view/web/OstrelSDKWebView.h"
#include "ostrel_sdk_view/web/OstrelSDKWebViewController.h"

using namespace OstrelSdkQtView;
using WebTest::page;
using WebTest::q;
using WebTest::waitFor;

namespace {

// Holds copies of the callback's texts, so the record does not depend on how long the pointers
// passed to the callback stay valid.
struct Message {
    int handle;
    std::string path;
    std::string json;
};

class WebFixture : public ::testing::Test {
protected:
    // Skipping here keeps the test body from running, but the members are already constructed and
    // TearDown still runs.
    void SetUp() override {
        if (!qEnvironmentVariableIsSet("DISPLAY")) {
            GTEST_SKIP() << "the web engine needs an X display";
        }
    }
    // The views the controller leaves to a later deletion go before the next case, so that none
    // outlives the web engine at the end of the run.
    void TearDown() override {
        // The reset comes first because destroying the controller may itself post deletions, which
        // the next line then carries out. From here on the reference named controller must not be
        // used.
        owned.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Records the messages a handle's page sends.
    void listen(int handle) {
        controller.setMessageCallback(handle, [this](int h, const char* path, const char* json) {
            std::lock_guard<std::mutex> lock(mutex);
            messages.push_back({h, path, json});
        });
    }
    // Returns a copy made under the lock, so callers can walk through it while further messages
    // come in.
    std::vector<Message> received() {
        std::lock_guard<std::mutex> lock(mutex);
        return messages;
    }
    bool hasMessage(const std::string& path) {
        for (const Message& message : received()) {
            if (message.path == path) {
                return true;
            }
        }
        return false;
    }
    // Listening starts before the load, so a message the page sends at once is not missed. The
    // call does not wait for the page; tests that need it use loaded or a condition of their own.
    int open(const std::string& path) {
        const int handle = controller.createWebView();
        listen(handle);
        controller.loadUrl(handle, server.url(path).c_str());
        return handle;
    }
    // The request reaches the server before the browser has taken over the new address, so both
    // are awaited in turn. Each wait has its own deadline of 20 seconds, and the second is left
    // out when the first fails.
    bool loaded(int handle, const std::string& path) {
        return waitFor([&] { return !server.requestsOf(path).empty(); }) &&
               waitFor([&] { return controller.webView(handle) && !controller.webView(handle)->browser()->url().isEmpty(); });
    }
    void run(int handle, const std::string& script) {
        controller.evaluateJavaScript(handle, script.c_str());
    }

    TestSupport::PageServer server;
    // Must stay above the reference, which is bound to it during construction. The mutex and the
    // messages below are destroyed earlier than this member, which is harmless to the callbacks
    // because TearDown has already emptied it.
    std::unique_ptr<OstrelSDKWebViewController> owned = std::make_unique<OstrelSDKWebViewController>();
    OstrelSDKWebViewController& controller = *owned;
    std::mutex mutex;
    std::vector<Message> messages;
};

using BridgeTest = WebFixture;

// A closed handle stays unused for good, so a late call with the old number cannot hit a newer
// view.
TEST_F(BridgeTest, HandlesStartAtOneAndAreNeverGivenAgain) {
    EXPECT_EQ(controller.createWebView(), 1);
    controller.closeWebView(1);
    EXPECT_EQ(controller.createWebView(), 2);
    EXPECT_EQ(controller.webView(1), nullptr);
}

TEST_F(BridgeTest, UnknownHandleDoesNothing) {
    QSignalSpy shown(&controller, &OstrelSDKWebViewController::triggerShowWebview);
    controller.loadUrl(7, server.url("/x.html").c_str());
    controller.showWebView(7);
    controller.setNavigationBarHidden(7, true);
    controller.callJavaScript(7, "f", "1");
    EXPECT_EQ(controller.getUserAgent(7), nullptr);
    // Gives anything the calls might have posted its chance to run, without which the zero below
    // would prove little.
    QCoreApplication::processEvents();
    EXPECT_EQ(shown.count(), 0);
    EXPECT_EQ(controller.webView(7), nullptr);
    // The first real view still gets number 1, so calls with an unknown handle use up no numbers.
    EXPECT_EQ(controller.createWebView(), 1);
}

TEST_F(BridgeTest, CallbackBeforeCreateIsUsedAndClosedComesBeforeHide) {
    std::vector<std::string> order;
    // The number can be named before the view exists because the controller's first handle is 1.
    controller.setClosedCallback(1, [&order](int handle) { order.push_back("closed " + std::to_string(handle)); });
    QObject::connect(&controller, &OstrelSDKWebViewController::triggerHideWebview, &controller,
            [&order](QWidget*) { order.push_back("hide"); });
    ASSERT_EQ(controller.createWebView(), 1);
    controller.closeWebView(1);
    // The second close finds no view any more and must add nothing to the order.
    controller.closeWebView(1);
    EXPECT_EQ(order, (std::vector<std::string>{"closed 1", "hide"}));
}

TEST_F(BridgeTest, CreateLoadAndShowFromAnotherThread) {
    server.addPage("/thread.html", page("thread"));
    QSignalSpy shown(&controller, &OstrelSDKWebViewController::triggerShowWebview);
    std::atomic<int> handle{0};
    std::thread sdk([&] {
        const int created = controller.createWebView();
        controller.loadUrl(created, server.url("/thread.html").c_str());
        controller.showWebView(created);
        // Stored last, so a value other than 0 means that all three calls have returned.
        handle = created;
    });
    // Events are processed before the join, because the view is built and shown on the GUI thread
    // while the other thread makes its calls.
    ASSERT_TRUE(waitFor([&] { return handle.load() != 0 && shown.count() == 1; }));
    sdk.join();
    EXPECT_EQ(shown.first().first().value<QWidget*>(), controller.webView(handle).get());
    EXPECT_TRUE(waitFor([&] { return !server.requestsOf("/thread.html").empty(); }));
}

TEST_F(BridgeTest, CallsFromAnotherThreadNeverWaitForTheGuiThread) {
    server.addPage("/q.html", page("q"));
    QSignalSpy shown(&controller, &OstrelSDKWebViewController::triggerShowWebview);
    std::promise<int> created;
    std::future<int> done = created.get_future();
    std::string agent;
    // The GUI thread takes no event meanwhile, as when it waits for the SDK's thread to end.
    std::thread sdk([&] {
        const int handle = controller.createWebView();
        controller.setCookie("account_id", "7", "127.0.0.1", "/", nullptr, nullptr);
        controller.setUserAgent(handle, "sdk-thread-agent");
        // The agent can be read back although no widget exists yet, so the answer has to come from
        // what the controller has stored. The returned string belongs to the caller until
        // freeString takes it back.
        char* given = controller.getUserAgent(handle);
        agent = given != nullptr ? given : "<null>";
        controller.freeString(given);
        controller.loadUrl(handle, server.url("/q.html").c_str());
        controller.setFrame(handle, 0, 0, 300, 200);
        controller.evaluateJavaScript(handle, "document.title");
        controller.showWebView(handle);
        // Comes after all the bridge calls, so the future becomes ready just when none of them is
        // blocked.
        created.set_value(handle);
    });
    // A generous bound on a deadlock: a call that waits for the GUI thread never returns while it waits here.
    const bool returned = done.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // On failure the events are processed after all, which lets the blocked call finish. Without
    // that the join below would hang instead of letting the test report the failure.
    if (!returned) {
        waitFor([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    }
    sdk.join();
    ASSERT_TRUE(returned) << "a bridge call from the SDK's thread waited for the GUI thread";
    const int handle = done.get();
    EXPECT_EQ(handle, 1);
    EXPECT_EQ(agent, "sdk-thread-agent");
    EXPECT_EQ(controller.webView(handle), nullptr) << "the widget is built on the GUI thread";
    // Processing events now carries out what the thread asked for. The checks below show that the
    // cookie, the agent, the load, the frame and the showing all survived the delay.
    ASSERT_TRUE(waitFor([&] { return shown.count() == 1 && !server.requestsOf("/q.html").empty(); }));
    const auto view = controller.webView(handle);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(shown.first().first().value<QWidget*>(), view.get());
    EXPECT_EQ(view->browser()->geometry(), QRect(0, 0, 300, 200));
    const TestSupport::PageServer::Request request = server.requestsOf("/q.html").front();
    EXPECT_NE(request.cookie.find("account_id=7"), std::string::npos) << request.cookie;
    EXPECT_EQ(request.userAgent, "sdk-thread-agent");
}

TEST_F(BridgeTest, AViewClosedBeforeItIsBuiltIsNeverBuilt) {
    QSignalSpy shown(&controller, &OstrelSDKWebViewController::triggerShowWebview);
    QSignalSpy hidden(&controller, &OstrelSDKWebViewController::triggerHideWebview);
    std::atomic<int> closedWith{0};
    std::thread sdk([&] {
        const int handle = controller.createWebView();
        controller.setClosedCallback(handle, [&closedWith](int h) { closedWith = h; });
        controller.showWebView(handle);
        controller.closeWebView(handle);
    });
    sdk.join();
    // No event has been processed yet, so the closed callback must have run inside closeWebView on
    // the calling thread.
    EXPECT_EQ(closedWith.load(), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(controller.webView(1), nullptr);
    EXPECT_EQ(shown.count(), 0);
    EXPECT_EQ(hidden.count(), 0);
    EXPECT_EQ(controller.getUserAgent(1), nullptr);
    // The view that was never built still used up number 1.
    EXPECT_EQ(controller.createWebView(), 2);
}

TEST_F(BridgeTest, StoredCookiesReachLaterViewsAndClearingLeavesTheStore) {
    // The page sends what its script can read of the cookies to /js, so the test can compare that
    // with the cookie header of the page request itself.
    server.addPage("/c.html", page("c", "fetch('/js?c=' + encodeURIComponent(document.cookie));"));
    controller.setCookie("account_id", "1001", "127.0.0.1", "/", nullptr, nullptr);
    controller.setCookie("cookie_token", "tok", "127.0.0.1", "/", nullptr, nullptr);
    // The same name, domain and path twice: the later value has to replace the earlier one. The
    // last two arguments are empty texts here and null above, and both forms are accepted.
    controller.setCookie("k", "first", "127.0.0.1", "/", "", "");
    controller.setCookie("k", "second", "127.0.0.1", "/", "", "");
    const int first = open("/c.html");
    ASSERT_TRUE(waitFor([&] { return !server.requestsOf("/js").empty(); }));
    const std::string cookie = server.requestsOf("/c.html").front().cookie;
    EXPECT_NE(cookie.find("account_id=1001"), std::string::npos) << cookie;
    EXPECT_NE(cookie.find("cookie_token=tok"), std::string::npos) << cookie;
    EXPECT_NE(cookie.find("k=second"), std::string::npos) << cookie;
    EXPECT_EQ(cookie.find("first"), std::string::npos) << cookie;
    // The token is HTTP-only: the page's script never sees it.
    const std::string script = server.requestsOf("/js").front().query;
    EXPECT_NE(script.find("account_id"), std::string::npos) << script;
    EXPECT_EQ(script.find("cookie_token"), std::string::npos) << script;

    controller.clearCookies(first);
    // The path is the same as before, so the second recorded request is the one of the new view.
    // It still carries account_id, as clearing affected the first view and not the controller's
    // stored cookies.
    open("/c.html");
    ASSERT_TRUE(waitFor([&] { return server.requestsOf("/c.html").size() == 2; }));
    EXPECT_NE(server.requestsOf("/c.html").back().cookie.find("account_id=1001"), std::string::npos);
}

TEST_F(BridgeTest, DefaultUserAgentThenANewOneInLiveAndLaterViews) {
    server.addPage("/ua.html", page("ua"));
    char* agent = controller.getDefaultUserAgent();
    EXPECT_STREQ(agent, "ostrelCGbz6w");
    controller.freeString(agent);
    const int first = open("/ua.html");
    ASSERT_TRUE(waitFor([&] { return server.requestsOf("/ua.html").size() == 1; }));
    EXPECT_EQ(server.requestsOf("/ua.html").front().userAgent, "ostrelCGbz6w");

    // The view that is already open reports the new agent without a reload, and the next two
    // requests show it being sent.
    controller.setDefaultUserAgent("nimbra-test-agent");
    char* live = controller.getUserAgent(first);
    EXPECT_STREQ(live, "nimbra-test-agent");
    controller.freeString(live);
    controller.loadUrl(first, server.url("/ua.html").c_str());
    open("/ua.html");
    // One request from before the change, one from the reload in the first view and one from the
    // new view. The last two may arrive in either order, which does not matter because both expect
    // the same agent.
    ASSERT_TRUE(waitFor([&] { return server.requestsOf("/ua.html").size() == 3; }));
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(server.requestsOf("/ua.html")[i].userAgent, "nimbra-test-agent");
    }
}

TEST_F(BridgeTest, KilledRenderProcessIsReportedOnceAndANormalEndNever) {
    server.addPage("/r.html", page("r"));
    QSignalSpy terminated(&controller, &OstrelSDKWebViewController::triggerRenderProcessTerminated);
    const int handle = open("/r.html");
    // On the GUI thread the view exists as soon as createWebView returns, unlike for calls from
    // another thread.
    const auto view = controller.webView(handle);
    // The render process starts some time after the load is asked for, and a process id of 0 must
    // not reach the kill below.
    ASSERT_TRUE(waitFor([&] { return view->browser()->page()->renderProcessPid() > 0; }));
    // The signal is emitted by hand to imitate an orderly end, which the controller has to keep to
    // itself.
    emit view->browser()->renderProcessTerminated(QWebEnginePage::NormalTerminationStatus, 0);
    EXPECT_EQ(terminated.count(), 0);
    ::kill(static_cast<pid_t>(view->browser()->page()->renderProcessPid()), SIGKILL);
    ASSERT_TRUE(waitFor([&] { return terminated.count() == 1; }));
    EXPECT_NE(terminated.first().first().toInt(), 0);
    // One more round of events, so that a second report of the same end would show up in the
    // count.
    QCoreApplication::processEvents();
    EXPECT_EQ(terminated.count(), 1);
}

using LivePageTest = WebFixture;

TEST_F(LivePageTest, CapitalSchemeReachesTheMessageCallbackAndNeverTheServer) {
    // The timer puts the change of address after the page's script has finished.
    server.addPage("/m.html", page("m", "setTimeout(function(){location.href='UNIWEBVIEW://close/?a=1';}, 0);"));
    const int handle = open("/m.html");
    ASSERT_TRUE(waitFor([&] { return !received().empty(); }));
    const Message message = received().front();
    EXPECT_EQ(message.handle, handle);
    EXPECT_EQ(message.path, "close");
    const QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(message.json)).object();
    EXPECT_EQ(json.value("a").toString(), "1");
    // The raw message has the scheme in lower case and no slash after the name, however the page
    // wrote it.
    EXPECT_EQ(json.value("uniwebview_rawmsg").toString(), "uniwebview://close?a=1");
    // The favicon is something the browser may ask for by itself; a request for any other path
    // would mean that the message went out as a web request.
    for (const TestSupport::PageServer::Request& request : server.requests()) {
        EXPECT_TRUE(request.path == "/m.html" || request.path == "/favicon.ico") << request.path;
    }
}

TEST_F(LivePageTest, ImageOfTheSchemeFailsAndAFrameMessageReachesNobody) {
    // The frame first tries to send its message and then tells the parent, so the parent's
    // reaction comes after the attempt.
    server.addPage("/frame.html",
                   page("frame", "location.href='uniwebview://from-frame'; parent.postMessage('sent', '*');"));
    // The image's error handler turns the failed load into a message that the test can see. The
    // parent waits another 50 ms after the frame's note before it sends main-done, which gives a
    // message from the frame time to arrive first.
    server.addPage("/p.html",
                   page("<img src=\"uniwebview://x\" onerror=\"location.href='uniwebview://img-error'\">"
                        "<iframe src=\"/frame.html\"></iframe>",
                        "window.addEventListener('message', function(){ setTimeout(function(){"
                        "location.href='uniwebview://main-done';}, 50); });"));
    open("/p.html");
    ASSERT_TRUE(waitFor([&] { return hasMessage("main-done") && hasMessage("img-error"); }));
    EXPECT_FALSE(hasMessage("from-frame"));
}

TEST_F(LivePageTest, LinksOpenNewWebViewsOnlyForWebAddresses) {
    server.addPage("/other.html", page("other"));
    server.addPage("/links.html", page("<a id=\"mail\" href=\"mailto:a@b.c\">m</a><a id=\"MAIL\" href=\"MAILTO:a@b.c\">M</a>"
                                       "<a id=\"file\" href=\"file:///etc/hostname\">f</a>"
                                       "<a id=\"web\" href=\"" + server.url("/other.html") + "\">w</a>"));
    QSignalSpy shown(&controller, &OstrelSDKWebViewController::triggerShowWebview);
    const int handle = open("/links.html");
    ASSERT_TRUE(loaded(handle, "/links.html"));
    // The web link is clicked last. If one of the three refused links had opened a view, that view
    // would have taken handle 2 and the checks below would fail.
    for (const char* id : {"mail", "MAIL", "file", "web"}) {
        run(handle, std::string("document.getElementById('") + id + "').click();");
    }
    ASSERT_TRUE(waitFor([&] { return shown.count() == 1; }));
    // The refused links made no view: the web link's is the second handle, and nobody registered for it.
    ASSERT_NE(controller.webView(2), nullptr);
    EXPECT_EQ(controller.webView(3), nullptr);
    EXPECT_TRUE(waitFor([&] { return !server.requestsOf("/other.html").empty(); }));
    EXPECT_EQ(controller.webView(2)->currentUrl(), q(server.url("/other.html")));
}

TEST_F(LivePageTest, NewTabTargetLoadsInTheSamePage) {
    server.addPage("/blank.html", page("blank"));
    server.addPage("/tab.html", page("<a id=\"tab\" target=\"_blank\" href=\"/blank.html\">t</a>"));
    const int handle = open("/tab.html");
    ASSERT_TRUE(loaded(handle, "/tab.html"));
    run(handle, "document.getElementById('tab').click();");
    ASSERT_TRUE(waitFor([&] { return controller.webView(handle)->browser()->url().path() == "/blank.html"; }));
    // An ordinary web link opens a second view, but one aimed at a new tab loads in place, so
    // handle 2 must not exist.
    EXPECT_EQ(controller.webView(2), nullptr);
}

using BrowserTest = WebFixture;

// A call made before any load waits in the browser until a page has finished loading, and it is
// then used up.
TEST_F(BrowserTest, CallBeforeLoadRunsOnceAtCompletionAndALaterLoadStillLoads) {
    server.addPage("/f.html", page("f", "function f(x){ fetch('/called?x=' + x); }"));
    server.addPage("/g.html", page("g", "fetch('/g-ran');"));
    OstrelSDKWebBrowser browser;
    QSignalSpy finished(&browser, &OstrelSDKWebBrowser::browserLoadFinished);
    browser.callJavaScript("f", {"1"});
    browser.loadUrl(q(server.url("/f.html")));
    ASSERT_TRUE(waitFor([&] { return server.requestsOf("/called").size() == 1; }));
    EXPECT_EQ(server.requestsOf("/called").front().query, "x=1");
    browser.loadUrl(q(server.url("/g.html")));
    // The second page runs its own script and reports its own end of loading, which shows that the
    // waiting call did not take the place of the load.
    ASSERT_TRUE(waitFor([&] { return !server.requestsOf("/g-ran").empty() && finished.count() == 2; }));
    EXPECT_EQ(finished.last().at(1).toString(), q(server.url("/g.html")));
    // The call to f did not run again when the second page finished.
    EXPECT_EQ(server.requestsOf("/called").size(), 1u);
}

TEST_F(BrowserTest, CallsRunBeforeScriptsAndAtOnceOnALoadedPage) {
    server.addPage("/o.html", page("o", "var seen = []; function note(x){ seen.push(x); fetch('/note?s=' + seen.join('-')); }"));
    OstrelSDKWebBrowser browser;
    // The script is queued first and the call second, yet the page notes the call first. The
    // expected queries, s=call and then s=call-script, depend on that order.
    browser.evaluateJavaScript("note('script');");
    browser.callJavaScript("note", {"'call'"});
    browser.loadUrl(q(server.url("/o.html")));
    // Each note is a fetch of its own, and two fetches may reach the server in either order.
    const auto queries = [&] {
        std::vector<std::string> seen;
        for (const auto& request : server.requestsOf("/note")) {
            seen.push_back(request.query);
        }
        // Each note's text begins with the whole of the one before, so alphabetical order is also
        // the order in which the notes were made.
        std::sort(seen.begin(), seen.end());
        return seen;
    };
    ASSERT_TRUE(waitFor([&] { return server.requestsOf("/note").size() == 2; }));
    EXPECT_EQ(queries(), (std::vector<std::string>{"s=call", "s=call-script"}));
    // The page has finished loading, so this call needs no further load to trigger it.
    browser.callJavaScript("note", {"'now'"});
    ASSERT_TRUE(waitFor([&] { return server.requestsOf("/note").size() == 3; }));
    EXPECT_EQ(queries(), (std::vector<std::string>{"s=call", "s=call-script", "s=call-script-now"}));
}

TEST_F(BrowserTest, GoesWithoutTheWebEngineWarningOfAProfileReleasedUnderItsPage) {
    server.addPage("/d.html", page("d"));
    auto* browser = new OstrelSDKWebBrowser;
    QSignalSpy finished(browser, &OstrelSDKWebBrowser::browserLoadFinished);
    browser->loadUrl(q(server.url("/d.html")));
    ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }));
    // Capturing starts after the load, so it covers the deletion alone and not what the engine
    // logs while loading.
    TestSupport::QtMessageCapture messages;
    delete browser;
    EXPECT_EQ(messages.count("Release of profile requested"), 0)
        << messages.messages().join('\n').toStdString();
}

using WebViewTest = WebFixture;

TEST_F(WebViewTest, TransparentUrlShowsNoBarNoBackgroundAndNoLoadingPicture) {
    server.addPage("/n.html", page("n"));
    OstrelSDKWebView view;
    // The flag is read from the address itself: the checks follow without any event being
    // processed in between.
    view.loadUrl(q(server.url("/n.html?sdk_screen_transparent=true")));
    EXPECT_TRUE(view.navigationBar()->isHidden());
    EXPECT_FALSE(view.isNavigationBarVisible());
    EXPECT_TRUE(view.loadingWidget()->isHidden());
    EXPECT_EQ(view.browser()->page()->backgroundColor().alpha(), 0);
}

TEST_F(WebViewTest, SameHostKeepsTheBarAndAnotherHostReEvaluatesIt) {
    OstrelSDKWebView view;
    view.loadUrl(q(server.url("/a.html")));
    ASSERT_TRUE(view.isNavigationBarVisible());
    // The slot is called directly, so no page is loaded. The address asks for transparency, but
    // its host is the one already shown, and the bar stays.
    view.OnBeforeNavigationMessage(1, q(server.url("/b.html?sdk_screen_transparent=true")));
    EXPECT_TRUE(view.isNavigationBarVisible());
    // Same server under another host name. The change of host is what makes the view look at the
    // flag again and hide the bar.
    view.OnBeforeNavigationMessage(1, q(server.url("localhost", "/b.html?sdk_screen_transparent=true")));
    EXPECT_FALSE(view.isNavigationBarVisible());
    EXPECT_TRUE(view.navigationBar()->isHidden());
}

TEST_F(WebViewTest, LoadingPictureStaysAtSixtyNineAndGoesAtSeventy) {
    OstrelSDKWebView view;
    view.loadUrl(q(server.url("/a.html")));
    EXPECT_FALSE(view.loadingWidget()->isHidden());
    // Called directly and without processing events, so the real progress of the load cannot
    // interfere at the limit.
    view.loadProgress_slot(69);
    EXPECT_FALSE(view.loadingWidget()->isHidden());
    view.loadProgress_slot(70);
    EXPECT_TRUE(view.loadingWidget()->isHidden());
}

TEST_F(WebViewTest, EscapeAndTheCloseButtonEachAskOnceToClose) {
    server.addPage("/e.html", page("e"));
    const int handle = controller.createWebView();
    const auto view = controller.webView(handle);
    QSignalSpy closing(view->browser(), &OstrelSDKWebBrowser::webClose);
    view->resize(800, 600);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    view->loadUrl(q(server.url("/e.html")));
    // The button just asks for closing and names the handle. The view itself stays open, which is
    // why the same view can be used for the Escape key below.
    QTest::mouseClick(view->navigationButtons().at(0), Qt::LeftButton);
    ASSERT_EQ(closing.count(), 1);
    EXPECT_EQ(closing.first().first().toInt(), handle);
    view->activateWindow();
    view->browser()->setFocus();
    // The window system grants activation with a delay, and a key sent before that would have no
    // receiver.
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() != nullptr; }));
    // The key goes to whichever widget holds the focus, since the web engine may pass the focus on
    // to an inner widget.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_EQ(closing.count(), 2);
}

TEST_F(WebViewTest, BackStaysDisabledUntilThePageHasHistory) {
    server.addPage("/1.html", page("1"));
    server.addPage("/2.html", page("2"));
    const int handle = open("/1.html");
    const auto view = controller.webView(handle);
    QWidget* back = view->navigationButtons().at(1);
    ASSERT_TRUE(loaded(handle, "/1.html"));
    EXPECT_FALSE(back->isEnabled());
    controller.loadUrl(handle, server.url("/2.html").c_str());
    // The first page alone gives nothing to go back to; the second load creates the history that
    // enables the button.
    ASSERT_TRUE(waitFor([&] { return back->isEnabled(); }));
    // Turning the button off through the controller wins although the history is still there.
    controller.setBackButtonEnabled(handle, false);
    EXPECT_FALSE(back->isEnabled());
}

TEST_F(WebViewTest, NavigationButtonsInOrderAndNoneForOtherObjects) {
    const int handle = controller.createWebView();
    const auto view = controller.webView(handle);
    const QList<QWidget*> buttons = controller.navigationButtons(view.get());
    // The order matters to callers that pick buttons by index: 0 is the wider close button, 1 is
    // back and 3 is refresh.
    ASSERT_EQ(buttons.size(), 4);
    EXPECT_EQ(buttons, view->navigationButtons());
    EXPECT_EQ(buttons.at(0)->size(), QSize(55, 28));
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(buttons.at(i)->size(), QSize(40, 28));
    }
    // An object that is no web view, as well as null, gives an empty list.
    QObject other;
    EXPECT_TRUE(controller.navigationButtons(&other).isEmpty());
    EXPECT_TRUE(controller.navigationButtons(nullptr).isEmpty());
}

// The brightest pixel of a button's sign as the window shows it.
int signBrightness(const QImage& shot, const QRect& button) {
    int brightest = 0;
    // A QRect's bottom and right are the last pixels inside it, hence the <=. A button 40 wide
    // that starts at x = 55 covers 55 to 94.
    for (int y = button.top(); y <= button.bottom(); ++y) {
        for (int x = button.left(); x <= button.right(); ++x) {
            brightest = qMax(brightest, qGray(shot.pixel(x, y)));
        }
    }
    return brightest;
}

TEST_F(WebViewTest, TheBarsSignsAreLightBrighterUnderThePointerAndDimWhenUnavailable) {
    server.addPage("/bar.html", page("bar"));
    registerPassportResources();
    OstrelSDKWebView view;
    view.resize(800, 600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.loadUrl(q(server.url("/bar.html")));
    QCoreApplication::processEvents();
    const QList<QWidget*> buttons = view.navigationButtons();
    ASSERT_EQ(buttons.size(), 4);
    QWidget* close = buttons.at(0);
    QWidget* back = buttons.at(1);
    QWidget* refresh = buttons.at(3);
    // The page has no history, so back serves as the sample of a disabled sign beside two enabled
    // ones.
    ASSERT_FALSE(back->isEnabled());
    ASSERT_TRUE(close->isEnabled());
    ASSERT_TRUE(refresh->isEnabled());
    const QRect bar = view.navigationBar()->geometry();
    // The grabbed picture begins at the bar's top left corner, so a button's place in the view has
    // to be shifted by that corner to find it in the picture.
    const auto inBar = [&](QWidget* button) {
        return QRect(button->mapTo(&view, QPoint()) - bar.topLeft(), button->size());
    };
    const QImage normal = view.grab(bar).toImage();
    // Taken at half the bar's width and two pixels below its top edge, as the shade to compare the
    // disabled sign with.
    const int barShade = qGray(normal.pixel(bar.width() / 2, 2));
    EXPECT_GE(signBrightness(normal, inBar(close)), 180) << "enabled: a light sign";
    EXPECT_GE(signBrightness(normal, inBar(refresh)), 180);
    // The dim sign is bounded on both sides. With a bar shade of 40, say, its brightest pixel has
    // to lie between 61 and 130.
    const int disabled = signBrightness(normal, inBar(back));
    EXPECT_LE(disabled, 130) << "disabled: dim";
    EXPECT_GT(disabled, barShade + 20) << "yet still seen on the bar";

    // The pointer over the refresh button: the display's own pointer, as the player moves it.
    QCursor::setPos(refresh->mapToGlobal(refresh->rect().center()));
    // The move goes through the window system, so the button learns of it later; a picture taken
    // at once could still show the normal state.
    ASSERT_TRUE(waitFor([&] { return refresh->underMouse(); }));
    const QImage hover = view.grab(bar).toImage();
    EXPECT_GT(signBrightness(hover, inBar(refresh)), signBrightness(normal, inBar(refresh)));

    const QString folder = QStringLiteral(NIMBRA_BINARY_DIR "/test-artifacts");
    QDir().mkpath(folder);
    // Twice the bar's height: the normal state goes on top and the one under the pointer below it,
    // for comparing by eye.
    QImage both(bar.width(), bar.height() * 2, QImage::Format_RGB32);
    QPainter painter(&both);
    painter.drawImage(0, 0, normal);
    painter.drawImage(0, bar.height(), hover);
    // The painter has to let go of the image before it is saved.
    painter.end();
    EXPECT_TRUE(both.save(folder + QStringLiteral("/webview-navigation-bar.png")));
}

using CaptchaPageTest = WebFixture;

TEST_F(CaptchaPageTest, StartsOncePerLoadRoutesTheResultAndClosesOnItsMessage) {
    // The page provides the function that the controller calls once loading is done, and turns
    // each start into a request that carries the challenge.
    server.addPage("/captcha.html",
                   page("captcha", "window.initOstrelCaptcha = function(p){ fetch('/started?c=' + p.challenge); };"));
    QWidget container;
    container.resize(400, 500);
    container.show();
    OstrelSDKCaptchaController captcha;
    captcha.setDialogParent(&container);
    std::vector<std::string> results;
    captcha.registerMessageHandler("captcha_result", [&results](const char* rest) { results.push_back(rest); });
    int closed = 0;
    captcha.show(server.url("/captcha.html").c_str(), "{challenge:'c1'}", [&closed] { ++closed; });
    EXPECT_TRUE(captcha.isShown());
    // The start is seen through the server, so this covers the load, the call into the page and
    // the object handed to it.
    ASSERT_TRUE(waitFor([&] { return server.requestsOf("/started").size() == 1; }));
    EXPECT_EQ(server.requestsOf("/started").front().query, "c=c1");
    ASSERT_NE(captcha.dialogWidget(), nullptr);
    EXPECT_EQ(captcha.dialogWidget()->size(), container.size());

    PassportCaptchaDialog* first = captcha.dialogWidget();
    // Showing again while the dialog is open loads the page anew and starts it with the new
    // challenge. The dialog itself is kept, as the pointer comparison below shows.
    captcha.show(server.url("/captcha.html").c_str(), "{challenge:'c2'}", [&closed] { ++closed; });
    ASSERT_TRUE(waitFor([&] { return server.requestsOf("/started").size() == 2; }));
    EXPECT_EQ(server.requestsOf("/started").back().query, "c=c2");
    EXPECT_EQ(captcha.dialogWidget(), first);

    first->browser()->page()->runJavaScript("location.href='uniwebview://captcha_result?validate=ok';");
    ASSERT_TRUE(waitFor([&] { return results.size() == 1; }));
    // The scheme reads the name as a host, so the path's "/" comes before the query.
    EXPECT_EQ(results.front(), "/?validate=ok");
    // After this message the dialog is gone, so first must not be used below the wait.
    first->browser()->page()->runJavaScript("location.href='uniwebview://close';");
    ASSERT_TRUE(waitFor([&] { return !captcha.isShown(); }));
    // Both showings passed a callback that counts, but one close calls just one of them.
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(captcha.dialogWidget(), nullptr);
}

}  // namespace
