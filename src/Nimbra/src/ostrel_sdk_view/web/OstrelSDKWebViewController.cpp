/*
 * Serves the SDK's web view calls: integer handles stand for the pages, and calls that touch a
 * widget become steps on the controller's own thread. createWebView gives out a handle at once and
 * marks it pending; buildWebView makes the widget and moves the handle into webViews. The page's
 * signals come back through slots that look up the SDK's callback by handle. One recursive lock
 * guards the maps shared between threads, and stored cookies and user agents are applied to views
 * built later. closeWebView tells the SDK first, then removeWebView drops what is kept for the
 * handle.
 */
#include "ostrel_sdk_view/web/OstrelSDKWebViewController.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QThread>
#include <QWebEngineProfile>

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "Config/Deployment.h"
#include "Logging/Logging.h"
#include "ostrel_sdk_view/web/OstrelSDKWebBrowser.h"
#include "ostrel_sdk_view/web/OstrelSDKWebView.h"
#include "win/c_runtime.h"

namespace OstrelSdkQtView {

namespace {

// Null becomes empty text. The result is a copy, so a posted step can still use it after the SDK's
// buffer is gone.
QString utf8(const char* text) {
    return QString::fromUtf8(text != nullptr ? text : "");
}

// The caller owns the result and must give it back through freeString, which matches this malloc.
// The extra byte takes the closing zero that QByteArray keeps after its data: "ab" needs 3 bytes.
// Null when there is no memory.
char* copyText(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    char* copy = static_cast<char*>(std::malloc(static_cast<size_t>(bytes.size()) + 1));
    if (copy != nullptr) {
        std::memcpy(copy, bytes.constData(), static_cast<size_t>(bytes.size()) + 1);
    }
    return copy;
}

const char kProcessVariable[] = "QTWEBENGINEPROCESS_PATH";
const char kResourcesVariable[] = "QTWEBENGINE_RESOURCES_PATH";
const char kLocalesVariable[] = "QTWEBENGINE_LOCALES_PATH";
const char kNoSandboxVariable[] = "QTWEBENGINE_DISABLE_SANDBOX";

// The method is a name found by detectPutenvMethod; any other name sets nothing and gives false.
bool setEnvironmentVariable(const QString& method, const char* name, const QString& value) {
    if (method == QLatin1String("qputenv")) {
        return qputenv(name, value.toLocal8Bit());
    }
    if (method == QLatin1String("_wputenv_s")) {
        return win::_wputenv_s(QString::fromLatin1(name).toStdWString().c_str(), value.toStdWString().c_str()) == 0;
    }
    LOG_WARN("{} putenv is failed.", name);
    return false;
}

// Which setter makes the render-process path visible; "unknow" when neither does or there is no
// render process to point at (the earlier value then stays).
QString detectPutenvMethod(const QString& processPath) {
    if (!QFileInfo(processPath).isFile()) {
        LOG_INFO("Check putenv function finished, unknow what is work.");
        return QStringLiteral("unknow");
    }
    // Saved before the trial below overwrites the variable. The separate flag tells an unset
    // variable from one set to empty text, which read the same.
    const QByteArray earlier = qgetenv(kProcessVariable);
    const bool hadEarlier = qEnvironmentVariableIsSet(kProcessVariable);
    qputenv(kProcessVariable, processPath.toLocal8Bit());
    // The trial reads the variable back and looks for the file it names, so a path damaged by the
    // conversion to the local encoding is noticed. On success the variable stays set.
    if (QFileInfo(qEnvironmentVariable(kProcessVariable)).isFile()) {
        LOG_INFO("Check putenv function finished, qputenv is work.");
        return QStringLiteral("qputenv");
    }
    win::_wputenv_s(QString::fromLatin1(kProcessVariable).toStdWString().c_str(), processPath.toStdWString().c_str());
    if (QFileInfo(qEnvironmentVariable(kProcessVariable)).isFile()) {
        LOG_INFO("Check putenv function finished, _wputenv_s is work.");
        return QStringLiteral("_wputenv_s");
    }
    // Neither setter worked, so the trial value must not stay: the earlier one is put back, or the
    // variable is removed if there was none.
    if (hadEarlier) {
        qputenv(kProcessVariable, earlier);
    } else {
        qunsetenv(kProcessVariable);
    }
    LOG_INFO("Check putenv function finished, unknow what is work.");
    return QStringLiteral("unknow");
}

// Whether the account cookies' pages are served over https, from the SDK's host.
bool accountPagesSecure() {
    // The value has to carry its scheme: a bare host name has an empty one and gives false.
    const QString host = Deployment::instance()->value(QStringLiteral("account_sdk"), QStringLiteral("HOST"));
    return QUrl(host).scheme() == QLatin1String("https");
}

}  // namespace

// The effective user id counts, so a process raised to root is treated as root too.
void OstrelSDKWebViewController::prepareWebEngineEnvironment() {
    prepareWebEngineEnvironment(::geteuid() == 0);
}

// Must run before the web engine starts, because the engine reads these variables then, and after
// the application object exists, because the folders are found from its path.
void OstrelSDKWebViewController::prepareWebEngineEnvironment(bool runsAsRoot) {
    LOG_INFO("Setting webview: QTWEBENGINE_CHROMIUM_FLAGS");
    const QString appDir = QCoreApplication::applicationDirPath();
    const QString processPath = appDir + QStringLiteral("/QtWebEngineProcess");
    const QString resources = appDir + QStringLiteral("/resources");
    const QString locales = appDir + QStringLiteral("/translations");
    QString method = detectPutenvMethod(processPath);
    if (method == QLatin1String("unknow")) {
        // The other folders do not depend on the render process being there.
        method = QStringLiteral("qputenv");
    } else {
        setEnvironmentVariable(method, kProcessVariable, processPath);
    }
    // Set only when the folder is there; otherwise a value given from outside stays.
    if (QFileInfo(resources).isDir()) {
        setEnvironmentVariable(method, kResourcesVariable, resources);
    }
    if (QFileInfo(locales).isDir()) {
        setEnvironmentVariable(method, kLocalesVariable, locales);
    }
    // QTWEBENGINE_CHROMIUM_FLAGS stays as the user gave it: a machine without a GPU needs its own.
    // The web engine ends the whole process when it is to start its sandbox as root.
    if (runsAsRoot) {
        qputenv(kNoSandboxVariable, "1");
        LOG_WARN("Running as root: the web pages' render processes run without their sandbox.");
    }
    LOG_INFO("Render process executables path: {} environment value: {}", processPath,
             qEnvironmentVariable(kProcessVariable));
    LOG_INFO("Resource path: {} environment value: {}", resources, qEnvironmentVariable(kResourcesVariable));
    LOG_INFO("Translations path: {} environment value: {}", locales, qEnvironmentVariable(kLocalesVariable));
}

OstrelSDKWebViewController::OstrelSDKWebViewController(QObject* parent) : QObject(parent) {
    // Runs for the first controller of the process only, and ahead of any view that this
    // controller could build.
    static const bool prepared = [] {
        prepareWebEngineEnvironment();
        return true;
    }();
    (void)prepared;
    registerUniwebviewScheme();
}

OstrelSDKWebViewController::~OstrelSDKWebViewController() {
    // The handles are copied first because removeWebView erases from webViews, which would upset a
    // loop over that map. removeWebView is used rather than closeWebView, so the SDK's closed
    // callbacks are not called here.
    std::vector<int> handles;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        for (const auto& entry : webViews) {
            handles.push_back(entry.first);
        }
        pendingHandles.clear();
    }
    for (int handle : handles) {
        removeWebView(handle);
    }
}

