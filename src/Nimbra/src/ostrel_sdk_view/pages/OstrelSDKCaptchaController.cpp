/*
 * Runs a web captcha in a dialog and passes the page's messages on to the SDK. show and hide post
 * their work to this object's thread; the dialog is created on the first show and thrown away on
 * hide. When the page has loaded, the start function is called with the stored parameter. Messages
 * from the page either close the dialog or go to the handler registered for their prefix. The
 * handler table has a lock, so handlers can be registered from another thread.
 */
#include "ostrel_sdk_view/pages/OstrelSDKCaptchaController.h"

#include <QMetaObject>
#include <QVBoxLayout>

#include "Logging/Logging.h"
#include "ostrel_sdk_view/web/OstrelSDKWebBrowser.h"

namespace OstrelSdkQtView {

namespace {
const char kStartFunction[] = "window.initOstrelCaptcha";

QString utf8(const char* text) {
    return QString::fromUtf8(text != nullptr ? text : "");
}
}  // namespace

PassportCaptchaDialog::PassportCaptchaDialog(QWidget* parent) : BaseRoundedDialog(parent) {
    setBackgroundColor(QStringLiteral("transparent"));
    // The controller deletes the dialog itself, in hideOnGuiThread or in its destructor.
    setDeleteOnClose(false);
    layout = new QVBoxLayout();
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    webBrowser = new OstrelSDKWebBrowser(this);
    webBrowser->setShowBackground(false);
    layout->addWidget(webBrowser, 5);
    mainLayout->addLayout(layout);
}

OstrelSDKCaptchaController::OstrelSDKCaptchaController(QObject* parent) : QObject(parent) {}

OstrelSDKCaptchaController::~OstrelSDKCaptchaController() {
    if (dialog) {
        dialog->deleteLater();
    }
}

void OstrelSDKCaptchaController::show(const char* url, const char* parameter, ostrel_sdk::VoidCallback close) {
    const QString urlText = utf8(url);
    const QString parameterText = utf8(parameter);
    // Set before the step is posted, so isShown is true as soon as this call returns.
    shown = true;
    QMetaObject::invokeMethod(
        this, [this, urlText, parameterText, close = std::move(close)] { showDialog(urlText, parameterText, close); },
        Qt::QueuedConnection);
}

void OstrelSDKCaptchaController::showDialog(const QString& url, const QString& parameter,
                                            ostrel_sdk::VoidCallback close) {
    address = url;
    startParameter = parameter;
    closeCallback = std::move(close);
    // A show without a hide in between reuses the dialog, so the signals are connected once per
    // dialog.
    if (!dialog) {
        dialog = new PassportCaptchaDialog(dialogParent);
        if (dialogParent) {
            dialog->setFixedSize(dialogParent->size());
        }
        connect(dialog->browser(), &OstrelSDKWebBrowser::browserLoadFinished, this,
                &OstrelSDKCaptchaController::CallShowCaptchaView);
        connect(dialog->browser(), &OstrelSDKWebBrowser::uniWebViewMessage, this,
                &OstrelSDKCaptchaController::OnUniWebViewMsgReceive);
        connect(dialog, &BaseRoundedDialog::clickedClose, this, &OstrelSDKCaptchaController::Close);
    }
    // Set again because a hide posted just before this show runs first and clears the flag.
    shown = true;
    dialog->show();
    dialog->raise();
    LOG_INFO("Show captcha: {}.", urlForLog(address));
    // Comes last: the load leads to CallShowCaptchaView, which reads the parameter stored above.
    dialog->browser()->loadUrl(address);
}

void OstrelSDKCaptchaController::hide() {
    QMetaObject::invokeMethod(this, [this] { hideOnGuiThread(); }, Qt::QueuedConnection);
}

void OstrelSDKCaptchaController::hideOnGuiThread() {
    shown = false;
    if (dialog) {
        dialog->hide();
        // Deferred, because the call can come from a signal of the dialog or its browser that is
        // still being delivered.
        dialog->deleteLater();
        dialog = nullptr;
    }
}

bool OstrelSDKCaptchaController::isShown() {
    return shown;
}

void OstrelSDKCaptchaController::registerMessageHandler(const char* name, ostrel_sdk::Callback handler) {
    // An empty name is refused because every message starts with it.
    if (name == nullptr || *name == '\0') {
        return;
    }
    std::lock_guard<std::mutex> guard(handlerLock);
    // Registering a name again replaces its handler.
    messageHandlers[name] = std::move(handler);
}

void OstrelSDKCaptchaController::CallShowCaptchaView() {
    // Without a parameter the page is only loaded and its start function is not called.
    if (dialog && !startParameter.isEmpty()) {
        dialog->browser()->callJavaScript(QString::fromLatin1(kStartFunction), {startParameter});
    }
}

void OstrelSDKCaptchaController::Close() {
    if (closeCallback) {
        closeCallback();
    }
    hideOnGuiThread();
}

void OstrelSDKCaptchaController::OnUniWebViewMsgReceive(int, QString strResult) {
    // Tested before the handlers and case-sensitive: "close?x=1" ends the dialog without reaching
    // any of them.
    if (strResult.startsWith(QLatin1String("close"))) {
        Close();
        return;
    }
    std::map<std::string, ostrel_sdk::Callback> handlers;
    {
        std::lock_guard<std::mutex> guard(handlerLock);
        // The copy lets the handler run without the lock, so it may itself register handlers.
        handlers = messageHandlers;
    }
    // The longest matching name takes the message, so a shorter name never cuts a longer one's.
    const ostrel_sdk::Callback* match = nullptr;
    int matchLength = -1;
    for (const auto& entry : handlers) {
        const QString key = QString::fromStdString(entry.first);
        // With handlers "log" and "login", the message "login?x=1" matches "log" at length 3 and
        // then "login" at 5, which receives "?x=1".
        if (key.size() > matchLength && strResult.startsWith(key, Qt::CaseInsensitive)) {
            match = &entry.second;
            matchLength = key.size();
        }
    }
    if (match == nullptr) {
        // Only the part before the question mark is logged, so the message's parameters stay out
        // of the log.
        LOG_INFO("Captcha message without handler: {}.", strResult.section(QLatin1Char('?'), 0, 0));
        return;
    }
    // An empty handler still takes its message, which is then dropped. The text passed on lives
    // only for the duration of the call.
    if (*match) {
        (*match)(strResult.mid(matchLength).toUtf8().constData());
    }
}

}  // namespace OstrelSdkQtView
