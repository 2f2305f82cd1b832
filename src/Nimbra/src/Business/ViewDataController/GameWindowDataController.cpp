/*
 * Wires the core's event handler, the game window and the overlay to this controller, and holds
 * the input state that starts afresh with a newly connected window. Core events arrive queued,
 * whereas window input is handled directly inside the window's own signal. Flags keep the core
 * links from being made twice when ensureCoreConnections is called again. Messages from the web
 * view reach the core only while the session is live.
 */
#include "Business/ViewDataController/GameWindowDataController.h"

#include <QGuiApplication>
#include <QPointer>

#include "Business/BusinessData/ReportDataSource.h"
#include "Business/ReportWorker/InGameReportWorker.h"
#include "Business/ReportWorker/StartGameReportWorker.h"
#include "Business/ViewDataController/GameWebViewController.h"
#include "Business/ViewDataController/GameNotPlayingTipToastController.h"
#include "Business/ViewDataController/GameWindowDataControllerParts.h"
#include "Business/ViewDataController/InterceptInvoke.h"
#include "Business/ViewDataController/ViewDataTypes.h"
#include "Config/ConfigCenter.h"
#include "NimbraSDK/NimbraEventHandler.h"
#include "NimbraWindow/NimbraWindow.h"

namespace {

using GameWindowParts::bridge;
using GameWindowParts::ostrelWrapper;
using GameWindowParts::overlay;
using GameWindowParts::windowManager;

}  // namespace

GameWindowDataController::GameWindowDataController(QObject* parent) : QObject(parent) {
    // Queued connections copy their arguments and need the types registered, so this comes before
    // any signal is connected.
    ViewDataTypes::registerMetaTypes();
    qRegisterMetaType<int32_t>("int32_t");
    qRegisterMetaType<uint32_t>("uint32_t");
    qRegisterMetaType<uint16_t>("uint16_t");
    qRegisterMetaType<int16_t>("int16_t");
    qRegisterMetaType<uint8_t>("uint8_t");
    qRegisterMetaType<QVector<uint16_t>>("QVector<uint16_t>");
    // Queued to itself, so whoever emits the signal returns before the stop is carried out.
    connect(this, &GameWindowDataController::triggerStopGameFromCore, this,
            &GameWindowDataController::triggerStopGameFromCore_slot, Qt::QueuedConnection);
}

GameWindowDataController::~GameWindowDataController() {
    // Override cursors form an application-wide stack. One pushed by this object would outlast it,
    // and popping without having pushed would remove someone else's.
    if (overrideCursorSet) {
        QGuiApplication::restoreOverrideCursor();
    }
}

// Puts the code on a second line: "X" with code 5 gives "X", a line break and "错误码：5".
QString GameWindowDataController::errorText(const QString& content, int code) {
    return QStringLiteral("%1\n错误码：%2").arg(content).arg(code);
}

// Tells only whether a core exists, not whether a session is running; liveCore adds that
// condition.
corvell::ICorvell* GameWindowDataController::currentCore() const {
    NimbraSDKWrapperSpace::NimbraSDKWrapper* wrapper = bridge();
    return wrapper != nullptr ? wrapper->core() : nullptr;
}

bool GameWindowDataController::isGameWindowCurrent() const {
    NimbraWindowManager* manager = windowManager();
    return manager != nullptr && manager->windowKind() == NimbraWindowManager::GameWindow;
}

// Can be called repeatedly. It returns false before connecting anything if the wrapper, its core
// or its event handler is absent, so a later call can still do the whole job.
bool GameWindowDataController::ensureCoreConnections() {
    NimbraSDKWrapperSpace::NimbraSDKWrapper* wrapper = bridge();
    if (wrapper == nullptr) {
        return false;
    }
    if (wrapper->core() == nullptr) {
        return false;
    }
    QSharedPointer<NimbraSDKWrapperSpace::NimbraEventHandler> handler = wrapper->eventHandler();
    if (!handler) {
        return false;
    }
    // Without the flag a second call would connect the handler again, and its events would then
    // run their slots twice.
    if (!coreSignalsConnected) {
        connectEventHandler(handler.data());
        coreSignalsConnected = true;
    }
    // Without the account SDK a session still plays; the game's SDK calls are then dropped.
    if (OstrelSDKWrapper* sdkWrapper = ostrelWrapper()) {
        // This has its own flag because the account SDK may turn up after the core was connected;
        // a later call then adds just this part.
        if (!notificationConnected) {
            connect(sdkWrapper, &OstrelSDKWrapper::triggerNotification, this,
                    &GameWindowDataController::triggerNotification_slot);
            notificationConnected = true;
        }
        if (!webViewController) {
            // A message being delivered can keep the web-view controller alive beyond this object,
            // so the core is looked up through a guarded pointer. The lookup happens per message
            // and thus follows the current session.
            const QPointer<GameWindowDataController> self(this);
            webViewController = QSharedPointer<GameWebViewController>::create(
                [self]() -> corvell::ICorvell* { return self ? self->liveCore() : nullptr; });
            // Separate from construction because setSdk calls sharedFromThis(), which works only
            // once the shared pointer exists.
            webViewController->setSdk(sdkWrapper->sdkInstance());
        }
    }
    return true;
}

