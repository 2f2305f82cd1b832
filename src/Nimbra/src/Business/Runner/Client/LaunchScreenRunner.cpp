/*
 * Takes the client from the launch screen through the user agreement to the home page. A timer
 * started by startOperator() leads to the agreement check, whose answers come back as signals from
 * the account SDK wrapper. Agreement, or no need to show it, starts the application's deferred
 * initialisation; refusal asks to quit. The wrapper's initialized signal then reveals the home
 * page and ends the step. No operator is made, so the base's outcome slots play no part.
 */
#include "Business/Runner/Client/LaunchScreenRunner.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "Business/ViewDataController/MainWindowDataController.h"
#include "Config/ConfigCenter.h"
#include "Config/ServerEnvironment.h"
#include "Debug/RemoteDebuggerServer.h"
#include "Kibana/KibanaWorker.h"
#include "NimbraApp.h"
#include "TimerOperator/TickTimer.h"
#include "TimerOperator/TimeSource.h"
#include "Utils/ImageHelper.h"
#include "Utils/PathHelper.h"
#include "View/MainWindowController.h"
#include "ostrel_sdk_view/bridge/OstrelSDKWrapper.h"

namespace {

constexpr int kAgreementDelayMs = 2000;
// The account SDK's web view always runs sandboxed here.
constexpr bool kWebViewSandbox = true;

}  // namespace

LaunchScreenRunner::LaunchScreenRunner() = default;

void LaunchScreenRunner::setMainWindowDataController(MainWindowDataController* controller) {
    mainWindowDataController = controller;
}

void LaunchScreenRunner::setEnvironmentOverrideSource(OverrideSource source) {
    overrideSource = std::move(source);
}

int LaunchScreenRunner::sdkEnvironmentNumber() const {
    // A source set by the caller replaces the remote debugger's value entirely; the two are not
    // combined. The chosen number is passed on with the current server environment, and NimbraApp
    // works out the index.
    const int overrideValue =
        overrideSource ? overrideSource() : Debug::RemoteDebuggerServer::instance()->sdkEnvironmentOverride();
    return NimbraApp::sdkEnvironmentIndexFor(currentServerEnvironment(), false, overrideValue);
}

bool LaunchScreenRunner::check() {
    return !mainWindowDataController.isNull();
}

void LaunchScreenRunner::startOperator() {
    if (!mainWindowDataController) {
        return;
    }
    mainWindowDataController->setLaunchScreenVisible(true);
    // A repeated call shows the launch screen again but arms no second timer. Otherwise the
    // agreement check would run twice and connect each SDK signal twice, doubling every later
    // callback.
    if (delayTimer != nullptr) {
        return;
    }
    delayTimer = TimerOperator::createTimer(this, true);
    connect(delayTimer, &TimerOperator::TickTimer::timeout, this, &LaunchScreenRunner::startUserAgreementCheck);
    delayTimer->start(kAgreementDelayMs);
}

void LaunchScreenRunner::startUserAgreementCheck() {
    OstrelSDKWrapper* sdk = NimbraApp::instance()->ostrelSdkWrapper();
    if (sdk == nullptr) {
        LOG_ERROR("Ostrel sdk is null.");
        return;
    }
    // The answers are connected before checkUserAgreement(), so one emitted during that call is
    // not lost.
    connect(sdk, &OstrelSDKWrapper::triggerUserAgreementAgree, this,
            &LaunchScreenRunner::triggerUserAgreementAgree_slot);
    connect(sdk, &OstrelSDKWrapper::triggerUserAgreementFailed, this,
            &LaunchScreenRunner::triggerUserAgreementFailed_slot);
    connect(sdk, &OstrelSDKWrapper::triggerUserAgreementRefuse, this,
            &LaunchScreenRunner::triggerUserAgreementRefuse_slot);
    connect(sdk, &OstrelSDKWrapper::triggerUserAgreementUnShow, this,
            &LaunchScreenRunner::triggerUserAgreementUnShow_slot);
    // Queued, so the home page work runs from the event loop and not inside the SDK wrapper's own
    // emit.
    connect(sdk, &OstrelSDKWrapper::initialized, this, &LaunchScreenRunner::ostrelSDKInitializedCallback_slot,
            Qt::QueuedConnection);
    sdk->checkUserAgreement(sdk->userAgreementParams(sdkEnvironmentNumber()));
}

void LaunchScreenRunner::triggerUserAgreementAgree_slot() {
    LOG_INFO("User agreement agree.");
    // Pending events are handled before the initialisation takes over the thread. Other slots can
    // therefore run in the middle of this one.
    QCoreApplication::processEvents();
    initializeAfterAgreement();
}

void LaunchScreenRunner::triggerUserAgreementUnShow_slot() {
    // Nothing had to be shown to the player, so this path goes on exactly as after consent.
    LOG_INFO("User agreement unShow.");
    QCoreApplication::processEvents();
    initializeAfterAgreement();
}

void LaunchScreenRunner::triggerUserAgreementRefuse_slot() {
    LOG_INFO("User agreement refuse,quit App...");
    // Refusal emits the quit request without finishedBusiness, so the step does not count as done.
    emit requestQuitApp();
}

void LaunchScreenRunner::triggerUserAgreementFailed_slot() {
    LOG_ERROR("User agreement failed.");
    KibanaWorker::OnLaunchScreenUserAgreementUnexcept();
}

void LaunchScreenRunner::initializeAfterAgreement() {
    NimbraApp::instance()->initializeAfterAgreement();
}

QString LaunchScreenRunner::cachedBackgroundPath() {
    const QString path = PathHelper::cacheDir() + QLatin1Char('/') + ConfigCenter::instance()->backgroundPictureFilename();
    const QFileInfo file(path);
    // A missing file, a directory or a file that is not an image gives an empty path. With no
    // stored file name the path ends in the slash after the cache directory, which is no file
    // either.
    if (!file.isFile() || !ImageHelper::isImageFile(path, false)) {
        return QString();
    }
    return path;
}

void LaunchScreenRunner::setLaunchScreenVisible(bool visible) {
    // Falls back to the launcher window itself when the data controller is gone, so the launch
    // screen can still be switched. With neither present the call does nothing.
    if (mainWindowDataController) {
        mainWindowDataController->setLaunchScreenVisible(visible);
    } else if (MainWindowController* launcher = NimbraApp::instance()->mainWindowController()) {
        launcher->setLaunchScreenVisible(visible);
    }
}

void LaunchScreenRunner::ostrelSDKInitializedCallback_slot() {
    KibanaWorker::OnActionStepMsg(
        QStringLiteral("Launch initial finish, webview sandbox value:%1").arg(kWebViewSandbox ? 1 : 0));
    // The background is set while the launch screen still covers the page, so the player does not
    // see it change. An empty path is passed on too.
    const QString background = cachedBackgroundPath();
    // Without the controller only the launch screen can still be hidden.
    if (mainWindowDataController) {
        mainWindowDataController->setBackgroundPicture(background);
        mainWindowDataController->showBetaTip();
    }
    setLaunchScreenVisible(false);
    // The self-update request precedes finishedBusiness, so its listener is reached before the
    // step is reported as over.
    emit requestSelfUpdateCheck();
    emit finishedBusiness();
}
