#include "Business/ViewDataController/WebViewDataController.h"

#include "Business/ViewDataController/ViewDataTypes.h"
#include "Logging/Logging.h"

WebViewDataController::WebViewDataController(QObject* parent) : QObject(parent) {
    ViewDataTypes::registerMetaTypes();
}

void WebViewDataController::openLicenseChild() {
    LOG_VIEW_CALL();
}

void WebViewDataController::openLicenseUser() {
    LOG_VIEW_CALL();
}

void WebViewDataController::openLicensePrivacy() {
    LOG_VIEW_CALL();
}

void WebViewDataController::openUserCenter() {
    LOG_VIEW_CALL();
}

void WebViewDataController::openFeedback() {
    LOG_VIEW_CALL();
}

void WebViewDataController::openAnnouncement() {
    LOG_VIEW_CALL();
}
