/*
 * Binds the wallet read to the general API host, with a plain int as its return code.
 */
#pragma once

#include "Apis/ApiHosts.h"
#include "Apis/BaseRequest/BasePbDataRequest.h"
#include "wallet/wallet.pb.h"

namespace Apis::Wallet {

// Passing Get as the last argument gives the base its derived type at compile time.
class Get : public QObject, public BaseRequest::BasePbDataRequest<wallet::GetReq, wallet::GetResp, int, Get> {
    Q_OBJECT
public:
    explicit Get(int initial = 0) : BasePbDataRequest(initial) {}

    void PrepareApi(BaseHttpApi* httpApi) {
        bindApi(httpApi, apiHost(), QStringLiteral("bz6w_nq_cn/wallet/wallet/get"));
    }
    static constexpr int ApiMethod() { return 0; }

signals:
    void finished(bool succeed);
};

}  // namespace Apis::Wallet