// On the controller's own thread the step has run when post returns. From another thread it is
// queued, and steps queued by one thread keep their order, so a view is built before the load
// asked for after it.
void OstrelSDKWebViewController::post(std::function<void()> step) {
    if (QThread::currentThread() == thread()) {
        step();
    } else {
        // Never waited for: the GUI thread may itself be waiting for the SDK's thread.
        QMetaObject::invokeMethod(this, std::move(step), Qt::QueuedConnection);
    }
}

void OstrelSDKWebViewController::withWebView(int handle, std::function<void(OstrelSDKWebView*)> step) {
    // A pending handle passes as well: its widget may not be built yet, but the build step was
    // posted earlier.
    if (!isLive(handle)) {
        return;
    }
    // Looked up when the step runs: a view built or closed by a step posted before is seen as it is then.
    post([this, handle, step = std::move(step)] {
        // The shared pointer keeps the view alive through the step, even if the handle is closed
        // meanwhile.
        if (const auto view = webView(handle)) {
            step(view.get());
        }
    });
}

// A handle is live from createWebView until removeWebView, whether or not its widget has been
// built.
bool OstrelSDKWebViewController::isLive(int handle) const {
    std::lock_guard<std::recursive_mutex> guard(lock);
    return webViews.count(handle) != 0 || pendingHandles.count(handle) != 0;
}

