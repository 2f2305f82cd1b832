#pragma once

#include <QCursor>
#include <QObject>
#include <QPair>
#include <QPoint>
#include <QPointer>
#include <QPointF>
#include <QSharedPointer>
#include <QSize>
#include <QString>
#include <QVector>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Business/ViewDataController/GameLocalDataController.h"

class BlackPageReportWorker;
class GameNotPlayingTipToastController;
class GameWebViewController;
class GameActionLogsCollectors;
class NimbraWindow;
class PlayerNetStateReportWorker;

namespace TimerOperator {
class TickTimer;
}

namespace corvell {
class ICorvell;
}
namespace Business::Game {
class IInterceptInvoke;
}

// The client side of a play session: opens the game window, starts the dispatched session on the
// core with the window's handle, reacts to the session's events, forwards the player's input, and
// at the end stops the game, releases the core object and destroys the game window.
class GameWindowDataController : public QObject {
    Q_OBJECT
public:
    static constexpr unsigned kStartTimeoutMs = 20000;
    static constexpr unsigned kReconnectTimeoutMs = 15000;

    explicit GameWindowDataController(QObject* parent = nullptr);
    ~GameWindowDataController() override;

    // The UI text key of a start failure's message: "nq_error_code_<n>_msg" for the codes that end the
    // start with the core's reason, empty for every other code.
    static QString startFailureTextKey(int code);

    // True when the core accepted the start; false without a core, a core bridge or a game-window
    // controller, while a session is live, and on a refused start (then triggerStartGameErrorCode
    // carries the code).
    virtual bool startGame(QString sdkParam, QString sessionID, QPair<QString, QString> aliasNRegionID);
    // The debug tool's start with explicit server values, passed through to the core.
    virtual bool startGameWithServer(const std::string& launchExtra, const std::string& serverB,
                                     const std::string& serverA);
    // Stops the game, releases the core and destroys the game window.
    virtual void stopGame();
    // Stops the game on the core and releases it, keeps the game window; false without a core.
    virtual bool stopCoreGame();
    virtual void reconnectGame();
    virtual void clearReconnecting();
    virtual void destroyGameWindow();
    virtual void sendDeviceStatsInfo();
    void resetCore();

