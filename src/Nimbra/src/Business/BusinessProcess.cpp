/*
 * Joins the launcher's windows, the SDK and the server requests into one flow: controllers emit
 * signals, the slots make a runner for one piece of work, and the runner's signals start the next.
 * Start-up goes through launch screen, update check, login, wallet, notifications and triggers; a
 * game start goes through update check, StartGameRunner, ping, dispatch, perhaps queueing, then
 * enterGame. Runners held in members also bar a second of their kind. initialize must come first,
 * since the runners are handed the controllers it creates. A forced logout reaches dialogs and
 * payment through triggerLogoutIsKicked.
 */
#include "Business/BusinessProcess.h"

#include <QCoreApplication>
#include <QPointer>
#include <QScreen>

#include "Business/BusinessData/BusinessDataOperator.h"
#include "Business/BusinessData/BusinessDataSource.h"
#include "Business/BusinessData/NotificationDataSource.h"
#include "Business/BusinessData/ReportDataSource.h"
#include "Business/BusinessData/SpeedLimitDataSource.h"
#include "Business/ReportWorker/LauncherReportWorker.h"
#include "Business/ReportWorker/ReportWorker.h"
#include "Business/ReportWorker/StartGameReportWorker.h"
#include "Business/Runner/Client/GetCookieRunner.h"
#include "Business/Runner/Client/GlobalAppMaintenanceRunner.h"
#include "Business/Runner/Client/LaunchScreenRunner.h"
#include "Business/Runner/Client/LoginRunner.h"
#include "Business/Runner/Client/NotificationRunners.h"
#include "Business/Runner/Client/PatchUpdateRunner.h"
#include "Business/Runner/Client/PaymentRunner.h"
#include "Business/Runner/Client/RefreshAnnouncementInfoRunner.h"
#include "Business/Runner/Client/RefreshAnnouncementRedDotRunner.h"
#include "Business/Runner/Client/RefreshWalletRunner.h"
#include "Business/Runner/Client/UpdateBgPictureRunner.h"
#include "Business/Runner/Dispatch/DispatchRunner.h"
#include "Business/Runner/Dispatch/PingServerRunner.h"
#include "Business/Runner/Dispatch/QueueingRunner.h"
#include "Business/Runner/Game/OnGameCheckLoginStatusRunner.h"
#include "Business/Runner/Game/ReconnectGameRunner.h"
#include "Business/Runner/Game/StartGameRunner.h"
#include "Business/Runner/GetSpeedLimitConfigRunner.h"
#include "Business/Triggers/BusinessBaseTrigger.h"
#include "Business/ViewDataController/CostTipsDialogDataController.h"
#include "Business/ViewDataController/CurrencyDetailPageDataController.h"
#include "Business/ViewDataController/GameWindowDataController.h"
#include "Business/ViewDataController/GoodsPurchaseDataController.h"
#include "Business/ViewDataController/HomePageDataController.h"
#include "Business/ViewDataController/MainWindowDataController.h"
#include "Business/ViewDataController/NetworkStatusDialogDataController.h"
#include "Business/ViewDataController/NodesOptionDialogDataController.h"
#include "Business/ViewDataController/QueueingDialogDataController.h"
#include "Business/ViewDataController/ResolutionsOptionDialogDataController.h"
#include "Business/ViewDataController/WebViewDataController.h"
#include "Config/BoxCenter.h"
#include "Config/ConfigCenter.h"
#include "Config/FunctionSwitchCenter.h"
#include "Config/TextCenter.h"
#include "Crash/CrashReport.h"
#include "Dialogs/BaseRoundedDialog.h"
#include "Kibana/KibanaWorker.h"
#include "Logging/Logging.h"
#include "NimbraApp.h"
#include "NimbraSDK/NimbraSDKWrapper.h"
#include "NimbraWindow/NimbraPreviewWindowController.h"
#include "NimbraWindow/NimbraWindowManager.h"
#include "TimerOperator/TickTimer.h"
#include "TimerOperator/TimeSource.h"
#include "View/MainWindowController.h"
#include "View/SystemTray.h"
#include "ostrel_sdk_view/bridge/OstrelSDKWrapper.h"
#include "reporter/EventActionDefine.h"

namespace {

bool launchScreenStarted = false;  // once per process

// Keys for FunctionSwitchCenter::isFunctionEnabled. A missing switch centre is read differently
// for the two: announcements then count as enabled, while charging counts as not enabled.
constexpr int kChargeFunction = 1;
constexpr int kAnnouncementFunction = 2;
// Where the purchase view is opened from: the box of an exhausted wallet at a start.
constexpr int kWalletExhaustedRechargeEntrance = 10;
// 300000 ms is five minutes between two online events.
constexpr int kOnlineHeartbeatMs = 300000;
// The node dialog closed without a choice.
constexpr int kNodeDialogClosedReason = 16;
// The game window could not start the game.
constexpr int kGameWindowStartFailedReason = 15;

// The UI text of the key, or the key itself without a text centre.
}  // namespace

BusinessProcess::BusinessProcess(QObject* parent) : QObject(parent) {}

// Creates the controllers before anything can start a runner, because the runners receive these
// member pointers when they are made and don't look them up later. The SDK is connected last, so
// its signals find the controllers in place.
void BusinessProcess::initialize() {
    createMainWindowDataController();
    createHomePageDataController();
    createResolutionsOptionDialogDataController();
    createNodesOptionDialogDataController();
    createQueueingDialogDataController();
    createNetworkStatusDialogDataController();
    createCostTipsDialogDataController();
    createCurrencyDetailPageDataController();
    createGoodsPurchaseDataController();
    createGameWindowDataController();
    createWebViewDataController();
    if (NimbraWindowManager* windows = NimbraApp::instance()->windowManager()) {
        connect(windows, &NimbraWindowManager::triggerScreenChanged, this,
                &BusinessProcess::triggerScreenChanged_slot);
    }
    connectSdkWrapper();
}

// Starts the launch screen and prepares the open-app report, which is not sent here:
// startLoginWalletRefresh connects it to the first notification request after login. A second call
// while the worker still lives makes no second one.
void BusinessProcess::startFirstBusiness() {
    startLaunchScreen();
    if (openAppReportWorker != nullptr) {
        return;
    }
    openAppReportWorker = new OpenAppReportWorker();
    // The end of the worker is what starts the heartbeat, so no online event of the heartbeat goes
    // out before the open-app report is done with. The member is cleared first, so later logins
    // don't connect to a dead worker.
    connect(openAppReportWorker, &QObject::destroyed, this, [this] {
        openAppReportWorker = nullptr;
        startOnlineHeartbeat();
    });
}

// Does nothing more when aboutToQuit has run, as that leaves the pointer null and deleting null is
// allowed.
BusinessProcess::~BusinessProcess() {
    delete patchUpdateRunner;
}

// Sends the last online event before the wait for the patch, which may hold up the thread. The
// pointer is cleared so that the destructor doesn't delete the runner a second time.
void BusinessProcess::aboutToQuit() {
    stopOnlineHeartbeat();
    // Waits for a core patch that is still being installed.
    delete patchUpdateRunner;
    patchUpdateRunner = nullptr;
}

// Does nothing until startBusinessTriggers has set sessionStarted, and again after a logout. While
// the main window is the current one, it brings switches, wallet, updates and announcements up to
// date; with another window, such as the game's, only the report is sent.
void BusinessProcess::onTrayShowWindow() {
    if (!sessionStarted) {
        return;
    }
    NimbraWindowManager* windows = NimbraApp::instance()->windowManager();
    if (windows != nullptr && windows->windowKind() == NimbraWindowManager::MainWindow) {
        refreshFunctionShieldAndBox();
        refreshWallet(true);
        checkSelfUpdate(SelfUpdateRunner::CheckOpportunity::BackHomePage);
        startPatchUpdate();
        refreshAnnouncements();
    }
    // A worker of its own on the stack, separate from the member openAppReportWorker, so its
    // destruction doesn't start the heartbeat.
    OpenAppReportWorker openReport;
    openReport.triggerReport();
}

// Controllers.

void BusinessProcess::createMainWindowDataController() {
    installController(new MainWindowDataController());
}

void BusinessProcess::createHomePageDataController() {
    installController(new HomePageDataController(this));
}

// The dialog controller is made only while no game window size is stored, so a user who already
// has one gets none in this run, and startStartGameRunner hands on the member as it is.
void BusinessProcess::createResolutionsOptionDialogDataController() {
    if (ConfigCenter::instance()->hasGameWindowSize()) {
        return;
    }
    installController(new ResolutionsOptionDialogDataController());
}

void BusinessProcess::createNodesOptionDialogDataController() {
    installController(new NodesOptionDialogDataController());
}

void BusinessProcess::createQueueingDialogDataController() {
    installController(new QueueingDialogDataController(this));
}

void BusinessProcess::createNetworkStatusDialogDataController() {
    installController(new NetworkStatusDialogDataController(this));
}

void BusinessProcess::createCostTipsDialogDataController() {
    installController(new CostTipsDialogDataController());
}

void BusinessProcess::createCurrencyDetailPageDataController() {
    installController(new CurrencyDetailPageDataController(this));
}

void BusinessProcess::createGoodsPurchaseDataController() {
    installController(new GoodsPurchaseDataController(this));
}

