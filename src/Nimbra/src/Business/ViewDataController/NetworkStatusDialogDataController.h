#pragma once

#include <QObject>
#include <QPair>

// The bad-network dialog ("当前网络环境较差").
class NetworkStatusDialogDataController : public QObject {
    Q_OBJECT
public:
    // Bandwidth and ping of one measurement.
    using NetworkValue = QPair<double, qint64>;

    explicit NetworkStatusDialogDataController(QObject* parent = nullptr);

    virtual void showDialog(NetworkValue current, NetworkValue minimum, NetworkValue recommended);

public slots:
    virtual void triggerLogoutIsKicked_slot();

signals:
    void restartPingServer();
    void triggerPingServerAbort();
};
