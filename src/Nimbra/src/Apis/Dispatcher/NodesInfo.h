/*
 * Queries the dispatcher for node information through a typed POST exchange; resp holds the parsed
 * data when finished(true) is emitted.
 */
#pragma once

#include "Apis/ApiHosts.h"
#include "Apis/BaseRequest/BasePbDataRequest.h"
#include "dispatcher/dispatcher.pb.h"

namespace Apis::Dispatcher {

class NodesInfo
    : public QObject,
      public BaseRequest::BasePbDataRequest<dispatcher::GetNodesInfoReq, dispatcher::GetNodesInfoResp,
                                            dispatcher::Error, NodesInfo> {
    Q_OBJECT
public:
    explicit NodesInfo(dispatcher::Error initial = dispatcher::Unused) : BasePbDataRequest(initial) {}

    void PrepareApi(BaseHttpApi* httpApi) {
        bindApi(httpApi, apiHost(), QStringLiteral("bz6w_nq_cn/dispatcher/api/getNodesInfo"));
    }
    static constexpr int ApiMethod() { return 1; }

signals:
    // Also emitted with false when the transfer itself fails; networkError() then gives the error
    // and HTTP status.
    void finished(bool succeed);
};

}  // namespace Apis::Dispatcher
