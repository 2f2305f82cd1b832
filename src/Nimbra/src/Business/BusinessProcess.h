#pragma once

#include <QObject>
#include <QPair>
#include <QSet>
#include <QSize>
#include <QString>

#include <functional>

#include "Business/Runner/BusinessAbstractRunner.h"
#include "Business/Runner/Client/SelfUpdateRunner.h"
#include "Business/ViewDataController/ViewDataTypes.h"

class BaseRoundedDialog;
class CostTipsDialogDataController;
class CurrencyDetailPageDataController;
class GameWindowDataController;
class GlobalAppMaintenanceRunner;
class GoodsPurchaseDataController;
class HomePageDataController;
class LaunchScreenRunner;
class MainWindowDataController;
class NetworkStatusDialogDataController;
class NodesOptionDialogDataController;
class OpenAppReportWorker;
class PatchUpdateRunner;
class PaymentRunner;
class PopupNotificationRunner;
class QScreen;
class QueueingDialogDataController;
class ReconnectGameRunner;
class RefreshAnnouncementInfoRunner;
class RefreshAnnouncementInfoTrigger;
class RefreshAnnouncementRedDotRunner;
class RefreshCookieTrigger;
class RefreshWalletTrigger;
class ResolutionsOptionDialogDataController;
class UpdateBgPictureRunner;
class WebViewDataController;
namespace TimerOperator {
class TickTimer;
}

// The orchestrator of the launcher and the play session: makes the view data controllers, turns
// every request from them into runners started in a fixed order, runs the polling triggers and the
// player-online heartbeat. GUI thread.
class BusinessProcess : public QObject {
    Q_OBJECT
public:
    explicit BusinessProcess(QObject* parent = nullptr);
    ~BusinessProcess() override;

    // Once, after the window manager exists: the controllers, the screen signal, the account SDK.
    void initialize();
    // After the first window is shown: the launch screen and the pending app-open report.
    void startFirstBusiness();
    // Before anything is released on quit.
    void aboutToQuit();
    // After the tray has shown the current window.
    void onTrayShowWindow();

signals:
    // The account was logged out by force; the dialog owners close their dialogs.
    void triggerLogoutIsKicked();

protected:
    virtual void startLogin();
    // The steps that follow a login.
    void onLoginSucceed();
    // Each makes its controller and connects it; a test installs its doubles instead.
    virtual void createMainWindowDataController();
    virtual void createHomePageDataController();
    // Nothing while a game-window size is stored.
    virtual void createResolutionsOptionDialogDataController();
    virtual void createNodesOptionDialogDataController();
    virtual void createQueueingDialogDataController();
    virtual void createNetworkStatusDialogDataController();
    virtual void createCostTipsDialogDataController();
    virtual void createCurrencyDetailPageDataController();
    virtual void createGoodsPurchaseDataController();
    virtual void createGameWindowDataController();
    virtual void createWebViewDataController();
    virtual void checkSelfUpdate(SelfUpdateRunner::CheckOpportunity opportunity);

    // Keeps the controller in its member and connects it as the factories do. Not owned.
    void installController(MainWindowDataController* controller);
    void installController(HomePageDataController* controller);
    void installController(ResolutionsOptionDialogDataController* controller);
    void installController(NodesOptionDialogDataController* controller);
    void installController(QueueingDialogDataController* controller);
    void installController(NetworkStatusDialogDataController* controller);
    void installController(CostTipsDialogDataController* controller);
    void installController(CurrencyDetailPageDataController* controller);
    void installController(GoodsPurchaseDataController* controller);
    void installController(GameWindowDataController* controller);
    void installController(WebViewDataController* controller);

    // The facade's logout, notification and render-process signals.
    void connectSdkWrapper();
    // The business codes to the process, and finishedBusiness to a deferred delete.
    void connectRunner(BusinessAbstractRunner* runner);
    // A runner that refuses to start is released on the next turn, so its kind can start again; with
    // hideLoadingOnRefusal the loading popup shown for its step goes too.
    bool runRunner(BusinessAbstractRunner* runner, bool hideLoadingOnRefusal = false);
    // A runner of a kind kept in a member: finishedBusiness deletes it and clears the member, then
    // runs afterFinished. The caller has checked that the member was clear.
    template <typename Runner>
    bool runKeptRunner(Runner*& member, Runner* runner, std::function<void()> afterFinished = {},
                       bool hideLoadingOnRefusal = false);
    // The wallet trigger stays paused while the holder lives, unless a later holder takes it over.
    void pauseWalletTriggerFor(QObject* holder);

