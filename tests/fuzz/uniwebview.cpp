// A page's messages to the web-view bridge over the "uniwebview" scheme, parsed into the path and
// JSON the SDK's callback takes, and a page's error report. First byte: bit 1 set, the rest is an
// error report's JSON; else with bit 0 set the rest is the URL the page navigates to, with it clear
// the message text after the scheme. What reaches the SDK is a path without its query and either no
// JSON or an object whose raw message is of the scheme; a log's URL keeps no query.
#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <cstdlib>

#include "client_files.h"
#include "ostrel_sdk_view/web/OstrelSDKWebBrowser.h"
#include "ostrel_sdk_view/web/OstrelSDKWebViewController.h"

namespace {

constexpr int kHandle = 1;
const QString kScheme = QStringLiteral("uniwebview://");

OstrelSdkQtView::OstrelSDKWebViewController* bridge;

void checkMessage(int, const char* path, const char* json) {
    const QString text = QString::fromUtf8(json);
    if (QString::fromUtf8(path).contains(QLatin1Char('?'))) {
        abort();
    }
    if (!text.isEmpty()) {
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
        if (!document.isObject() ||
            !document.object().value(QStringLiteral("uniwebview_rawmsg")).toString().startsWith(kScheme)) {
            abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::startClientApp(argc, argv);
    bridge = new OstrelSdkQtView::OstrelSDKWebViewController;
    bridge->setMessageCallback(kHandle, checkMessage);
    bridge->setPageErrorCallback(kHandle, [](int, const char*, int, const char*) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const QByteArray rest(reinterpret_cast<const char*>(data) + 1, int(size - 1));
    if (data[0] & 2) {
        bridge->OnGetWebViewPageError(kHandle, rest.constData());
        return 0;
    }
    QString message = QString::fromUtf8(rest);
    if (data[0] & 1) {
        // As the page decides: a navigation of the scheme, in any letter case, is a message.
        const QString url = QUrl(message, QUrl::TolerantMode).toString();
        if (OstrelSdkQtView::urlForLog(url).contains(QLatin1Char('?'))) {
            abort();
        }
        if (!url.startsWith(kScheme, Qt::CaseInsensitive)) {
            return 0;
        }
        message = url.mid(kScheme.size());
    }
    bridge->OnGetUniWebViewMessage(kHandle, message);
    return 0;
}
