/*
 * Posts an AdultOrNotReq to the gamer service and reads the answer into AdultOrNotResp, with
 * service errors stored as gamer::Error.
 */
#pragma once

#include "Apis/ApiHosts.h"
#include "Apis/BaseRequest/BasePbDataRequest.h"
#include "Apis/Gamer/GamerError.h"
#include "gamer/gamer.pb.h"

namespace Apis::Gamer {

// QObject has to stay the first base class, because Qt's meta-object compiler requires it under
// multiple inheritance.
class AdultOrNot : public QObject,
                   public BaseRequest::BasePbDataRequest<gamer::AdultOrNotReq, gamer::AdultOrNotResp,
                                                         gamer::Error, AdultOrNot> {
    Q_OBJECT
public:
    explicit AdultOrNot(gamer::Error initial = gamer::Unused) : BasePbDataRequest(initial) {}

    void PrepareApi(BaseHttpApi* httpApi) {
        bindApi(httpApi, apiHost(), QStringLiteral("bz6w_nq_cn/gamer/api/adultOrNot"));
    }
    static constexpr int ApiMethod() { return 1; }

signals:
    void finished(bool succeed);
};

}  // namespace Apis::Gamer
