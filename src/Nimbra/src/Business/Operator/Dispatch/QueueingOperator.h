#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

#include "Business/Operator/BusinessAbstractOperator.h"
#include "Business/ViewDataController/ViewDataTypes.h"

// The three dispatcher calls of a queue: the ticket poll, its acknowledgement
// and leaving the queue. All carry the one signed ticket request the runner
// hands over.
class QueueingOperator : public BusinessAbstractOperator {
    Q_OBJECT
public:
    explicit QueueingOperator(QObject* parent);
    ~QueueingOperator() override;

    void setTicketRequest(const dispatcher::GetDispatchTicketInfoReq& request);
    bool hasTicketRequest() const { return ticketRequest != nullptr; }
    // One poll.
    void start() override;
    void ackDispatchTicket();
    void leaveDispatchQueue(dispatcher::LeaveType leaveType);
    bool handleRetcode(int retcode, QString msg) override;
    bool onApiError(int retcode, QString msg) override;

    // The ticket request for the ticket, signed; false when it cannot be signed.
    static bool buildTicketRequest(const QString& ticket, dispatcher::GetDispatchTicketInfoReq* out);

signals:
    void triggerRefreshDispatchTicketInfo(dispatcher::GetDispatchTicketInfoResp resp);

private:
    std::unique_ptr<dispatcher::GetDispatchTicketInfoReq> ticketRequest;
    // An unmapped error code of the call in flight is a queue failure (the
    // leave's is not).
    bool unmappedIsQueueFailure = false;
    // The ticket poll on its way, if any.
    QPointer<QObject> pollInFlight;
};
