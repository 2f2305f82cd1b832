/*
 * Binds the announcement-info messages of the player service to their host, path and method
 * number, for the shared protobuf request base to use.
 */
#pragma once

#include "Apis/ApiHosts.h"
#include "Apis/BaseRequest/BasePbDataRequest.h"
#include "Apis/Gamer/GamerError.h"
#include "gamer/gamer.pb.h"

namespace Apis::Gamer {

// moc needs QObject as the first base; the class names itself last so the base knows the derived
// type.
class GetAnnouncementInfo
    : public QObject,
      public BaseRequest::BasePbDataRequest<gamer::GetAnnouncementInfoReq, gamer::GetAnnouncementInfoResp,
                                            gamer::Error, GetAnnouncementInfo> {
    Q_OBJECT
public:
    explicit GetAnnouncementInfo(gamer::Error initial = gamer::Unused) : BasePbDataRequest(initial) {}

    void PrepareApi(BaseHttpApi* httpApi) {
        bindApi(httpApi, apiHost(), QStringLiteral("bz6w_nq_cn/gamer/api/getAnnouncementInfo"));
    }
    static constexpr int ApiMethod() { return 0; }

signals:
    void finished(bool succeed);
};

}  // namespace Apis::Gamer