// Gives a shared copy rather than a reference into the map, so the view outlasts the lock and a
// removal by another thread. Null while the handle is pending or once it is closed.
std::shared_ptr<OstrelSDKWebView> OstrelSDKWebViewController::webView(int handle) const {
    std::lock_guard<std::recursive_mutex> guard(lock);
    const auto found = webViews.find(handle);
    return found == webViews.end() ? nullptr : found->second;
}

// Copies the callback out under the lock so that it can be called without it: the SDK's code may
// take its time or call back into the controller. An unknown handle gives an empty function, which
// callers test for.
template <typename Map>
typename Map::mapped_type OstrelSDKWebViewController::callbackOf(const Map& map, int handle) const {
    std::lock_guard<std::recursive_mutex> guard(lock);
    const auto found = map.find(handle);
    return found == map.end() ? typename Map::mapped_type() : found->second;
}

void OstrelSDKWebViewController::applyCookie(OstrelSDKWebView* view, const StoredCookie& cookie) const {
    // The token is for the server alone; both are kept off plain connections when the pages are https.
    const bool httpOnly = cookie.name == QLatin1String("cookie_token");
    view->browser()->setCookie(cookie.name, cookie.value, cookie.domain, cookie.path, httpOnly,
                               accountPagesSecure());
}

int OstrelSDKWebViewController::createWebView() {
    int handle = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        handle = ++lastHandle;
        pendingHandles.insert(handle);
        // The entry is made before the widget, so the user agent can be read and changed while the
        // view is still pending.
        userAgents[handle] = defaultUserAgent;
    }
    // The widget is made on the GUI thread; the handle is the SDK's at once.
    post([this, handle] { buildWebView(handle); });
    LOG_DEBUG("Webview {} created.", handle);
    return handle;
}

void OstrelSDKWebViewController::buildWebView(int handle) {
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        if (pendingHandles.count(handle) == 0) {
            return;  // closed before it was built
        }
    }
    // The last reference may go on another thread or inside one of the widget's own signals, so
    // the deleter leaves the deletion to the widget's event loop.
    std::shared_ptr<OstrelSDKWebView> view(new OstrelSDKWebView(),
                                           [](OstrelSDKWebView* widget) { widget->deleteLater(); });
    OstrelSDKWebBrowser* browser = view->browser();
    connect(browser, &OstrelSDKWebBrowser::uniWebViewMessage, this,
            &OstrelSDKWebViewController::OnGetUniWebViewMessage);
    connect(browser, &OstrelSDKWebBrowser::browserLoadFinished, this,
            &OstrelSDKWebViewController::OnGetWebViewPageFinish);
    connect(browser, &OstrelSDKWebBrowser::webClose, this,
            &OstrelSDKWebViewController::OnGetWebViewPageClose);
    connect(browser, &OstrelSDKWebBrowser::linkOpen, this,
            [this](const QString& url) { openCustomUrl(QUrl(url)); });
    connect(browser, &QWebEngineView::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                if (status != QWebEnginePage::NormalTerminationStatus) {
                    emit triggerRenderProcessTerminated(static_cast<int>(status), exitCode);
                }
            });
    // The browser's handle is -1 until now; it must be set before the view can be found, since its
    // signals carry it.
    browser->setHandle(handle);
    std::lock_guard<std::recursive_mutex> guard(lock);
    // Checked a second time because the widget was made without the lock and the handle may have
    // been closed meanwhile. The new view then goes with its only pointer.
    if (pendingHandles.erase(handle) == 0) {
        return;
    }
    // The view's profile is new and empty, so cookies set before it was built are replayed here.
    for (const auto& entry : storedCookies) {
        applyCookie(view.get(), entry.second);
    }
    // Read from the map now, not captured at createWebView, so that a change made while the view
    // was pending counts.
    browser->setUserAgent(userAgents[handle]);
    webViews[handle] = view;
}

void OstrelSDKWebViewController::destroyWebView(int handle) {
    closeWebView(handle);
}

