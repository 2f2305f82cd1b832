/*
 * Owns the client's long-lived components and takes them through their life. initApp builds them,
 * loads local settings and sets up the account SDK and the reporters; initializeAfterAgreement
 * later starts the parts that wait for the user's consent, such as crash reports, remote
 * configuration and telemetry. quitApp reports the exit, tears down through releaseApp and leaves
 * the event loop. The component pointers are the shared state: null means absent, and most steps
 * test for it. Messages from other processes and tray clicks enter through the slots at the end,
 * and ComponentScope swaps components for a limited time.
 */
#include "NimbraApp.h"

#include <QApplication>
#include <QCoreApplication>
#include <QHostAddress>
#include <QLibraryInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkInterface>
#include <QTranslator>

#include "App/FunctionalPool.h"
#include "Business/BusinessData/BusinessDataOperator.h"
#include "Business/BusinessData/BusinessDataSource.h"
#include "Business/BusinessData/ReportDataSource.h"
#include "Business/BusinessProcess.h"
#include "Business/ReportWorker/ReportWorker.h"
#include "Config/BoxCenter.h"
#include "Config/ConfigCenter.h"
#include "Config/ConfigHeader.h"
#include "Config/Deployment.h"
#include "Config/FunctionSwitchCenter.h"
#include "Config/LanguagesCenter.h"
#include "Config/TextCenter.h"
#include "Crash/CrashReport.h"
#include "DataBase/BadNetworkDataBase.h"
#include "Debug/RemoteDebuggerServer.h"
#include "Kibana/KibanaWorker.h"
#include "Logging/Logging.h"
#include "NimbraSDK/NimbraSDKWrapper.h"
#include "NimbraWindow/NimbraPreviewWindowController.h"
#include "NimbraWindow/NimbraWindowController.h"
#include "NimbraWindow/NimbraWindowManager.h"
#include "OstrelSDKViewBridge.h"
#include "Utils/PathHelper.h"
#include "View/HomePageWidget.h"
#include "View/MainWindowController.h"
#include "View/SystemTray.h"
#include "View/Updater/UpdateInfoDialog.h"
#include "font/FontSetter.h"
#include "ostrel_sdk_view/bridge/OstrelSDKWrapper.h"
#include "reporter/EventReporter.h"
#include "reporter/KibanaReportExecutor.h"
#include "reporter/KibanaReporter.h"
#include "reporter/LogReportExecutor.h"
#include "reporter/OstrelSDKReportExecutor.h"
#include "updater/UpdateService.h"

namespace {

// Contains characters outside Latin-1, so it must be turned into a QString with fromUtf8.
constexpr char kDisplayName[] = "云·Veyra";
constexpr char kInstallerQuit[] = "installer_quit";
constexpr char kDebuggerPrefix[] = "--debugger";
// Presses start as the home page does. Honoured only in a client started with NIMBRA_TEST_DRIVER=1
// (the demo and the end-to-end tests); every other client ignores it.
constexpr char kDriverStartGame[] = "driver_start_game";
// Accepts the shown self-update offer as its update button does; under the same driver switch.
constexpr char kDriverAcceptUpdate[] = "driver_accept_update";

// Read once and kept, so setting the variable after the first driver message has no effect. Only
// the exact value "1" counts.
bool acceptsDriver() {
    static const bool accepted = qEnvironmentVariable("NIMBRA_TEST_DRIVER") == QLatin1String("1");
    return accepted;
}

}  // namespace

NimbraApp::NimbraApp() {
    // Before any Kibana record: the HTTP layer's first exchange makes the reporter.
    KibanaReporter::setDeviceIdSource([] { return BusinessDataOperator::getDeviceId(); });
}

NimbraApp* NimbraApp::instance() {
    static QMutex mutex;
    static NimbraApp* app = nullptr;  // never deleted: the process ends after the event loop
    if (app == nullptr) {
        QMutexLocker lock(&mutex);
        if (app == nullptr) {
            app = new NimbraApp();
        }
    }
    return app;
}

// Also opens the gate for quitting: onQuitApp and onRestartApp do not call quitApp until
// initialised is set here.
bool NimbraApp::initFonts() {
    FontSetter::FontSetter setter;
    setter.setFontFile(QStringLiteral(":/font/ClientSans.ttf"))
        .setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("Microsoft YaHei")})
        .apply();
    initialised = true;
    return true;
}