void BusinessProcess::createGameWindowDataController() {
    installController(new GameWindowDataController(this));
}

void BusinessProcess::createWebViewDataController() {
    installController(new WebViewDataController(this));
}

// Each installController overload stores the controller in its member and wires its signals to
// this object. Connections from triggerLogoutIsKicked run the other way, so that a forced logout
// also reaches the controller and its dialog. A controller installed twice would be connected
// twice, except where the connection is unique.
void BusinessProcess::installController(MainWindowDataController* controller) {
    mainWindowDataController = controller;
    using C = MainWindowDataController;
    connect(controller, &C::requestCheckSelfUpdate, this, &BusinessProcess::requestCheckSelfUpdate_slot);
    connect(controller, &C::requestOpenLicenseChild, this, &BusinessProcess::requestOpenLicenseChild_slot);
    connect(controller, &C::requestOpenLicenseUser, this, &BusinessProcess::requestOpenLicenseUser_slot);
    connect(controller, &C::requestOpenLicensePrivacy, this,
            &BusinessProcess::requestOpenLicensePrivacy_slot);
    connect(controller, &C::requestOpenUserCenter, this, &BusinessProcess::requestOpenUserCenter_slot);
    connect(controller, &C::requestOpenCostDetail, this, &BusinessProcess::requestOpenCostDetail_slot);
    connect(controller, &C::requestOpenGratisTimeLengthDetail, this,
            &BusinessProcess::requestOpenGratisTimeLengthDetail_slot);
    connect(controller, &C::requestOpenPlayCard, this, &BusinessProcess::requestOpenPlayCard_slot);
    connect(controller, &C::requestPreviewGameWindow, this, &BusinessProcess::requestPreviewGameWindow_slot);
    connect(controller, &C::requestOpenGameKeepAliveDurationTips, this,
            &BusinessProcess::requestOpenGameKeepAliveDurationTips_slot);
    connect(controller, &C::requestOpenRecommendNodeTips, this,
            &BusinessProcess::requestShowRecommendNodeTips_slot);
    connect(this, &BusinessProcess::triggerLogoutIsKicked, controller, &C::triggerLogoutIsKicked_slot);
}

void BusinessProcess::installController(HomePageDataController* controller) {
    homePageDataController = controller;
    using C = HomePageDataController;
    connect(controller, &C::requestStartGame, this, &BusinessProcess::requestStartGame_slot);
    connect(controller, &C::requestFeedback, this, &BusinessProcess::requestFeedback_slot);
    connect(controller, &C::requestOpenAnnouncement, this, &BusinessProcess::requestOpenAnnouncement_slot);
    connect(controller, &C::requestOpenSetting, this, &BusinessProcess::requestOpenSetting_slot);
    connect(controller, &C::requestShowLoginView, this, &BusinessProcess::requestShowLoginView_slot);
    connect(controller, &C::requestLogout, this, &BusinessProcess::requestLogout_slot);
    connect(controller, &C::requestChargeCoin, this, &BusinessProcess::requestChargeCoin_slot);
    connect(controller, &C::requestOpenPlayCard, this, &BusinessProcess::requestOpenPlayCard_slot);
    connect(controller, &C::requestFreeTimeTips, this, &BusinessProcess::requestFreeTimeTips_slot);
    connect(controller, &C::requestGlintCloudCoinTips, this,
            &BusinessProcess::requestGlintCloudCoinTips_slot);
}

void BusinessProcess::installController(ResolutionsOptionDialogDataController* controller) {
    resolutionsOptionDialogDataController = controller;
    using C = ResolutionsOptionDialogDataController;
    connect(controller, &C::requestPreviewGameWindow, this, &BusinessProcess::requestPreviewGameWindow_slot);
    connect(this, &BusinessProcess::triggerLogoutIsKicked, controller, &C::triggerLogoutIsKicked_slot);
}

void BusinessProcess::installController(NodesOptionDialogDataController* controller) {
    nodesOptionDialogDataController = controller;
    using C = NodesOptionDialogDataController;
    connect(controller, &C::requestEnterGame, this, &BusinessProcess::requestEnterGame_slot);
    // The dialog object is the holder of the pause, and the leave signal must bring the same
    // object to lift it. The trigger is looked up at each call, because a logout deletes it and a
    // later login makes a new one.
    connect(controller, &C::triggerEnterNodesSelecting, this, [this](QObject* dialogObject) {
        if (refreshWalletTrigger != nullptr) {
            refreshWalletTrigger->pause(true, dialogObject);
        }
    });
    connect(controller, &C::triggerLeaveNodesSelecting, this, [this](QObject* dialogObject) {
        if (refreshWalletTrigger != nullptr) {
            refreshWalletTrigger->pause(false, dialogObject);
        }
    });
    // Closing the dialog without a choice ends the start attempt, so it is reported as a failed
    // start. Needs no object of this class and so captures nothing.
    connect(controller, &C::triggerDialogClose, this,
            [] { StartGameFailedReportWorker::reportFailure(kNodeDialogClosedReason); });
    connect(this, &BusinessProcess::triggerLogoutIsKicked, controller, &C::triggerLogoutIsKicked_slot);
}

void BusinessProcess::installController(QueueingDialogDataController* controller) {
    // The queueing runner drives it.
    queueingDialogDataController = controller;
}

void BusinessProcess::installController(NetworkStatusDialogDataController* controller) {
    networkStatusDialogDataController = controller;
    using C = NetworkStatusDialogDataController;
    connect(controller, &C::restartPingServer, this, &BusinessProcess::restartPingServer_slot);
    connect(controller, &C::triggerPingServerAbort, this, &BusinessProcess::triggerPingServerAbort_slot);
    connect(this, &BusinessProcess::triggerLogoutIsKicked, controller, &C::triggerLogoutIsKicked_slot);
}

// Both ways out of the cost tips come back here: consent goes straight to enterGame, skipping
// onRequestEnterGame, which would show the tips again; a timeout only shows a box.
void BusinessProcess::installController(CostTipsDialogDataController* controller) {
    costTipsDialogDataController = controller;
    using C = CostTipsDialogDataController;
    connect(controller, &C::requestEnterGame, this, &BusinessProcess::enterGame);
    connect(controller, &C::waitingTimeOut, this, &BusinessProcess::costTipsDialogWaitingTimeOut_slot);
}

void BusinessProcess::installController(CurrencyDetailPageDataController* controller) {
    currencyDetailPageDataController = controller;
}

// Opening the purchase view is answered by one of two signals, the view or an error toast, and
// both slots take down the loading state that the request put up. The pay signals lead to
// startPayment, and a lost login is handled as it is for a runner.
void BusinessProcess::installController(GoodsPurchaseDataController* controller) {
    goodsPurchaseDataController = controller;
    using C = GoodsPurchaseDataController;
    connect(controller, &C::triggerShowGoodsPurchaseView, this,
            &BusinessProcess::triggerShowGoodsPurchaseView_slot);
    connect(controller, &C::triggerShowGoodsPurchaseErrorToast, this,
            &BusinessProcess::triggerShowGoodsPurchaseErrorToast_slot);
    connect(controller, &C::triggerPlayCardPay, this, &BusinessProcess::triggerPlayCardPay_slot);
    connect(controller, &C::triggerPlayCardHelp, this, &BusinessProcess::triggerPlayCardHelp_slot);
    connect(controller, &C::triggerGlintCoinPay, this, &BusinessProcess::triggerGlintCoinPay_slot);
    connect(controller, &C::triggerGlintCoinHelp, this, &BusinessProcess::triggerGlintCoinHelp_slot);
    connect(controller, &C::triggerOpenPayLicense, this, &BusinessProcess::triggerOpenPayLicense_slot);
    connect(controller, &C::triggerLoginRequired, this, &BusinessProcess::hittingLoginStateFailed_slot);
    connect(this, &BusinessProcess::triggerLogoutIsKicked, controller, &C::triggerLogoutIsKicked_slot);
}

// The game window reports the whole session through these signals: a failed start, the connected
// server, the hover board, a reconnect, and at the end triggerDestroyGameWindowFinished, which
// runs the clean-up. Purchases and feedback asked for during play use the same slots as the
// launcher's home page.
void BusinessProcess::installController(GameWindowDataController* controller) {
    gameWindowDataController = controller;
    using C = GameWindowDataController;
    connect(controller, &C::triggerShowMsgOnClient, this, &BusinessProcess::triggerShowMsgOnClient_slot);
    connect(controller, &C::triggerStartGameErrorCode, this,
            &BusinessProcess::triggerStartGameErrorCode_slot);
    connect(controller, &C::triggerConnectGameServerSucceed, this,
            &BusinessProcess::triggerConnectGameServerSucceed_slot);
    connect(controller, &C::triggerHoverBoardIsShow, this, &BusinessProcess::triggerHoverBoardIsShow_slot);
    connect(controller, &C::triggerDestroyGameWindowFinished, this,
            &BusinessProcess::triggerStopGameFinished_slot);
    connect(controller, &C::triggerRequestChargeCoin, this, &BusinessProcess::requestChargeCoin_slot);
    connect(controller, &C::triggerOpenPlayCard, this, &BusinessProcess::requestOpenPlayCard_slot);
    connect(controller, &C::triggerRequestPurchase, this, &BusinessProcess::requestPurchase_slot);
    connect(controller, &C::triggerOpenFeedback, this, &BusinessProcess::requestFeedback_slot);
    connect(controller, &C::triggerReconnectGameRequest, this, &BusinessProcess::startReconnectGame);
}

