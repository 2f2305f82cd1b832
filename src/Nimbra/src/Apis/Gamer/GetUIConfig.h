/*
 * Binds the UI configuration query of the player service to the general API host and hands its
 * message types to the shared request base.
 */
#pragma once

#include "Apis/ApiHosts.h"
#include "Apis/BaseRequest/BasePbDataRequest.h"
#include "Apis/Gamer/GamerError.h"
#include "gamer/gamer.pb.h"

namespace Apis::Gamer {

class GetUIConfig : public QObject,
                    public BaseRequest::BasePbDataRequest<gamer::GetUIConfigReq, gamer::GetUIConfigResp,
                                                          gamer::Error, GetUIConfig> {
    Q_OBJECT
public:
    explicit GetUIConfig(gamer::Error initial = gamer::Unused) : BasePbDataRequest(initial) {}

    void PrepareApi(BaseHttpApi* httpApi) {
        bindApi(httpApi, apiHost(), QStringLiteral("bz6w_nq_cn/gamer/api/getUIConfig"));
    }
    // Static and constexpr, so it can be read from the type alone, without an object.
    static constexpr int ApiMethod() { return 0; }

signals:
    void finished(bool succeed);
};

}  // namespace Apis::Gamer
