// Runs the web engine's environment step in a process of its own and prints the four variables.
#include <QCoreApplication>

#include <cstdio>

#include "ostrel_sdk_view/web/OstrelSDKWebViewController.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    OstrelSdkQtView::OstrelSDKWebViewController::prepareWebEngineEnvironment();
    for (const char* name : {"QTWEBENGINEPROCESS_PATH", "QTWEBENGINE_RESOURCES_PATH", "QTWEBENGINE_LOCALES_PATH",
                             "QTWEBENGINE_CHROMIUM_FLAGS"}) {
        std::printf("%s=%s\n", name,
                    qEnvironmentVariableIsSet(name) ? qgetenv(name).constData() : "<unset>");
    }
    std::fflush(stdout);
    return 0;
}
