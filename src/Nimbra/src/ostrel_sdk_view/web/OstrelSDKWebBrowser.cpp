#include "ostrel_sdk_view/web/OstrelSDKWebBrowser.h"

#include <QAction>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkCookie>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "Logging/Logging.h"

namespace OstrelSdkQtView {

namespace {
const QByteArray kScheme = QByteArrayLiteral("uniwebview");
const QString kSchemePrefix = QStringLiteral("uniwebview://");

// QUrl gives the scheme in lower case, so "HTTPS" passes as well. Text without a scheme, such as
// "host/page", has an empty one and fails.
bool isWebUrl(const QString& text) {
    const QString scheme = QUrl(text).scheme();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}
}  // namespace

void registerUniwebviewScheme() {
    // The initialiser of the static runs on the first call only, so the controller and each
    // browser can call this without registering the scheme twice.
    static const bool registered = [] {
        QWebEngineUrlScheme scheme(kScheme);
        scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
        scheme.setFlags({});
        QWebEngineUrlScheme::registerScheme(scheme);
        return true;
    }();
    (void)registered;
}

// Reads only what follows the first '?'. For "?a=1&b&c=x%3Dy" the pairs are a to "1" and c to
// "x=y"; b has no '=' and is skipped. The map is not cleared first, so pairs the caller left in it
// also make the result true.
bool parseUniWebViewMessage(const QString& text, QMap<QString, QString>& pairs) {
    if (text.isEmpty()) {
        return false;
    }
    const int mark = text.indexOf(QLatin1Char('?'));
    if (mark < 0) {
        return !pairs.isEmpty();
    }
    const auto decode = [](const QString& part) {
        return QString::fromUtf8(QByteArray::fromPercentEncoding(part.toUtf8()));
    };
    for (const QString& part : text.mid(mark + 1).split(QLatin1Char('&'))) {
        // Cuts at the first '=', so a value may hold further ones: "c=x=y" gives "x=y".
        const int equals = part.indexOf(QLatin1Char('='));
        if (equals < 0) {
            continue;
        }
        // Decoding comes after both splits, so an encoded '&' or '=' stays part of its value. A
        // key that occurs twice keeps the later value, and '+' stays a plus sign.
        pairs.insert(decode(part.left(equals)), decode(part.mid(equals + 1)));
    }
    return !pairs.isEmpty();
}

UniWebViewMessage uniWebViewMessageToPathAndJson(const QString& text) {
    UniWebViewMessage message{text, QString()};
    const int mark = text.indexOf(QLatin1Char('?'));
    if (mark >= 0) {
        message.path = text.left(mark);
        const QString query = text.mid(mark);
        QMap<QString, QString> pairs;
        if (parseUniWebViewMessage(query, pairs)) {
            QJsonObject object;
            for (auto it = pairs.cbegin(); it != pairs.cend(); ++it) {
                object.insert(it.key(), it.value());
            }
            // The slash has to go before the raw message is built, or the raw message and the path
            // would differ.
            if (message.path.endsWith(QLatin1Char('/'))) {
                message.path.chop(1);
            }
            // Inserted after the page's own pairs, so a pair of the same name is replaced by the
            // real message. The query goes in undecoded.
            object.insert(QStringLiteral("uniwebview_rawmsg"), kSchemePrefix + message.path + query);
            message.json = QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
        }
    }
    // Catches the messages that skipped the block above: "close/" becomes "close" with empty JSON.
    if (message.path.endsWith(QLatin1Char('/'))) {
        message.path.chop(1);
    }
    return message;
}

QString urlForLog(const QString& url) {
    const QUrl parsed(url, QUrl::TolerantMode);
    return parsed.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

void UniwebviewHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    LOG_DEBUG("Request started: {}.", urlForLog(job->requestUrl().toString()));
    job->fail(QWebEngineUrlRequestJob::RequestAborted);
}

OstrelSDKWebPage::OstrelSDKWebPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {}

bool OstrelSDKWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    const QString text = url.toString();
    LOG_DEBUG("Accept navigation request: {}.", urlForLog(text));
    const bool message = text.startsWith(kSchemePrefix, Qt::CaseInsensitive);
    if (!isMainFrame) {
        // A frame inside the page speaks for nobody: no message, no bar change.
        return !message;
    }
    if (message) {
        emit uniWebViewMessage(text.mid(kSchemePrefix.size()));
        return false;
    }
    // Only a click leaves by linkOpen. Loads asked for by loadUrl, redirects and script
    // navigations have other types and go on in this page.
    if (type == NavigationTypeLinkClicked) {
        if (isWebUrl(text)) {
            emit linkOpen(text);
        } else {
            LOG_WARN("Link refused: {}.", QUrl(text).scheme());
        }
        return false;
    }
    // Sent before the load goes on, so that the listener can change the bar ahead of the new page.
    emit beforeNavigationMessage(text);
    return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}

