#pragma once

#include <QObject>
#include <QPair>
#include <QString>

// The game window's side of the business: starts, stops and reconnects games on the core and
// forwards the game window's requests.
class GameWindowDataController : public QObject {
    Q_OBJECT
public:
    explicit GameWindowDataController(QObject* parent = nullptr);

    // False without a core or a game window.
    virtual bool startGame(QString sdkParam, QString sessionID, QPair<QString, QString> aliasNRegionID);
    virtual void stopGame();
    // Stops the game on the core and keeps the game window; false without a core.
    virtual bool stopCoreGame();
    virtual void reconnectGame();
    virtual void clearReconnecting();
    virtual void destroyGameWindow();
    virtual void sendDeviceStatsInfo();

signals:
    void triggerShowMsgOnClient(QString msg, QString title, QString buttonText);
    void triggerStartGameErrorCode(QString errorMsg);
    void triggerDestroyGameWindowFinished();
    // Node alias first, node id second.
    void triggerConnectGameServerSucceed(QPair<QString, QString> aliasNRegionID);
    void triggerRequestPurchase();
    void triggerRequestChargeCoin();
    void triggerOpenPlayCard();
    void triggerOpenFeedback();
    void triggerHoverBoardIsShow();
    void triggerReconnectGameRequest();
    void triggerReconnectGameSucceed();
    void triggerReconnectGameFailed(int code, QString failedMsg);
};
