#pragma once

#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QWebEnginePage>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

class QWebEngineProfile;
class QWebEngineUrlRequestJob;

namespace OstrelSdkQtView {

// Registers the "uniwebview" scheme once; must run before the first web engine profile exists.
void registerUniwebviewScheme();

// Splits the query of a uniwebview message into decoded pairs; true when there is at least one pair.
bool parseUniWebViewMessage(const QString& text, QMap<QString, QString>& pairs);

struct UniWebViewMessage {
    QString path;
    QString json;  // compact JSON object, empty when the message holds no pair
};
// The message text after "uniwebview://" as the path and JSON text the SDK's callback takes.
UniWebViewMessage uniWebViewMessageToPathAndJson(const QString& text);

// Scheme, host and path of a URL, for logs: query values may carry tickets or tokens.
QString urlForLog(const QString& url);

// Fails every resource request of the scheme; navigations of it are messages, never loads.
class UniwebviewHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override;
};

class OstrelSDKWebPage : public QWebEnginePage {
    Q_OBJECT
public:
    OstrelSDKWebPage(QWebEngineProfile* profile, QObject* parent);

signals:
    void uniWebViewMessage(QString strParams);
    void beforeNavigationMessage(QString strUrl);
    void linkOpen(QString url);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
};

class OstrelSDKWebBrowser : public QWebEngineView {
    Q_OBJECT
public:
    explicit OstrelSDKWebBrowser(QWidget* parent = nullptr);
    ~OstrelSDKWebBrowser() override;

    void setHandle(int value) { nHandle = value; }
    int handle() const { return nHandle; }
    QString lastRequestedUrl() const { return lastUrl; }

    void loadUrl(const QString& url);
    void callJavaScript(const QString& function, const QStringList& arguments);
    void evaluateJavaScript(const QString& script);
    void setShowBackground(bool show);
    void setCookie(const QString& name, const QString& value, const QString& domain, const QString& path,
                   bool httpOnly = false, bool secure = false);
    void clearCookies();
    QString userAgent() const;
    void setUserAgent(const QString& agent);
    void requestClose();
    QWebEngineProfile* browserProfile() const { return profile; }
    OstrelSDKWebPage* browserPage() const { return webPage; }

signals:
    void linkOpen(QString url);
    void browserLoadFinished(int nHandle, QString strUrl);
    void uniWebViewMessage(int nHandle, QString strParams);
    void webClose(int nHandle);
    void beforeNavigationMessage(int nHandle, QString strUrl);
    void webActionChanged(QWebEnginePage::WebAction webAction, bool enabled);

private:
    void onLoadStarted();
    void onLoadComplete();
    // Runs what waits, calls first, once no load is in progress.
    void drainQueues();
    bool runsAtOnce() const { return loaded && !loading; }

    mutable QMutex queueLock{QMutex::Recursive};
    QStringList callQueue;
    QStringList scriptQueue;
    int nHandle = -1;
    QString lastUrl;
    bool loading = false;
    bool loaded = false;
    QWebEngineProfile* profile = nullptr;
    OstrelSDKWebPage* webPage = nullptr;
};

}  // namespace OstrelSdkQtView
