/*
 * Runs the two checks before a game start, the maintenance status and then the wallet, each with
 * its own request, stored reply and finished signal. start() sends only the first; the wallet
 * request waits for a separate call. The operator does not signal success itself, so whoever
 * receives the finished signals decides how to go on.
 */
#include "Business/Operator/Game/StartGameOperator.h"

#include "Apis/Dispatcher/StatusCheck.h"
#include "Apis/Wallet/Get.h"
#include "Business/ReportWorker/StartGameReportWorker.h"
#include "Kibana/KibanaWorker.h"

namespace {

constexpr char kStartGameBizKey[] = "bz6w_cn";

// Start-game failure reasons of this step's conversations.
constexpr int kLoginOrAppMaintenance = 22;
constexpr int kInsufficientGameTime = 4;
constexpr int kCoinOwed = 18;
constexpr int kStatusCheckError = 17;
constexpr int kWalletError = 5;

}  // namespace

StartGameOperator::StartGameOperator(QObject* parent) : BusinessAbstractOperator(parent) {}

StartGameOperator::~StartGameOperator() = default;

void StartGameOperator::start() {
    KibanaWorker::OnCheckMaintainStatus();
    auto* request = new Apis::Dispatcher::StatusCheck();
    request->req.set_biz_key(kStartGameBizKey);
    // Names the reason for an unhandled code of this request; requestWalletData() puts its own in
    // place before sending.
    unmappedCodeReason = kStatusCheckError;
    sendRequest(request, [this](const Apis::Dispatcher::StatusCheck& done) {
        maintenanceInfo = std::make_unique<dispatcher::DispatchMaintenanceInfo>(done.resp.maintenance_info());
        emit statusCheckFinished();
    });
}

void StartGameOperator::requestWalletData() {
    KibanaWorker::OnCheckWallet();
    auto* request = new Apis::Wallet::Get();
    request->req.set_cost_method(wallet::COST_METHOD_UNSPECIFIED);
    unmappedCodeReason = kWalletError;
    sendRequest(request, [this](const Apis::Wallet::Get& done) {
        // Stored before the signal, so a receiver can read it through getWalletData() straight
        // away.
        walletData = std::make_unique<wallet::GetResp>(done.resp);
        emit requestWalletDataFinished();
    });
}

bool StartGameOperator::handleRetcode(int retcode, QString msg) {
    // Serves both requests. Login and maintenance share one reported reason, while 104999 is
    // passed on without a report.
    switch (retcode) {
        case dispatcher::ErrLoginRequired:
        case dispatcher::ErrAppMaintenance:
            StartGameFailedReportWorker::reportFailure(kLoginOrAppMaintenance);
            return emitHitting(retcode, msg, {retcode});
        case 104999:
            return emitHitting(retcode, msg, {retcode});
        // This code and the coin one below skip emitHitting(): they fail the step directly with
        // the received message, and true marks them as handled.
        case dispatcher::ErrInsufficientGameTime:
            StartGameFailedReportWorker::reportFailure(kInsufficientGameTime);
            emit operatorFailed(msg);
            return true;
        case dispatcher::ErrorCoinOwe:
            StartGameFailedReportWorker::reportFailure(kCoinOwed);
            emit operatorFailed(msg);
            return true;
        default:
            // Leaves the code to the caller.
            return false;
    }
}

bool StartGameOperator::onApiError(int retcode, QString msg) {
    // Copied before the base class runs, because a wallet request sent in the meantime would
    // overwrite the field. The report follows only if the code stays unhandled, so codes reported
    // in handleRetcode() are not counted twice.
    const int reason = unmappedCodeReason;
    if (BusinessAbstractOperator::onApiError(retcode, msg)) {
        return true;
    }
    StartGameFailedReportWorker::reportFailure(reason);
    return false;
}

bool StartGameOperator::getMaintenanceInfo(dispatcher::DispatchMaintenanceInfo& out) const {
    // Until a status check has succeeded there is nothing to copy, and the output is left as it
    // was.
    if (!maintenanceInfo) {
        return false;
    }
    out = *maintenanceInfo;
    return true;
}

bool StartGameOperator::getWalletData(wallet::GetResp& out) const {
    if (!walletData) {
        return false;
    }
    out = *walletData;
    return true;
}