void OstrelSDKWebViewController::loadUrl(int handle, const char* url) {
    const QString text = utf8(url);
    LOG_DEBUG("Webview {}, load url:{}.", handle, urlForLog(text));
    withWebView(handle, [text](OstrelSDKWebView* view) { view->loadUrl(text); });
}

// This setter and the four after it replace the handle's earlier callback. An empty function
// silences the event, since each use tests the callback before calling it.
void OstrelSDKWebViewController::setMessageCallback(int handle, MessageCallback callback) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    messageCallbacks[handle] = std::move(callback);
}

void OstrelSDKWebViewController::setPageFinishedCallback(int handle, PageFinishedCallback callback) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    pageFinishedCallbacks[handle] = std::move(callback);
}

void OstrelSDKWebViewController::setPageErrorCallback(int handle, PageErrorCallback callback) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    pageErrorCallbacks[handle] = std::move(callback);
}

void OstrelSDKWebViewController::setClosedCallback(int handle, HandleCallback callback) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    closedCallbacks[handle] = std::move(callback);
}

void OstrelSDKWebViewController::setCloseQueryCallback(int handle, CloseQueryCallback callback) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    closeQueryCallbacks[handle] = std::move(callback);
}

void OstrelSDKWebViewController::showWebView(int handle) {
    LOG_INFO("Show webview: {}.", handle);
    if (!isLive(handle)) {
        return;
    }
    // Always queued, so that a show right after a load runs once the load has started.
    QMetaObject::invokeMethod(
        this,
        [this, handle] {
            // Looked up again because the handle may have been closed while the step was queued.
            const auto view = webView(handle);
            if (!view) {
                return;
            }
            emit triggerShowWebview(view.get());
            bool barShown = false;
            {
                std::lock_guard<std::recursive_mutex> guard(lock);
                // One bar on any open view is enough, not only on the view being shown: if this
                // one has none but another does, the signal still goes out.
                for (const auto& entry : webViews) {
                    barShown = barShown || entry.second->isNavigationBarVisible();
                }
            }
            if (barShown) {
                emit triggerShowFullScreenWebview();
            }
        },
        Qt::QueuedConnection);
}

void OstrelSDKWebViewController::hideWebView(int handle) {
    LOG_INFO("Hide webview: {}.", handle);
    if (!isLive(handle)) {
        return;
    }
    // Queued in the same way as a show, so that a show followed by a hide from the same thread
    // takes effect in that order.
    QMetaObject::invokeMethod(
        this,
        [this, handle] {
            if (const auto view = webView(handle)) {
                view->hide();
                emit triggerHideWebview(view.get());
            }
        },
        Qt::QueuedConnection);
}

void OstrelSDKWebViewController::closeWebView(int handle) {
    LOG_INFO("Close webview {}.", handle);
    if (!isLive(handle)) {
        return;
    }
    // Comes before the removal, which erases this callback with the rest; during the call the
    // handle still counts as live. The local copy lasts even if the stored one is replaced
    // meanwhile.
    if (const HandleCallback closed = callbackOf(closedCallbacks, handle)) {
        closed(handle);
    }
    removeWebView(handle);
}

void OstrelSDKWebViewController::removeWebView(int handle) {
    LOG_INFO("Remove web: {}.", handle);
    std::shared_ptr<OstrelSDKWebView> view;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        const auto found = webViews.find(handle);
        // Taking the handle out of the pending set is what makes a later buildWebView step give
        // up.
        const bool pending = pendingHandles.erase(handle) != 0;
        // A handle removed before is in neither place, so a second removal changes nothing.
        if (found == webViews.end() && !pending) {
            return;
        }
        if (found != webViews.end()) {
            // Holds the widget past the erase, so that listeners can still be told about it below.
            view = found->second;
            webViews.erase(found);
        }
        messageCallbacks.erase(handle);
        pageFinishedCallbacks.erase(handle);
        pageErrorCallbacks.erase(handle);
        closedCallbacks.erase(handle);
        closeQueryCallbacks.erase(handle);
        userAgents.erase(handle);
    }
    if (view) {
        // The step carries its own reference: the widget lives until the signal has been sent, and
        // its deletion is scheduled once the last reference goes.
        post([this, view] { emit triggerHideWebview(view.get()); });
    }
}

