/*
 * Asks the announcement service whether there is something to remind the player of and sets the
 * home page's red dot from the answer. The request is filled in and sent in startOperator, and its
 * queued reply updates the dot, frees the request and emits finishedBusiness.
 */
#include "Business/Runner/Client/RefreshAnnouncementRedDotRunner.h"

#include "Apis/Announcement/GetAlertAnn.h"
#include "Business/BusinessData/BusinessDataSource.h"
#include "Business/ViewDataController/HomePageDataController.h"
#include "Config/ServerEnvironment.h"

bool RefreshAnnouncementRedDotRunner::check() {
    return !homePage.isNull();
}

// The request takes a 32-bit number: "12345" gives 12345, while an empty id, one with letters or
// one beyond the range, such as "3000000000", gives 0.
qint32 RefreshAnnouncementRedDotRunner::requestUid(const QString& openId) {
    bool numeric = false;
    const qint32 uid = openId.toInt(&numeric, 10);
    return numeric ? uid : 0;
}

void RefreshAnnouncementRedDotRunner::startOperator() {
    auto* request = new Apis::Announcement::GetAlertAnn();
    connect(
        request, &Apis::Announcement::GetAlertAnn::finished, this,
        [this, request](bool ok) {
            if (ok) {
                if (!homePage.isNull()) {
                    homePage->setAnnouncementRedDotVisible(request->resp.remind());
                }
            } else {
                // A nonzero retcode is logged alone; with 0 the network and status codes are
                // fetched to describe the failure.
                if (request->retcode != 0) {
                    LOG_ERROR("GetAlertAnn failed: {}.", request->retcode);
                } else {
                    int networkErrorCode = 0;
                    int statusErrorCode = 0;
                    request->networkError(networkErrorCode, statusErrorCode);
                    LOG_ERROR("GetAlertAnn failed: {}.{}.", networkErrorCode, statusErrorCode);
                }
                if (!homePage.isNull()) {
                    // A failed request hides the dot, even if an earlier one had shown it.
                    homePage->setAnnouncementRedDotVisible(false);
                }
            }
            request->deleteLater();
            emit finishedBusiness();
        },
        Qt::QueuedConnection);
    // A reply still on its way goes with the runner.
    connect(this, &QObject::destroyed, request, &QObject::deleteLater);
    announcement::GetAlertAnnReq& req = request->req;
    req.set_game("nmbr");
    req.set_game_biz("nmbr_cn");
    // Only the Dev environment asks for the test region; every other one uses "nq_cn".
    req.set_region(currentServerEnvironment() == ServerEnvironment::Dev ? "nq_cn_qa" : "nq_cn");
    req.set_platform("pc");
    req.set_bundle_id("bz6w_cn_cloudpc");
    req.set_lang("zh-cn");
    req.set_uid(requestUid(BusinessDataSource::instance()->openId()));
    req.set_level(10);
    // Nothing was sent, so the run ends here and the dot stays as it was.
    if (!request->request()) {
        delete request;
        emit finishedBusiness();
    }
}
