/*
 * Takes a game start through a chain of checks, each of which starts the next only when it passes.
 * The operator's status signal leads to the patch prompt, the maintenance notice and the graphics
 * environment, and its wallet signal leads to the balance and the display mode. Passing the last
 * check calls succeed() on the operator, and onOperatorSucceed asks for the server ping. The
 * wallet steps share the session in BusinessDataSource, and the display-mode answer arrives later
 * through two slots guarded by waitingForDisplayMode.
 */
#include "Business/Runner/Game/StartGameRunner.h"

#include "Business/BusinessData/BusinessDataOperator.h"
#include "Business/BusinessData/BusinessDataSource.h"
#include "Business/Operator/Game/StartGameOperator.h"
#include "Business/ReportWorker/StartGameReportWorker.h"
#include "Business/ViewDataController/HomePageDataController.h"
#include "Business/ViewDataController/MainWindowDataController.h"
#include "Business/ViewDataController/ResolutionsOptionDialogDataController.h"
#include "Config/ConfigCenter.h"
#include "Config/FunctionSwitchCenter.h"
#include "Config/TextCenter.h"
#include "Kibana/KibanaWorker.h"
#include "NimbraApp.h"
#include "NimbraSDK/NimbraSDKWrapper.h"
#include "dispatcher/dispatcher.pb.h"
#include "wallet/wallet.pb.h"

namespace {

constexpr int kCheckGameEnvironmentFunction = 15;
// The only result that lets the start go on. Any other value, 0 included, is handled as an
// environment error.
constexpr int kEnvironmentPassed = 1;
constexpr int kNoGraphicsCheck = -1025;

// Start-game failure reasons decided by the runner.
constexpr int kStartGameTooManyRequests = 23;
constexpr int kStartGameNetworkFailure = 19;
constexpr int kStartGameMaintenance = 9;
constexpr int kRunnerCoinOwed = 18;
constexpr int kBalanceZero = 4;
constexpr int kDriverTooOld = 24;
constexpr int kDeviceUnsupported = 25;
// Reported for each environment code that has no reason of its own.
constexpr int kEnvironmentUnexpected = 0;

}  // namespace

void StartGameRunner::setMainWindowDataController(MainWindowDataController* controller) {
    mainWindowDataController = controller;
}

void StartGameRunner::setHomePageDataController(HomePageDataController* controller) {
    homePageDataController = controller;
}

void StartGameRunner::setResolutionsOptionDialogDataController(
    ResolutionsOptionDialogDataController* controller) {
    // Null is accepted and stored: checkWalletBalance then skips the dialog and lets the start
    // succeed.
    resolutionsOptionDialogDataController = controller;
    if (controller == nullptr) {
        return;
    }
    connect(controller, &ResolutionsOptionDialogDataController::requestEnterGame, this,
            &StartGameRunner::resolutionsOptionDialogDataController_requestEnterGame_slot);
    connect(controller, &ResolutionsOptionDialogDataController::requestEnterHomePage, this,
            &StartGameRunner::resolutionsOptionDialogDataController_requestEnterHomePage_slot);
}

StartGameOperator* StartGameRunner::op() const {
    // The unchecked cast relies on buildOperator having made a StartGameOperator. A null operator
    // stays null, so callers can test the result.
    return static_cast<StartGameOperator*>(businessOperator);
}

bool StartGameRunner::check() {
    return mainWindowDataController && homePageDataController;
}

bool StartGameRunner::buildOperator() {
    StartGameOperator* made = makeOperator<StartGameOperator>();
    if (made == nullptr) {
        return false;
    }
    // These two signals drive the chain: the first runs everything up to the wallet request, the
    // second everything after its reply.
    connect(made, &StartGameOperator::statusCheckFinished, this, &StartGameRunner::statusStep);
    connect(made, &StartGameOperator::requestWalletDataFinished, this, &StartGameRunner::walletStep);
    return true;
}

void StartGameRunner::startOperator() {
    businessOperator->start();
}

void StartGameRunner::onOperatorSucceed() {
    emit requestPingServer();
}

void StartGameRunner::showFailureBox(const QString& content) {
    if (mainWindowDataController) {
        mainWindowDataController->showSingleButtonMessageBox(QStringLiteral("启动游戏失败"), content,
                                                             QStringLiteral("好的"), {}, false);
    }
}

void StartGameRunner::onOperatorFailed(QString errorMsg) {
    showFailureBox(errorMsg);
}

void StartGameRunner::onOperatorNetworkError(int networkErrorCode, int statusErrorCode) {
    StartGameFailedReportWorker::reportFailure(isTooManyRequests(statusErrorCode) ? kStartGameTooManyRequests
                                                                                  : kStartGameNetworkFailure);
    showFailureBox(networkErrorText(networkErrorCode, statusErrorCode));
}

// The order sets the priority: a due patch prompt ends the start before maintenance is looked at,
// and maintenance stops it before the graphics core is initialised. A maintenance notice that is
// not complete counts as no maintenance.
void StartGameRunner::statusStep() {
    if (op() == nullptr) {
        return;
    }
    if (BusinessDataOperator::isPatchUpdateAlertDue(
            BusinessDataSource::instance()->isPatchUpdateAlertPending())) {
        emit requestShowPatchUpdateTips();
        emit finishedBusiness();
        return;
    }
    dispatcher::DispatchMaintenanceInfo notice;
    if (!op()->getMaintenanceInfo(notice)) {
        return;
    }
    if (BusinessDataOperator::isMaintenanceInfoComplete(notice)) {
        StartGameFailedReportWorker::reportFailure(kStartGameMaintenance);
        handleGameMaintenance(QString::fromStdString(notice.title()),
                              QString::fromStdString(notice.content()));
        return;
    }
    checkNimbraEnvironment();
}