void BusinessProcess::installController(WebViewDataController* controller) {
    webViewDataController = controller;
    // The unique connection keeps a repeated install of the same controller from refreshing the
    // announcements twice for one signal. It works because the slot is a member function; Qt can't
    // compare lambdas for this.
    connect(controller, &WebViewDataController::triggerRefreshAnnouncementInfo, this,
            &BusinessProcess::refreshAnnouncements, Qt::UniqueConnection);
}

// Without an SDK wrapper nothing is connected and the process goes on, so the other SDK users in
// this class test for null as well.
void BusinessProcess::connectSdkWrapper() {
    OstrelSDKWrapper* sdk = NimbraApp::instance()->ostrelSdkWrapper();
    if (sdk == nullptr) {
        LOG_ERROR("Ostrel sdk instance unexpected.");
        return;
    }
    connect(sdk, &OstrelSDKWrapper::triggerLogoutSucceed, this, &BusinessProcess::triggerLogoutSucceed_slot);
    connect(sdk, &OstrelSDKWrapper::triggerLogoutFailed, this, &BusinessProcess::triggerLogoutFailed_slot);
    // Queued, so the slot runs from the event loop after the SDK's notification call has returned.
    // logoutByForce calls back into the SDK, which would otherwise happen in the middle of that
    // notification.
    connect(sdk, &OstrelSDKWrapper::triggerSdkNotificationLogout, this,
            &BusinessProcess::triggerSdkNotificationLogout_slot, Qt::QueuedConnection);
    connect(sdk, &OstrelSDKWrapper::triggerSdkNotificationGuestBindUID, this,
            &BusinessProcess::triggerSdkNotificationGuestBindUID_slot, Qt::QueuedConnection);
    connect(sdk, &OstrelSDKWrapper::triggerRenderProcessTerminated, this,
            &BusinessProcess::triggerRenderProcessTerminated_slot);
}

// Runners.

void BusinessProcess::connectRunner(BusinessAbstractRunner* runner) {
    using R = BusinessAbstractRunner;
    // Gives a runner the common answers to account and maintenance codes. Call it after connecting
    // handlers specific to the runner: Qt calls slots in the order of connection, so those see
    // finishedBusiness before the deletion is asked for. deleteLater also lets the rest of the
    // emission finish first.
    connect(runner, &R::hittingLoginStateFailed, this, &BusinessProcess::hittingLoginStateFailed_slot);
    connect(runner, &R::hittingAppMaintenance, this, &BusinessProcess::hittingAppMaintenance_slot);
    connect(runner, &R::hittingGloalAppMaintenance, this, &BusinessProcess::startGlobalAppMaintenance);
    connect(runner, &R::hittingRegisterLimit, this, &BusinessProcess::hittingRegisterLimit_slot);
    connect(runner, &R::hittingGameMaintenance, this, &BusinessProcess::hittingGameMaintenance_slot);
    // Connected last, so the runner's own finishedBusiness handlers come first.
    connect(runner, &R::finishedBusiness, this, [runner] { runner->deleteLater(); });
}

// Starts the runner and disposes of one that refuses to run. Callers must not use the runner after
// a false result beyond the current event, as its deletion is already posted. The start-game chain
// asks for the loading state to be hidden, since no later step would do it.
bool BusinessProcess::runRunner(BusinessAbstractRunner* runner, bool hideLoadingOnRefusal) {
    if (runner->run()) {
        return true;
    }
    // It emits nothing and would otherwise live, and block its kind, until the process ends.
    if (hideLoadingOnRefusal && mainWindowDataController != nullptr) {
        mainWindowDataController->hideLoading();
    }
    runner->deleteLater();
    return false;
}

// Pauses the periodic wallet refresh for as long as the holder lives. The holder's destruction
// lifts the pause, so a finished and a refused runner are both covered without a call of their
// own. Without a trigger, as before login, there is nothing to pause.
void BusinessProcess::pauseWalletTriggerFor(QObject* holder) {
    RefreshWalletTrigger* trigger = refreshWalletTrigger;
    if (trigger == nullptr) {
        return;
    }
    // The trigger is the context of the connection, so if a logout deletes it before the holder
    // goes, the lambda is dropped with it. By the time destroyed is emitted the holder is only an
    // address that matches the earlier pause.
    trigger->pause(true, holder);
    connect(holder, &QObject::destroyed, trigger,
            [trigger](QObject* object) { trigger->pause(false, object); });
}

// Triggers and the heartbeat.

void BusinessProcess::startBusinessTriggers() {
    LOG_INFO("Start business triggers after login.");
    // Each trigger is made only when missing, so a further call doesn't connect refreshWallet or
    // the cookie request twice; the loop below then enables old and new ones alike.
    if (refreshWalletTrigger == nullptr) {
        refreshWalletTrigger = new RefreshWalletTrigger();
        refreshWalletTrigger->setRange(50, 70);
        connect(refreshWalletTrigger, &BusinessBaseTrigger::triggerBusiness, this,
                [this] { refreshWallet(true); });
    }
    if (refreshAnnouncementInfoTrigger == nullptr) {
        startAnnouncementTrigger();
    }
    if (refreshCookieTrigger == nullptr) {
        refreshCookieTrigger = new RefreshCookieTrigger();
        refreshCookieTrigger->setRange(86400, 86500);
        connect(refreshCookieTrigger, &BusinessBaseTrigger::triggerBusiness, this,
                &BusinessProcess::startCookieRunner);
    }
    for (BusinessBaseTrigger* trigger : {static_cast<BusinessBaseTrigger*>(refreshWalletTrigger),
                                         static_cast<BusinessBaseTrigger*>(refreshAnnouncementInfoTrigger),
                                         static_cast<BusinessBaseTrigger*>(refreshCookieTrigger)}) {
        // The announcement trigger stays null when its function is switched off.
        if (trigger != nullptr) {
            trigger->setEnabled(true);
        }
    }
    // From here on onTrayShowWindow does its work.
    sessionStarted = true;
}

// Makes the trigger only when the function switch allows it. As the member then stays null, the
// next startBusinessTriggers asks the switch again, so a function turned on later gets its trigger
// at the next login.
void BusinessProcess::startAnnouncementTrigger() {
    FunctionSwitchCenter* switches = NimbraApp::instance()->functionSwitchCenter();
    if (switches != nullptr && !switches->isFunctionEnabled(kAnnouncementFunction)) {
        LOG_INFO(
            "Abort init RefreshAnnouncementInfoTrigger, because Announcement function is disbaled on "
            "shield.");
        return;
    }
    refreshAnnouncementInfoTrigger = new RefreshAnnouncementInfoTrigger();
    refreshAnnouncementInfoTrigger->setRange(50, 70);
    connect(refreshAnnouncementInfoTrigger, &BusinessBaseTrigger::triggerBusiness, this,
            &BusinessProcess::refreshAnnouncements);
}

// Deletes the triggers at once rather than later, so no timed refresh of the old account follows.
// Clearing the pointers lets the next login make new ones and makes popupNotifications skip its
// work while logged out.
void BusinessProcess::stopBusinessTriggers() {
    LOG_INFO("Stop business triggers after login.");
    if (refreshWalletTrigger != nullptr) {
        refreshWalletTrigger->setEnabled(false);
        delete refreshWalletTrigger;
        refreshWalletTrigger = nullptr;
    }
    if (refreshAnnouncementInfoTrigger != nullptr) {
        refreshAnnouncementInfoTrigger->setEnabled(false);
        delete refreshAnnouncementInfoTrigger;
        refreshAnnouncementInfoTrigger = nullptr;
    }
    if (refreshCookieTrigger != nullptr) {
        refreshCookieTrigger->setEnabled(false);
        delete refreshCookieTrigger;
        refreshCookieTrigger = nullptr;
    }
    sessionStarted = false;
}

// Sends one event at once and then one at each timer tick. A second call keeps the running timer
// and its phase but sends another event.
void BusinessProcess::startOnlineHeartbeat() {
    LOG_INFO("Start playerOnLine heart beat reporter pump.");
    if (onlineHeartbeatTimer == nullptr) {
        onlineHeartbeatTimer = TimerOperator::createTimer(this);
        connect(onlineHeartbeatTimer, &TimerOperator::TickTimer::timeout, this,
                &BusinessProcess::sendOnlineEvent);
        onlineHeartbeatTimer->start(kOnlineHeartbeatMs);
    }
    sendOnlineEvent();
}

// The closing event goes out whether or not the timer was ever started. Clearing the pointer
// allows a later start to make a new timer.
void BusinessProcess::stopOnlineHeartbeat() {
    sendOnlineEvent();
    if (onlineHeartbeatTimer != nullptr) {
        onlineHeartbeatTimer->stop();
        onlineHeartbeatTimer->deleteLater();
        onlineHeartbeatTimer = nullptr;
    }
    LOG_INFO("Stop playerOnLine heart beat reporter pump.");
}

// The worker lives only for this call; a fresh one is made for every event.
void BusinessProcess::sendOnlineEvent() {
    OnLineReportWorker online;
    online.setEventId(EventActionDefine::playerOnLine);
    online.triggerReport();
}