void OstrelSDKWebViewController::goBack(int handle) {
    LOG_DEBUG("Webview {} back.", handle);
    withWebView(handle, [](OstrelSDKWebView* view) { view->browser()->back(); });
}

void OstrelSDKWebViewController::setShowBackground(int handle, bool show) {
    withWebView(handle, [show](OstrelSDKWebView* view) { view->browser()->setShowBackground(show); });
}

void OstrelSDKWebViewController::setNavigationBarHidden(int handle, bool hide) {
    LOG_DEBUG("Hide Webview Handle:{}, navigation bar enabled:{}", handle, hide ? 1 : 0);
    withWebView(handle, [hide](OstrelSDKWebView* view) { view->setNavigationBarHidden(hide); });
}

void OstrelSDKWebViewController::setBackButtonEnabled(int handle, bool enabled) {
    withWebView(handle, [enabled](OstrelSDKWebView* view) { view->setBackButtonEnabled(enabled); });
}

void OstrelSDKWebViewController::setFrame(int handle, int x, int y, int width, int height) {
    withWebView(handle, [x, y, width, height](OstrelSDKWebView* view) {
        view->setBrowserGeometry(x, y, width, height);
    });
}

char* OstrelSDKWebViewController::getUserAgent(int handle) {
    // Answered from what the profile was given, so that no thread waits for the GUI thread.
    std::lock_guard<std::recursive_mutex> guard(lock);
    const auto found = userAgents.find(handle);
    // The caller gets a copy to release with freeString, or null when the handle is not known.
    return found == userAgents.end() ? nullptr : copyText(found->second);
}

void OstrelSDKWebViewController::setUserAgent(int handle, const char* userAgent) {
    const QString agent = utf8(userAgent);
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        const auto found = userAgents.find(handle);
        if (found == userAgents.end()) {
            return;
        }
        // Stored before the step is posted, so getUserAgent answers with the new text at once, and
        // a view still pending takes it from here when it is built.
        found->second = agent;
    }
    withWebView(handle, [agent](OstrelSDKWebView* view) { view->browser()->setUserAgent(agent); });
}

char* OstrelSDKWebViewController::getDefaultUserAgent() {
    std::lock_guard<std::recursive_mutex> guard(lock);
    return copyText(defaultUserAgent);
}

void OstrelSDKWebViewController::setDefaultUserAgent(const char* userAgent) {
    const QString agent = utf8(userAgent);
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        defaultUserAgent = agent;
        // Overrides the agents that were set for single handles too, pending ones included.
        for (auto& entry : userAgents) {
            entry.second = agent;
        }
    }
    // Only views that are built need this step; a pending one reads the map when its turn comes.
    post([this, agent] {
        std::lock_guard<std::recursive_mutex> guard(lock);
        for (const auto& entry : webViews) {
            entry.second->browser()->setUserAgent(agent);
        }
    });
}

// The counterpart of copyText for the strings given out by getUserAgent and getDefaultUserAgent.
// Null is allowed, as free ignores it.
void OstrelSDKWebViewController::freeString(const char* text) {
    std::free(const_cast<char*>(text));
}

// Empties the profile of this one view; storedCookies is left as it is and is still replayed into
// views built later.
void OstrelSDKWebViewController::clearCookies(int handle) {
    withWebView(handle, [](OstrelSDKWebView* view) { view->browser()->clearCookies(); });
}

void OstrelSDKWebViewController::setCookie(const char* name, const char* value, const char* domain,
                                           const char* path, const char*, const char*) {
    const StoredCookie cookie{utf8(name), utf8(value), utf8(domain), utf8(path)};
    {
        // Stored at once: a view built after this call replays it.
        std::lock_guard<std::recursive_mutex> guard(lock);
        // Domain, path and name together make the key, so setting the same cookie again replaces
        // the stored one: ".d", "/" and "n" give ".d/n". The last two parameters are not used.
        storedCookies[cookie.domain + cookie.path + cookie.name] = cookie;
    }
    // For the views already open. A view built between the store and this step gets the cookie
    // twice, with the same values, so the second time changes nothing.
    post([this, cookie] {
        std::lock_guard<std::recursive_mutex> guard(lock);
        for (const auto& entry : webViews) {
            applyCookie(entry.second.get(), cookie);
        }
    });
}

