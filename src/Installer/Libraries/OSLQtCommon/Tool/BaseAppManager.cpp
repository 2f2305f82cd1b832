/*
 * Creates the Qt application or adopts an existing one, and keeps it in app for the other methods.
 * With an id, a second instance messages the first and gets null back, so the caller must test the
 * result before going on.
 */
#include "Tool/BaseAppManager.h"

#include <QApplication>
#include <QDir>

#include "singleapp/QtSingleApplication.h"

namespace {
constexpr int kRaiseTimeoutMs = 5000;
}

BaseAppManager::BaseAppManager(QObject* parent) : QObject(parent) {}

QApplication* BaseAppManager::createApplication(int& argc, char** argv, const QString& singleId) {
    if (app != nullptr) {
        return app;
    }
    // An application made before (a test's own) is taken as it is.
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        app = existing;
        return app;
    }
    if (!singleId.isEmpty()) {
        auto* single = new QtSingleApplication(singleId, argc, argv);
        if (single->isRunning()) {
            single->sendMessage(QStringLiteral("raise_window_noop"), kRaiseTimeoutMs);
            delete single;
            return nullptr;
        }
        // Connected only in the instance that stays, so overrides of the slot see the messages of
        // later ones.
        connect(single, &QtSingleApplication::messageReceived, this, &BaseAppManager::onSingleReceivedAppMessage);
        app = single;
    } else {
        app = new QApplication(argc, argv);
    }
    // Relative paths resolve beside the program from here on; an adopted application keeps its
    // current folder.
    QDir::setCurrent(QCoreApplication::applicationDirPath());
    return app;
}

void BaseAppManager::setActivationWindow(QWidget* window) {
    if (auto* single = qobject_cast<QtSingleApplication*>(app)) {
        single->setActivationWindow(window, true);
    }
}

void BaseAppManager::onSingleReceivedAppMessage(QString) {}

bool BaseAppManager::init() {
    return true;
}
