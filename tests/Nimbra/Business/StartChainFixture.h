#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

#include "Business/BusinessProcess.h"
#include "Config/TextCenter.h"
#include "Doubles.h"
#include "FakeCore.h"
#include "HttpTestSupport.h"
#include "MachineDoubles.h"
#include "ManualTicks.h"
#include "ServiceSimFixture.h"
#include "reporter/EventReporter.h"

namespace BusinessTest {

// The service paths of the start road.
extern const char kStatusCheckPath[];
extern const char kWalletPath[];
extern const char kPingServerPath[];
extern const char kNodesInfoPath[];
extern const char kPreDispatchCheckPath[];
extern const char kDispatchPath[];
extern const char kTicketPath[];
extern const char kAckTicketPath[];
extern const char kLeaveQueuePath[];

// The business process over the test's controller doubles; it records each dispatch it is asked for.
class ChainProcess : public BusinessProcess {
public:
    explicit ChainProcess(Doubles& doubles) : doubles(doubles) {}
    // The process leaves its triggers to the logout; a test's process takes them along.
    ~ChainProcess() override { stopBusinessTriggers(); }

    using BusinessProcess::popupNotifications;
    using BusinessProcess::refreshWallet;
    using BusinessProcess::refreshWalletTrigger;
    using BusinessProcess::startBusinessTriggers;
    using BusinessProcess::startGlobalAppMaintenance;
    using BusinessProcess::startNotificationRefresh;
    using BusinessProcess::startPayment;
    using BusinessProcess::startPingServer;
    using BusinessProcess::startQueueing;
    using BusinessProcess::startStartGameRunner;
    using BusinessProcess::triggerQueueSucceed_slot;
    // The launcher road and the play session's slots.
    using BusinessProcess::checkSelfUpdate;
    using BusinessProcess::globalAppMaintenanceRunner;
    using BusinessProcess::onLoginNotificationRefreshed;
    using BusinessProcess::onLoginSucceed;
    using BusinessProcess::refreshAnnouncementInfoRunner;
    using BusinessProcess::refreshAnnouncementInfoTrigger;
    using BusinessProcess::refreshAnnouncementRedDotRunner;
    using BusinessProcess::refreshAnnouncements;
    using BusinessProcess::refreshCookieTrigger;
    using BusinessProcess::requestPreviewGameWindow_slot;
    using BusinessProcess::requestStartGame_slot;
    using BusinessProcess::restartPingServer_slot;
    using BusinessProcess::selfUpdateRunner;
    using BusinessProcess::sessionStarted;
    using BusinessProcess::startCookieRunner;
    using BusinessProcess::startLoginNotificationRefresh;
    using BusinessProcess::startUpdateBgPicture;
    using BusinessProcess::stopBusinessTriggers;
    using BusinessProcess::triggerPingServerAbort_slot;
    using BusinessProcess::triggerScreenChanged_slot;
    using BusinessProcess::triggerStartGameErrorCode_slot;
    using BusinessProcess::triggerStopGameFinished_slot;
    using BusinessProcess::updateBgPictureRunner;

