/*
 * Binds the query for application-wide maintenance to the general API host, with its request and
 * reply messages and gamer::Error as the code type.
 */
#pragma once

#include "Apis/ApiHosts.h"
#include "Apis/BaseRequest/BasePbDataRequest.h"
#include "Apis/Gamer/GamerError.h"
#include "gamer/gamer.pb.h"

namespace Apis::Gamer {

class GetGlobalApplicationMaintenance
    : public QObject,
      public BaseRequest::BasePbDataRequest<gamer::GetGlobalApplicationMaintenanceReq,
                                            gamer::GetGlobalApplicationMaintenanceReply, gamer::Error,
                                            GetGlobalApplicationMaintenance> {
    Q_OBJECT
public:
    // The starting code goes straight to the request base, so a new object holds gamer::Unused,
    // which is 0, unless told otherwise.
    explicit GetGlobalApplicationMaintenance(gamer::Error initial = gamer::Unused)
        : BasePbDataRequest(initial) {}

    void PrepareApi(BaseHttpApi* httpApi) {
        bindApi(httpApi, apiHost(), QStringLiteral("bz6w_nq_cn/gamer/api/getGlobalApplicationMaintenance"));
    }
    static constexpr int ApiMethod() { return 0; }

signals:
    void finished(bool succeed);
};

}  // namespace Apis::Gamer
