#include "Business/ViewDataController/WebViewDataController.h"

#include "Business/ViewDataController/ViewDataTypes.h"
#include "Kibana/KibanaWorker.h"
#include "Logging/Logging.h"
#include "NimbraApp.h"
#include "ostrel_sdk_view/bridge/OstrelSDKWrapper.h"

namespace {

// The account SDK's facade; null when the application has none.
OstrelSDKWrapper* sdk() {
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
    LOG_VIEW_CALL();
}

void WebViewDataController::openAnnouncement() {
    LOG_VIEW_CALL();
}