QWebEnginePage* OstrelSDKWebPage::createWindow(WebWindowType type) {
    if (type != WebBrowserTab) {
        return QWebEnginePage::createWindow(type);
    }
    // The new tab's address opens in this page; the stand-in page shares this page's private profile.
    auto* tab = new QWebEnginePage(profile(), this);
    connect(tab, &QWebEnginePage::urlChanged, this, [this, tab](const QUrl& target) {
        if (!target.isEmpty()) {
            setUrl(target);
            tab->deleteLater();
        }
    });
    return tab;
}

OstrelSDKWebBrowser::OstrelSDKWebBrowser(QWidget* parent) : QWebEngineView(parent) {
    // Has to come before the profile made below; it does nothing when the controller has
    // registered the scheme already.
    registerUniwebviewScheme();
    setFocusPolicy(Qt::StrongFocus);
    setContextMenuPolicy(Qt::NoContextMenu);
    auto* handler = new UniwebviewHandler(this);
    // A profile made without a storage name keeps its data in memory and apart from other
    // profiles, so each browser starts with no cookies.
    profile = new QWebEngineProfile(this);
    profile->installUrlSchemeHandler(kScheme, handler);
    webPage = new OstrelSDKWebPage(profile, this);
    connect(webPage, &OstrelSDKWebPage::linkOpen, this, &OstrelSDKWebBrowser::linkOpen);
    connect(webPage, &QWebEnginePage::loadStarted, this, &OstrelSDKWebBrowser::onLoadStarted);
    connect(webPage, &QWebEnginePage::loadFinished, this, &OstrelSDKWebBrowser::onLoadComplete);
    // The handle is read when the message arrives, so setHandle may be called after these
    // connections are made.
    connect(webPage, &OstrelSDKWebPage::uniWebViewMessage, this, [this](const QString& text) {
        LOG_DEBUG("HandleUniWebViewMessage: {}", text.section(QLatin1Char('?'), 0, 0));
        emit uniWebViewMessage(nHandle, text);
    });
    connect(webPage, &OstrelSDKWebPage::beforeNavigationMessage, this,
            [this](const QString& url) { emit beforeNavigationMessage(nHandle, url); });
    connect(webPage, &QWebEnginePage::renderProcessTerminated, this,
            [](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                LOG_INFO("Render process is terminated, status: {}, exit code: {}.", static_cast<int>(status),
                         exitCode);
            });
    for (const QWebEnginePage::WebAction action : {QWebEnginePage::Back, QWebEnginePage::Forward}) {
        QAction* item = webPage->action(action);
        connect(item, &QAction::changed, this, [this, action, item] { emit webActionChanged(action, item->isEnabled()); });
    }
    setPage(webPage);
}

OstrelSDKWebBrowser::~OstrelSDKWebBrowser() {
    // The page before its profile: the children would go in the order they were made, the profile
    // first, and the web engine would be asked to release a profile that a page still uses. Nobody
    // hears the page go (its title change among others): the widgets around may be gone already.
    blockSignals(true);
    if (webPage != nullptr) {
        webPage->disconnect(this);
        delete webPage;
        webPage = nullptr;
    }
}

