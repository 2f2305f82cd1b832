/*
 * Sets up and observes a business process that runs the start-game road against the simulator,
 * with recorded controllers, events and alerts. SetUp wires the doubles together, startRoad starts
 * the simulator and then the process, and the query methods read back what was reported and
 * requested. Table tests call beginRow before each row, which removes the old process and moves
 * the starting marks of the records forward. The process has to be gone before shared settings are
 * reset, as it works on the same process-wide objects.
 */
#include "StartChainFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include "Business/BusinessData/BusinessDataOperator.h"
#include "Business/BusinessData/BusinessDataSource.h"
#include "Business/BusinessData/ReportDataSource.h"
#include "Business/Triggers/BusinessBaseTrigger.h"
#include "Config/ConfigCenter.h"
#include "reporter/KibanaReporter.h"
#include "support/ProtoJson.h"
#include "wallet/wallet.pb.h"

namespace BusinessTest {

// The paths have no leading slash, as scenario routes are keyed that way; requestsTo adds the
// slash and requestedPaths removes it. The extern declarations in the header give these constants
// external linkage, which const arrays otherwise lack.
const char kStatusCheckPath[] = "bz6w_nq_cn/dispatcher/api/statusCheck";
const char kWalletPath[] = "bz6w_nq_cn/wallet/wallet/get";
const char kPingServerPath[] = "bz6w_nq_cn/dispatcher/api/listPingServer";
const char kNodesInfoPath[] = "bz6w_nq_cn/dispatcher/api/getNodesInfo";
const char kPreDispatchCheckPath[] = "bz6w_nq_cn/dispatcher/api/preDispatchCheck";
const char kDispatchPath[] = "bz6w_nq_cn/dispatcher/api/paasDispatch";
const char kTicketPath[] = "bz6w_nq_cn/dispatcher/api/getDispatchTicketInfo";
const char kAckTicketPath[] = "bz6w_nq_cn/dispatcher/api/ackDispatchTicket";
const char kLeaveQueuePath[] = "bz6w_nq_cn/dispatcher/api/leaveDispatchQueue";

// Recorded before the real dispatch starts, so that in the log this call stands ahead of whatever
// the dispatch causes.
void ChainProcess::startDispatch(dispatcher::NodeInfo targetNode, bool isSkipToChooseNode) {
    doubles.log.record("BusinessProcess::startDispatch", targetNode, isSkipToChooseNode);
    BusinessProcess::startDispatch(targetNode, isSkipToChooseNode);
}

// Keys and values are joined as they are, without escaping, so each value must already be valid
// JSON. One route "a" with the value {"status": 503} gives {"routes": {"a": {"status": 503}}};
// without dispatcher settings that key is left out altogether.
QByteArray scenarioOf(const Routes& routes, const QByteArray& dispatcherSettings) {
    QByteArray text = R"({"routes": {)";
    bool first = true;
    for (auto it = routes.constBegin(); it != routes.constEnd(); ++it) {
        text += (first ? "\"" : ", \"") + it.key().toUtf8() + "\": " + it.value();
        first = false;
    }
    text += "}";
    if (!dispatcherSettings.isEmpty()) {
        text += R"(, "dispatcher": )" + dispatcherSettings;
    }
    return text + "}";
}

// Replays the calls in order, so the last one that matters decides: showLoading(true), a toast and
// showLoading(true) again leave it up. A log with none of these calls gives false.
bool loadingUp(const CallLog& log) {
    bool up = false;
    for (const Call& call : log.calls()) {
        if (call.name == "MainWindowDataController::showLoading") {
            up = call.args.value(0) == "true";
        } else if (call.name == "MainWindowDataController::hideLoading" ||
                   call.name == "MainWindowDataController::showMessageBox" ||
                   call.name == "MainWindowDataController::showSingleButtonMessageBox" ||
                   call.name == "MainWindowDataController::showToast") {
            up = false;
        }
    }
    return up;
}

void StartChainTest::SetUp() {
    ServiceSimFixture::SetUp();
    texts.load();
    reporter.setExecutor(&events);
    scope.setEventReporter(&reporter).setTextCenter(&texts).setFunctionSwitchCenter(&switches);
    KibanaReporter::instance()->setExecutor(&kibana);
    // A constant 0 makes whatever the triggers derive from the random number the same in each run.
    BusinessBaseTrigger::setRandomSource([] { return quint32(0); });
    doubles.facade.signIn =
        QJsonDocument::fromJson(R"({"app_id": 4, "channel_id": "1", "combo_token": "T", "open_id": "O"})")
            .object();
    // The two are tied both ways: the bridge reaches the core, and the core calls back through the
    // bridge's handler. The core gets a bare pointer, which holds because doubles is declared
    // before core and so is destroyed after it.
    doubles.coreBridge.coreObject = &core;
    core.handler = doubles.coreBridge.handler.data();
    doubles.windowManager.window = &launcherWindow;
    // The double answers for the monitor of that window.
    doubles.windowManager.resolution = BusinessDataOperator::getScreenResolution(&launcherWindow);
    resetSharedState();
}

void StartChainTest::TearDown() {
    process.reset();
    // Objects given to deleteLater wait for an event loop that may not run again, so their
    // deletion is forced here, before the state they might touch is reset.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    resetSharedState();
    // Comes after resetSharedState, which has just stored 1280x720; the other way round that size
    // would stay behind for later tests.
    ConfigCenter::instance()->setGameWindowSize(QSize());
    BusinessBaseTrigger::setRandomSource({});
    KibanaReporter::instance()->setExecutor(nullptr);
    ServiceSimFixture::TearDown();
}

// The process-wide data sources and settings go back to what a fresh client has.
void StartChainTest::resetSharedState() {
    ConfigCenter* config = ConfigCenter::instance();
    config->setGameWindowSize(QSize(1280, 720));
    config->setDefaultEnterRecommendNode(true);
    config->setGoodsPurchaseType(false);
    config->setDisplayCostTips(true);
    config->setGameWindowExclusiveFullscreen(false);
    BusinessDataSource* session = BusinessDataSource::instance();
    session->setPatchUpdateAlertPending(false);
    session->clearDispatchFinishResult();
    session->setCoinItem(wallet::CoinItem());
    session->setPlayCardItem(wallet::PlayCardItem());
    ReportDataSource* report = ReportDataSource::instance();
    report->resetOnGameStopped();
    report->setPingNodeId(QString());
    report->setRechargeEntrance(ReportDataSource::kNoRechargeEntrance);
    switches.shielded.clear();
}

void StartChainTest::beginRow() {
    process.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    resetSharedState();
    doubles.log.clear();
    seenRequests.clear();
    // The recorders keep everything from earlier rows, so only the starting marks move: with 7
    // events recorded, this row reads from index 7 on. They are taken after the old process is
    // gone, so what it reports while ending belongs to the row before.
    eventsFrom = events.records().size();
    kibanaFrom = kibana.records().size();
    // The real controller pointers are not reset here, so a case that sets them keeps them for all
    // its rows.
    withResolutions = false;
    core.startPingResult = 1;
    doubles.coreBridge.prismetResult = 1;
}

bool StartChainTest::startRoad(const QByteArray& scenario, const QByteArray& clientSecrets) {
    // The simulator has to answer before the process exists, because its triggers start at once.
    // On failure no process is made, so the caller must stop there.
    if (!startSim(scenario, clientSecrets)) {
        return false;
    }
    makeProcess();
    return true;
}

void StartChainTest::startRoadAtClosedPort() {
    pointAtClosedPort();
    makeProcess();
}

// The controller pointers must be set before initialize, as the create overrides read them to
// choose between real controller and double. Assigning the new process destroys an older one only
// after the new one is built, so table rows reset it first in beginRow.
void StartChainTest::makeProcess() {
    process = std::make_unique<ChainProcess>(doubles);
    process->resolutions = withResolutions ? &doubles.resolutions : nullptr;
    process->realNodes = realNodes;
    process->realNetworkStatus = realNetworkStatus;
    process->realQueueing = realQueueing;
    process->realCostTips = realCostTips;
    process->realGoodsPurchase = realGoodsPurchase;
    process->realWebView = realWebView;
    process->initialize();
    process->startBusinessTriggers();
}

bool StartChainTest::waitFor(const std::function<bool()>& done, int timeoutMs) {
    return QTest::qWaitFor(done, timeoutMs);
}

// Needs a process. It returns at once if the chain has not paused the wallet trigger yet, so the
// start must have been asked for beforehand.
bool StartChainTest::waitForChainEnd(int timeoutMs) {
    RefreshWalletTrigger* trigger = process->refreshWalletTrigger;
    return waitFor([trigger] { return !trigger->isPaused(); }, timeoutMs);
}

QList<int> StartChainTest::eventIds() const {
    QList<int> ids;
    for (const QJsonObject& record : events.records().mid(eventsFrom)) {
        ids << record["uploadContent"]["logInfo"]["actionId"].toInt();
    }
    return ids;
}

QList<QJsonObject> StartChainTest::eventsOf(int actionId) const {
    QList<QJsonObject> found;
    for (const QJsonObject& record : events.records().mid(eventsFrom)) {
        const QJsonObject info = record["uploadContent"]["logInfo"].toObject();
        if (info["actionId"].toInt() == actionId) {
            found << info["cBody"].toObject();
        }
    }
    return found;
}

QList<int> StartChainTest::failureReasons() const {
    QList<int> reasons;
    for (const QJsonObject& fields : eventsOf(110)) {
        reasons << fields["reason"].toInt();
    }
    return reasons;
}

// The code travels as text in "extra", hence toString before toInt: toInt on a JSON string would
// give 0.
QList<int> StartChainTest::failureAlerts() const {
    QList<int> codes;
    for (const QJsonObject& record : kibana.records().mid(kibanaFrom)) {
        if (record["tk_message"].toString().startsWith(QStringLiteral("启动游戏失败 ("))) {
            codes << record["extra"].toString().toInt();
        }
    }
    return codes;
}

QList<QJsonObject> StartChainTest::requestsTo(const QString& path) {
    // Requests taken from the simulator are kept, so a later question about another path still
    // finds them.
    seenRequests += takeRequests();
    QList<QJsonObject> found;
    for (const QJsonObject& request : seenRequests) {
        if (request["path"].toString() == QLatin1Char('/') + path) {
            found << request;
        }
    }
    return found;
}

// Gives one entry for each request, an empty object where the body is not a JSON object, so
// indexes match those of requestsTo.
QList<QJsonObject> StartChainTest::bodiesTo(const QString& path) {
    QList<QJsonObject> bodies;
    for (const QJsonObject& request : requestsTo(path)) {
        bodies << QJsonDocument::fromJson(request["body"].toString().toUtf8()).object();
    }
    return bodies;
}

QStringList StartChainTest::requestedPaths() {
    seenRequests += takeRequests();
    QStringList paths;
    for (const QJsonObject& request : seenRequests) {
        // Drops the leading slash, so the result compares directly with the path constants above.
        paths << request["path"].toString().mid(1);
    }
    return paths;
}

}  // namespace BusinessTest
