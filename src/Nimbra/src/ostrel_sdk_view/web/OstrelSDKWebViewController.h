#pragma once

#include <QObject>

#include "ostrelsdk/ostrel_sdk.h"

class QWidget;

namespace OstrelSdkQtView {

// The SDK's web views in their first form: none is made yet, so every handle is unknown.
class OstrelSDKWebViewController : public QObject, public ostrel_sdk::IOstrelSDKWebViewBridge {
    Q_OBJECT
public:
    explicit OstrelSDKWebViewController(QObject* parent = nullptr);

    int createWebView() override { return 0; }
    void destroyWebView(int) override {}
    void loadUrl(int, const char*) override {}
    void setMessageCallback(int, MessageCallback) override {}
    void setPageFinishedCallback(int, MessageCallback) override {}
    void setPageErrorCallback(int, MessageCallback) override {}
    void setClosedCallback(int, HandleCallback) override {}
    void setCloseQueryCallback(int, HandleCallback) override {}
    void showWebView(int) override {}
    void hideWebView(int) override {}
    void closeWebView(int) override {}
    void goBack(int) override {}
    void setShowBackground(int, bool) override {}
    void setNavigationBarHidden(int, bool) override {}
    void setBackButtonEnabled(int, bool) override {}
    void setFrame(int, int, int, int, int) override {}
    char* getUserAgent(int) override;
    void setUserAgent(int, const char*) override {}
    char* getDefaultUserAgent() override;
    void setDefaultUserAgent(const char*) override {}
    void freeString(const char* text) override;
    void clearCookies(int) override {}
    void setCookie(const char*, const char*, const char*, const char*, const char*, const char*) override {}
    void callJavaScript(int, const char*, const char*) override {}
    void evaluateJavaScript(int, const char*) override {}

signals:
    void triggerShowWebview(QWidget* widget);
    void triggerHideWebview(QWidget* widget);
    void triggerShowFullScreenWebview();
    void triggerRenderProcessTerminated(int terminatedStatus, int exitCode);
};

}  // namespace OstrelSdkQtView
