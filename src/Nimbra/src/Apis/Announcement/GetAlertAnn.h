/*
 * Fetches the alert announcement reply as a typed GET request. The base class prints req, fills
 * resp and then emits finished(bool) on this object.
 */
#pragma once

#include "Apis/ApiHosts.h"
#include "Apis/BaseRequest/BasePbDataRequest.h"
#include "announcement/announcement.pb.h"

namespace Apis::Announcement {

class GetAlertAnn : public QObject,
                    public BaseRequest::BasePbDataRequest<announcement::GetAlertAnnReq,
                                                          announcement::GetAlertAnnResp, int, GetAlertAnn> {
    Q_OBJECT
public:
    explicit GetAlertAnn(int initial = 0) : BasePbDataRequest(initial) {}

    void PrepareApi(BaseHttpApi* httpApi) {
        // The announcement host has values of its own for Dev and Sandbox only; other environments
        // reach production.
        bindApi(httpApi, apiHost(), QStringLiteral("common/nmbr_cn/announcement/api/getAlertAnn"));
    }
    static constexpr int ApiMethod() { return 0; }

signals:
    void finished(bool succeed);
};

}  // namespace Apis::Announcement
