/*
 * Binds the function-shield call of the player service to its own host and path, pairing the plain
 * request message with the New reply.
 */
#pragma once

#include "Apis/ApiHosts.h"
#include "Apis/BaseRequest/BasePbDataRequest.h"
#include "Apis/Gamer/GamerError.h"
#include "gamer/gamer.pb.h"

namespace Apis::Gamer {

class GetFunctionShieldNew
    : public QObject,
      public BaseRequest::BasePbDataRequest<gamer::GetFunctionShieldReq, gamer::GetFunctionShieldReplyNew,
                                            gamer::Error, GetFunctionShieldNew> {
    Q_OBJECT
public:
    explicit GetFunctionShieldNew(gamer::Error initial = gamer::Unused) : BasePbDataRequest(initial) {}

    void PrepareApi(BaseHttpApi* httpApi) {
        // The host is functionShieldHost(), not apiHost(), and the path prefix differs from the
        // other gamer calls too.
        bindApi(httpApi, functionShieldHost(), QStringLiteral("bz6w_cn/nq/gamer/api/getFunctionShieldNew"));
    }
    static constexpr int ApiMethod() { return 0; }

signals:
    void finished(bool succeed);
};

}  // namespace Apis::Gamer
