/*
 * Binds the player login call to the general API host, with its own request and reply messages.
 */
#pragma once

#include "Apis/ApiHosts.h"
#include "Apis/BaseRequest/BasePbDataRequest.h"
#include "Apis/Gamer/GamerError.h"
#include "gamer/gamer.pb.h"

namespace Apis::Gamer {

class Login
    : public QObject,
      public BaseRequest::BasePbDataRequest<gamer::LoginRequest, gamer::LoginReply, gamer::Error, Login> {
    Q_OBJECT
public:
    explicit Login(gamer::Error initial = gamer::Unused) : BasePbDataRequest(initial) {}

    void PrepareApi(BaseHttpApi* httpApi) {
        bindApi(httpApi, apiHost(), QStringLiteral("bz6w_nq_cn/gamer/api/login"));
    }
    // The other gamer requests return 0 here; copying one of them over this class would change the
    // method.
    static constexpr int ApiMethod() { return 1; }

signals:
    void finished(bool succeed);
};

}  // namespace Apis::Gamer