    // The live core of the application's bridge, made on demand; null without a bridge.
    corvell::ICorvell* currentCore() const;
    bool isGameWindowCurrent() const;
    virtual bool isSessionLive() const { return sessionLive; }
    // The core of the live session, never made for the asking; null outside a session.
    corvell::ICorvell* liveCore() const;
    bool isReconnecting() const { return reconnecting; }
    // The session's input action log; null outside a session.
    GameActionLogsCollectors* actionLogs() const { return actionLogsCollector; }
    // Null until the first idle warning.
    GameNotPlayingTipToastController* notPlayingTipController() const { return notPlayingToastController.get(); }
    // "%1\n错误码：%2".
    static QString errorText(const QString& content, int code);

signals:
    void triggerShowMsgOnClient(QString msg, QString title, QString buttonText);
    void triggerStartGameErrorCode(QString errorMsg);
    void triggerDestroyGameWindowFinished();
    // Node alias first, node id second.
    void triggerConnectGameServerSucceed(QPair<QString, QString> aliasNRegionID);
    void triggerRequestPurchase();
    void triggerRequestChargeCoin();
    void triggerOpenPlayCard();
    void triggerReconnectGameFailed(int code, QString failedMsg);
    void triggerReconnectGameSucceed();
    void triggerReconnectGameRequest();
    void cursorVisibilityChanged(bool visible);
    void triggerOpenFeedback();
    void triggerHoverBoardIsShow();
    void triggerActivateOverlayWindow();
    void triggerClipCursor(bool clip);
    void triggerMoveCursorPercent(float x, float y);
    void triggerActivateIME(bool isActivate);
    void triggerStopGameFromCore(QString msg);
    void triggerGameStopEvent(int32_t code, QString msg);
    void triggerGameKeepPlaying();

private slots:
    void triggerActive_slot(bool isActive, bool clickInNonClientArea);
    void triggerWindowMove_slot(bool enterMove);
    void triggerEnterIdle_slot(bool enterIdle);
    void triggerMousePress_slot(Qt::MouseButton button, QPointF pos);
    void triggerMouseRelease_slot(Qt::MouseButton button, QPointF pos);
    void triggerMouseMove_slot(QPointF pos, QSize relative);
    void triggerMouseWheel_slot(int delta);
    void triggerKeyDown_slot(int keyCode);
    void triggerKeyUp_slot(int keyCode);
    void triggerIMEInput_slot(QString text);
    void triggerAltQPress_slot();
    void gameWindowSizeChanged_slot(QSize size);
    // In the unit of the speed-limit gears; the core gets each × 1024.
    void setBitrate_slot(uint32_t minBitrate, uint32_t maxBitrate);
    void triggerVideoQualityModeChanged_slot();
    void triggerFpsTypeChanged_slot();
    void hoverBallPositionChanged_slot(QPoint pos, QSize overlaySize);
    void refreshHoverBallPosition_slot();
    void triggerConnectFailedEvent_slot(int32_t code, QString msg);
    void triggerConnectSuccEvent_slot(int32_t code, QString msg);
    void triggerDisconnectedEvent_slot(int32_t code, QString msg);
    void triggerGameStopEvent_slot(int32_t code, QString msg);
    void triggerGameInfoEvent_slot(int32_t code, QString msg);
    void triggerGameDataEvent_slot(QByteArray gameData);
    void triggerReceivedFirstFrame_slot();
    void triggerMouseVisibilityChanged_slot(bool visible);
    void triggerMousePositionChanged_slot(double x, double y);
    void triggerStatisticInfo_slot();
    void triggerConnectionInfo_slot();
    void triggerClipboardDataChanged_slot(QString text);
    void triggerIMEStatusChanged_slot(bool isActivate);
    void triggerGamepadStateChanged_slot(uint16_t vendorId, uint16_t productId, uint16_t buttons, uint8_t leftTrigger,
                                         uint8_t rightTrigger, int16_t leftThumbX, int16_t leftThumbY,
                                         int16_t rightThumbX, int16_t rightThumbY);
    void triggerGamepadDeviceChanged_slot(QVector<uint16_t> vendorIdList, QVector<uint16_t> productIdList,
                                          uint32_t count);
    void triggerNotification_slot(QString param);
    void triggerStopGameFromCore_slot(QString msg);
    void requestKeepPlaying_slot();
    void onLocalClipboardChanged();
    void onActivateTimeout();

private:
    bool ensureCoreConnections();
    // Creates or reuses the game window, shows it and readies the core for a start; null when
    // something needed is missing.
    NimbraWindow* openGameWindow();
    // An accepted start: the session is live and the account SDK has the game window's handle.
    void beginSession(NimbraWindow* window);
    void createActionLogsCollector();
    void connectEventHandler(QObject* handler);
    void connectGameWindow(NimbraWindow* window);
    void connectOverlay();
    void refreshGameCursor();
    void resetInputState();
    void longWaitCheck();
    void stopLongWaitTimer();
    void handleGameError(int code, const QString& msg);
    void showGameErrorAndStop(int code, const QString& content, const QString& buttonText, const QString& title);
    void showStartFailure(int code);
    void showKickedOffline(const QString& msg, int code);
    void showIdleTimeout(const QString& msg, int code);
    void checkBadNetwork(uint32_t clientFps);
    void applyFpsType();
    void applyVideoQualityMode();
    void restoreSpeedLimit();
    // Reports the end of the black page once and drops the reporter.
    void endBlackPage(int result);
    void recoverCursorState();
    void setCursorShown(bool shown);
    void sendKeyDown(corvell::ICorvell* core, int code);
    void sendKeyUp(corvell::ICorvell* core, int code);
    void confirmWindowClose();
    void quitClient();
    void invokeFlow(const QString& params, int index, corvell::ICorvell* core);
    void invokeReturnFlow(const QString& params, int index, corvell::ICorvell* core);
    void showSavedImageNotice(int status);
    // Runs on the GUI thread while this controller and the session it was made in live.
    std::function<void(const QString&)> answerInSession(int index);

    bool coreSignalsConnected = false;
    bool cursorShown = true;
    bool remoteCursorVisible = true;
    double cursorPercentX = 0.5;
    double cursorPercentY = 0.5;
    bool overrideCursorSet = false;
    QCursor gameCursor{Qt::ArrowCursor};
    bool windowActive = false;
    bool windowMoving = false;
    bool windowIdle = false;
    std::array<uint8_t, 256> keyStates{};
    TimerOperator::TickTimer* activateTimer = nullptr;
    QPair<QString, QString> aliasNRegionID;
    bool reconnecting = false;
    bool connectedOnce = false;
    bool firstFrameReceived = false;
    int32_t badNetworkCount = 0;
    TimerOperator::TickTimer* longWaitTimer = nullptr;
    bool gamepadConnected = false;
    bool gamepadStartHeld = false;
    bool gamepadShoulderHeld = false;
    qint64 lastPauseToastMs = -1;  // never shown
    GameActionLogsCollectors* actionLogsCollector = nullptr;
    bool cursorGuidePending = true;
    // Between an accepted start and the release of its core: core events outside it are dropped.
    bool sessionLive = false;
    bool clipboardConnected = false;
    // Counts accepted starts, so that an answer of one session never reaches the next.
    quint64 sessionSerial = 0;
    bool notificationConnected = false;
    GameLocalDataController localData;
    QSharedPointer<GameWebViewController> webViewController;
    std::shared_ptr<Business::Game::IInterceptInvoke> interceptChain;
    std::unique_ptr<BlackPageReportWorker> blackPageReporter;
    // Deletes itself after its report.
    QPointer<PlayerNetStateReportWorker> netStateReporter;
    std::unique_ptr<GameNotPlayingTipToastController> notPlayingToastController;
};
