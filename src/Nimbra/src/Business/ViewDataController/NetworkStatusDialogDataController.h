#pragma once

#include <QObject>
#include <QPair>

class NetworkStatusDialog;

// The bad-network dialog ("当前网络环境较差").
class NetworkStatusDialogDataController : public QObject {
    Q_OBJECT
public:
    // Bandwidth and ping of one measurement.
    using NetworkValue = QPair<double, qint64>;

    explicit NetworkStatusDialogDataController(QObject* parent = nullptr);

    virtual void showDialog(NetworkValue current, NetworkValue minimum, NetworkValue recommended);

    // The shown dialog, for tests.
    NetworkStatusDialog* shownDialog() const { return dialog; }

public slots:
    virtual void triggerLogoutIsKicked_slot();

signals:
    void restartPingServer();
    void triggerPingServerAbort();

private:
    NetworkStatusDialog* dialog = nullptr;
};
