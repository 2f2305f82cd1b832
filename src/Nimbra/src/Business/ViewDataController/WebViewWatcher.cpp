/*
 * Tracks one SDK web view through show and hide slots, and ends itself when the view goes.
 * Subclasses choose which widgets count and what showing and closing mean. The announcement
 * watcher can also be closed by a page message, which leads to the same webviewClosed as the hide
 * slot.
 */
#include "Business/ViewDataController/WebViewWatcher.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtGlobal>

#include "NimbraApp.h"
#include "ostrel_sdk_view/bridge/OstrelSDKWrapper.h"

namespace {

OstrelSDKWrapper* watchedSdk() {
    NimbraApp* app = NimbraApp::instance();
    return app != nullptr ? app->ostrelSdkWrapper() : nullptr;
}

}  // namespace

WebViewWatcher::WebViewWatcher(QObject* parent) : QObject(parent) {}

bool WebViewWatcher::acceptsWebview(QWidget*) {
    return true;
}

void WebViewWatcher::triggerShowWebview_slot(QWidget* widget) {
    // A widget already held is not replaced by a later one.
    if (webview == nullptr) {
        webview = widget;
    }
    if (!acceptsWebview(widget)) {
        // Emptied again so that a later widget can take the place; the show connection stays for
        // it.
        webview = nullptr;
        return;
    }
    if (OstrelSDKWrapper* wrapper = watchedSdk()) {
        // Once a view is accepted, further shows must not reach this watcher.
        disconnect(wrapper, &OstrelSDKWrapper::triggerShowWebview, this,
                   &WebViewWatcher::triggerShowWebview_slot);
    }
    if (webview != nullptr) {
        connect(webview.data(), &QObject::destroyed, this, &QObject::deleteLater);
    }
    webviewShown();
}

void WebViewWatcher::triggerHideWebview_slot(QWidget* widget) {
    if (!acceptsWebview(widget)) {
        return;
    }
    if (OstrelSDKWrapper* wrapper = watchedSdk()) {
        // Dropped before webviewClosed, so a second hide signal cannot report the closing again.
        disconnect(wrapper, &OstrelSDKWrapper::triggerHideWebview, this,
                   &WebViewWatcher::triggerHideWebview_slot);
    }
    webviewClosed();
}

AppAnnouncementWatcher::AppAnnouncementWatcher(QObject* parent) : WebViewWatcher(parent) {}

void AppAnnouncementWatcher::webviewShown() {}

void AppAnnouncementWatcher::webviewClosed() {
    emit triggerRefreshAnnouncementInfo();
    // Deferred because the caller may be one of this object's own methods, which still has to
    // return.
    deleteLater();
}

void AppAnnouncementWatcher::handleSdkWebviewMessage(const QString& message) {
    // Empty or malformed text gives a null document, which fails the isObject test below.
    const QJsonDocument document = QJsonDocument::fromJson(message.toUtf8());
    if (!document.isObject()) {
        qWarning("AppAnnouncementWatcher handle sdk webview callback message failed, message not a json.");
        return;
    }
    const QJsonValue path = document.object().value(QStringLiteral("path"));
    if (!path.isString()) {
        qWarning(
            "AppAnnouncementWatcher handle sdk webview callback message failed, path field not a string.");
        return;
    }
    if (path.toString() == QLatin1String("close")) {
        webviewClosed();
    }
}
