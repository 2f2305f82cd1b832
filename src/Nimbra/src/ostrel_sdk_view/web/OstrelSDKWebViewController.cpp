#include "ostrel_sdk_view/web/OstrelSDKWebViewController.h"

#include <cstdlib>

namespace OstrelSdkQtView {

namespace {
char* emptyText() {
    return static_cast<char*>(std::calloc(1, 1));
}
}  // namespace

OstrelSDKWebViewController::OstrelSDKWebViewController(QObject* parent) : QObject(parent) {}

char* OstrelSDKWebViewController::getUserAgent(int) {
    return emptyText();
}

char* OstrelSDKWebViewController::getDefaultUserAgent() {
    return emptyText();
}

void OstrelSDKWebViewController::freeString(const char* text) {
    std::free(const_cast<char*>(text));
}

}  // namespace OstrelSdkQtView
