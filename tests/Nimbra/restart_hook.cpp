// Linked beside the client's own main: "--restart-when-started" asks the client for a restart as soon as
// its event loop runs, the way the business process does after a core patch.
#include <QCoreApplication>
#include <QTimer>

#include "NimbraApp.h"

namespace {

void requestRestartOnceRunning() {
    if (QCoreApplication::arguments().contains(QStringLiteral("--restart-when-started"))) {
        QTimer::singleShot(0, [] { NimbraApp::instance()->onRestartApp(); });
    }
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(requestRestartOnceRunning)