// Needs the application object to exist, as it becomes the translator's parent and owner. Returns
// null when the file could not be loaded, and nothing is installed then.
QTranslator* NimbraApp::installQtTranslations() {
    auto* translator = new QTranslator(QCoreApplication::instance());
    const QString folder = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
    if (!translator->load(QStringLiteral("qt_zh_CN"), folder)) {
        LOG_WARN("Qt's Chinese translation is not in {}: Qt's own dialogs show English.", folder);
        delete translator;
        return nullptr;
    }
    QCoreApplication::installTranslator(translator);
    return translator;
}

// Returns false when the account SDK could not be loaded. The components, windows and tray are
// built by then and stay, but there are no reporters, so eventReporter() gives null.
bool NimbraApp::initApp() {
    // Before anything can start an update exchange, which carries the device id.
    Shared::Updater::Service::setDeviceIdSource([] { return BusinessDataOperator::getDeviceId(); });
    createComponents();

    if (FunctionalPool* pool = FunctionalPool::instance()) {
        pool->setHttpRetryChecker([] { return BusinessDataOperator::isHttpRetryEnabled(); });
    } else {
        LOG_ERROR("Functional pool instance is invalid.");
    }

    // These run before the windows are made and use the pointers set by createComponents without a
    // null check. The matching requests to the server wait for initializeAfterAgreement.
    boxCenterPtr->load();
    textCenterPtr->load();
    functionSwitchCenterPtr->loadLocal();

    // A controller that is already set, for instance through ComponentScope, is kept, and its
    // quitApp signal is then not connected here.
    if (mainWindowControllerPtr == nullptr) {
        mainWindowControllerPtr = new MainWindowController();
        connect(mainWindowControllerPtr, &MainWindowController::quitApp, this, &NimbraApp::onQuitApp);
    }
    if (nimbraWindowController == nullptr) {
        nimbraWindowController = new NimbraWindowController();
    }
    if (previewWindowControllerPtr == nullptr) {
        previewWindowControllerPtr = new NimbraPreviewWindowController();
    }
    createSystemTray();
    windowManagerPtr = new NimbraWindowManager(this);
    businessProcess->initialize();

    const bool sdkReady = initOstrelSdk();
    if (sdkReady) {
        initReporters();
    }
    return sdkReady;
}

// Overwrites the pointers without looking at their old values, so a replacement put in by
// ComponentScope before initApp is lost for these members.
void NimbraApp::createComponents() {
    boxCenterPtr = new BoxCenter(this);
    BoxCenter::setCurrent(boxCenterPtr);
    textCenterPtr = new TextCenter(this);
    functionSwitchCenterPtr = new FunctionSwitchCenter(this);
    languagesCenterPtr = new LanguagesCenter(this);
    ostrelSdkWrapperPtr = new OstrelSDKWrapper(this);
    businessProcess = new BusinessProcess(this);
    nimbraSdkWrapperPtr = new NimbraSDKWrapperSpace::NimbraSDKWrapper(this);
}

// The tray has no parent and is deleted in releaseApp. The two menu slots are given as text, so
// renaming onSystemTrayShowWindow or onQuitApp still compiles but leaves the entry dead.
void NimbraApp::createSystemTray() {
    systemTrayPtr = new SystemTray();
    systemTrayPtr->addAction(QStringLiteral("打开 %1").arg(QString::fromUtf8(kDisplayName)), this,
                             SLOT(onSystemTrayShowWindow()), QString());
    systemTrayPtr->addAction(QStringLiteral("退出"), this, SLOT(onQuitApp()), QString());
    connect(systemTrayPtr, &SystemTray::leftButtonClick, this, &NimbraApp::onSystemTrayShowWindow);
}

