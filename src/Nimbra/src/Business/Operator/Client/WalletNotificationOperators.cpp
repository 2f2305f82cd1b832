/*
 * Fetches the wallet and the unread popup notifications, and hands out the popups one at a time.
 * The two fetching operators keep a copy of the reply, emit operatorSucceed and let the receiver
 * collect it through reply(). The popup operator works on the shared notification list instead and
 * acknowledges each entry before reporting it. The combo token has to be set before start(), since
 * every request takes it when it is made.
 */
#include "Business/Operator/Client/WalletNotificationOperators.h"

#include "Apis/Gamer/AckNotification.h"
#include "Apis/Gamer/ListNotifications.h"
#include "Apis/Wallet/Get.h"
#include "Business/BusinessData/BusinessDataSource.h"
#include "Business/BusinessData/NotificationDataSource.h"

GetWalletDataOperator::GetWalletDataOperator(QObject* parent) : BusinessAbstractOperator(parent) {}

GetWalletDataOperator::~GetWalletDataOperator() = default;

void GetWalletDataOperator::start() {
    auto* request = new Apis::Wallet::Get();
    request->req.set_cost_method(static_cast<wallet::CostMethod>(BusinessDataSource::instance()->costMethod()));
    sendRequest(request, [this](const Apis::Wallet::Get& done) {
        // Copied because sendRequest deletes the request once this handler returns, and stored
        // before the signal so that a slot can call reply() at once.
        stored = std::make_unique<wallet::GetResp>(done.resp);
        emit operatorSucceed();
    });
}

bool GetWalletDataOperator::handleRetcode(int retcode, QString msg) {
    // 100005 is not in the list, so that code ends in operatorFailed.
    return emitHitting(retcode, msg, {100, 100002, 104999});
}

// Returns false and leaves out untouched until a request has succeeded.
bool GetWalletDataOperator::reply(wallet::GetResp& out) const {
    if (!stored) {
        return false;
    }
    out.CopyFrom(*stored);
    return true;
}

GetNotificationDataOperator::GetNotificationDataOperator(QObject* parent) : BusinessAbstractOperator(parent) {}

GetNotificationDataOperator::~GetNotificationDataOperator() = default;

void GetNotificationDataOperator::start() {
    auto* request = new Apis::Gamer::ListNotifications();
    request->req.set_status(gamer::NotificationStatusUnread);
    request->req.set_type(gamer::NotificationTypePopup);
    request->req.set_source(gamer::NotificationSourceUnknown);
    request->req.set_is_sort(true);
    sendRequest(request, [this](const Apis::Gamer::ListNotifications& done) {
        stored = std::make_unique<gamer::ListNotificationsResp>(done.resp);
        emit operatorSucceed();
    });
}

bool GetNotificationDataOperator::handleRetcode(int retcode, QString msg) {
    return emitHitting(retcode, msg, {100, 100002, 104999});
}

bool GetNotificationDataOperator::reply(gamer::ListNotificationsResp& out) const {
    if (!stored) {
        return false;
    }
    out.CopyFrom(*stored);
    return true;
}

void PopupNotificationOperator::start() {
    NotificationDataSource* list = NotificationDataSource::instance();
    // Entries without id can be neither shown nor acknowledged; a list of many of them is walked
    // here rather than by calling start() again, which ran the stack out.
    const qint64 skipped = list->dropLeadingWithoutId();
    if (skipped > 0) {
        LOG_INFO("Skip {} popup notifications without id.", skipped);
    }
    if (list->isEmpty()) {
        // Here success means that no popup is left to show; a start() that finds one ends in
        // triggerNotification instead.
        emit operatorSucceed();
        return;
    }
    const gamer::Notification notification = list->takeFirst();
    // acknowledge() has already emitted operatorFailed, so the popup is not shown and nothing more
    // is reported.
    if (!acknowledge(notification.id())) {
        return;
    }
    emit triggerNotification(notification);
}

bool PopupNotificationOperator::acknowledge(qint64 id) {
    auto* request = new Apis::Gamer::AckNotification();
    request->req.set_id(id);
    // Only the request object is released; the answer is not read.
    request->comboToken = comboToken;
    request->deviceModel = BusinessDataOperator::getDeviceModel();
    // The request is its own receiver and is not entered in the base class's outstanding list, so
    // an acknowledgement on its way survives the deletion of this operator.
    connect(request, &Apis::Gamer::AckNotification::finished, request, &QObject::deleteLater,
            Qt::QueuedConnection);
    if (!request->request()) {
        delete request;
        emit operatorFailed(QStringLiteral("unexpected error!"));
        return false;
    }
    // True says only that the request was sent, not that the server accepted it.
    return true;
}
