/*
 * Asks the dispatcher service for dispatch ticket information by POST, with req printed as the
 * JSON body. Service error codes are cast to dispatcher::Error.
 */
#pragma once

#include "Apis/ApiHosts.h"
#include "Apis/BaseRequest/BasePbDataRequest.h"
#include "dispatcher/dispatcher.pb.h"

namespace Apis::Dispatcher {

class GetDispatchTicketInfo
    : public QObject,
      public BaseRequest::BasePbDataRequest<dispatcher::GetDispatchTicketInfoReq,
                                            dispatcher::GetDispatchTicketInfoResp, dispatcher::Error,
                                            GetDispatchTicketInfo> {
    Q_OBJECT
public:
    // The initial value is restored before each request and stays after a success, so judge
    // success by finished(bool), not by retcode.
    explicit GetDispatchTicketInfo(dispatcher::Error initial = dispatcher::Unused)
        : BasePbDataRequest(initial) {}

    void PrepareApi(BaseHttpApi* httpApi) {
        bindApi(httpApi, apiHost(), QStringLiteral("bz6w_nq_cn/dispatcher/api/getDispatchTicketInfo"));
    }
    static constexpr int ApiMethod() { return 1; }

signals:
    void finished(bool succeed);
};

}  // namespace Apis::Dispatcher
