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
    explicit GetGlobalApplicationMaintenance(gamer::Error initial = gamer::Unused)
        : BasePbDataRequest(initial) {}

    void PrepareApi(BaseHttpApi* httpApi) {
        bindApi(httpApi, apiHost(), QStringLiteral("bz6w_nq_cn/gamer/api/getGlobalApplicationMaintenance"));
    }
    static constexpr int ApiMethod() { return 0; }

signals:
    void finished(bool succeed);

public slots:
    void OnApiSucceed(QByteArray data) { emit finished(parseReply(data)); }
    void OnApiFailed(int errorCode, int statusCode, QString msg) {
        Q_UNUSED(msg);
        storeFailure(errorCode, statusCode);
        emit finished(false);
    }
};

}  // namespace Apis::Gamer
