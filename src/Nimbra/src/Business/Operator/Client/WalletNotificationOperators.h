#pragma once

#include <QObject>
#include <QString>

#include <memory>

#include "Business/Operator/BusinessAbstractOperator.h"
#include "gamer/gamer.pb.h"
#include "wallet/wallet.pb.h"

// Fetches the player's wallet with the cost method of the last dispatch; keeps the reply of a success.
class GetWalletDataOperator : public BusinessAbstractOperator {
    Q_OBJECT
public:
    explicit GetWalletDataOperator(QObject* parent);
    ~GetWalletDataOperator() override;

    void start() override;
    bool handleRetcode(int retcode, QString msg) override;
    // A copy of the stored reply; false before a success.
    bool reply(wallet::GetResp& out) const;

private:
    std::unique_ptr<wallet::GetResp> stored;
};

// Fetches the unread popup notifications; keeps the reply of a success.
class GetNotificationDataOperator : public BusinessAbstractOperator {
    Q_OBJECT
public:
    explicit GetNotificationDataOperator(QObject* parent);
    ~GetNotificationDataOperator() override;

    void start() override;
    bool handleRetcode(int retcode, QString msg) override;
    bool reply(gamer::ListNotificationsResp& out) const;

private:
    std::unique_ptr<gamer::ListNotificationsResp> stored;
};

// Takes the next notification off the list, acknowledges it and hands it on; succeeds once the list
// is empty. Each start takes one.
class PopupNotificationOperator : public BusinessAbstractOperator {
    Q_OBJECT
public:
    explicit PopupNotificationOperator(QObject* parent) : BusinessAbstractOperator(parent) {}

    void start() override;
    bool handleRetcode(int, QString) override { return false; }
    // The outcome is never read.
    bool acknowledge(qint64 id);

signals:
    void triggerNotification(gamer::Notification notification);
};
