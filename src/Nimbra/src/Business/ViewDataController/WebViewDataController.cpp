/*
 * Opens agreement, account, feedback and announcement pages through the SDK facade and reports
 * each step to KibanaWorker. The simple pages share openPage, which takes the facade's method as a
 * pointer. Feedback first builds a URL that carries the machine's facts. The announcement also
 * needs a way back: a watcher per call turns the page's close message into
 * triggerRefreshAnnouncementInfo. That message may arrive on another thread, so it is queued to
 * the application object before the watcher sees it.
 */
#include "Business/ViewDataController/WebViewDataController.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QPointer>
#include <QSysInfo>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>

#include "Business/BusinessData/BusinessDataOperator.h"
#include "Business/BusinessData/BusinessDataSource.h"
#include "Business/ViewDataController/ViewDataTypes.h"
#include "Business/ViewDataController/WebViewWatcher.h"
#include "Config/ConfigHeader.h"
#include "Kibana/KibanaWorker.h"
#include "Logging/Logging.h"
#include "NimbraApp.h"
#include "ostrel_sdk_view/bridge/OstrelSDKWrapper.h"

namespace {

// The account SDK's facade; null when the application has none.
OstrelSDKWrapper* sdk() {
    // Looked up afresh on each call and not cached, so callers have to test for null every time.
    NimbraApp* app = NimbraApp::instance();
    return app != nullptr ? app->ostrelSdkWrapper() : nullptr;
}

// Calls the SDK's sender, then traces the step; nothing at all without a facade.
void openPage(void (OstrelSDKWrapper::*send)(), const char* step) {
    OstrelSDKWrapper* wrapper = sdk();
    if (wrapper == nullptr) {
        return;
    }
    (wrapper->*send)();
    KibanaWorker::OnActionStepMsg(QString::fromLatin1(step));
}

// The machine's facts for the feedback page, percent-encoded for its query.
QString encodedDeviceText() {
    // All values go into one multi-argument arg() call, which substitutes in a single pass. With
    // chained calls, a "%1" inside a CPU name would be taken for a placeholder.
    const QString text =
        QStringLiteral(
            "operatingSystem:%1&deviceModel:%2&processorCount=%3&processorType=%4&systemMemorySize:%5"
            "&system_kernel:%6")
            .arg(QSysInfo::productVersion(), QStringLiteral("PC"),
                 QString::number(QThread::idealThreadCount()), BusinessDataOperator::getCpuName(),
                 QString::number(BusinessDataOperator::getTotalMemoryMiB()), QSysInfo::kernelVersion());
    // Encoding turns the list's own "&" into "%26" and "=" into "%3D", so the whole text stays one
    // query value. The result is plain ASCII, so fromLatin1 loses nothing.
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// Gives a default without overriding the URL. A key that is present with an empty value counts as
// present: "lang=" stays empty and gets no "zh-cn".
void addMissing(QUrlQuery& query, const QString& key, const QString& value) {
    if (!query.hasQueryItem(key)) {
        query.addQueryItem(key, value);
    }
}

}  // namespace

WebViewDataController::WebViewDataController(QObject* parent) : QObject(parent) {
    ViewDataTypes::registerMetaTypes();
}

void WebViewDataController::openLicenseChild() {
    openPage(&OstrelSDKWrapper::showMinorsPrivacyProtocol, "Open app minors privacy protocol.");
}

void WebViewDataController::openLicenseUser() {
    openPage(&OstrelSDKWrapper::showUserAgreement, "Open app user agreement.");
}

void WebViewDataController::openLicensePrivacy() {
    openPage(&OstrelSDKWrapper::showPrivacyProtocol, "Open app privacy protocol.");
}

void WebViewDataController::openUserCenter() {
    openPage(&OstrelSDKWrapper::openUserCenter, "Open app user center.");
}

void WebViewDataController::openFeedback() {
    QUrl url = BusinessDataOperator::getFeedbackUrl();
    QUrlQuery query(url);
    // QUrlQuery takes percent sequences as already encoded, so the "%26" inside the device text
    // does not split it into further items.
    query.addQueryItem(QStringLiteral("device_model"), encodedDeviceText());
    url.setQuery(query);

    QUrl page = url;
    QUrlQuery pageQuery(page);
    // These defaults go in after the configured URL was read, so a link that already names its
    // language or version keeps its own.
    addMissing(pageQuery, QStringLiteral("lang"), QStringLiteral("zh-cn"));
    addMissing(pageQuery, QStringLiteral("game_biz"), QStringLiteral("nmbr_cn"));
    addMissing(pageQuery, QStringLiteral("game_version"), QString::fromLatin1(Config::APP_VERSION));
    addMissing(pageQuery, QStringLiteral("plat_type"), QStringLiteral("pc"));
    addMissing(pageQuery, QStringLiteral("os_system"), QSysInfo::prettyProductName());
    page.setQuery(pageQuery);

    if (OstrelSDKWrapper* wrapper = sdk()) {
        wrapper->openCustomUrl(page);
    }
    // Traced whether or not there was a facade to open the page.
    KibanaWorker::OnActionStepMsg(QStringLiteral("Open app feedback."));
}

void WebViewDataController::openAnnouncement() {
    OstrelSDKWrapper* wrapper = sdk();
    if (wrapper == nullptr) {
        return;
    }
    // Each call gets its own watcher. It normally deletes itself on closing; as a child of this
    // controller it goes at the latest with it. It is connected before the notice is shown, so an
    // early close message still finds its receiver.
    auto* watcher = new AppAnnouncementWatcher(this);
    connect(watcher, &AppAnnouncementWatcher::triggerRefreshAnnouncementInfo, this,
            &WebViewDataController::triggerRefreshAnnouncementInfo);

    // The environment changes only the region; the other fields are the same for every server.
    const bool dev = currentServerEnvironment() == ServerEnvironment::Dev;
    const QJsonObject notice{
        {QStringLiteral("region"), dev ? QStringLiteral("nq_cn_qa") : QStringLiteral("nq_cn")},
        {QStringLiteral("game"), QStringLiteral("nmbr")},
        {QStringLiteral("game_biz"), QStringLiteral("nmbr_cn")},
        {QStringLiteral("bundle_id"), QStringLiteral("bz6w_cn_cloudpc")},
        {QStringLiteral("uid"), BusinessDataSource::instance()->openId()},
        {QStringLiteral("level"), QStringLiteral("10")},
        {QStringLiteral("platform"), QStringLiteral("pc")},
    };
    // The SDK may call from its own thread, also after the watcher went: the message only
    // travels to the GUI thread, and reaches the watcher there if it still lives.
    const QPointer<AppAnnouncementWatcher> guarded(watcher);
    wrapper->showCustomNotice(notice, [guarded](const char* text) {
        // Copied into a QString here, so the queued step does not depend on the SDK's buffer. A
        // null text becomes an empty message, which the watcher rejects as not being JSON.
        const QString message = QString::fromUtf8(text != nullptr ? text : "");
        QCoreApplication* app = QCoreApplication::instance();
        if (app == nullptr) {
            return;
        }
        // The application object is the context, so the lambda runs in its thread and not the
        // caller's. Queuing applies even if the SDK calls on the GUI thread, so the watcher never
        // runs inside the SDK's own call.
        QMetaObject::invokeMethod(
            app,
            [guarded, message] {
                // Tested on the GUI thread, where the watcher is deleted, so it cannot disappear
                // between the test and the call.
                if (guarded) {
                    guarded->handleSdkWebviewMessage(message);
                }
            },
            Qt::QueuedConnection);
    });
    KibanaWorker::OnActionStepMsg(QStringLiteral("Open app announcement."));
}
