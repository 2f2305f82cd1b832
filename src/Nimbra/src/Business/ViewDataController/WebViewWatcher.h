#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

// Follows one web view of the account SDK from its showing to its closing.
class WebViewWatcher : public QObject {
    Q_OBJECT
public:
    explicit WebViewWatcher(QObject* parent = nullptr);

    virtual void webviewShown() = 0;
    virtual void webviewClosed() = 0;
    virtual bool acceptsWebview(QWidget* widget);
    // A message of the SDK's page, on the GUI thread.
    virtual void handleSdkWebviewMessage(const QString& message) = 0;

public slots:
    // For OstrelSDKWrapper::triggerShowWebview: only the first accepted web view counts; its
    // destruction ends the watcher.
    void triggerShowWebview_slot(QWidget* widget);
    // For OstrelSDKWrapper::triggerHideWebview.
    void triggerHideWebview_slot(QWidget* widget);

protected:
    QPointer<QWidget> webview;
};

// Follows the announcement notice: its closing asks for a fresh announcement state.
class AppAnnouncementWatcher : public WebViewWatcher {
    Q_OBJECT
public:
    explicit AppAnnouncementWatcher(QObject* parent = nullptr);

    void webviewShown() override;
    // Emits triggerRefreshAnnouncementInfo, then goes through the event loop.
    void webviewClosed() override;
    // {"path":"close"} closes; any other path is ignored; anything else only warns.
    void handleSdkWebviewMessage(const QString& message) override;

signals:
    void triggerRefreshAnnouncementInfo();
};