    // Null leaves the process without that controller.
    ResolutionsOptionDialogDataController* resolutions = nullptr;
    // Set, these stand in place of the doubles: the real dialogs' controllers.
    NodesOptionDialogDataController* realNodes = nullptr;
    NetworkStatusDialogDataController* realNetworkStatus = nullptr;
    QueueingDialogDataController* realQueueing = nullptr;
    CostTipsDialogDataController* realCostTips = nullptr;
    GoodsPurchaseDataController* realGoodsPurchase = nullptr;
    WebViewDataController* realWebView = nullptr;

protected:
    void createMainWindowDataController() override { installController(&doubles.mainWindow); }
    void createHomePageDataController() override { installController(&doubles.homePage); }
    void createResolutionsOptionDialogDataController() override {
        if (resolutions != nullptr) {
            installController(resolutions);
        }
    }
    void createNodesOptionDialogDataController() override {
        installController(realNodes != nullptr ? realNodes : &doubles.nodes);
    }
    void createQueueingDialogDataController() override {
        installController(realQueueing != nullptr ? realQueueing : &doubles.queueing);
    }
    void createNetworkStatusDialogDataController() override {
        installController(realNetworkStatus != nullptr ? realNetworkStatus : &doubles.networkStatus);
    }
    void createCostTipsDialogDataController() override {
        installController(realCostTips != nullptr ? realCostTips : &doubles.costTips);
    }
    void createCurrencyDetailPageDataController() override { installController(&doubles.currencyDetail); }
    void createGoodsPurchaseDataController() override {
        installController(realGoodsPurchase != nullptr ? realGoodsPurchase : &doubles.goodsPurchase);
    }
    void createGameWindowDataController() override { installController(&doubles.gameWindow); }
    void createWebViewDataController() override {
        installController(realWebView != nullptr ? realWebView : &doubles.webView);
    }

public:
    void startDispatch(dispatcher::NodeInfo targetNode, bool isSkipToChooseNode) override;

private:
    Doubles& doubles;
};

// One step of a scenario route: the JSON text of the step, or of an array of steps.
using Routes = QMap<QString, QByteArray>;
QByteArray scenarioOf(const Routes& routes, const QByteArray& dispatcherSettings = QByteArray());

// Whether the launcher's loading popup is up after the calls so far: showLoading(true) puts it up;
// hideLoading and every box and toast of the launcher window (which hide it first) take it down.
bool loadingUp(const CallLog& log);

// A start of the play road against tools/service-sim, with the controller doubles, the fake core
// behind the core bridge double, the event reporter and the Kibana channel recorded, the built-in
// texts, and the manual clock. The player is signed in, a game window size is kept and the triggers
// run; each case starts the simulator with its routes and then the process.
class StartChainTest : public ServiceSimFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // Before each row of a table: no process, an empty call log, and the events, alerts and
    // requests counted from here; the process-wide settings and data sources as in SetUp.
    void beginRow();
    // Starts the simulator with the scenario and makes the process; false when the simulator did not start.
    bool startRoad(const QByteArray& scenario, const QByteArray& clientSecrets = QByteArray());
    // The process with the service hosts at a port nothing listens on.
    void startRoadAtClosedPort();
    // Runs the event loop until the predicate holds; false when it did not within the bound.
    bool waitFor(const std::function<bool()>& done, int timeoutMs = 20000);
    // Until the wallet trigger polls again: every runner of the chain is gone.
    bool waitForChainEnd(int timeoutMs = 20000);

    // Action ids of the reported events, in order.
    QList<int> eventIds() const;
    // The field map of each reported event of the action id, in order.
    QList<QJsonObject> eventsOf(int actionId) const;
    // The reasons of the start-game failures (event 110), and the codes of the start-game-failed alerts.
    QList<int> failureReasons() const;
    QList<int> failureAlerts() const;
    // The requests the simulator has received in this case to the path, in order.
    QList<QJsonObject> requestsTo(const QString& path);
    // The JSON body of each of them.
    QList<QJsonObject> bodiesTo(const QString& path);
    // The paths of every request of this case, in order.
    QStringList requestedPaths();
    int indexOf(const QString& call, int from = 0) const { return doubles.log.texts().indexOf(call, from); }
    QStringList calls() const { return doubles.log.texts(); }

    void makeProcess();
    void resetSharedState();

    ManualTicks ticks;
    QWidget launcherWindow;  // the window manager's current window, on the screen the game sizes come from
    Doubles doubles;
    MachineFactsDouble machine;
    FunctionSwitchCenterDouble switches;
    FakeCore core{doubles.log};
    TextCenter texts;
    HttpTest::RecordingExecutor events;
    HttpTest::RecordingExecutor kibana;
    EventReportSpace::EventReporter reporter;
    NimbraApp::ComponentScope scope;
    std::unique_ptr<ChainProcess> process;
    // The process gets the display-mode dialog's controller.
    bool withResolutions = false;
    // The process gets these real controllers instead of their doubles.
    NodesOptionDialogDataController* realNodes = nullptr;
    NetworkStatusDialogDataController* realNetworkStatus = nullptr;
    QueueingDialogDataController* realQueueing = nullptr;
    CostTipsDialogDataController* realCostTips = nullptr;
    GoodsPurchaseDataController* realGoodsPurchase = nullptr;
    WebViewDataController* realWebView = nullptr;
    QList<QJsonObject> seenRequests;  // taken from the simulator so far
    int eventsFrom = 0;
    int kibanaFrom = 0;
};

}  // namespace BusinessTest