// On failure the wrapper is deleted and its pointer set to null, which is how the later steps know
// that there is no account SDK. The bridge and the debug callback exist only after a successful
// load.
bool NimbraApp::initOstrelSdk() {
    const bool loaded = ostrelSdkWrapperPtr->loadSdk(
        sdkEnvironmentIndex(false), QString::fromLatin1(Config::SDK_GAME_BIZ), QStringLiteral("zh-cn"),
        BusinessDataOperator::getDeviceId(), QCoreApplication::applicationDirPath(), PathHelper::reportDir(),
        QString::fromUtf8(kDisplayName), QStringLiteral("ostrel"), PathHelper::configDir(), 9);
    if (!loaded) {
        LOG_ERROR("Ostrel sdk setup failed.");
        delete ostrelSdkWrapperPtr;
        ostrelSdkWrapperPtr = nullptr;
        return false;
    }
    sdkViewBridge = new OstrelSDKViewBridge(this);
    sdkViewBridge->connectTo(ostrelSdkWrapperPtr);
    // The callback captures this object; the id is kept so that releaseApp can take it out again.
    sdkEnvironmentCallbackId =
        Debug::RemoteDebuggerServer::instance()->addCallbackForCommand7([this] { sendSdkEnvironment(); });
    return true;
}

void NimbraApp::sendSdkEnvironment() {
    if (ostrelSdkWrapperPtr == nullptr) {
        return;
    }
    // The answer may be null, which the lambda logs as an empty text.
    ostrelSdkWrapperPtr->setEnvironment(
        sdkEnvironmentIndex(false), QString::fromLatin1(Config::SDK_GAME_BIZ),
        [](const char* answer) { LOG_INFO("Sdk environment answer: {}.", answer != nullptr ? answer : ""); });
}

// The account SDK's telemetry when the SDK is there, else the client's own sender.
template <typename OwnExecutor>
IReportExecutor* NimbraApp::createReportExecutor(void (OstrelSDKWrapper::*forward)(const QString&,
                                                                                   const QString&),
                                                 const char* channel) {
    // The choice is made once, when the executor is created; an SDK that becomes initialized later
    // does not change it.
    if (ostrelSdkWrapperPtr != nullptr && ostrelSdkWrapperPtr->isInitialized()) {
        auto* executor = new OstrelSDKReportExecutor(this);
        // The lambda keeps this wrapper pointer, so later changes of ostrelSdkWrapperPtr do not
        // reach the executor, and the wrapper must live as long as reports are forwarded.
        OstrelSDKWrapper* wrapper = ostrelSdkWrapperPtr;
        executor->setReportFunction([wrapper, forward](const QString& name, const QString& json) {
            (wrapper->*forward)(name, json);
        });
        LOG_INFO("{} report using telemetry component.", channel);
        return executor;
    }
    LOG_INFO("{} report using base report component.", channel);
    return new OwnExecutor(this);
}

// The event reporter is made anew on each call, while existing executors are reused. Both
// executors are switched on in initializeAfterAgreement and off in releaseApp.
void NimbraApp::initReporters() {
    eventReporterPtr = new EventReportSpace::EventReporter(this);
    if (logReportExecutor == nullptr) {
        logReportExecutor =
            createReportExecutor<LogReportExecutor>(&OstrelSDKWrapper::reportTelemetryLog, "Log");
    }
    eventReporterPtr->setExecutor(logReportExecutor);

    KibanaReporter* kibana = KibanaReporter::instance();
    if (kibanaReportExecutor == nullptr) {
        kibanaReportExecutor =
            createReportExecutor<KibanaReportExecutor>(&OstrelSDKWrapper::reportTelemetryKibana, "Kibana");
    }
    kibana->setExecutor(kibanaReportExecutor);
}

// Only the first call does anything; bringing the window back later goes through
// showActivatedWindow instead.
void NimbraApp::showApp() {
    if (shown) {
        return;
    }
    shown = true;
    if (windowManagerPtr != nullptr) {
        windowManagerPtr->showMainWindow();
    }
    if (systemTrayPtr != nullptr) {
        systemTrayPtr->setVisible(true);
    }
}

void NimbraApp::startFirstBusiness() {
    LOG_INFO("Start first business.");
    if (businessProcess != nullptr) {
        businessProcess->startFirstBusiness();
    }
}

