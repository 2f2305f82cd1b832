/*
 * Queues fetched notifications and gives them out from the front, one at a time, with a new reply
 * replacing whatever was still waiting.
 */
#include "Business/BusinessData/NotificationDataSource.h"

#include <QMutex>
#include <QMutexLocker>

#include <atomic>

NotificationDataSource* NotificationDataSource::instance() {
    static QMutex mutex;
    static std::atomic<NotificationDataSource*> source{nullptr};
    if (source.load() == nullptr) {
        QMutexLocker lock(&mutex);
        // Another thread may have created the object while this one waited for the lock, hence the
        // second check.
        if (source.load() == nullptr) {
            source.store(new NotificationDataSource());
        }
    }
    return source.load();
}

NotificationDataSource::NotificationDataSource(QObject* parent) : QObject(parent) {}

void NotificationDataSource::setNotifications(const gamer::ListNotificationsResp& reply) {
    notifications.clear();
    for (const gamer::Notification& notification : reply.list()) {
        notifications.append(notification);
    }
}

gamer::Notification NotificationDataSource::takeFirst() {
    if (notifications.isEmpty()) {
        // A default notification has id 0, like a queued one without id, so ask isEmpty() first to
        // tell them apart.
        return gamer::Notification();
    }
    return notifications.takeFirst();
}

qint64 NotificationDataSource::dropLeadingWithoutId() {
    qint64 dropped = 0;
    // Stops at the first real id: 0, 0, 7, 0 drops two and leaves 7, 0.
    while (!notifications.isEmpty() && notifications.first().id() == 0) {
        notifications.removeFirst();
        ++dropped;
    }
    return dropped;
}