// Null outside a live session even if the wrapper still holds a core, which is how late web-view
// messages get dropped.
corvell::ICorvell* GameWindowDataController::liveCore() const {
    return sessionLive ? currentCore() : nullptr;
}

void GameWindowDataController::connectEventHandler(QObject* object) {
    using H = NimbraSDKWrapperSpace::NimbraEventHandler;
    using C = GameWindowDataController;
    // The cast is unchecked, so the argument must really be a NimbraEventHandler.
    H* handler = static_cast<H*>(object);
    // Queued throughout: the slots run from this object's event loop after the handler's signal
    // has returned, whichever thread raised it.
    const auto q = Qt::QueuedConnection;
    connect(handler, &H::triggerConnectFailedEvent, this, &C::triggerConnectFailedEvent_slot, q);
    connect(handler, &H::triggerConnectSuccEvent, this, &C::triggerConnectSuccEvent_slot, q);
    connect(handler, &H::triggerDisconnectedEvent, this, &C::triggerDisconnectedEvent_slot, q);
    // The signal is forwarded before the controller's own slot is connected, and Qt keeps that
    // order. Directly connected listeners, such as the idle toast, hear of the stop before
    // triggerGameStopEvent_slot runs.
    connect(handler, &H::triggerGameStopEvent, this, &C::triggerGameStopEvent, q);
    connect(handler, &H::triggerGameStopEvent, this, &C::triggerGameStopEvent_slot, q);
    connect(handler, &H::triggerGameInfoEvent, this, &C::triggerGameInfoEvent_slot, q);
    connect(handler, &H::triggerGameDataEvent, this, &C::triggerGameDataEvent_slot, q);
    connect(handler, &H::triggerReceivedFirstFrame, this, &C::triggerReceivedFirstFrame_slot, q);
    connect(handler, &H::triggerMouseVisibilityChanged, this, &C::triggerMouseVisibilityChanged_slot, q);
    connect(handler, &H::triggerMousePositionChanged, this, &C::triggerMousePositionChanged_slot, q);
    connect(handler, &H::triggerStatisticInfo, this, &C::triggerStatisticInfo_slot, q);
    connect(handler, &H::triggerConnectionInfo, this, &C::triggerConnectionInfo_slot, q);
    connect(handler, &H::triggerClipboardDataChanged, this, &C::triggerClipboardDataChanged_slot, q);
    connect(handler, &H::triggerIMEStatusChanged, this, &C::triggerIMEStatusChanged_slot, q);
    connect(handler, &H::triggerGamepadStateChanged, this, &C::triggerGamepadStateChanged_slot, q);
    connect(handler, &H::triggerGamepadDeviceChanged, this, &C::triggerGamepadDeviceChanged_slot, q);
}

void GameWindowDataController::connectGameWindow(NimbraWindow* window) {
    using W = NimbraWindow;
    using C = GameWindowDataController;
    // Direct connections finish handling an input event before the window's signal returns, so
    // input does not wait behind other queued events. Connect a window once, or its keys and mouse
    // events would be handled twice.
    const auto d = Qt::DirectConnection;
    connect(window, &W::triggerActive, this, &C::triggerActive_slot, d);
    connect(window, &W::triggerWindowMove, this, &C::triggerWindowMove_slot, d);
    connect(window, &W::triggerEnterIdle, this, &C::triggerEnterIdle_slot, d);
    connect(window, &W::triggerMousePress, this, &C::triggerMousePress_slot, d);
    connect(window, &W::triggerMouseRelease, this, &C::triggerMouseRelease_slot, d);
    connect(window, &W::triggerMouseMove, this, &C::triggerMouseMove_slot, d);
    connect(window, &W::triggerMouseWheel, this, &C::triggerMouseWheel_slot, d);
    connect(window, &W::triggerKeyDown, this, &C::triggerKeyDown_slot, d);
    connect(window, &W::triggerKeyUp, this, &C::triggerKeyUp_slot, d);
    connect(window, &W::triggerCloseGameWindow, this, &C::confirmWindowClose);
    connect(window, &W::triggerIMEInput, this, &C::triggerIMEInput_slot);
    connect(window, &W::triggerAltQPress, this, &C::triggerAltQPress_slot);
    // Queued, so the new size is handled after the window has finished emitting the change.
    connect(window, &W::gameWindowSizeChanged, this, &C::gameWindowSizeChanged_slot, Qt::QueuedConnection);
    // From here the direction turns: these three carry the controller's requests for the cursor
    // and the input method back to the window.
    connect(this, &C::triggerClipCursor, window, &W::triggerClipCursor_slot, d);
    connect(this, &C::triggerMoveCursorPercent, window, &W::triggerMoveCursorPercent_slot, d);
    connect(this, &C::triggerActivateIME, window, &W::triggerActivateIME_slot, d);
    // A newly connected window must not inherit keys, cursor or activity flags from the one
    // before.
    resetInputState();
}