// Runs at most once, and not after quitApp has asked the event loop to end. The flag is set before
// the work starts, so a nested call returns at once; quitApp also reads it to decide whether the
// bad network record may be saved.
void NimbraApp::initializeAfterAgreement() {
    if (agreementInitialised || quitRequested) {
        return;
    }
    agreementInitialised = true;
    // The device id is set before the crash reporter starts.
    CrashReport::setUserDeviceId(BusinessDataOperator::getDeviceId());
    CrashReport::start();
    if (boxCenterPtr != nullptr) {
        boxCenterPtr->requestBox();
    }
    if (textCenterPtr != nullptr) {
        textCenterPtr->requestLanguageJson();
    }
    if (functionSwitchCenterPtr != nullptr) {
        functionSwitchCenterPtr->requestFunctionShield(nullptr);
    }
    initNimbraSdk();
    BadNetworkDataBase::instance()->load();
    // Without the account SDK neither executor is enabled. The executors are switched on first,
    // then the SDK's own telemetry if it is initialized, and initialize() comes last.
    if (ostrelSdkWrapperPtr != nullptr) {
        if (logReportExecutor != nullptr) {
            logReportExecutor->enabled = true;
        }
        if (kibanaReportExecutor != nullptr) {
            kibanaReportExecutor->enabled = true;
            kibanaReportExecutor->flushEnabled = BusinessDataOperator::isH5LogReportImmediately();
        }
        if (ostrelSdkWrapperPtr->isInitialized()) {
            ostrelSdkWrapperPtr->setTelemetryLogReportEnabled(logUploadUrl(), true);
            ostrelSdkWrapperPtr->setTelemetryKibanaReportEnabled(kibanaUrl(), true);
        }
        ostrelSdkWrapperPtr->initialize();
    }
    LOG_INFO("Consent agreement and finished initialization.");
}

// The core is created only after initSdk succeeded. A missing wrapper and a failed start end in
// the same log line, and the rest of the initialization goes on either way.
void NimbraApp::initNimbraSdk() {
    if (nimbraSdkWrapperPtr != nullptr && nimbraSdkWrapperPtr->initSdk()) {
        nimbraSdkWrapperPtr->createCore();
        LOG_INFO("Nimbra sdk initialized.");
    } else {
        LOG_ERROR("Initialize nimbra sdk failed.");
    }
}

// The order matters: the exit is reported while the executors are still enabled, and the business
// process is told while the windows still exist, because releaseApp switches the former off and
// deletes the latter. With no application set, this only tears down and ends no event loop.
void NimbraApp::quitApp(int exitCode) {
    LOG_INFO("Request exit app code is {}.", exitCode);
    KibanaWorker::OnActionStepMsg(QStringLiteral("Quit app, exit code:%1").arg(exitCode));
    CloseAppReportWorker closeReport;
    closeReport.triggerReport();
    if (businessProcess != nullptr) {
        businessProcess->aboutToQuit();
    }
    // Saved only once loaded, so a quit before the agreement keeps the record of earlier runs.
    if (agreementInitialised) {
        BadNetworkDataBase::instance()->save();
    }
    if (systemTrayPtr != nullptr) {
        systemTrayPtr->hide();
    }
    if (mainWindowControllerPtr != nullptr) {
        mainWindowControllerPtr->hide();
    }
    releaseApp();
    FunctionalPool::instance()->clear();
    if (application != nullptr) {
        // QCoreApplication::exit does nothing when no event loop is running; the flag and the code
        // keep the request in that case too.
        quitRequested = true;
        exitCodeRequested = exitCode;
        QCoreApplication::exit(exitCode);
        // A second quitApp repeats the teardown steps but does not call exit again.
        application = nullptr;
    }
}

