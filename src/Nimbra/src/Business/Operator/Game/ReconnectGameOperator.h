#pragma once

#include <QPointer>

#include "Business/Operator/BusinessAbstractOperator.h"

class GameWindowDataController;
namespace TimerOperator {
class TickTimer;
}

// One reconnect attempt of the streaming core, asked through the game window's controller and
// guarded by a local timer on the time source. It sends no server request.
class ReconnectGameOperator : public BusinessAbstractOperator {
    Q_OBJECT
public:
    explicit ReconnectGameOperator(QObject* parent);

    void setGameWindowDataController(GameWindowDataController* controller);
    void start() override;
    bool handleRetcode(int retcode, QString msg) override;

signals:
    void triggerLocalClientTimeout();
    void triggerReconnectFailed(int code);

public slots:
    void timeout_slot();
    void triggerReconnectGameSucceed_slot();
    void triggerReconnectGameFailed_slot(int code, QString failedMsg);

private:
    void discardRunningTimer();

    int localTimeoutSeconds = 25;
    QPointer<TimerOperator::TickTimer> waitTimer;
    QPointer<GameWindowDataController> gameWindow;
};
