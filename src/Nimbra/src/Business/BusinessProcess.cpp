#include "Business/BusinessProcess.h"

#include <QCoreApplication>

#include "Logging/Logging.h"
#include "NimbraApp.h"
#include "View/MainWindowController.h"
#include "ostrel_sdk_view/bridge/OstrelSDKWrapper.h"

namespace {
bool launchScreenStarted = false;  // once per process
}

BusinessProcess::BusinessProcess(QObject* parent) : QObject(parent) {}

void BusinessProcess::initialize() {}

void BusinessProcess::startFirstBusiness() {
    startLaunchScreen();
}

void BusinessProcess::aboutToQuit() {}

void BusinessProcess::onTrayShowWindow() {}

void BusinessProcess::startLaunchScreen() {
    if (launchScreenStarted) {
        return;
    }
    launchScreenStarted = true;
    if (MainWindowController* launcher = NimbraApp::instance()->mainWindowController()) {
        launcher->setLaunchScreenVisible(true);
    }
    OstrelSDKWrapper* sdk = NimbraApp::instance()->ostrelSdkWrapper();
    if (sdk == nullptr) {
        LOG_ERROR("Ostrel sdk is null.");
        return;
    }
    connect(sdk, &OstrelSDKWrapper::triggerUserAgreementAgree, this, [this] {
        LOG_INFO("User agreement agree.");
        userAgreementAccepted();
    });
    connect(sdk, &OstrelSDKWrapper::triggerUserAgreementUnShow, this, [this] {
        LOG_INFO("User agreement unShow.");
        userAgreementAccepted();
    });
    connect(sdk, &OstrelSDKWrapper::triggerUserAgreementRefuse, this, [] {
        LOG_INFO("User agreement refuse,quit App...");
        NimbraApp::instance()->onQuitApp();
    });
    connect(sdk, &OstrelSDKWrapper::triggerUserAgreementFailed, this,
            [] { LOG_ERROR("User agreement failed."); });
    connect(sdk, &OstrelSDKWrapper::initialized, this, &BusinessProcess::ostrelSDKInitializedCallback_slot,
            Qt::QueuedConnection);
    sdk->checkUserAgreement(sdk->userAgreementParams(NimbraApp::sdkEnvironmentIndex(false)));
}

void BusinessProcess::userAgreementAccepted() {
    QCoreApplication::processEvents();
    NimbraApp::instance()->initializeAfterAgreement();
}

void BusinessProcess::ostrelSDKInitializedCallback_slot() {
    if (MainWindowController* launcher = NimbraApp::instance()->mainWindowController()) {
        launcher->setLaunchScreenVisible(false);
    }
}