// Pointers deleted here are set to null, so the null checks elsewhere hold afterwards and a
// repeated call finds nothing to delete. The business process, the window manager and the account
// SDK wrapper are not deleted here.
void NimbraApp::releaseApp() {
    ConfigCenter::instance()->sync();
    // The client's executors stop before the SDK's telemetry is switched off below, so they
    // forward nothing to it while it is closing.
    if (logReportExecutor != nullptr) {
        LOG_INFO("Stop log report on release.");
        logReportExecutor->enabled = false;
    }
    if (kibanaReportExecutor != nullptr) {
        LOG_INFO("Stop kibana report on release.");
        kibanaReportExecutor->enabled = false;
    }
    if (ostrelSdkWrapperPtr != nullptr) {
        if (ostrelSdkWrapperPtr->isInitialized() && ostrelSdkWrapperPtr->isTelemetryLogReportEnabled()) {
            LOG_INFO("Stop telemetry report log.");
            ostrelSdkWrapperPtr->setTelemetryLogReportEnabled(logUploadUrl(), false);
        }
        if (ostrelSdkWrapperPtr->isTelemetryKibanaReportEnabled()) {
            LOG_INFO("Stop telemetry report kibana.");
            ostrelSdkWrapperPtr->setTelemetryKibanaReportEnabled(kibanaUrl(), false);
        }
        // Zero means that no callback is registered. Clearing the id keeps a second release from
        // removing it again.
        if (sdkEnvironmentCallbackId != 0) {
            Debug::RemoteDebuggerServer::instance()->removeCallback(sdkEnvironmentCallbackId);
            sdkEnvironmentCallbackId = 0;
        }
    }
    delete nimbraSdkWrapperPtr;
    nimbraSdkWrapperPtr = nullptr;
    if (mainWindowControllerPtr != nullptr) {
        // The quit may come from this window's own close handling, which must not run on a deleted window.
        mainWindowControllerPtr->deleteLater();
        mainWindowControllerPtr = nullptr;
    }
    delete nimbraWindowController;
    nimbraWindowController = nullptr;
    delete systemTrayPtr;
    systemTrayPtr = nullptr;
    delete boxCenterPtr;
    boxCenterPtr = nullptr;
}

// Fills the configuration anew on every call, so the reporter gets the current login, screen size
// and address. Callers should fetch it through here for each report instead of keeping the
// pointer. Null until initReporters has run.
EventReportSpace::EventReporter* NimbraApp::eventReporter() {
    if (eventReporterPtr == nullptr) {
        return nullptr;
    }
    EventReportSpace::EventReporterConfig config;
    config.signSecret = Deployment::instance()->secret(QStringLiteral("EVENT_REPORT_SIGN_SECRET"));
    config.applicationId = 900005;
    config.applicationName = QStringLiteral("cloudvy");
    config.eventId = 100004;
    config.eventName = QStringLiteral("ClientReport");
    config.reportUrl = logUploadUrl();
    config.signType = QStringLiteral("sha1");
    config.ip = localIpv4Address();
    config.platform = QStringLiteral("pc");
    config.deviceId = BusinessDataOperator::getDeviceId();
    config.deviceModel = QStringLiteral("pc");
    config.cps = ReportDataSource::instance()->cps();
    config.bundleId = QString::fromLatin1(Config::REPORT_BUNDLE_ID);
    // Passes a null window when there is no window manager.
    config.screenSize = BusinessDataOperator::getScreenResolution(
        windowManagerPtr != nullptr ? windowManagerPtr->currentWindow() : nullptr);
    const BusinessDataSource* session = BusinessDataSource::instance();
    config.userId = session->gameUid();
    config.accountType = session->accountType();
    config.accountId = session->openId();
    config.channelId = session->channelId();
    eventReporterPtr->setReportInfo(config);
    return eventReporterPtr;
}

HomePageWidget* NimbraApp::homePageWidget() const {
    return mainWindowControllerPtr != nullptr ? mainWindowControllerPtr->homePageWidget() : nullptr;
}

// Combines the current server environment with the override of the debug tool, which wins when it
// is in range.
int NimbraApp::sdkEnvironmentIndex(bool flag) {
    return sdkEnvironmentIndexFor(currentServerEnvironment(), flag,
                                  Debug::RemoteDebuggerServer::instance()->sdkEnvironmentOverride());
}

