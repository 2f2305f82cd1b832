/*
 * Binds the wallet's coin-cost query to the general API host, with a plain int as its return code.
 */
#pragma once

#include "Apis/ApiHosts.h"
#include "Apis/BaseRequest/BasePbDataRequest.h"
#include "wallet/wallet.pb.h"

namespace Apis::Wallet {

// QObject stays the first base, as moc requires of a multiply derived class.
class CoinCosts
    : public QObject,
      public BaseRequest::BasePbDataRequest<wallet::CoinCostsReq, wallet::CoinCostsResp, int, CoinCosts> {
    Q_OBJECT
public:
    explicit CoinCosts(int initial = 0) : BasePbDataRequest(initial) {}

    void PrepareApi(BaseHttpApi* httpApi) {
        bindApi(httpApi, apiHost(), QStringLiteral("bz6w_nq_cn/wallet/wallet/coinCosts"));
    }
    static constexpr int ApiMethod() { return 0; }

signals:
    void finished(bool succeed);
};

}  // namespace Apis::Wallet