// Asks for fresh function switches and box contents, each only if its centre exists. Run when the
// user comes back to the launcher, from the tray or after a game.
void BusinessProcess::refreshFunctionShieldAndBox() {
    if (FunctionSwitchCenter* switches = NimbraApp::instance()->functionSwitchCenter()) {
        switches->requestFunctionShield(nullptr);
    }
    if (BoxCenter* box = NimbraApp::instance()->boxCenter()) {
        box->requestBox();
    }
}

// Account and business codes.

void BusinessProcess::logoutByForce() {
    // Logs out without asking the user, unlike requestLogout_slot. The signal closes the way for
    // dialogs and a payment of the old account. Without an SDK neither the logout nor the signal
    // happens, but callers still show their message box.
    if (OstrelSDKWrapper* sdk = NimbraApp::instance()->ostrelSdkWrapper()) {
        sdk->logoutWithoutConfirm();
        emit triggerLogoutIsKicked();
    }
}

void BusinessProcess::showStepBox(const QString& title, const QString& content) {
    if (mainWindowDataController != nullptr) {
        mainWindowDataController->showSingleButtonMessageBox(title, content, QStringLiteral("好的"), {},
                                                             false);
    }
}

// The logout comes first, so the dialogs have had the kicked signal before the box with the reason
// appears.
void BusinessProcess::hittingLoginStateFailed_slot(QString msg) {
    logoutByForce();
    showStepBox(QStringLiteral("登录失效"), msg);
}

// Treated as a registration limit: the same forced logout and the same box title, only with
// another message.
void BusinessProcess::hittingAppMaintenance_slot(QString msg) {
    hittingRegisterLimit_slot(msg);
}

void BusinessProcess::hittingRegisterLimit_slot(QString msg) {
    logoutByForce();
    showStepBox(QStringLiteral("登录限制"), msg);
}

// Unlike the account codes, game maintenance leaves the user logged in.
void BusinessProcess::hittingGameMaintenance_slot(QString title, QString content) {
    showStepBox(title, content);
}

// The SDK's own notice is handled as a forced logout but shows no box.
void BusinessProcess::triggerSdkNotificationLogout_slot() {
    logoutByForce();
}

void BusinessProcess::triggerSdkNotificationGuestBindUID_slot() {}

void BusinessProcess::requestLogout_slot() {
    if (OstrelSDKWrapper* sdk = NimbraApp::instance()->ostrelSdkWrapper()) {
        sdk->logout();
    }
}

// The one place that tears down a login, for the user's own logout and a forced one, since both
// end in the SDK's success signal. Triggers stop first, so no timed refresh starts while the
// account data is being cleared.
void BusinessProcess::triggerLogoutSucceed_slot() {
    stopBusinessTriggers();
    // Nothing of the last account's purchase stays up or opens later.
    if (goodsPurchaseDataController != nullptr) {
        goodsPurchaseDataController->closePurchaseView();
    }
    if (OstrelSDKWrapper* sdk = NimbraApp::instance()->ostrelSdkWrapper()) {
        sdk->clearLoginInfo();
    }
    if (homePageDataController != nullptr) {
        homePageDataController->resetHomePage();
    }
    // Takes down the content loading that onLoginSucceed may have left up if the logout came
    // before the notifications, and brings back the home panel that requestShowLoginView_slot hid.
    if (mainWindowDataController != nullptr) {
        mainWindowDataController->setContentLoadingVisible(false);
        mainWindowDataController->setHomePanelVisible(true);
    }
    CommonReportWorker logoutReport;
    logoutReport.setEventId(EventActionDefine::playerAppLogout);
    logoutReport.triggerReport();
    // Telemetry goes back to the id "0" until onLoginSucceed sets the next open id; the logout
    // report has been triggered before that.
    KibanaWorker::SetAid(QStringLiteral("0"));
}

void BusinessProcess::triggerLogoutFailed_slot() {}

// Hides the home panel before the login starts; triggerLogoutSucceed_slot shows it again.
void BusinessProcess::requestShowLoginView_slot() {
    if (mainWindowDataController != nullptr) {
        mainWindowDataController->setHomePanelVisible(false);
    }
    startLogin();
}

void BusinessProcess::triggerRenderProcessTerminated_slot(int terminatedStatus, int exitCode) {
    KibanaWorker::OnWebviewTerminatedAlert(terminatedStatus, exitCode);
}

void BusinessProcess::triggerQuitApp_slot() {
    NimbraApp::instance()->onQuitApp();
}

// Requests from the launcher windows.

void BusinessProcess::requestCheckSelfUpdate_slot() {
    checkSelfUpdate(SelfUpdateRunner::CheckOpportunity::SettingCheck);
}

void BusinessProcess::requestOpenLicenseChild_slot() {
    if (webViewDataController != nullptr) {
        webViewDataController->openLicenseChild();
    }
}

void BusinessProcess::requestOpenLicenseUser_slot() {
    if (webViewDataController != nullptr) {
        webViewDataController->openLicenseUser();
    }
}

// Payment has no licence page of its own here; it opens the user licence.
void BusinessProcess::triggerOpenPayLicense_slot() {
    requestOpenLicenseUser_slot();
}

void BusinessProcess::requestOpenLicensePrivacy_slot() {
    if (webViewDataController != nullptr) {
        webViewDataController->openLicensePrivacy();
    }
}

void BusinessProcess::requestOpenUserCenter_slot() {
    if (webViewDataController != nullptr) {
        webViewDataController->openUserCenter();
    }
}

void BusinessProcess::requestFeedback_slot() {
    if (webViewDataController != nullptr) {
        webViewDataController->openFeedback();
    }
}

void BusinessProcess::requestOpenAnnouncement_slot() {
    if (webViewDataController != nullptr) {
        webViewDataController->openAnnouncement();
    }
}

void BusinessProcess::requestOpenCostDetail_slot() {
    if (currencyDetailPageDataController != nullptr) {
        currencyDetailPageDataController->openCostDetail();
    }
}

void BusinessProcess::requestOpenGratisTimeLengthDetail_slot() {
    if (currencyDetailPageDataController != nullptr) {
        currencyDetailPageDataController->openGratisTimeLengthDetail();
    }
}

void BusinessProcess::requestOpenSetting_slot() {
    if (mainWindowDataController != nullptr) {
        mainWindowDataController->showSettings(true);
    }
}

void BusinessProcess::requestFreeTimeTips_slot() {
    if (mainWindowDataController != nullptr) {
        mainWindowDataController->showInformationDialog(
            uiText(QStringLiteral("title_wallet_free_time_description_dialog")),
            uiText(QStringLiteral("content_wallet_free_time_description_dialog")));
    }
}

void BusinessProcess::requestGlintCloudCoinTips_slot() {
    if (mainWindowDataController != nullptr) {
        mainWindowDataController->showInformationDialog(
            uiText(QStringLiteral("title_wallet_coin_description_dialog")),
            uiText(QStringLiteral("content_wallet_coin_description_dialog")));
    }
}

namespace {

// Shows the text through the window manager rather than the main window controller, because the
// purchase view and the settings that ask for it can also be open over another window. Without a
// window manager nothing is shown.
void showCurrentWindowInformation(const QString& title, const QString& content) {
    if (NimbraWindowManager* windows = NimbraApp::instance()->windowManager()) {
        windows->showInformationDialog(title, content);
    }
}

}  // namespace

void BusinessProcess::triggerGlintCoinHelp_slot() {
    showCurrentWindowInformation(uiText(QStringLiteral("title_wallet_coin_description_dialog")),
                                 uiText(QStringLiteral("content_wallet_coin_description_dialog")));
}

void BusinessProcess::triggerPlayCardHelp_slot() {
    showCurrentWindowInformation(uiText(QStringLiteral("title_play_card_description_dialog")),
                                 uiText(QStringLiteral("content_play_card_description_dialog")));
}

void BusinessProcess::requestShowRecommendNodeTips_slot() {
    showCurrentWindowInformation(uiText(QStringLiteral("title_switch_auto_recommend")),
                                 uiText(QStringLiteral("content_switch_auto_recommend")));
}

void BusinessProcess::requestOpenGameKeepAliveDurationTips_slot() {
    showCurrentWindowInformation(uiText(QStringLiteral("title_game_keep_alive_setting")),
                                 uiText(QStringLiteral("content_game_keep_alive_setting")));
}

// Wallet, notifications and payment.

void BusinessProcess::refreshWallet(bool withNotifications) {
    // One refresh of the wallet figures, handed to the main window, the home page and the game
    // window. With notifications, the runner's triggerRefreshNotification goes on to
    // startNotificationRefresh and from there to popupNotifications. App maintenance is not
    // forwarded, so a refresh in the background doesn't log the user out for it.
    auto* runner = new RefreshWalletRunner();
    runner->setForwardAppMaintenance(false);
    if (withNotifications) {
        // Connected before the runner starts, together with the request flag; the flag alone would
        // ask for notifications that nobody fetches.
        connect(runner, &RefreshWalletRunner::triggerRefreshNotification, this,
                &BusinessProcess::startNotificationRefresh);
        runner->setRequestNotifications(true);
    }
    connectRunner(runner);
    runner->setMainWindowDataController(mainWindowDataController);
    runner->setHomePageDataController(homePageDataController);
    runner->setGameWindowDataController(gameWindowDataController);
    runRunner(runner);
}

