/*
 * Polls a dispatch ticket, acknowledges it or leaves the queue, using one stored request for all
 * three. setTicketRequest() must come first, or each call fails at once. A poll does not end the
 * operator: its reply goes out by signal, and the next poll needs another start(). Acknowledging
 * and leaving end in success when their replies arrive.
 */
#include "Business/Operator/Dispatch/QueueingOperator.h"

#include "Apis/Dispatcher/AckDispatchTicket.h"
#include "Apis/Dispatcher/GetDispatchTicketInfo.h"
#include "Apis/Dispatcher/LeaveDispatchQueue.h"
#include "Business/ReportWorker/StartGameReportWorker.h"

namespace {

constexpr char kQueueBizKey[] = "bz6w_cn";
constexpr int kQueueAppMaintenance = 22;
constexpr int kQueueFailure = 20;

const QString kQueueUnexpectedError = QStringLiteral("unexpected error!");

}  // namespace

QueueingOperator::QueueingOperator(QObject* parent) : BusinessAbstractOperator(parent) {}

QueueingOperator::~QueueingOperator() = default;

// The signature covers the business key and the ticket. The acknowledgement and the leave call
// copy it instead of signing again, so these two values must stay together with it.
bool QueueingOperator::buildTicketRequest(const QString& ticket, dispatcher::GetDispatchTicketInfoReq* out) {
    out->set_biz_key(kQueueBizKey);
    out->set_ticket(ticket.toStdString());
    Apis::BaseRequest::RequestSigner signer;
    signer.addField(QStringLiteral("biz_key")).addField(QStringLiteral("ticket"));
    return signer.sign(out, QStringLiteral("sign"));
}

void QueueingOperator::setTicketRequest(const dispatcher::GetDispatchTicketInfoReq& request) {
    ticketRequest = std::make_unique<dispatcher::GetDispatchTicketInfoReq>(request);
}

void QueueingOperator::start() {
    if (!ticketRequest) {
        emit operatorFailed(kQueueUnexpectedError);
        return;
    }
    auto* request = new Apis::Dispatcher::GetDispatchTicketInfo();
    request->req = *ticketRequest;
    // Tells onApiError() how to treat an unhandled code of the request about to be sent; each call
    // sets it anew.
    unmappedIsQueueFailure = true;
    const bool sent = sendRequest(request, [this](const Apis::Dispatcher::GetDispatchTicketInfo& done) {
        emit triggerRefreshDispatchTicketInfo(done.resp);
    });
    // Remembered only if it was really sent. The QPointer becomes null when the request object is
    // destroyed, so a later leave does not touch a dead poll.
    if (sent) {
        pollInFlight = request;
    }
}

void QueueingOperator::ackDispatchTicket() {
    if (!ticketRequest) {
        emit operatorFailed(kQueueUnexpectedError);
        return;
    }
    auto* request = new Apis::Dispatcher::AckDispatchTicket();
    // Key, ticket and signature are taken over unchanged from the stored request; altering one
    // alone would make the signature wrong.
    request->req.set_biz_key(ticketRequest->biz_key());
    request->req.set_ticket(ticketRequest->ticket());
    request->req.set_sign(ticketRequest->sign());
    unmappedIsQueueFailure = true;
    sendRequest(request, [this](const Apis::Dispatcher::AckDispatchTicket&) { emit operatorSucceed(); });
}

void QueueingOperator::leaveDispatchQueue(dispatcher::LeaveType leaveType) {
    if (!ticketRequest) {
        emit operatorFailed(kQueueUnexpectedError);
        return;
    }
    if (pollInFlight) {
        // Whatever the poll brings back, success, failure or a dead line, concerns a queue the
        // player has left.
        LOG_INFO("Leave dispatch queue while a ticket poll is out, its reply is dropped.");
        dropOutcomeOf(pollInFlight.data());
        pollInFlight.clear();
    }
    auto* request = new Apis::Dispatcher::LeaveDispatchQueue();
    request->req.set_biz_key(ticketRequest->biz_key());
    request->req.set_ticket(ticketRequest->ticket());
    request->req.set_sign(ticketRequest->sign());
    // Set outside the signed pair, so the leave type can vary without a new signature.
    request->req.set_leave_type(leaveType);
    // A failed leave is not a failure to start the game, so its unhandled codes go unreported.
    unmappedIsQueueFailure = false;
    sendRequest(request, [this](const Apis::Dispatcher::LeaveDispatchQueue&) { emit operatorSucceed(); });
}

bool QueueingOperator::handleRetcode(int retcode, QString msg) {
    if (retcode == dispatcher::ErrAppMaintenance) {
        StartGameFailedReportWorker::reportFailure(kQueueAppMaintenance);
    }
    return emitHitting(retcode, msg, {dispatcher::ErrAppMaintenance, 104999});
}

bool QueueingOperator::onApiError(int retcode, QString msg) {
    // Read before the base class runs, since a call made while it handles the code could set the
    // flag for another request.
    const bool queueFailure = unmappedIsQueueFailure;
    if (BusinessAbstractOperator::onApiError(retcode, msg)) {
        return true;
    }
    if (queueFailure) {
        StartGameFailedReportWorker::reportFailure(kQueueFailure);
    }
    return false;
}
