#pragma once

#include <QList>
#include <QObject>

#include "gamer/gamer.pb.h"

// The notifications the refresh fetched, kept until the popups show them one by one. GUI thread
// only, except instance().
class NotificationDataSource : public QObject {
    Q_OBJECT
public:
    // Made on first use, never destroyed.
    static NotificationDataSource* instance();
    // Tests make their own.
    explicit NotificationDataSource(QObject* parent = nullptr);

    // Replaces the stored list with copies of the reply's, in order.
    void setNotifications(const gamer::ListNotificationsResp& reply);
    bool isEmpty() const { return notifications.isEmpty(); }
    // The first one, taken off the list; a default notification when there is none.
    gamer::Notification takeFirst();
    // Takes every notification without id off the front of the list; returns how many.
    qint64 dropLeadingWithoutId();

private:
    QList<gamer::Notification> notifications;
};