// Fetches the notifications and pops them up when the runner has finished. Both maintenance
// forwards are off here, while the fetch after a login, startLoginNotificationRefresh, leaves them
// as they are by default.
void BusinessProcess::startNotificationRefresh() {
    auto* runner = new RefreshNotificationRunner();
    runner->setForwardAppMaintenance(false);
    runner->setForwardGlobalAppMaintenance(false);
    // Connected before connectRunner, so the popup is tried before the runner is marked for
    // deletion.
    connect(runner, &BusinessAbstractRunner::finishedBusiness, this, &BusinessProcess::popupNotifications);
    connectRunner(runner);
    runner->setMainWindowDataController(mainWindowDataController);
    runner->setGameWindowDataController(gameWindowDataController);
    runRunner(runner);
}

void BusinessProcess::popupNotifications() {
    if (NotificationDataSource::instance()->isEmpty()) {
        return;
    }
    // A paused trigger means that a runner of the start-game chain or the node dialog holds it,
    // and a missing one that no login is in place; in both cases no popup may come in between.
    // This is also why startBusinessTriggers must run before the first popup after a login.
    if (refreshWalletTrigger == nullptr || refreshWalletTrigger->isPaused()) {
        LOG_INFO("When disabled refresh wallet,just skip try to popup notification.");
        return;
    }
    if (popupNotificationRunner != nullptr) {
        LOG_INFO("Popup notification runner is running.");
        return;
    }
    auto* runner = new PopupNotificationRunner();
    runner->setMainWindowDataController(mainWindowDataController);
    runner->setGameWindowDataController(gameWindowDataController);
    // The callback refreshes the wallet with notifications, which can lead back here and show what
    // has come in since; the round ends when the data source is empty.
    runKeptRunner(popupNotificationRunner, runner, [this] { refreshWallet(true); });
}

void BusinessProcess::startPayment(QString goodsId, bool isPlayCard) {
    // A second dialog-hidden answer could not be told apart from the first. A runner without an
    // open dialog would otherwise wait for an answer that never comes and block every purchase.
    if (paymentRunner != nullptr) {
        if (paymentRunner->isPayDialogOpen()) {
            LOG_INFO("Payment runner is running, goods {} is not bought.", goodsId);
            return;
        }
        // The member is cleared by hand after the old runner is ended, because the new runner
        // takes the same place below.
        paymentRunner->endWithoutDialog();
        paymentRunner = nullptr;
    }
    auto* runner = new PaymentRunner();
    connectRunner(runner);
    // A forced logout must also reach a payment under way, which belongs to the account that has
    // just gone.
    connect(this, &BusinessProcess::triggerLogoutIsKicked, runner, &PaymentRunner::onLogoutIsKicked);
    runner->setGoodsPurchaseDataController(goodsPurchaseDataController);
    runner->setGoodsId(goodsId);
    runner->setPlayCard(isPlayCard);
    QPointer<GoodsPurchaseDataController> goods(goodsPurchaseDataController);
    QPointer<BusinessProcess> self(this);
    // The answer may come long after the purchase began, so the callback holds guarded pointers
    // and does nothing once either object is gone. Success closes the view and fetches the new
    // balance; failure leaves the view open and only reloads its goods.
    runner->setResultCallback([self, goods](bool succeed) {
        if (self.isNull() || goods.isNull()) {
            return;
        }
        if (succeed) {
            goods->closePurchaseView();
            self->refreshWallet(true);
        } else {
            goods->refreshGoodsList();
        }
    });
    runKeptRunner(paymentRunner, runner);
}

void BusinessProcess::requestChargeCoin_slot() {
    // The loading state stays up until the goods controller answers:
    // triggerShowGoodsPurchaseView_slot or triggerShowGoodsPurchaseErrorToast_slot takes it down.
    if (NimbraWindowManager* windows = NimbraApp::instance()->windowManager()) {
        windows->showLoading(true, QStringLiteral("加载中..."));
    }
    if (goodsPurchaseDataController != nullptr) {
        goodsPurchaseDataController->openPurchaseView(2);
    }
}

// The same steps as requestChargeCoin_slot, but the view is opened with 1 instead of 2.
void BusinessProcess::requestOpenPlayCard_slot() {
    if (NimbraWindowManager* windows = NimbraApp::instance()->windowManager()) {
        windows->showLoading(true, QStringLiteral("加载中..."));
    }
    if (goodsPurchaseDataController != nullptr) {
        goodsPurchaseDataController->openPurchaseView(1);
    }
}

// The configured purchase type decides which view a general request opens: set means the play
// card, unset the coin.
void BusinessProcess::requestPurchase_slot() {
    if (ConfigCenter::instance()->goodsPurchaseType()) {
        requestOpenPlayCard_slot();
    } else {
        requestChargeCoin_slot();
    }
}

// Shows the finished view, reports where it was opened from and then forgets that origin. The
// report is sent even without a window manager.
void BusinessProcess::triggerShowGoodsPurchaseView_slot(BaseRoundedDialog* purchaseView,
                                                        GoodsPurchaseType purchaseType) {
    if (NimbraWindowManager* windows = NimbraApp::instance()->windowManager()) {
        // After the view has appeared, so the launcher never shows an empty moment.
        QPointer<NimbraWindowManager> later(windows);
        // Posted before showWidget is called, so it also runs if that call enters an event loop of
        // its own. The guarded pointer covers a window manager that goes away in the meantime.
        QMetaObject::invokeMethod(
            this,
            [later] {
                if (!later.isNull()) {
                    later->showLoading(false, QString());
                }
            },
            Qt::QueuedConnection);
        windows->showWidget(purchaseView);
    }
    ReportDataSource* report = ReportDataSource::instance();
    OpenRechargeReportWorker recharge;
    // The entrance is read before it is reset below. From the exhausted-wallet box it is 10 for
    // this one opening; the next opening from elsewhere reports 14 again.
    recharge.setSource(report->rechargeEntrance());
    recharge.setType(static_cast<int>(purchaseType));
    recharge.triggerReport();
    report->setRechargeEntrance(ReportDataSource::kNoRechargeEntrance);
}

void BusinessProcess::triggerShowGoodsPurchaseErrorToast_slot(QString errorMsg) {
    // The view didn't open, so the entrance is dropped too; otherwise a failed opening from the
    // wallet box would lend its 10 to the next one.
    ReportDataSource::instance()->setRechargeEntrance(ReportDataSource::kNoRechargeEntrance);
    if (NimbraWindowManager* windows = NimbraApp::instance()->windowManager()) {
        windows->showLoading(false, QString());
        windows->showErrorToast(errorMsg, false);
    }
}

void BusinessProcess::triggerPlayCardPay_slot(QString goodsId) {
    startPayment(goodsId, true);
}

void BusinessProcess::triggerGlintCoinPay_slot(QString goodsId) {
    startPayment(goodsId, false);
}

// The start-game chain. Each runner takes over the wallet trigger's pause from its predecessor.

void BusinessProcess::keepInStartChain(BusinessAbstractRunner* runner) {
    // Marks a runner as part of the start attempt that refuseStartWhileBusy looks for. Two signals
    // release it, because a runner that refuses to run emits no finishedBusiness and is only
    // destroyed. Releasing twice does no harm, and the pointer serves only as a key, so it is not
    // followed after the destruction.
    startChainRunners.insert(runner);
    const auto release = [this, runner] { startChainRunners.remove(runner); };
    connect(runner, &BusinessAbstractRunner::finishedBusiness, this, release);
    connect(runner, &QObject::destroyed, this, release);
}

// Tells whether a new start must be turned away: while a runner of the chain is at work or a game
// session is live. Has no effect on the running attempt and shows the user nothing, only a log
// line.
bool BusinessProcess::refuseStartWhileBusy() {
    if (!startChainRunners.isEmpty()) {
        LOG_INFO("Start game refused, the start game chain is running.");
        return true;
    }
    if (gameWindowDataController != nullptr && gameWindowDataController->isSessionLive()) {
        LOG_INFO("Start game refused, a game session is live.");
        return true;
    }
    return false;
}

// Second step of a start, reached when the update check finds nothing to install. The loading text
// goes up before the runner is made, and runRunner hides it again if the runner refuses.
void BusinessProcess::startStartGameRunner() {
    if (mainWindowDataController != nullptr) {
        mainWindowDataController->showLoading(true, QStringLiteral("正在检测网络环境"));
    }
    auto* runner = new StartGameRunner();
    // Taken before the run, so the pause is in place from the runner's first step. The predecessor
    // is deleted later, not at once, so the two pauses can overlap.
    pauseWalletTriggerFor(runner);
    keepInStartChain(runner);
    connectRunner(runner);
    connect(runner, &StartGameRunner::hittingWalletBalanceZero, this,
            &BusinessProcess::startGameRunner_hittingWalletBalanceZero_slot);
    connect(runner, &StartGameRunner::requestPingServer, this, &BusinessProcess::startPingServer);
    connect(runner, &StartGameRunner::requestShowPatchUpdateTips, this,
            &BusinessProcess::showSdkPatchUpdateTips);
    runner->setMainWindowDataController(mainWindowDataController);
    runner->setHomePageDataController(homePageDataController);
    runner->setResolutionsOptionDialogDataController(resolutionsOptionDialogDataController);
    runRunner(runner, true);
}