void GameWindowDataController::resetInputState() {
    cursorShown = true;
    remoteCursorVisible = true;
    // A negative percentage is no place in the window, so no earlier cursor position carries over.
    cursorPercentX = -1.0;
    cursorPercentY = -1.0;
    overrideCursorSet = false;
    gameCursor = QCursor(Qt::ArrowCursor);
    windowActive = false;
    windowMoving = false;
    windowIdle = false;
    activateTimer = nullptr;
    // A key whose release went unseen by the former window would otherwise still count as held.
    keyStates.fill(0);
}

void GameWindowDataController::connectOverlay() {
    GameWindowOverlayController* o = overlay();
    if (o == nullptr) {
        return;
    }
    using O = GameWindowOverlayController;
    using C = GameWindowDataController;
    // UniqueConnection keeps this link single if the function runs again. The links below have no
    // such guard, so call this once for an overlay controller.
    connect(o, &O::hoverBallPositionChanged, this, &C::hoverBallPositionChanged_slot, Qt::UniqueConnection);
    connect(o, &O::refreshHoverBallPosition, this, &C::refreshHoverBallPosition_slot);
    // A close request only opens a question. The continue button has no action, and the game stops
    // only through the callback of the button that returns to the main screen.
    connect(o, &O::triggerCloseGameWindow, this, [this] {
        // The overlay is looked up again when the request comes, so the lambda does not rely on
        // the pointer from connection time.
        if (GameWindowOverlayController* box = overlay()) {
            box->showMessageBox(QStringLiteral("提示"), QStringLiteral("是否确认退出游戏并返回主界面"),
                                QStringLiteral("继续游戏"), nullptr, QStringLiteral("返回主界面"),
                                [this] {
                                    // The quit report is triggered before stopGame() begins to end
                                    // the session.
                                    QuitGameReportWorker report;
                                    report.setErrorCode(0);
                                    report.setReason(1);
                                    report.triggerReport();
                                    stopGame();
                                },
                                QString(), QString(), QString());
        }
    });
    connect(o, &O::setBitrate, this, &C::setBitrate_slot);
    connect(o, &O::triggerVideoQualityModeChanged, this, &C::triggerVideoQualityModeChanged_slot);
    connect(o, &O::triggerFpsTypeChanged, this, &C::triggerFpsTypeChanged_slot);
    connect(o, &O::triggerOpenFeedback, this, &C::triggerOpenFeedback);
    connect(o, &O::triggerHoverBoardIsShow, this, &C::triggerHoverBoardIsShow);
    connect(o, &O::requestKeepPlaying, this, &C::requestKeepPlaying_slot);
    connect(o, &O::triggerRequestChargeCoin, this, &C::triggerRequestChargeCoin);
    connect(o, &O::triggerOpenPlayCard, this, &C::triggerOpenPlayCard);
    // Direct, because during a system shutdown the event loop may not get another turn; quitClient
    // runs before the signal returns.
    connect(o, &O::triggerSystemShuttingDown, this, &C::quitClient, Qt::DirectConnection);
    connect(this, &C::cursorVisibilityChanged, o, &O::cursorVisibilityChanged_slot);
    connect(this, &C::triggerActivateOverlayWindow, o, &O::triggerActivateOverlayWindow_slot);
    if (ConfigCenter* config = ConfigCenter::instance()) {
        // The stored position goes with the overlay size it was saved under, since the same point
        // means another place in an overlay of a different size.
        o->moveHoverBall(config->hoverBallPosition(), config->hoverBallOverlaySize());
    }
}

// Position and size are stored as a pair, which both calls to moveHoverBall rely on. With no
// configuration object the change is not kept.
void GameWindowDataController::hoverBallPositionChanged_slot(QPoint pos, QSize overlaySize) {
    if (ConfigCenter* config = ConfigCenter::instance()) {
        config->setHoverBallPosition(pos);
        config->setHoverBallOverlaySize(overlaySize);
    }
}

// Reads the stored pair again instead of a cached one, so the ball returns to the place last saved
// by hoverBallPositionChanged_slot.
void GameWindowDataController::refreshHoverBallPosition_slot() {
    GameWindowOverlayController* o = overlay();
    ConfigCenter* config = ConfigCenter::instance();
    if (o != nullptr && config != nullptr) {
        o->moveHoverBall(config->hoverBallPosition(), config->hoverBallOverlaySize());
    }
}
