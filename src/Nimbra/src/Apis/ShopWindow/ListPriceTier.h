/*
 * Binds the shop's price-tier listing to the general API host, using a plain int for the service's
 * return code.
 */
#pragma once

#include "Apis/ApiHosts.h"
#include "Apis/BaseRequest/BasePbDataRequest.h"
#include "shopwindow/shopwindow.pb.h"

namespace Apis::ShopWindow {

class ListPriceTier
    : public QObject,
      public BaseRequest::BasePbDataRequest<shopwindow::ListPriceTierReq, shopwindow::ListPriceTierReply, int,
                                            ListPriceTier> {
    Q_OBJECT
public:
    explicit ListPriceTier(int initial = 0) : BasePbDataRequest(initial) {}

    void PrepareApi(BaseHttpApi* httpApi) {
        // The path holds shopwindow twice in a row; both parts belong to it.
        bindApi(httpApi, apiHost(), QStringLiteral("bz6w_nq_cn/zpk/shopwindow/shopwindow/listPriceTier"));
    }
    static constexpr int ApiMethod() { return 0; }

signals:
    void finished(bool succeed);
};

}  // namespace Apis::ShopWindow