// Ends the start attempt with a box. If the charge function is switched on, the box offers the
// purchase; otherwise, or without a switch centre, it has just one button.
void BusinessProcess::startGameRunner_hittingWalletBalanceZero_slot(QString msg) {
    if (mainWindowDataController == nullptr) {
        return;
    }
    FunctionSwitchCenter* switches = NimbraApp::instance()->functionSwitchCenter();
    if (switches != nullptr && switches->isFunctionEnabled(kChargeFunction)) {
        // The entrance is set only when the user chooses to buy, just before the view is asked
        // for, so cancelling the box leaves it at its default.
        const std::function<void()> purchase = [this] {
            ReportDataSource::instance()->setRechargeEntrance(kWalletExhaustedRechargeEntrance);
            if (ConfigCenter::instance()->goodsPurchaseType()) {
                requestOpenPlayCard_slot();
            } else {
                requestChargeCoin_slot();
            }
        };
        mainWindowDataController->showMessageBox(QStringLiteral("游戏时间已耗尽"), msg,
                                                 QStringLiteral("前往购买"), purchase, QStringLiteral("取消"),
                                                 {}, false);
        return;
    }
    mainWindowDataController->showMessageBox(QStringLiteral("游戏时间已耗尽"), msg, QStringLiteral("好的"),
                                             {}, QString(), {}, false);
}

// Third step: measures the nodes. It goes on to startDispatch with a node of its own, or through
// the node dialog, whose choice arrives at requestEnterGame_slot.
void BusinessProcess::startPingServer() {
    auto* runner = new PingServerRunner();
    pauseWalletTriggerFor(runner);
    keepInStartChain(runner);
    connectRunner(runner);
    connect(runner, &PingServerRunner::requestStartPaaSDispatch, this, &BusinessProcess::startDispatch);
    runner->setMainWindowDataController(mainWindowDataController);
    runner->setNodesOptionDialogDataController(nodesOptionDialogDataController);
    runner->setNetworkStatusDialogDataController(networkStatusDialogDataController);
    runRunner(runner, true);
}

// The user picked this node in the dialog, so the skip flag is false; the ping runner passes its
// own flag to startDispatch.
void BusinessProcess::requestEnterGame_slot(dispatcher::NodeInfo nodesInfo) {
    startDispatch(nodesInfo, false);
}

// Asks for a game session on the node. The answer is either a place in the queue, which leads to
// startQueueing, or the session itself, which leads to onRequestEnterGame.
void BusinessProcess::startDispatch(dispatcher::NodeInfo targetNode, bool isSkipToChooseNode) {
    ReportDataSource* report = ReportDataSource::instance();
    // Stored before the runner starts, so reports sent during the dispatch carry this node's
    // values. After the connection, triggerConnectGameServerSucceed_slot replaces the node id with
    // the region actually used.
    report->setNodeLag(targetNode.net_value());
    report->setNodeState(targetNode.queue_state());
    report->setNodeId(QString::fromStdString(targetNode.node_id()));
    auto* runner = new DispatchRunner();
    pauseWalletTriggerFor(runner);
    keepInStartChain(runner);
    connectRunner(runner);
    connect(runner, &DispatchRunner::triggerDispatchQueueing, this, &BusinessProcess::startQueueing);
    connect(runner, &DispatchRunner::requestEnterGame, this, &BusinessProcess::onRequestEnterGame);
    runner->setMainWindowDataController(mainWindowDataController);
    runner->setNodesOptionDialogDataController(nodesOptionDialogDataController);
    runner->setGameWindowDataController(gameWindowDataController);
    runner->setTargetNode(targetNode);
    runner->setSkipToChooseNode(isSkipToChooseNode);
    runRunner(runner, true);
}

// Waits in the queue with the place and state the dispatch returned. When the wait ends well, the
// session parameters go to onRequestEnterGame, just as they do from a dispatch without a queue.
void BusinessProcess::startQueueing(dispatcher::DispatchQueueInfo queueInfo,
                                    dispatcher::QueueState queueState) {
    auto* runner = new QueueingRunner();
    pauseWalletTriggerFor(runner);
    keepInStartChain(runner);
    connectRunner(runner);
    connect(runner, &QueueingRunner::triggerQueueSucceed, this, &BusinessProcess::triggerQueueSucceed_slot);
    connect(runner, &QueueingRunner::requestEnterGame, this, &BusinessProcess::onRequestEnterGame);
    runner->setMainWindowDataController(mainWindowDataController);
    runner->setQueueingDialogDataController(queueingDialogDataController);
    runner->setQueueInfo(queueInfo, queueState);
    runRunner(runner, true);
}

// Only tells a user who is elsewhere that the wait is over; entering the game is the task of
// onRequestEnterGame.
void BusinessProcess::triggerQueueSucceed_slot() {
    if (costTipsDialogDataController == nullptr) {
        LOG_ERROR("CostTipsDialogDataController instance is invalid.");
        return;
    }
    NimbraWindowManager* windows = NimbraApp::instance()->windowManager();
    // Cost tips that are due, or a game that won't run in exclusive fullscreen, are each enough
    // for a message. With no tips and exclusive fullscreen on, none is shown. The launcher must
    // also be the current window and lie in the background.
    const bool tipsFirst = costTipsDialogDataController->isCostTipsVisible() ||
                           !ConfigCenter::instance()->gameWindowExclusiveFullscreen();
    if (tipsFirst && windows != nullptr && windows->windowKind() == NimbraWindowManager::MainWindow &&
        windows->isMainWindowInBackground()) {
        if (SystemTray* tray = NimbraApp::instance()->systemTray()) {
            // Clicking the message brings the current window to the front. The window is looked up
            // at the click, as it may have changed by then.
            tray->showMessage([this] { activateCurrentWindow(); }, QStringLiteral("排队成功"),
                              QStringLiteral("已排队成功，请尽快打开游戏。"), QString());
        } else {
            LOG_ERROR("Show system message failed, because systemTray instance is invalid.");
        }
    }
}

void BusinessProcess::activateCurrentWindow() {
    NimbraWindowManager* windows = NimbraApp::instance()->windowManager();
    if (windows == nullptr) {
        LOG_ERROR(
            "clicked system message to show current window failed, because window manager instance is "
            "invalid.");
        return;
    }
    windows->showActivatedWindow();
}

// Common end of dispatch and queueing. If cost tips are due, the parameters are handed to their
// dialog, which brings them back to enterGame on consent; if not, or without that controller, the
// game starts at once.
void BusinessProcess::onRequestEnterGame(QString sdkParam, QString sessionID,
                                         QPair<QString, QString> aliasNRegionID) {
    if (costTipsDialogDataController == nullptr || !costTipsDialogDataController->isCostTipsVisible()) {
        enterGame(sdkParam, sessionID, aliasNRegionID);
        return;
    }
    LOG_INFO("Display cost tips.");
    KibanaWorker::OnNoticeCost();
    costTipsDialogDataController->showCostTips(sdkParam, sessionID, aliasNRegionID);
    // The dialog now waits for the user, so the loading state of the chain must not stay over it.
    if (mainWindowDataController != nullptr) {
        mainWindowDataController->hideLoading();
    }
}

void BusinessProcess::startSpeedLimitConfig() {
    // Fetches the gears offered for the game. Called at three points, after login, at game launch
    // and when the hover board shows, so the list is renewed without a timer.
    auto* runner = new GetSpeedLimitConfigRunner();
    connectRunner(runner);
    runner->setGameWindowDataController(gameWindowDataController);
    runRunner(runner);
}

// Last step of a start: from here the game window controller runs the session and reports back
// through its signals. The session id is stored first, so what is reported from now on carries it.
void BusinessProcess::enterGame(QString sdkParam, QString sessionID, QPair<QString, QString> aliasNRegionID) {
    ReportDataSource::instance()->setSession(sessionID);
    startSpeedLimitConfig();
    LOG_INFO("Launch game window.");
    // The main window test stands last, so a missing main window controller doesn't keep the game
    // from starting. The loading state is hidden here only when startGame returns true.
    if (gameWindowDataController != nullptr &&
        gameWindowDataController->startGame(sdkParam, sessionID, aliasNRegionID) &&
        mainWindowDataController != nullptr) {
        mainWindowDataController->hideLoading();
    }
}

void BusinessProcess::costTipsDialogWaitingTimeOut_slot() {
    showStepBox(QStringLiteral("提示"), QStringLiteral("由于长时间未操作，您需要重新开启游戏。"));
}

// Several runners can hit the maintenance code at about the same time, so one that is already
// being handled absorbs the others. The runner ends in triggerQuitApp or is finished on its own.
void BusinessProcess::startGlobalAppMaintenance(QString msg) {
    if (globalAppMaintenanceRunner != nullptr) {
        LOG_INFO("Global app maintenance runner is exist.");
        return;
    }
    auto* runner = new GlobalAppMaintenanceRunner();
    connect(runner, &GlobalAppMaintenanceRunner::triggerQuitApp, this, &BusinessProcess::triggerQuitApp_slot);
    runner->setMainWindowDataController(mainWindowDataController);
    runner->setGameWindowDataController(gameWindowDataController);
    runner->setMaintenanceMessage(msg);
    runKeptRunner(globalAppMaintenanceRunner, runner);
}

// Start-up and updates.

