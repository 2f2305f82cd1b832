/*
 * Declares the captcha dialog and the controller that implements the SDK's captcha interface with
 * it. The dialog holds the browser; the controller keeps the address, the start parameter, the
 * close callback and the message handlers for it. Dialog and container are held by QPointer, which
 * neither owns the widget nor keeps it alive, so either can turn null between two steps.
 */
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <map>
#include <mutex>
#include <string>

#include "ostrel_sdk_view/kit/BaseRoundedDialog.h"
#include "ostrelsdk/ostrel_sdk.h"

class QVBoxLayout;

namespace OstrelSdkQtView {

class OstrelSDKWebBrowser;

// The captcha page: one browser filling a transparent rounded dialog.
class PassportCaptchaDialog : public BaseRoundedDialog {
    Q_OBJECT
public:
    explicit PassportCaptchaDialog(QWidget* parent = nullptr);
    OstrelSDKWebBrowser* browser() const { return webBrowser; }

private:
    QVBoxLayout* layout = nullptr;
    OstrelSDKWebBrowser* webBrowser = nullptr;
};

// Shows the SDK's captcha page over the container, starts it and routes its messages to the SDK.
class OstrelSDKCaptchaController : public QObject, public ostrel_sdk::IOstrelSDKCaptchaDialogBase {
    Q_OBJECT
public:
    explicit OstrelSDKCaptchaController(QObject* parent = nullptr);
    ~OstrelSDKCaptchaController() override;

    void setDialogParent(QWidget* parent) { dialogParent = parent; }
    PassportCaptchaDialog* dialogWidget() const { return dialog; }

    void show(const char* address, const char* startParameter, ostrel_sdk::VoidCallback close) override;
    void hide() override;
    bool isShown() override;
    void registerMessageHandler(const char* name, ostrel_sdk::Callback handler) override;

public slots:
    void OnUniWebViewMsgReceive(int nHandle, QString strResult);
    void Close();
    void CallShowCaptchaView();

private:
    void showDialog(const QString& url, const QString& parameter, ostrel_sdk::VoidCallback close);
    void hideOnGuiThread();

    QString address;
    QString startParameter;
    // Keyed by message name, so there is one handler for each name at a time.
    std::map<std::string, ostrel_sdk::Callback> messageHandlers;
    std::mutex handlerLock;
    ostrel_sdk::VoidCallback closeCallback;
    QPointer<PassportCaptchaDialog> dialog;
    QPointer<QWidget> dialogParent;
    // Atomic, so a thread other than the one that sets it can read it without a lock.
    std::atomic<bool> shown{false};
};

}  // namespace OstrelSdkQtView