    void startBusinessTriggers();
    void stopBusinessTriggers();
    void startAnnouncementTrigger();
    void startOnlineHeartbeat();
    void stopOnlineHeartbeat();
    void refreshFunctionShieldAndBox();

    // The account logged out without the SDK's confirmation.
    void logoutByForce();
    // Wallet, notifications and payment.
    void refreshWallet(bool withNotifications);
    void startNotificationRefresh();
    void popupNotifications();
    void startPayment(QString goodsId, bool isPlayCard);
    void refreshAnnouncements();
    void startPatchUpdate();
    void startCookieRunner();
    // After a login: the first wallet refresh, whose notification request sends the pending 104 and
    // the 102 and starts the notification refresh; that one's end starts the triggers.
    void startLoginWalletRefresh();
    void startLoginNotificationRefresh();
    void onLoginNotificationRefreshed();
    void startUpdateBgPicture();
    void startGlobalAppMaintenance(QString msg);
    // The start-game chain.
    // A runner of the chain: a start press is refused while one lives.
    void keepInStartChain(BusinessAbstractRunner* runner);
    // Refuses (true) while a chain runner or the game session lives.
    bool refuseStartWhileBusy();
    void beginStartGame();
    void startStartGameRunner();
    void startPingServer();
    virtual void startDispatch(dispatcher::NodeInfo targetNode, bool isSkipToChooseNode);
    void startQueueing(dispatcher::DispatchQueueInfo queueInfo, dispatcher::QueueState queueState);
    // The restart offer after a core patch; false when it was not due.
    bool showSdkPatchUpdateTips();
    // From the dispatch or the queue: the cost tips first when they are on.
    void onRequestEnterGame(QString sdkParam, QString sessionID, QPair<QString, QString> aliasNRegionID);
    void enterGame(QString sdkParam, QString sessionID, QPair<QString, QString> aliasNRegionID);
    void activateCurrentWindow();
    // The speed-limit gears of the game being entered.
    void startSpeedLimitConfig();
    void startReconnectGame();

protected slots:
    void hittingLoginStateFailed_slot(QString msg);
    void hittingAppMaintenance_slot(QString msg);
    void hittingRegisterLimit_slot(QString msg);
    void hittingGameMaintenance_slot(QString title, QString content);
    void triggerRequireUpdate_slot(SelfUpdateRunner::CheckOpportunity opportunity);
    void triggerNotRequireUpdate_slot(SelfUpdateRunner::CheckOpportunity opportunity, bool isAbortUpdate);
    void triggerQuitApp_slot();
    void triggerLogoutSucceed_slot();
    void triggerLogoutFailed_slot();
    void triggerRenderProcessTerminated_slot(int terminatedStatus, int exitCode);
    void requestShowLoginView_slot();
    void requestCheckSelfUpdate_slot();
    void requestOpenLicenseChild_slot();
    void requestOpenLicenseUser_slot();
    void requestOpenLicensePrivacy_slot();
    void requestOpenUserCenter_slot();
    void requestOpenCostDetail_slot();
    void requestOpenGratisTimeLengthDetail_slot();
    void requestFeedback_slot();
    void requestOpenAnnouncement_slot();
    void requestOpenSetting_slot();
    void requestLogout_slot();
    void requestChargeCoin_slot();
    void requestOpenPlayCard_slot();
    void requestPurchase_slot();
    void requestFreeTimeTips_slot();
    void requestGlintCloudCoinTips_slot();
    void requestShowRecommendNodeTips_slot();
    void requestStartGame_slot();
    void restartPingServer_slot();
    void triggerPingServerAbort_slot();
    void costTipsDialogWaitingTimeOut_slot();
    void requestEnterGame_slot(dispatcher::NodeInfo nodesInfo);
    void triggerShowMsgOnClient_slot(QString msg, QString title = QStringLiteral("游戏退出"),
                                     QString buttonText = QStringLiteral("好的"));
    void triggerStartGameErrorCode_slot(QString errorMsg);
    void triggerStopGameFinished_slot();
    void triggerConnectGameServerSucceed_slot(QPair<QString, QString> aliasNRegionID);
    void triggerHoverBoardIsShow_slot();
    void startGameRunner_hittingWalletBalanceZero_slot(QString msg);
    void triggerScreenChanged_slot(QScreen* screen);
    void triggerSdkNotificationLogout_slot();
    void triggerSdkNotificationGuestBindUID_slot();
    void triggerQueueSucceed_slot();
    void triggerShowGoodsPurchaseView_slot(BaseRoundedDialog* purchaseView, GoodsPurchaseType purchaseType);
    void triggerShowGoodsPurchaseErrorToast_slot(QString errorMsg);
    void triggerPlayCardPay_slot(QString goodsId);
    void triggerPlayCardHelp_slot();
    void triggerGlintCoinPay_slot(QString goodsId);
    void triggerGlintCoinHelp_slot();
    void triggerOpenPayLicense_slot();
    void requestPreviewGameWindow_slot(QSize previewGameWindowSize);
    void requestOpenGameKeepAliveDurationTips_slot();

protected:
    MainWindowDataController* mainWindowDataController = nullptr;
    HomePageDataController* homePageDataController = nullptr;
    ResolutionsOptionDialogDataController* resolutionsOptionDialogDataController = nullptr;
    NodesOptionDialogDataController* nodesOptionDialogDataController = nullptr;
    QueueingDialogDataController* queueingDialogDataController = nullptr;
    NetworkStatusDialogDataController* networkStatusDialogDataController = nullptr;
    CostTipsDialogDataController* costTipsDialogDataController = nullptr;
    CurrencyDetailPageDataController* currencyDetailPageDataController = nullptr;
    GameWindowDataController* gameWindowDataController = nullptr;
    WebViewDataController* webViewDataController = nullptr;
    GoodsPurchaseDataController* goodsPurchaseDataController = nullptr;
    // Between startBusinessTriggers and stopBusinessTriggers.
    bool sessionStarted = false;
    RefreshWalletTrigger* refreshWalletTrigger = nullptr;
    RefreshAnnouncementInfoTrigger* refreshAnnouncementInfoTrigger = nullptr;
    RefreshCookieTrigger* refreshCookieTrigger = nullptr;
    LaunchScreenRunner* launchScreenRunner = nullptr;
    PopupNotificationRunner* popupNotificationRunner = nullptr;
    // One payment at a time.
    PaymentRunner* paymentRunner = nullptr;
    ReconnectGameRunner* reconnectGameRunner = nullptr;
    SelfUpdateRunner* selfUpdateRunner = nullptr;
    PatchUpdateRunner* patchUpdateRunner = nullptr;
    GlobalAppMaintenanceRunner* globalAppMaintenanceRunner = nullptr;
    RefreshAnnouncementInfoRunner* refreshAnnouncementInfoRunner = nullptr;
    RefreshAnnouncementRedDotRunner* refreshAnnouncementRedDotRunner = nullptr;
    UpdateBgPictureRunner* updateBgPictureRunner = nullptr;
    // The live runners of the start-game chain.
    QSet<QObject*> startChainRunners;
    // Reports once, on the first wallet refresh of a login; its end starts the heartbeat.
    OpenAppReportWorker* openAppReportWorker = nullptr;
    TimerOperator::TickTimer* onlineHeartbeatTimer = nullptr;

private:
    void startLaunchScreen();
    void showStepBox(const QString& title, const QString& content);
    void sendOnlineEvent();
};

template <typename Runner>
bool BusinessProcess::runKeptRunner(Runner*& member, Runner* runner, std::function<void()> afterFinished,
                                    bool hideLoadingOnRefusal) {
    member = runner;
    connect(runner, &QObject::destroyed, this, [&member, runner] {
        if (member == runner) {
            member = nullptr;
        }
    });
    connect(runner, &BusinessAbstractRunner::finishedBusiness, this, [&member, runner, afterFinished] {
        runner->deleteLater();
        if (member == runner) {
            member = nullptr;
        }
        if (afterFinished) {
            afterFinished();
        }
    });
    if (runRunner(runner, hideLoadingOnRefusal)) {
        return true;
    }
    if (member == runner) {
        member = nullptr;
    }
    return false;
}
