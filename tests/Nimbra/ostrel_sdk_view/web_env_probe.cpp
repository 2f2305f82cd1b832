// Runs the web engine's environment step in a process of its own and prints the five variables. With
// "root" or "user" the step runs as for that user, else as for the one running the probe.
#include <QCoreApplication>

#include <cstdio>
#include <cstring>

#include "ostrel_sdk_view/web/OstrelSDKWebViewController.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    using OstrelSdkQtView::OstrelSDKWebViewController;
    if (argc > 1) {
        OstrelSDKWebViewController::prepareWebEngineEnvironment(std::strcmp(argv[1], "root") == 0);
    } else {
        OstrelSDKWebViewController::prepareWebEngineEnvironment();
    }
    for (const char* name :
         {"QTWEBENGINEPROCESS_PATH", "QTWEBENGINE_RESOURCES_PATH", "QTWEBENGINE_LOCALES_PATH",
          "QTWEBENGINE_CHROMIUM_FLAGS", "QTWEBENGINE_DISABLE_SANDBOX"}) {
        std::printf("%s=%s\n", name,
                    qEnvironmentVariableIsSet(name) ? qgetenv(name).constData() : "<unset>");
    }
    std::fflush(stdout);
    return 0;
}
