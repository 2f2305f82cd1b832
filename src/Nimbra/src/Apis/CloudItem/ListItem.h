/*
 * Requests the cloud item list by GET, with ListItemRequest printed as the query and the reply's
 * data read into ListItemResponse. Callers start it with request() and wait for finished(bool).
 */
#pragma once

#include "Apis/ApiHosts.h"
#include "Apis/BaseRequest/BasePbDataRequest.h"
#include "cloud_item/item.pb.h"

namespace Apis::CloudItem {

class ListItem : public QObject,
                 public BaseRequest::BasePbDataRequest<cloud_item::ListItemRequest,
                                                       cloud_item::ListItemResponse, int, ListItem> {
    Q_OBJECT
public:
    explicit ListItem(int initial = 0) : BasePbDataRequest(initial) {}

    void PrepareApi(BaseHttpApi* httpApi) {
        bindApi(httpApi, apiHost(), QStringLiteral("bz6w_nq_cn/cloud_item/item/list"));
    }
    // The base class takes 0 as GET, which sends req as a query string instead of a JSON body.
    static constexpr int ApiMethod() { return 0; }

signals:
    void finished(bool succeed);
};

}  // namespace Apis::CloudItem
