/*
 * Obtains the dispatcher's list of ping servers by POST and reports the end of the exchange
 * through finished(bool).
 */
#pragma once

#include "Apis/ApiHosts.h"
#include "Apis/BaseRequest/BasePbDataRequest.h"
#include "dispatcher/dispatcher.pb.h"

namespace Apis::Dispatcher {

class PingServer
    : public QObject,
      public BaseRequest::BasePbDataRequest<dispatcher::ListPingServerReq, dispatcher::ListPingServerResp,
                                            dispatcher::Error, PingServer> {
    Q_OBJECT
public:
    explicit PingServer(dispatcher::Error initial = dispatcher::Unused) : BasePbDataRequest(initial) {}

    void PrepareApi(BaseHttpApi* httpApi) {
        // Runs inside request() with the base class's mutex held, so nothing here may call
        // request() again or lock that mutex.
        bindApi(httpApi, apiHost(), QStringLiteral("bz6w_nq_cn/dispatcher/api/listPingServer"));
    }
    static constexpr int ApiMethod() { return 1; }

signals:
    void finished(bool succeed);
};

}  // namespace Apis::Dispatcher