void BusinessProcess::startLaunchScreen() {
    // The flag outlives this object, so a second BusinessProcess in the same process doesn't show
    // the launch screen again.
    if (launchScreenStarted || launchScreenRunner != nullptr) {
        return;
    }
    launchScreenStarted = true;
    auto* runner = new LaunchScreenRunner();
    connect(runner, &LaunchScreenRunner::requestQuitApp, this, &BusinessProcess::triggerQuitApp_slot);
    // The launch screen decides when the check may begin. If no update is needed,
    // triggerNotRequireUpdate_slot goes on with the background picture and the login, while the
    // core patch is looked for independently.
    connect(runner, &LaunchScreenRunner::requestSelfUpdateCheck, this, [this] {
        checkSelfUpdate(SelfUpdateRunner::CheckOpportunity::StartAPP);
        startPatchUpdate();
    });
    runner->setMainWindowDataController(mainWindowDataController);
    runKeptRunner(launchScreenRunner, runner);
}

// One check at a time, whatever its opportunity; a request during a running check is logged and
// dropped. The opportunity travels with the runner and comes back in its signals, where it decides
// what happens next.
void BusinessProcess::checkSelfUpdate(SelfUpdateRunner::CheckOpportunity opportunity) {
    if (selfUpdateRunner != nullptr) {
        LOG_INFO("Check self update runner is running, opportunity: {}.",
                 SelfUpdateRunner::opportunityKey(selfUpdateRunner->opportunity()));
        return;
    }
    auto* runner = new SelfUpdateRunner(opportunity);
    // Only for a game start is the check part of the chain, so only then does it hold back the
    // wallet refresh.
    if (opportunity == SelfUpdateRunner::CheckOpportunity::StartGame) {
        pauseWalletTriggerFor(runner);
    }
    runner->setMainWindowDataController(mainWindowDataController);
    connect(runner, &SelfUpdateRunner::triggerRequireUpdate, this, &BusinessProcess::triggerRequireUpdate_slot);
    connect(runner, &SelfUpdateRunner::triggerNotRequireUpdate, this,
            &BusinessProcess::triggerNotRequireUpdate_slot);
    connect(runner, &SelfUpdateRunner::triggerQuitApp, this, &BusinessProcess::triggerQuitApp_slot);
    runKeptRunner(selfUpdateRunner, runner);
}

// Clears the way for the update dialog: a game start takes down its loading state, and a check
// from the settings closes them. If that update is then given up, triggerNotRequireUpdate_slot
// opens the settings again.
void BusinessProcess::triggerRequireUpdate_slot(SelfUpdateRunner::CheckOpportunity opportunity) {
    if (mainWindowDataController == nullptr) {
        return;
    }
    switch (opportunity) {
        case SelfUpdateRunner::CheckOpportunity::StartGame:
            mainWindowDataController->hideLoading();
            break;
        case SelfUpdateRunner::CheckOpportunity::SettingCheck:
            mainWindowDataController->showSettings(false);
            break;
        default:
            break;
    }
}

// Login, and the steps of the running game.

void BusinessProcess::startLogin() {
    // Called at start-up, when no update is needed, and from the login button. Success goes on in
    // onLoginSucceed; a refused run is simply dropped, leaving the user on the launcher.
    auto* runner = new LoginRunner();
    connect(runner, &LoginRunner::loginSucceed, this, &BusinessProcess::onLoginSucceed);
    connect(runner, &LoginRunner::requestLogoutOnSdk, this, &BusinessProcess::logoutByForce);
    connectRunner(runner);
    runner->setMainWindowDataController(mainWindowDataController);
    runner->setHomePageDataController(homePageDataController);
    runRunner(runner);
    KibanaWorker::OnActionStepMsg(QStringLiteral("Start login"));
}

// A reconnect request during a running reconnect is dropped, so the game window can ask repeatedly
// without two of them competing for the session.
void BusinessProcess::startReconnectGame() {
    if (reconnectGameRunner != nullptr) {
        LOG_INFO("Reconnect game runner is running.");
        return;
    }
    auto* runner = new ReconnectGameRunner();
    runner->setGameWindowDataController(gameWindowDataController);
    runKeptRunner(reconnectGameRunner, runner);
}

// Uses the moment the hover board opens to check the login and renew what it shows, the gears and
// the wallet. Both forwards are turned off because this check asks for the logout through its own
// requestLogout signal.
void BusinessProcess::triggerHoverBoardIsShow_slot() {
    auto* runner = new OnGameCheckLoginStatusRunner();
    runner->setForwardAppMaintenance(false);
    runner->setForwardLoginStateFailed(false);
    connect(runner, &OnGameCheckLoginStatusRunner::requestLogout, this, &BusinessProcess::logoutByForce);
    connectRunner(runner);
    runner->setGameWindowDataController(gameWindowDataController);
    runRunner(runner);
    startSpeedLimitConfig();
    refreshWallet(true);
}

// The game is connected, so the region is stored as the last one used. The pair holds the alias
// first and the region second.
void BusinessProcess::triggerConnectGameServerSucceed_slot(QPair<QString, QString> aliasNRegionID) {
    ConfigCenter* config = ConfigCenter::instance();
    config->setLastSelectedNodeRegionAlias(aliasNRegionID.first);
    config->setLastSelectedNodeRegion(aliasNRegionID.second);
    ReportDataSource* report = ReportDataSource::instance();
    // These values must be in place before the report below is triggered, since the enter-game
    // report is sent with what the data source holds at that time.
    report->setNodeId(aliasNRegionID.second);
    BusinessDataSource* data = BusinessDataSource::instance();
    report->setMachineRoom(data->regionId());
    report->setProvider(data->cloudProvider());
    EnterGameReportWorker enterGame;
    enterGame.triggerReport();
}

// Continues what the check was holding up: login at start-up, StartGameRunner for a game start,
// the patch notice back on the home page.
void BusinessProcess::triggerNotRequireUpdate_slot(SelfUpdateRunner::CheckOpportunity opportunity,
                                                   bool isAbortUpdate) {
    switch (opportunity) {
        case SelfUpdateRunner::CheckOpportunity::StartAPP:
            startUpdateBgPicture();
            startLogin();
            break;
        case SelfUpdateRunner::CheckOpportunity::StartGame:
            startStartGameRunner();
            break;
        case SelfUpdateRunner::CheckOpportunity::BackHomePage:
            showSdkPatchUpdateTips();
            break;
        case SelfUpdateRunner::CheckOpportunity::SettingCheck:
            if (mainWindowDataController == nullptr) {
                break;
            }
            // The user gave up an update that triggerRequireUpdate_slot had closed the settings
            // for, so they open again; without an update the box says the version is current.
            if (isAbortUpdate) {
                mainWindowDataController->showSettings(true);
            } else {
                showStepBox(QStringLiteral("检查更新"), QStringLiteral("当前已经是最新版本！"));
            }
            break;
        default:
            break;
    }
}

// The runner is made once and used again, unlike the others, and is owned by this object until
// aboutToQuit or the destructor deletes it. Version and directory are set before each run, as the
// core may have changed; without a core the version is empty.
void BusinessProcess::startPatchUpdate() {
    if (patchUpdateRunner == nullptr) {
        patchUpdateRunner = new PatchUpdateRunner();
    }
    NimbraSDKWrapperSpace::NimbraSDKWrapper* core = NimbraApp::instance()->nimbraSdkWrapper();
    patchUpdateRunner->setCoreVersion(core != nullptr ? core->sdkVersion() : QString());
    patchUpdateRunner->setSdkDirectory(NimbraSDKWrapperSpace::NimbraSDKWrapper::sdkDirectory());
    patchUpdateRunner->run();
}

// Offers a restart after a core patch, if the notice is due. Returns true when it was due, even if
// no main window controller was there to show it.
bool BusinessProcess::showSdkPatchUpdateTips() {
    BusinessDataSource* session = BusinessDataSource::instance();
    if (!BusinessDataOperator::isPatchUpdateAlertDue(session->isPatchUpdateAlertPending())) {
        return false;
    }
    // Cleared before the box is shown, so the notice comes once for each patch and not again at
    // the next return to the home page.
    session->setPatchUpdateAlertPending(false);
    if (mainWindowDataController != nullptr) {
        mainWindowDataController->showSingleButtonMessageBox(
            uiText(QStringLiteral("title_sdk_patch_update_tips")),
            uiText(QStringLiteral("content_sdk_patch_update_tips")), QStringLiteral("重新启动"),
            [] { NimbraApp::instance()->onRestartApp(); }, true);
        KibanaWorker::OnActionStepMsg(QStringLiteral("Show sdk patch update tips dialog."));
    }
    return true;
}

// After a login: telemetry identity, the content, wallet, notifications, cookie, announcements and
// speed limits.

void BusinessProcess::onLoginSucceed() {
    // Identity comes first, so the telemetry and crash data of the steps below belong to this
    // account. The requests that follow run side by side; only the wallet refresh leads on to the
    // notifications and the triggers.
    const QString openId = BusinessDataSource::instance()->openId();
    KibanaWorker::SetAid(openId);
    CrashReport::setUserId(openId);
    KibanaWorker::OnActionStepMsg(QStringLiteral("Login succeed, open id:%1").arg(openId));
    if (gameWindowDataController != nullptr) {
        gameWindowDataController->sendDeviceStatsInfo();
    }
    if (mainWindowDataController != nullptr) {
        // Stays up until onLoginNotificationRefreshed or a logout takes it down.
        mainWindowDataController->setContentLoadingVisible(true);
    }
    startLoginWalletRefresh();
    startCookieRunner();
    refreshAnnouncements();
    startSpeedLimitConfig();
}