void StartGameRunner::checkNimbraEnvironment() {
    FunctionSwitchCenter* switches = NimbraApp::instance()->functionSwitchCenter();
    // Without a switch center the check runs, so only a switch that is present and off skips it.
    // The start then goes straight to the wallet request and never touches the wrapper.
    if (switches == nullptr || switches->isFunctionEnabled(kCheckGameEnvironmentFunction)) {
        LOG_INFO("Check Nimbra run environment.");
        NimbraSDKWrapperSpace::NimbraSDKWrapper* wrapper = NimbraApp::instance()->nimbraSdkWrapper();
        if (wrapper == nullptr) {
            KibanaWorker::OnActionStepMsg(
                QStringLiteral("StartGameRunner checkNimbraEnvironment: get nq sdk wrapper failed. "));
            // Without a bridge there is no core to check: the start ends as without a graphics check.
            showEnvironmentError(kNoGraphicsCheck);
            return;
        }
        const int code = wrapper->initPrismet();
        LOG_INFO("Check Nimbra run environment finised, code:{}", code);
        if (code != kEnvironmentPassed) {
            showEnvironmentError(code);
            return;
        }
    }
    op()->requestWalletData();
}

// Turns a code into a message and a failure reason, then ends the start. For example, -1026
// reports 24 and -1027 reports 25, while -1025 takes the last branch, reports 0 and also leaves a
// step message with the code.
void StartGameRunner::showEnvironmentError(int code) {
    QString message;
    int reason = kEnvironmentUnexpected;
    if (code == -1026) {
        message = uiText("nq_error_code_1026_msg");
        reason = kDriverTooOld;
    } else if (code == -1027) {
        message = uiText("nq_error_code_1027_msg");
        reason = kDeviceUnsupported;
    } else {
        message = QStringLiteral("游戏运行环境检查异常，错误码：%1，请联系客服解决。").arg(code);
        KibanaWorker::OnActionStepMsg(
            QStringLiteral("check Nimbra environment unexpected, code:%1.").arg(code));
    }
    message += QStringLiteral("\n错误码：%1").arg(code);
    StartGameFailedReportWorker::reportFailure(reason);
    showFailureBox(message);
    emit finishedBusiness();
}

void StartGameRunner::walletStep() {
    wallet::GetResp reply;
    // The order of the tests matters: the operator is checked for null before it is asked to fill
    // the reply, which is used only if all of them pass.
    if (op() == nullptr || !op()->getWalletData(reply) || !mainWindowDataController ||
        !homePageDataController) {
        // Nothing to show this to: the start ends, and the wallet trigger with it resumes.
        LOG_ERROR("Start game wallet step without its controllers.");
        emit finishedBusiness();
        return;
    }
    BusinessDataSource* session = BusinessDataSource::instance();
    // The session must be filled before checkWalletBalance runs, because that method reads the
    // coins and the play card from the session and takes only the status from the reply.
    session->setCoinItem(reply.coin());
    session->setFreetimeItem(reply.free_time());
    session->setPlayCardItem(reply.play_card());
    homePageDataController->refreshWalletBoard();
    checkWalletBalance(reply.status());
}

void StartGameRunner::checkWalletBalance(const wallet::Status& status) {
    if (!mainWindowDataController) {
        LOG_ERROR("Start game check wallet balance error.");
        emit finishedBusiness();
        return;
    }
    BusinessDataSource* session = BusinessDataSource::instance();
    // Owed coins are tested first and block the start even with a valid play card: a balance of -1
    // is refused here, while 0 goes on to the next test.
    if (session->coinNum() < 0) {
        StartGameFailedReportWorker::reportFailure(kRunnerCoinOwed);
        showFailureBox(uiText("error_coin_owed"));
        emit finishedBusiness();
        return;
    }
    // A valid play card outweighs the service's report of insufficient coins. Without one, the
    // service's message is passed on by signal instead of being shown in a failure box.
    if (!session->isPlayCardValid() && status.status() == wallet::INSUFFICIENTCOIN) {
        StartGameFailedReportWorker::reportFailure(kBalanceZero);
        emit hittingWalletBalanceZero(QString::fromStdString(status.msg()));
        emit finishedBusiness();
        return;
    }
    if (resolutionsOptionDialogDataController && !ConfigCenter::instance()->hasGameWindowSize()) {
        // Set before showDialog() so that an answer given inside that call is not ignored. The
        // runner stays unfinished until one of the two slots below is called.
        waitingForDisplayMode = true;
        resolutionsOptionDialogDataController->showDialog();
        return;
    }
    op()->succeed();
}

void StartGameRunner::resolutionsOptionDialogDataController_requestEnterGame_slot() {
    // Ignores answers to a dialog that this runner did not open. Clearing the flag before
    // succeed() also keeps a repeated signal from passing the start twice.
    if (!waitingForDisplayMode || op() == nullptr) {
        return;
    }
    waitingForDisplayMode = false;
    op()->succeed();
}

// Choosing the home page ends the start without succeed(), so no server ping is requested from
// here.
void StartGameRunner::resolutionsOptionDialogDataController_requestEnterHomePage_slot() {
    if (!waitingForDisplayMode) {
        return;
    }
    waitingForDisplayMode = false;
    if (mainWindowDataController) {
        mainWindowDataController->hideLoading();
    }
    emit finishedBusiness();
}
