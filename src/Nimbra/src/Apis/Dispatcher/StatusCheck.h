/*
 * Posts a status check to the dispatcher and parses the reply into StatusCheckResp, using the
 * shared request flow of BasePbDataRequest.
 */
#pragma once

#include "Apis/ApiHosts.h"
#include "Apis/BaseRequest/BasePbDataRequest.h"
#include "dispatcher/dispatcher.pb.h"

namespace Apis::Dispatcher {

class StatusCheck
    : public QObject,
      public BaseRequest::BasePbDataRequest<dispatcher::StatusCheckReq, dispatcher::StatusCheckResp,
                                            dispatcher::Error, StatusCheck> {
    Q_OBJECT
public:
    explicit StatusCheck(dispatcher::Error initial = dispatcher::Unused) : BasePbDataRequest(initial) {}

    void PrepareApi(BaseHttpApi* httpApi) {
        bindApi(httpApi, apiHost(), QStringLiteral("bz6w_nq_cn/dispatcher/api/statusCheck"));
    }
    static constexpr int ApiMethod() { return 1; }

signals:
    // The state is back to idle before this is emitted, so a connected slot can call request()
    // again for the next check.
    void finished(bool succeed);
};

}  // namespace Apis::Dispatcher