// An override from 1 to 12 is looked up at its value minus one: 3 gives 1 and 12 gives 10,
// whatever the environment and flag. Values outside, such as 0 or 13, leave the choice to the
// environment.
int NimbraApp::sdkEnvironmentIndexFor(ServerEnvironment env, bool flag, int overrideValue) {
    // The debug tool numbers the account-SDK environments in an order of its own.
    static const int overrides[] = {0, 2, 1, 3, 4, 5, 6, 7, 8, 9, 11, 10};
    if (overrideValue >= 1 && overrideValue <= 12) {
        return overrides[overrideValue - 1];
    }
    // The flag shifts the index by an amount that depends on the environment: Dev goes from 6 to
    // 7, Beta and Exam from 9 to 11, Pre from 4 to 5, Sandbox from 1 to 3, Prod from 0 to 2. Pts
    // is 8 either way.
    const int f = flag ? 1 : 0;
    switch (env) {
        case ServerEnvironment::Dev:
            return 6 + f;
        case ServerEnvironment::Beta:
        case ServerEnvironment::Exam:
            return 9 + 2 * f;
        case ServerEnvironment::Pre:
            return 4 + f;
        case ServerEnvironment::Sandbox:
            return 1 + 2 * f;
        case ServerEnvironment::Pts:
            return 8;
        // Prod leaves the switch for the last return, which also serves a value outside the
        // enumeration. With no default label, compilers can warn about an unhandled new
        // environment.
        case ServerEnvironment::Prod:
            break;
    }
    return 2 * f;
}

// Swaps one pointer of the single app object and records how to put the old one back. Nothing is
// deleted or taken over: the old component stays alive while it is out of place.
template <typename T>
NimbraApp::ComponentScope& NimbraApp::ComponentScope::replace(T* NimbraApp::*member, T* value) {
    NimbraApp* app = NimbraApp::instance();
    T* previous = app->*member;
    app->*member = value;
    restores.push_back([app, member, previous] { app->*member = previous; });
    return *this;
}

// Undone in reverse so that setting one member twice works: from p to a to b, the last entry
// restores a and the first then restores p. Forward order would leave a in place.
NimbraApp::ComponentScope::~ComponentScope() {
    for (auto it = restores.rbegin(); it != restores.rend(); ++it) {
        (*it)();
    }
}

// Null is a useful argument as well: it makes the app act as if the component were absent, so
// sendSdkEnvironment, for example, returns at once. Returning the scope lets several replacements
// be chained.
NimbraApp::ComponentScope& NimbraApp::ComponentScope::setOstrelSdkWrapper(OstrelSDKWrapper* wrapper) {
    return replace(&NimbraApp::ostrelSdkWrapperPtr, wrapper);
}

// A releaseApp within the scope deletes the replacement, so it must come from new; the same holds
// for the window controller, the system tray and the main window controller.
NimbraApp::ComponentScope& NimbraApp::ComponentScope::setNimbraSdkWrapper(
    NimbraSDKWrapperSpace::NimbraSDKWrapper* wrapper) {
    return replace(&NimbraApp::nimbraSdkWrapperPtr, wrapper);
}

NimbraApp::ComponentScope& NimbraApp::ComponentScope::setWindowManager(NimbraWindowManager* manager) {
    return replace(&NimbraApp::windowManagerPtr, manager);
}

NimbraApp::ComponentScope& NimbraApp::ComponentScope::setWindowController(NimbraWindowController* controller) {
    return replace(&NimbraApp::nimbraWindowController, controller);
}

NimbraApp::ComponentScope& NimbraApp::ComponentScope::setSystemTray(SystemTray* tray) {
    return replace(&NimbraApp::systemTrayPtr, tray);
}

// initApp creates a preview controller only when this pointer is null, so a replacement survives
// it.
NimbraApp::ComponentScope& NimbraApp::ComponentScope::setPreviewWindowController(
    NimbraPreviewWindowController* controller) {
    return replace(&NimbraApp::previewWindowControllerPtr, controller);
}

NimbraApp::ComponentScope& NimbraApp::ComponentScope::setMainWindowController(MainWindowController* window) {
    return replace(&NimbraApp::mainWindowControllerPtr, window);
}

// initReporters overwrites this pointer without a check, so a replacement has to be set after it.
NimbraApp::ComponentScope& NimbraApp::ComponentScope::setEventReporter(
    EventReportSpace::EventReporter* reporter) {
    return replace(&NimbraApp::eventReporterPtr, reporter);
}

NimbraApp::ComponentScope& NimbraApp::ComponentScope::setFunctionSwitchCenter(FunctionSwitchCenter* center) {
    return replace(&NimbraApp::functionSwitchCenterPtr, center);
}

NimbraApp::ComponentScope& NimbraApp::ComponentScope::setTextCenter(TextCenter* center) {
    return replace(&NimbraApp::textCenterPtr, center);
}

