/*
 * Sends a GameTokenPair as a GET query and reads the reply's data into a CookieTokenPair. The
 * caller fills req and calls request(), which runs PrepareApi; the outcome arrives through
 * finished(bool).
 */
#pragma once

#include "Apis/ApiHosts.h"
#include "Apis/BaseRequest/BasePbDataRequest.h"
#include "account/auth.pb.h"

namespace auth {
using GetCookieReq = GameTokenPair;
using GetCookieResp = CookieTokenPair;
}  // namespace auth

namespace Apis::Account {

class GetCookieAccountInfoByGameToken
    : public QObject,
      public BaseRequest::BasePbDataRequest<auth::GetCookieReq, auth::GetCookieResp, int,
                                            GetCookieAccountInfoByGameToken> {
    Q_OBJECT
public:
    explicit GetCookieAccountInfoByGameToken(int initial = 0) : BasePbDataRequest(initial) {}

    void PrepareApi(BaseHttpApi* httpApi) {
        // apiHost() is evaluated at each request, so a changed server environment takes effect
        // with the next one.
        bindApi(httpApi, apiHost(), QStringLiteral("account/auth/api/getCookieAccountInfoByGameToken"));
    }
    static constexpr int ApiMethod() { return 0; }

signals:
    void finished(bool succeed);
};

}  // namespace Apis::Account
