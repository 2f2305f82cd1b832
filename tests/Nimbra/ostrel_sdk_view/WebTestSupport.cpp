#include "WebTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>

namespace {

// The web engine needs the X display, its sandbox off (the tests run as root) and no GPU.
const bool kWebEngineEnvironment = [] {
    if (qEnvironmentVariableIsSet("DISPLAY")) {
        qputenv("NIMBRA_TEST_PLATFORM", "xcb");
    }
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    return true;
}();

}  // namespace

namespace WebTest {

bool waitFor(const std::function<bool()>& pred, int deadlineMs) {
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > deadlineMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::yieldCurrentThread();
    }
    return true;
}

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

std::string page(const std::string& body, const std::string& script) {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>t</title></head><body>" + body +
           (script.empty() ? std::string() : "<script>" + script + "</script>") + "</body></html>";
}

}  // namespace WebTest
