/*
 * Creates the Qt application once and keeps it, either a plain one or a single-instance one whose
 * incoming messages reach a virtual slot.
 */
#include "App/BaseAppManager.h"

#include <QApplication>

#include "App/QtSingleApplication.h"

BaseAppManager::BaseAppManager(QObject* parent) : QObject(parent) {}

QApplication* BaseAppManager::createApplication(int& argc, char** argv, const QString& singleInstanceId) {
    if (application != nullptr) {
        return application;
    }
    if (singleInstanceId.isEmpty()) {
        application = new QApplication(argc, argv);
        return application;
    }
    auto* single = new QtSingleApplication(singleInstanceId, argc, argv);
    if (single->isRunning()) {
        single->sendMessage(raiseMessage, 5000);
        // The member is still null here, so a later call starts over instead of returning a
        // deleted object.
        delete single;
        return nullptr;
    }
    connect(single, &QtSingleApplication::messageReceived, this, &BaseAppManager::onSingleReceivedAppMessage);
    application = single;
    return application;
}

// Ignores the message by default; a subclass overrides this to react to a second launch.
void BaseAppManager::onSingleReceivedAppMessage(QString) {}

bool BaseAppManager::initFonts() {
    return true;
}
