#include "WebTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>

namespace {

// Pages are drawn on the X display when there is one; the web engine's own environment comes from the
// test main.
const bool kWebEngineDisplay = [] {
    if (qEnvironmentVariableIsSet("DISPLAY")) {
        qputenv("NIMBRA_TEST_PLATFORM", "xcb");
    }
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