// The first wallet refresh after a login, apart from refreshWallet because it also sends the login
// reports and goes on to startLoginNotificationRefresh, which starts the triggers.
void BusinessProcess::startLoginWalletRefresh() {
    // Reports on the first notification request of this refresh, then deletes itself; a refresh that
    // fails takes it along unsent.
    auto* loginReport = new CommonReportWorker();
    loginReport->setEventId(EventActionDefine::playerAppLogin);
    auto* runner = new RefreshWalletRunner();
    connect(runner, &QObject::destroyed, loginReport, &QObject::deleteLater);
    // Exists only until the open-app report is done, so the report goes out with the first login
    // of the run and not with later ones.
    if (openAppReportWorker != nullptr) {
        connect(runner, &RefreshWalletRunner::triggerRefreshNotification, openAppReportWorker,
                &AbstractReportWorker::triggerReport);
    }
    connect(runner, &RefreshWalletRunner::triggerRefreshNotification, loginReport,
            &AbstractReportWorker::triggerReport);
    // Connected after the two reports, so they are reached before the notifications are asked for.
    // The runner is the context, so the connection ends with it.
    connect(
        runner, &RefreshWalletRunner::triggerRefreshNotification, runner,
        [this] { startLoginNotificationRefresh(); }, Qt::DirectConnection);
    connectRunner(runner);
    runner->setMainWindowDataController(mainWindowDataController);
    runner->setHomePageDataController(homePageDataController);
    runner->setGameWindowDataController(gameWindowDataController);
    // Unlike refreshWallet, the login refresh leaves the home page alone.
    runner->setRefreshHomePage(false);
    runner->setRequestNotifications(true);
    runRunner(runner);
}

// The user may have logged out while the wallet was being fetched. Stopping here also keeps
// startBusinessTriggers from running for an account that has gone.
void BusinessProcess::startLoginNotificationRefresh() {
    if (!BusinessDataSource::instance()->isLoggedIn()) {
        LOG_INFO("Stop Login succeed business(request notification) handle when logout.");
        return;
    }
    auto* runner = new RefreshNotificationRunner();
    connect(runner, &BusinessAbstractRunner::finishedBusiness, this,
            &BusinessProcess::onLoginNotificationRefreshed);
    connectRunner(runner);
    runner->setMainWindowDataController(mainWindowDataController);
    runner->setGameWindowDataController(gameWindowDataController);
    runRunner(runner);
}

// Ends the login. The content loading goes down first, even when the user has logged out in the
// meantime, because nothing later on this path would do it.
void BusinessProcess::onLoginNotificationRefreshed() {
    if (mainWindowDataController != nullptr) {
        mainWindowDataController->setContentLoadingVisible(false);
    }
    if (!BusinessDataSource::instance()->isLoggedIn()) {
        LOG_INFO("Stop Login succeed business(refresh notification) handle when logout.");
        return;
    }
    if (homePageDataController != nullptr) {
        homePageDataController->refreshFunctionShield();
    }
    // Must come before the popup, which does nothing without the wallet trigger made here.
    startBusinessTriggers();
    popupNotifications();
}

void BusinessProcess::startCookieRunner() {
    // Fetches the cookie once at login and then whenever refreshCookieTrigger fires.
    auto* runner = new GetCookieRunner();
    connectRunner(runner);
    runRunner(runner);
}

// Renews the announcement list and its red dot. The switch is asked each time, so a trigger made
// earlier has no effect once the function is turned off.
void BusinessProcess::refreshAnnouncements() {
    FunctionSwitchCenter* switches = NimbraApp::instance()->functionSwitchCenter();
    if (switches != nullptr && !switches->isFunctionEnabled(kAnnouncementFunction)) {
        LOG_INFO("Announcement function is disbaled on shield.");
        return;
    }
    // The two runners are guarded separately, so one that is still busy doesn't hold up the other.
    if (refreshAnnouncementInfoRunner != nullptr) {
        LOG_INFO("Refresh announcement information runner is running.");
    } else {
        auto* runner = new RefreshAnnouncementInfoRunner();
        runner->setHomePageDataController(homePageDataController);
        runKeptRunner(refreshAnnouncementInfoRunner, runner);
    }
    if (refreshAnnouncementRedDotRunner != nullptr) {
        LOG_INFO("Refresh announcement red dot runner is running.");
    } else {
        auto* runner = new RefreshAnnouncementRedDotRunner();
        runner->setHomePageDataController(homePageDataController);
        runKeptRunner(refreshAnnouncementRedDotRunner, runner);
    }
}

// Asked for at start-up, once the check has found no update; a call during a running picture
// update is dropped.
void BusinessProcess::startUpdateBgPicture() {
    if (updateBgPictureRunner != nullptr) {
        LOG_INFO("Update background picture runner is running.");
        return;
    }
    auto* runner = new UpdateBgPictureRunner();
    runner->setMainWindowDataController(mainWindowDataController);
    // The picture check ends on a worker thread when it fails; runKeptRunner's connection is then
    // queued to this thread.
    runKeptRunner(updateBgPictureRunner, runner);
}

// The play session: the start button, the bad-network dialog, the game window's reports, and the
// clean-up after the game.

void BusinessProcess::requestStartGame_slot() {
    // A second press would run a second chain and dispatch a second session; the attempt under way
    // keeps its transno.
    if (refuseStartWhileBusy()) {
        return;
    }
    beginStartGame();
}

// Begins an attempt without asking whether one is running; requestStartGame_slot does that first.
// The transno is made before the report, so the report and the later steps share the same one.
void BusinessProcess::beginStartGame() {
    ReportDataSource::instance()->newTransno();
    StartGameReportWorker startReport;
    startReport.triggerReport();
    KibanaWorker::OnCheckUpdate();
    checkSelfUpdate(SelfUpdateRunner::CheckOpportunity::StartGame);
}

// The user asked for a new speed test in the bad-network dialog, which restarts the whole attempt
// with a new transno, beginning at the update check and not at the ping.
void BusinessProcess::restartPingServer_slot() {
    ReSpeedTestReportWorker reSpeedTest;
    reSpeedTest.setOp(1);
    reSpeedTest.triggerReport();
    // The bad-network dialog's restart may come while the ping runner that showed it still lives.
    beginStartGame();
}

// Only reports the choice, with 2 where the restart reports 1.
void BusinessProcess::triggerPingServerAbort_slot() {
    ReSpeedTestReportWorker reSpeedTest;
    reSpeedTest.setOp(2);
    reSpeedTest.triggerReport();
}

void BusinessProcess::triggerShowMsgOnClient_slot(QString msg, QString title, QString buttonText) {
    if (mainWindowDataController != nullptr) {
        mainWindowDataController->showSingleButtonMessageBox(title, msg, buttonText, {}, false);
    }
}

// The failed start is shown and then reported with a reason of its own, apart from the closed node
// dialog's.
void BusinessProcess::triggerStartGameErrorCode_slot(QString errorMsg) {
    showStepBox(QStringLiteral("启动游戏失败"), errorMsg);
    StartGameFailedReportWorker::reportFailure(kGameWindowStartFailedReason);
}

// Returns the process to its state before the game. The session, report and gear values go first,
// so the refreshes started below don't run with those of the finished game. The gear key is
// emptied, so none counts as in use until it is set again.
void BusinessProcess::triggerStopGameFinished_slot() {
    BusinessDataSource* session = BusinessDataSource::instance();
    session->clearDispatchFinishResult();
    session->setGameUid(0);
    session->clearWalletStatus();
    ReportDataSource::instance()->resetOnGameStopped();
    SpeedLimitDataSource::instance()->setCurrentGearKey(QString());
    refreshFunctionShieldAndBox();
    checkSelfUpdate(SelfUpdateRunner::CheckOpportunity::BackHomePage);
    startPatchUpdate();
    // A forced logout can end the game as well, and then there is no account whose wallet could be
    // fetched.
    if (session->isLoggedIn()) {
        refreshWallet(true);
    }
}

// Keeps the stored game window size valid when the screen changes. A size that is still offered is
// left alone, and so is the fullscreen choice.
void BusinessProcess::triggerScreenChanged_slot(QScreen*) {
    ConfigCenter* config = ConfigCenter::instance();
    const QSize stored = config->gameWindowSize();
    const BusinessDataOperator::ResolutionOptions options = BusinessDataOperator::getResolutionOptions();
    // The test for an empty list also protects the call of first() below, which needs an element.
    if (options.sizes.contains(stored) || options.sizes.isEmpty()) {
        return;
    }
    // Falls back to the first size offered. If 2560x1440 is stored and the new screen offers
    // 1920x1080 and then 1280x720, 1920x1080 is stored and exclusive fullscreen is switched on.
    config->setGameWindowSize(options.sizes.first());
    config->setGameWindowExclusiveFullscreen(true);
}

void BusinessProcess::requestPreviewGameWindow_slot(QSize previewGameWindowSize) {
    if (NimbraPreviewWindowController* preview = NimbraApp::instance()->previewWindowController()) {
        preview->showPreviewWindow(previewGameWindowSize);
    }
}
