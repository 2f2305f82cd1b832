#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "ostrelsdk/ostrel_sdk.h"

class QWidget;

namespace OstrelSdkQtView {

class OstrelSDKWebView;

// The SDK's web views by handle: it creates, loads, shows and closes them and hears their pages back.
class OstrelSDKWebViewController : public QObject, public ostrel_sdk::IOstrelSDKWebViewBridge {
    Q_OBJECT
public:
    explicit OstrelSDKWebViewController(QObject* parent = nullptr);
    ~OstrelSDKWebViewController() override;

    int createWebView() override;
    void destroyWebView(int handle) override;
    void loadUrl(int handle, const char* url) override;
    void setMessageCallback(int handle, MessageCallback callback) override;
    void setPageFinishedCallback(int handle, PageFinishedCallback callback) override;
    void setPageErrorCallback(int handle, PageErrorCallback callback) override;
    void setClosedCallback(int handle, HandleCallback callback) override;
    void setCloseQueryCallback(int handle, CloseQueryCallback callback) override;
    void showWebView(int handle) override;
    void hideWebView(int handle) override;
    void closeWebView(int handle) override;
    void goBack(int handle) override;
    void setShowBackground(int handle, bool show) override;
    void setNavigationBarHidden(int handle, bool hide) override;
    void setBackButtonEnabled(int handle, bool enabled) override;
    void setFrame(int handle, int x, int y, int width, int height) override;
    char* getUserAgent(int handle) override;
    void setUserAgent(int handle, const char* userAgent) override;
    char* getDefaultUserAgent() override;
    void setDefaultUserAgent(const char* userAgent) override;
    void freeString(const char* text) override;
    void clearCookies(int handle) override;
    void setCookie(const char* name, const char* value, const char* domain, const char* path, const char* text5,
                   const char* text6) override;
    void callJavaScript(int handle, const char* function, const char* argument) override;
    void evaluateJavaScript(int handle, const char* script) override;

    void openCustomUrl(QUrl url);
    virtual bool queryClose(int handle);
    // The live web view of a handle, null when there is none.
    std::shared_ptr<OstrelSDKWebView> webView(int handle) const;
    // Close, back, forward and refresh of a live web view; empty for any other object.
    QList<QWidget*> navigationButtons(QObject* webView) const;

    // Sets the web engine's environment variables from the application folder; runs once per process
    // from the constructor, before the first profile. As root the render processes run unsandboxed,
    // the one way the web engine runs there.
    static void prepareWebEngineEnvironment();
    static void prepareWebEngineEnvironment(bool runsAsRoot);

signals:
    void triggerShowWebview(QWidget* widget);
    void triggerHideWebview(QWidget* widget);
    void triggerShowFullScreenWebview();
    void triggerRenderProcessTerminated(int terminatedStatus, int exitCode);

public slots:
    void OnGetUniWebViewMessage(int nHandle, QString strUrl);
    void OnGetWebViewPageFinish(int nHandle, QString strUrl);
    void OnGetWebViewPageClose(int nHandle);
    void OnGetWebViewPageError(int nHandle, const char* pszMsgArgs);

private:
    struct StoredCookie {
        QString name;
        QString value;
        QString domain;
        QString path;
    };
    // Runs on the controller's thread: at once when called there, queued (never waited for) otherwise.
    void post(std::function<void()> step);
    // The step with the handle's web view on the controller's thread, when the handle is live.
    void withWebView(int handle, std::function<void(OstrelSDKWebView*)> step);
    // Given out and not removed: built, or still to be built on the controller's thread.
    bool isLive(int handle) const;
    void buildWebView(int handle);
    void removeWebView(int handle);
    void applyCookie(OstrelSDKWebView* view, const StoredCookie& cookie) const;
    template <typename Map>
    typename Map::mapped_type callbackOf(const Map& map, int handle) const;

    std::map<int, std::shared_ptr<OstrelSDKWebView>> webViews;
    std::map<int, MessageCallback> messageCallbacks;
    std::map<int, PageFinishedCallback> pageFinishedCallbacks;
    std::map<int, PageErrorCallback> pageErrorCallbacks;
    std::map<int, HandleCallback> closedCallbacks;
    std::map<int, CloseQueryCallback> closeQueryCallbacks;
    std::set<int> pendingHandles;       // given out, the widget not built yet
    std::map<int, QString> userAgents;  // what each live handle's profile was given
    int lastHandle = 0;
    mutable std::recursive_mutex lock;
    std::map<QString, StoredCookie> storedCookies;
    QString defaultUserAgent = QStringLiteral("ostrelCGbz6w");
};

}  // namespace OstrelSdkQtView