// Passes exactly one argument, as JavaScript source: "f" with "1" runs "f(1);". A null or empty
// argument gives "f();".
void OstrelSDKWebViewController::callJavaScript(int handle, const char* function, const char* argument) {
    const QString name = utf8(function);
    const QString text = utf8(argument);
    withWebView(handle,
                [name, text](OstrelSDKWebView* view) { view->browser()->callJavaScript(name, {text}); });
}

void OstrelSDKWebViewController::evaluateJavaScript(int handle, const char* script) {
    const QString text = utf8(script);
    withWebView(handle, [text](OstrelSDKWebView* view) { view->browser()->evaluateJavaScript(text); });
}

// Also the way out for links clicked in a page: they open in a new view, and the page they came
// from stays.
void OstrelSDKWebViewController::openCustomUrl(QUrl url) {
    LOG_INFO("Open custom url: {}.", urlForLog(url.toString()));
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) {
        LOG_WARN("Custom url refused, scheme: {}.", url.scheme());
        return;
    }
    // The order counts: the handle first, then the load, then the show, which is always queued and
    // so runs after the load step. The SDK's callbacks are not set for this handle here.
    const int handle = createWebView();
    // The temporary UTF-8 text lasts until loadUrl returns, and loadUrl has made its own copy by
    // then.
    loadUrl(handle, url.toString().toUtf8().constData());
    showWebView(handle);
}

// Without a callback, or for an unknown handle, the answer is false.
bool OstrelSDKWebViewController::queryClose(int handle) {
    const CloseQueryCallback query = callbackOf(closeQueryCallbacks, handle);
    return query ? query(handle) : false;
}

QList<QWidget*> OstrelSDKWebViewController::navigationButtons(QObject* object) const {
    std::lock_guard<std::recursive_mutex> guard(lock);
    for (const auto& entry : webViews) {
        // Compares addresses only, so any object may be passed in; one that is not an open view
        // gives an empty list.
        if (entry.second.get() == object) {
            return entry.second->navigationButtons();
        }
    }
    return {};
}

void OstrelSDKWebViewController::OnGetUniWebViewMessage(int nHandle, QString strUrl) {
    const UniWebViewMessage message = uniWebViewMessageToPathAndJson(strUrl);
    LOG_DEBUG("Webview {} got UNIWEBVIEW msg: {}.", nHandle, message.path);
    const MessageCallback callback = callbackOf(messageCallbacks, nHandle);
    if (callback && !strUrl.isEmpty()) {
        // Both texts are temporaries that end with the call, so a callback that needs them later
        // must copy them. A message without pairs passes empty JSON, not null.
        callback(nHandle, message.path.toUtf8().constData(), message.json.toUtf8().constData());
    }
}

void OstrelSDKWebViewController::OnGetWebViewPageFinish(int nHandle, QString strUrl) {
    LOG_DEBUG("Webview {} finished, url: {}.", nHandle, urlForLog(strUrl));
    if (const PageFinishedCallback callback = callbackOf(pageFinishedCallbacks, nHandle)) {
        // This URL is the one last passed to loadUrl, also when the page that finished was reached
        // by a redirect or a script.
        callback(nHandle, strUrl.toUtf8().constData());
    }
}

// Runs inside the browser's own webClose signal; the view's deleter puts the deletion off until
// that call has unwound.
void OstrelSDKWebViewController::OnGetWebViewPageClose(int nHandle) {
    closeWebView(nHandle);
}

void OstrelSDKWebViewController::OnGetWebViewPageError(int nHandle, const char* pszMsgArgs) {
    // Null or malformed text gives a document without an object. It is still logged, with an empty
    // URL, but not passed on to the SDK.
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(pszMsgArgs != nullptr ? pszMsgArgs : ""));
    const QJsonObject object = document.object();
    LOG_CRITICAL("Webview {} page error: {}.", nHandle, urlForLog(object.value(QStringLiteral("url")).toString()));
    const PageErrorCallback callback = callbackOf(pageErrorCallbacks, nHandle);
    if (!callback || !document.isObject()) {
        return;
    }
    // Absent fields get defaults: an object with only "code" as 404 is reported with an empty URL,
    // 404 and an empty message. A code that is absent or not a number becomes -1.
    callback(nHandle, object.value(QStringLiteral("url")).toString().toUtf8().constData(),
             object.value(QStringLiteral("code")).toInt(-1),
             object.value(QStringLiteral("message")).toString().toUtf8().constData());
}

}  // namespace OstrelSdkQtView