// Serves both the event reporter's configuration and the SDK's log telemetry, which gets the same
// address when it is switched on and off.
QString NimbraApp::logUploadUrl() {
    return Config::host(Config::HostSetting::EVENT_UPLOAD_URL) + QLatin1String(Config::EVENT_UPLOAD_PATH);
}

QString NimbraApp::kibanaUrl() {
    return Config::host(Config::HostSetting::KIBANA_HOST) + QLatin1String(Config::KIBANA_PATH);
}

// Takes the first IPv4 address in Qt's order that is not the loopback address above, so with
// several network adapters it may belong to a virtual one. Empty when there is none, for example
// on a machine with IPv6 only.
QString NimbraApp::localIpv4Address() {
    const QHostAddress loopback(QStringLiteral("127.0.0.1"));
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && address != loopback) {
            return address.toString();
        }
    }
    return QString();
}

// Messages are compared whole, except for the debugger prefix, which may be followed by arguments.
// The log branch comes first because the quit branch tears the app down.
void NimbraApp::onSingleReceivedAppMessage(QString msg) {
    // Any local program can send one: a known message is logged by its name, another by its length.
    if (msg == QLatin1String(kInstallerQuit) || msg == raiseMessage || msg == QLatin1String(kDriverStartGame) ||
        msg == QLatin1String(kDriverAcceptUpdate)) {
        LOG_INFO("Single app message: {}.", msg);
    } else if (msg.startsWith(QLatin1String(kDebuggerPrefix))) {
        LOG_INFO("Single app message: {}.", kDebuggerPrefix);
    } else {
        LOG_INFO("Single app message of {} characters.", msg.size());
    }
    if (msg == QLatin1String(kInstallerQuit)) {
        // Goes straight to quitApp, so unlike onQuitApp it does not depend on initialised.
        quitApp(0);
    } else if (msg == raiseMessage) {
        if (windowManagerPtr != nullptr) {
            windowManagerPtr->showActivatedWindow();
        }
    } else if (msg.startsWith(QLatin1String(kDebuggerPrefix))) {
        // The whole message is handed on, prefix included.
        Debug::RemoteDebuggerServer::instance()->parseArguments(msg);
    } else if (msg == QLatin1String(kDriverStartGame)) {
        if (!acceptsDriver()) {
            LOG_WARN("Driver message ignored: this client takes no driver.");
        } else if (businessProcess != nullptr) {
            // The slot the home page's start button is connected to.
            QMetaObject::invokeMethod(businessProcess, "requestStartGame_slot");
        }
    } else if (msg == QLatin1String(kDriverAcceptUpdate)) {
        if (!acceptsDriver()) {
            LOG_WARN("Driver message ignored: this client takes no driver.");
            return;
        }
        bool accepted = false;
        // Goes through every widget of the process, since the app holds no pointer to the dialog.
        // A hidden offer does not count.
        for (QWidget* widget : QApplication::allWidgets()) {
            auto* offer = qobject_cast<UpdateInfoDialog*>(widget);
            if (offer != nullptr && offer->isVisible()) {
                emit offer->clickedUpdate();
                accepted = true;
                // Leaves at once: the handlers of clickedUpdate may delete widgets, and the copied
                // list would still hold their pointers.
                break;
            }
        }
        if (!accepted) {
            LOG_WARN("Driver message ignored: no update offer is shown.");
        }
    }
}

// Shared by the tray menu entry and the left click. The window is brought up before the business
// process is told.
void NimbraApp::onSystemTrayShowWindow() {
    if (windowManagerPtr != nullptr) {
        windowManagerPtr->showActivatedWindow();
    }
    if (businessProcess != nullptr) {
        businessProcess->onTrayShowWindow();
    }
}

// Ignored until initFonts has run; the tray entry and the main window's quit signal both arrive
// here.
void NimbraApp::onQuitApp() {
    if (initialised) {
        quitApp(0);
    }
}

// The wish to restart is recorded even when it is too early to quit, and before quitApp, so it is
// already set during the teardown.
void NimbraApp::onRestartApp() {
    restartRequested = true;
    if (initialised) {
        quitApp(0);
    }
}