void OstrelSDKWebBrowser::loadUrl(const QString& url) {
    LOG_DEBUG("Load URL: {}.", urlForLog(url));
    // These are set before load(): the navigation it raises is compared with lastUrl, and a script
    // called from now on has to queue. Moves inside the page do not change lastUrl.
    lastUrl = url;
    loading = true;
    load(QUrl(url, QUrl::TolerantMode));
}

void OstrelSDKWebBrowser::onLoadStarted() {
    loading = true;
}

void OstrelSDKWebBrowser::onLoadComplete() {
    LOG_DEBUG("Load complete.");
    // Both flags must be set before drainQueues, which returns without running anything while a
    // load is in progress.
    loading = false;
    loaded = true;
    emit browserLoadFinished(nHandle, lastUrl);
    drainQueues();
    setFocus(Qt::OtherFocusReason);
}

// Anything left by the early return stays queued until onLoadComplete. Calls go before scripts
// whatever their order of arrival: a script S and then a call C queued during a load run as C, S.
void OstrelSDKWebBrowser::drainQueues() {
    if (!runsAtOnce()) {
        return;
    }
    QStringList calls;
    QStringList scripts;
    {
        // The queues are emptied under the lock but run outside it, so other threads can append
        // meanwhile; what they add goes with the next drain.
        QMutexLocker lock(&queueLock);
        calls.swap(callQueue);
        scripts.swap(scriptQueue);
    }
    for (const QString& call : calls) {
        webPage->runJavaScript(call);
    }
    for (const QString& script : scripts) {
        webPage->runJavaScript(script);
    }
}

// The arguments go into the source as they stand: "f" with "1" and "'a'" becomes "f(1,'a');".
void OstrelSDKWebBrowser::callJavaScript(const QString& function, const QStringList& arguments) {
    const QString text = function + QLatin1Char('(') + arguments.join(QLatin1Char(',')) + QStringLiteral(");");
    {
        QMutexLocker lock(&queueLock);
        callQueue.append(text);
    }
    // Off the GUI thread the call waits for the page's own thread.
    QMetaObject::invokeMethod(this, [this] { drainQueues(); }, Qt::AutoConnection);
}

void OstrelSDKWebBrowser::evaluateJavaScript(const QString& script) {
    {
        QMutexLocker lock(&queueLock);
        scriptQueue.append(script);
    }
    QMetaObject::invokeMethod(this, [this] { drainQueues(); }, Qt::AutoConnection);
}

void OstrelSDKWebBrowser::setShowBackground(bool show) {
    LOG_DEBUG("Show bg: {}.", show ? 1 : 0);
    if (webPage != nullptr) {
        // Transparent lets what lies behind the view show wherever the page itself paints nothing.
        webPage->setBackgroundColor(show ? QColor(QStringLiteral("#22262b")) : QColor(Qt::transparent));
    }
}

void OstrelSDKWebBrowser::setCookie(const QString& name, const QString& value, const QString& domain,
                                    const QString& path, bool httpOnly, bool secure) {
    QNetworkCookie cookie(name.toUtf8(), value.toUtf8());
    cookie.setDomain(domain);
    cookie.setPath(path);
    cookie.setHttpOnly(httpOnly);
    cookie.setSecure(secure);
    // Reaches this browser's own profile only; the controller repeats the call for each open view.
    profile->cookieStore()->setCookie(cookie);
}

void OstrelSDKWebBrowser::clearCookies() {
    profile->cookieStore()->deleteAllCookies();
}

QString OstrelSDKWebBrowser::userAgent() const {
    return profile != nullptr ? profile->httpUserAgent() : QString();
}

void OstrelSDKWebBrowser::setUserAgent(const QString& agent) {
    if (profile != nullptr) {
        profile->setHttpUserAgent(agent);
    }
}

// Only announces the wish: the view stays until the listener to webClose removes it.
void OstrelSDKWebBrowser::requestClose() {
    emit webClose(nHandle);
}

}  // namespace OstrelSdkQtView
