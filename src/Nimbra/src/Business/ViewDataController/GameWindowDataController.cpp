#include "Business/ViewDataController/GameWindowDataController.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QMimeData>
#include <QSet>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <limits>
#include "TimerOperator/TickTimer.h"
#include "TimerOperator/TimeSource.h"

#include "Business/BusinessData/BusinessDataOperator.h"
#include "Business/BusinessData/BusinessDataSource.h"
#include "Business/BusinessData/GameActionLogsCollector.h"
#include "Business/BusinessData/ReportDataSource.h"
#include "Business/BusinessData/SpeedLimitDataSource.h"
#include "Business/ReportWorker/InGameReportWorker.h"
#include "Business/ReportWorker/StartGameReportWorker.h"
#include "Business/ViewDataController/GameNotPlayingTipToastController.h"
#include "Business/ViewDataController/GameDataHelper.h"
#include "Business/ViewDataController/GameWebViewController.h"
#include "Business/ViewDataController/InterceptInvoke.h"
#include "Business/ViewDataController/ViewDataTypes.h"
#include "Config/ConfigCenter.h"
#include "Config/LanguagesCenter.h"
#include "Config/FunctionSwitchCenter.h"
#include "Config/TextCenter.h"
#include "Kibana/KibanaWorker.h"
#include "Logging/Logging.h"
#include "NimbraApp.h"
#include "NimbraSDK/NimbraEventHandler.h"
#include "NimbraSDK/NimbraSDKWrapper.h"
#include "NimbraWindow/GameWindowOverlayController.h"
#include "NimbraWindow/NimbraWindow.h"
#include "NimbraWindow/NimbraWindowController.h"
#include "NimbraWindow/NimbraWindowManager.h"
#include "api/corvell.h"
#include "ostrel_sdk_view/bridge/OstrelSDKWrapper.h"
#include "ostrelsdk/ostrel_sdk.h"
#include "win/window_control.h"

namespace {

constexpr int kVkShift = 16;
constexpr int kVkControl = 17;
constexpr int kVkMenu = 18;
constexpr int kVkCapital = 20;
constexpr int kVkNumLock = 144;
constexpr int kVkScroll = 145;
constexpr int kVkF4 = 0x73;

// Action log types: keys 1 down and 2 up, mouse buttons 3 down and 4 up (1 left, 2 right, 4 middle).
constexpr int kKeyDownAction = 1;
constexpr int kKeyUpAction = 2;
constexpr int kButtonDownAction = 3;
constexpr int kButtonUpAction = 4;
int actionButton(Qt::MouseButton button) {
    switch (button) {
    case Qt::LeftButton: return 1;
    case Qt::RightButton: return 2;
    case Qt::MiddleButton: return 4;
    default: return 0;
    }
}

// XInput button bits.
constexpr uint16_t kGamepadStart = 0x0010;
constexpr uint16_t kGamepadLeftShoulder = 0x0100;
constexpr uint16_t kMicrosoftVendor = 0x045E;
constexpr qint64 kPauseToastSpacingMs = 1600;
// The gamepad tip's banner: 1 its button clicked, 2 its countdown ran out.
void reportGamepadTip(int op) {
    IngameBannerReportWorker banner(8, op);
    banner.triggerReport();
}

struct ModifierPair {
    int generic;
    int left;
    int right;
};
constexpr ModifierPair kModifierVariants[] = {{kVkShift, 160, 161}, {kVkControl, 162, 163}, {kVkMenu, 164, 165}};
const ModifierPair* modifierVariant(int code) {
    for (const ModifierPair& pair : kModifierVariants) {
        if (pair.generic == code) {
            return &pair;
        }
    }
    return nullptr;
}
bool isNoRepeatKey(int code) {
    return code == kVkShift || code == kVkMenu || code == 160 || code == 161 || code == 164 || code == 165;
}
constexpr int kLockKeys[] = {kVkCapital, kVkNumLock, kVkScroll};
bool isLockKey(int code) { return code == kVkCapital || code == kVkNumLock || code == kVkScroll; }

NimbraSDKWrapperSpace::NimbraSDKWrapper* bridge() {
    NimbraApp* app = NimbraApp::instance();
    return app != nullptr ? app->nimbraSdkWrapper() : nullptr;
}
OstrelSDKWrapper* ostrelWrapper() {
    NimbraApp* app = NimbraApp::instance();
    return app != nullptr ? app->ostrelSdkWrapper() : nullptr;
}
NimbraWindowController* windowController() {
    NimbraApp* app = NimbraApp::instance();
    return app != nullptr ? app->windowController() : nullptr;
}
NimbraWindowManager* windowManager() {
    NimbraApp* app = NimbraApp::instance();
    return app != nullptr ? app->windowManager() : nullptr;
}
GameWindowOverlayController* overlay() {
    NimbraWindowController* controller = windowController();
    return controller != nullptr ? controller->overlayController() : nullptr;
}
FunctionSwitchCenter* functionSwitches() {
    NimbraApp* app = NimbraApp::instance();
    return app != nullptr ? app->functionSwitchCenter() : nullptr;
}
constexpr int kFunctionCharge = 1;
constexpr int kFunctionVideoQualityMode = 12;

// A gear value in the core's unit, without wrapping past 32 bits.
unsigned toCoreBitrate(uint32_t value) {
    const uint64_t scaled = static_cast<uint64_t>(value) * 1024u;
    return static_cast<unsigned>(std::min<uint64_t>(scaled, std::numeric_limits<uint32_t>::max()));
}

QString textOf(const char* key) {
    NimbraApp* app = NimbraApp::instance();
    TextCenter* texts = app != nullptr ? app->textCenter() : nullptr;
    return texts != nullptr ? texts->text(QString::fromLatin1(key)) : QString::fromLatin1(key);
}

}  // namespace

GameWindowDataController::GameWindowDataController(QObject* parent) : QObject(parent) {
    ViewDataTypes::registerMetaTypes();
    qRegisterMetaType<int32_t>("int32_t");
    qRegisterMetaType<uint32_t>("uint32_t");
    qRegisterMetaType<uint16_t>("uint16_t");
    qRegisterMetaType<int16_t>("int16_t");
    qRegisterMetaType<uint8_t>("uint8_t");
    qRegisterMetaType<QVector<uint16_t>>("QVector<uint16_t>");
    connect(this, &GameWindowDataController::triggerStopGameFromCore, this,
            &GameWindowDataController::triggerStopGameFromCore_slot, Qt::QueuedConnection);
}

GameWindowDataController::~GameWindowDataController() {
    if (overrideCursorSet) {
        QGuiApplication::restoreOverrideCursor();
    }
}

QString GameWindowDataController::errorText(const QString& content, int code) {
    return QStringLiteral("%1\n错误码：%2").arg(content).arg(code);
}

corvell::ICorvell* GameWindowDataController::currentCore() const {
    NimbraSDKWrapperSpace::NimbraSDKWrapper* wrapper = bridge();
    return wrapper != nullptr ? wrapper->core() : nullptr;
}

bool GameWindowDataController::isGameWindowCurrent() const {
    NimbraWindowManager* manager = windowManager();
    return manager != nullptr && manager->windowKind() == NimbraWindowManager::GameWindow;
}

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
    if (!coreSignalsConnected) {
        connectEventHandler(handler.data());
        coreSignalsConnected = true;
    }
    // Without the account SDK a session still plays; the game's SDK calls are then dropped.
    if (OstrelSDKWrapper* sdkWrapper = ostrelWrapper()) {
        if (!notificationConnected) {
            connect(sdkWrapper, &OstrelSDKWrapper::triggerNotification, this,
                    &GameWindowDataController::triggerNotification_slot);
            notificationConnected = true;
        }
        if (!webViewController) {
            const QPointer<GameWindowDataController> self(this);
            webViewController = QSharedPointer<GameWebViewController>::create(
                [self]() -> corvell::ICorvell* { return self ? self->liveCore() : nullptr; });
            webViewController->setSdk(sdkWrapper->sdkInstance());
        }
    }
    return true;
}

corvell::ICorvell* GameWindowDataController::liveCore() const {
    return sessionLive ? currentCore() : nullptr;
}

void GameWindowDataController::connectEventHandler(QObject* object) {
    using H = NimbraSDKWrapperSpace::NimbraEventHandler;
    using C = GameWindowDataController;
    H* handler = static_cast<H*>(object);
    const auto q = Qt::QueuedConnection;
    connect(handler, &H::triggerConnectFailedEvent, this, &C::triggerConnectFailedEvent_slot, q);
    connect(handler, &H::triggerConnectSuccEvent, this, &C::triggerConnectSuccEvent_slot, q);
    connect(handler, &H::triggerDisconnectedEvent, this, &C::triggerDisconnectedEvent_slot, q);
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
    connect(window, &W::gameWindowSizeChanged, this, &C::gameWindowSizeChanged_slot, Qt::QueuedConnection);
    connect(this, &C::triggerClipCursor, window, &W::triggerClipCursor_slot, d);
    connect(this, &C::triggerMoveCursorPercent, window, &W::triggerMoveCursorPercent_slot, d);
    connect(this, &C::triggerActivateIME, window, &W::triggerActivateIME_slot, d);
    resetInputState();
}

void GameWindowDataController::resetInputState() {
    cursorShown = true;
    remoteCursorVisible = true;
    cursorPercentX = -1.0;
    cursorPercentY = -1.0;
    overrideCursorSet = false;
    gameCursor = QCursor(Qt::ArrowCursor);
    windowActive = false;
    windowMoving = false;
    windowIdle = false;
    activateTimer = nullptr;
    keyStates.fill(0);
}

void GameWindowDataController::connectOverlay() {
    GameWindowOverlayController* o = overlay();
    if (o == nullptr) {
        return;
    }
    using O = GameWindowOverlayController;
    using C = GameWindowDataController;
    connect(o, &O::hoverBallPositionChanged, this, &C::hoverBallPositionChanged_slot, Qt::UniqueConnection);
    connect(o, &O::refreshHoverBallPosition, this, &C::refreshHoverBallPosition_slot);
    connect(o, &O::triggerCloseGameWindow, this, [this] {
        if (GameWindowOverlayController* box = overlay()) {
            box->showMessageBox(QStringLiteral("提示"), QStringLiteral("是否确认退出游戏并返回主界面"),
                                QStringLiteral("继续游戏"), nullptr, QStringLiteral("返回主界面"),
                                [this] {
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
    connect(o, &O::triggerSystemShuttingDown, this, &C::quitClient, Qt::DirectConnection);
    connect(this, &C::cursorVisibilityChanged, o, &O::cursorVisibilityChanged_slot);
    connect(this, &C::triggerActivateOverlayWindow, o, &O::triggerActivateOverlayWindow_slot);
    if (ConfigCenter* config = ConfigCenter::instance()) {
        o->moveHoverBall(config->hoverBallPosition(), config->hoverBallOverlaySize());
    }
}

bool GameWindowDataController::startGame(QString sdkParam, QString, QPair<QString, QString> aliasNRegion) {
    // A second start on the live core and window would tear the running session's state down.
    if (sessionLive) {
        LOG_ERROR("Start game refused, the game session is live.");
        return false;
    }
    connectedOnce = false;
    reconnecting = false;  // a reconnect of the session before is not this one's
    firstFrameReceived = false;
    gamepadConnected = false;
    aliasNRegionID = aliasNRegion;
    if (cursorGuidePending) {
        ConfigCenter* config = ConfigCenter::instance();
        cursorGuidePending = config == nullptr || config->showCursorGuideVisible();
    }
    NimbraWindow* window = openGameWindow();
    if (window == nullptr) {
        return false;
    }
    corvell::ICorvell* core = currentCore();
    const QByteArray parameter = sdkParam.toUtf8();
    LOG_INFO("Start game in window {:#x}.", static_cast<unsigned long long>(window->nativeWindowHandle()));
    const int result = core->startGame(reinterpret_cast<WindowHandle>(window->nativeWindowHandle()), false,
                                       parameter.constData(), kStartTimeoutMs);
    if (result == 1) {
        sessionLive = true;
        ++sessionSerial;
        KibanaWorker::OnStartGameSuccess();
        if (GameWindowOverlayController* o = overlay()) {
            o->showLoadingWithButton(true, QStringLiteral("游戏启动中，黑屏时间可能较长，请耐心等待~"), QString(),
                                     nullptr);
            const QString tips = BusinessDataOperator::getStartGameLoadingTips();
            if (!tips.isEmpty()) {
                o->showStartGameLoadingTip(true, tips);
            }
            if (longWaitTimer == nullptr) {
                longWaitTimer = TimerOperator::createTimer(this, true);
                connect(longWaitTimer, &TimerOperator::TickTimer::timeout, this,
                        &GameWindowDataController::longWaitCheck);
            }
            longWaitTimer->start(BusinessDataOperator::getLaunchGameLoadingThreshold() * 1000);
        }
        if (blackPageReporter) {
            LOG_WARN("Black page reporter not created!");
        } else {
            blackPageReporter = std::make_unique<BlackPageReportWorker>();
            blackPageReporter->reportStart();
        }
        createActionLogsCollector();
        return true;
    }
    resetCore();
    destroyGameWindow();
    KibanaWorker::OnStartGameError(QString::number(result));
    emit triggerStartGameErrorCode(errorText(QStringLiteral("启动游戏失败"), result));
    return false;
}

NimbraWindow* GameWindowDataController::openGameWindow() {
    if (!ensureCoreConnections() || currentCore() == nullptr) {
        return nullptr;
    }
    NimbraWindowController* controller = windowController();
    if (controller == nullptr) {
        return nullptr;
    }
    bool created = false;
    NimbraWindow* window = controller->createGameWindow(&created);
    if (created) {
        connectGameWindow(window);
        connectOverlay();
    }
    if (NimbraWindowManager* manager = windowManager()) {
        manager->showGameWindow();
    }
    if (!clipboardConnected && QGuiApplication::clipboard() != nullptr) {
        connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this,
                &GameWindowDataController::onLocalClipboardChanged);
        clipboardConnected = true;
    }
    sendDeviceStatsInfo();
    if (ReportDataSource* reports = ReportDataSource::instance()) {
        reports->updateNetState();
    }
    return window;
}

bool GameWindowDataController::startGameWithServer(const std::string& launchExtra, const std::string& serverB,
                                                   const std::string& serverA) {
    connectedOnce = false;
    reconnecting = false;
    NimbraWindow* window = openGameWindow();
    if (window == nullptr) {
        return false;
    }
    corvell::ICorvell* core = currentCore();
    const QSize size = BusinessDataOperator::getGameResolutionCopy();
    NimbraApp* app = NimbraApp::instance();
    const QByteArray launch =
        BusinessDataOperator::buildGameLaunchParams(
            size.width(), size.height(),
            LanguagesCenter::currentIsoLanguage(app != nullptr ? app->languagesCenter() : nullptr), true,
            QString::fromStdString(launchExtra))
            .toUtf8();
    LOG_INFO("Start game with server in window {:#x}.", static_cast<unsigned long long>(window->nativeWindowHandle()));
    const int result = core->startGame(serverA.c_str(), serverB.c_str(), static_cast<unsigned>(size.width()),
                                       static_cast<unsigned>(size.height()), 100001, launch.constData(),
                                       reinterpret_cast<WindowHandle>(window->nativeWindowHandle()), false,
                                       kStartTimeoutMs);
    if (result != 1) {
        resetCore();
        destroyGameWindow();
        KibanaWorker::OnStartGameError(QString::number(result));
        emit triggerStartGameErrorCode(errorText(QStringLiteral("启动游戏失败"), result));
        return false;
    }
    sessionLive = true;
    ++sessionSerial;
    KibanaWorker::OnStartGameSuccess();
    if (GameWindowOverlayController* o = overlay()) {
        o->showLoadingWithButton(true, QStringLiteral("游戏启动中，黑屏时间可能较长，请耐心等待~"), QString(), nullptr);
        // Only for this window's session: a later one has a check of its own.
        QPointer<NimbraWindow> started = window;
        TimerOperator::callLater(BusinessDataOperator::getLaunchGameLoadingThreshold() * 1000, this, [this, started] {
            GameWindowOverlayController* box = overlay();
            if (!connectedOnce && sessionLive && box != nullptr && started != nullptr &&
                started == windowController()->gameWindowIfAny()) {
                box->showLoadingWithButton(true, QStringLiteral("等待时间比平时更久，您可以继续等待或重新进入"),
                                           QStringLiteral("退出游戏"), [this] { destroyGameWindow(); });
            }
        });
    }
    createActionLogsCollector();
    return true;
}

void GameWindowDataController::createActionLogsCollector() {
    if (actionLogsCollector != nullptr) {
        LOG_ERROR("Game action logs collector create failed, because had active instance.");
        return;
    }
    actionLogsCollector = new GameActionLogsCollectors(this);
    actionLogsCollector->init();
    KibanaWorker::OnActionStepMsg(QStringLiteral("Game action logs conllector create succeed."));
}

void GameWindowDataController::longWaitCheck() {
    stopLongWaitTimer();
    if (!firstFrameReceived) {
        if (GameWindowOverlayController* o = overlay()) {
            o->showLoadingWithButton(true, QStringLiteral("等待时间比平时更久，您可以继续等待或重新进入"),
                                     QStringLiteral("退出游戏"), [this] { stopGame(); });
        }
    }
}

void GameWindowDataController::stopLongWaitTimer() {
    if (longWaitTimer != nullptr) {
        longWaitTimer->stop();
        longWaitTimer->deleteLater();
        longWaitTimer = nullptr;
    }
}

void GameWindowDataController::stopGame() {
    NimbraSDKWrapperSpace::NimbraSDKWrapper* wrapper = bridge();
    // A released core is not made again just to be stopped.
    corvell::ICorvell* core = wrapper != nullptr && sessionLive ? wrapper->core() : nullptr;
    if (core != nullptr) {
        const int result = core->stopGame();
        if (result != 1) {
            LOG_ERROR("stopGame failed: {}", result);
        }
        KibanaWorker::OnExitGame();
    }
    resetCore();
    destroyGameWindow();
}

bool GameWindowDataController::stopCoreGame() {
    NimbraSDKWrapperSpace::NimbraSDKWrapper* wrapper = bridge();
    corvell::ICorvell* core = wrapper != nullptr && sessionLive ? wrapper->core() : nullptr;
    if (core == nullptr) {
        resetCore();
        return false;
    }
    const int result = core->stopGame();
    if (result != 1) {
        LOG_ERROR("stopGame failed: {}", result);
    }
    resetCore();
    return true;
}

void GameWindowDataController::reconnectGame() {
    corvell::ICorvell* core = sessionLive ? currentCore() : nullptr;
    if (core == nullptr) {
        return;
    }
    const int result = core->reconnectGameServer(kReconnectTimeoutMs);
    if (result == 1) {
        reconnecting = true;
        KibanaWorker::OnActionStepMsg(QStringLiteral("On reconnect game..."));
        return;
    }
    emit triggerReconnectGameFailed(result, QStringLiteral("调用reconnectGameServer返回错误"));
}

void GameWindowDataController::clearReconnecting() {
    reconnecting = false;
}

void GameWindowDataController::resetCore() {
    sessionLive = false;
    stopLongWaitTimer();
    if (NimbraSDKWrapperSpace::NimbraSDKWrapper* wrapper = bridge()) {
        wrapper->releaseCore();
        LOG_INFO("Reset corvell.");
    }
    if (netStateReporter) {
        netStateReporter->deleteLater();
        netStateReporter = nullptr;
    }
}

void GameWindowDataController::endBlackPage(int result) {
    if (blackPageReporter) {
        std::unique_ptr<BlackPageReportWorker> reporter = std::move(blackPageReporter);
        reporter->reportEnd(result);
    }
}

void GameWindowDataController::destroyGameWindow() {
    endBlackPage(2);
    stopLongWaitTimer();
    if (actionLogsCollector != nullptr) {
        actionLogsCollector->reportAll();
        actionLogsCollector->deleteLater();
        actionLogsCollector = nullptr;
    }
    if (NimbraWindowManager* manager = windowManager()) {
        manager->closeGameWindow();
        emit triggerDestroyGameWindowFinished();
    }
    gamepadConnected = false;
    overrideCursorSet = false;
    do {
        QGuiApplication::restoreOverrideCursor();
    } while (QGuiApplication::overrideCursor() != nullptr);
}

void GameWindowDataController::sendDeviceStatsInfo() {
    corvell::ICorvell* core = currentCore();
    if (core == nullptr) {
        return;
    }
    const std::string text = BusinessDataOperator::getDeviceStatsInfo();
    core->setDeviceStatsInfo(text.c_str(), static_cast<unsigned>(text.size()));
}

void GameWindowDataController::refreshGameCursor() {
    NimbraWindowController* controller = windowController();
    if (controller == nullptr) {
        return;
    }
    const QCursor cursor = controller->createGameCursor();
    if (cursorShown) {
        if (overrideCursorSet) {
            QGuiApplication::changeOverrideCursor(cursor);
        } else {
            QGuiApplication::setOverrideCursor(cursor);
            overrideCursorSet = true;
        }
    }
    gameCursor = cursor;
}

void GameWindowDataController::gameWindowSizeChanged_slot(QSize) { refreshGameCursor(); }

void GameWindowDataController::hoverBallPositionChanged_slot(QPoint pos, QSize overlaySize) {
    if (ConfigCenter* config = ConfigCenter::instance()) {
        config->setHoverBallPosition(pos);
        config->setHoverBallOverlaySize(overlaySize);
    }
}

void GameWindowDataController::refreshHoverBallPosition_slot() {
    GameWindowOverlayController* o = overlay();
    ConfigCenter* config = ConfigCenter::instance();
    if (o != nullptr && config != nullptr) {
        o->moveHoverBall(config->hoverBallPosition(), config->hoverBallOverlaySize());
    }
}

void GameWindowDataController::confirmWindowClose() {
    GameWindowOverlayController* o = overlay();
    if (windowController() == nullptr || o == nullptr) {
        return;
    }
    o->showMessageBox(QStringLiteral("提示"), QStringLiteral("是否确认退出游戏"), QStringLiteral("继续游戏"), nullptr,
                      QStringLiteral("退出游戏"), [this] { quitClient(); }, QString(), QString(), QString());
    if (NimbraWindowManager* manager = windowManager()) {
        manager->activateGameWindow();
    }
}

void GameWindowDataController::quitClient() {
    LOG_INFO("Quit game on system shutting down.");
    QuitGameReportWorker report;
    report.setErrorCode(0);
    report.setReason(1);
    report.triggerReport();
    stopCoreGame();
    if (NimbraApp* app = NimbraApp::instance()) {
        app->onQuitApp();
    }
}

void GameWindowDataController::triggerStopGameFromCore_slot(QString msg) {
    stopGame();
    emit triggerShowMsgOnClient(msg, QStringLiteral("退出游戏"), QStringLiteral("好的"));
}

// Session events.

void GameWindowDataController::handleGameError(int code, const QString&) {
    switch (code) {
    case -1001: case -1000:
        showGameErrorAndStop(code, QStringLiteral("服务器繁忙，请稍后再试"), QStringLiteral("退出游戏"),
                             QStringLiteral("连接中断"));
        return;
    case -63005: case -63002: case -1020: case -1019: case -1015: case -1012: case -1011: case -1010:
    case -1009: case -1008: case -1003: case -1002:
        showGameErrorAndStop(code, QStringLiteral("服务器连接中断，请检查网络后再重新尝试"),
                             QStringLiteral("退出游戏"), QStringLiteral("连接中断"));
        return;
    case -1016: case -1014: case -1013: case -1006: case -1005: case -1004:
        showGameErrorAndStop(code, QStringLiteral("游戏初始化失败，请重新开启游戏"), QStringLiteral("退出游戏"),
                             QStringLiteral("连接中断"));
        return;
    case -1027: case -1026: case -1025:
        showStartFailure(code);
        return;
    case -1024: case -1018:
        LOG_ERROR("Operator failed error code: {}.", code);
        return;
    case -655: case -555: case -534: case -484: case -483: case -430: case -420: case -414: case -413:
    case -406: case -405: case -403: case -402: case -401: case -400: case -109: case -108: case -107:
    case -106: case -105: case -103: case -102: case -101: case -100: case -6: case -5: case -4: case -3:
    case -2: case -1:
        LOG_ERROR("Error code no need to process: {}.", code);
        return;
    case -1023: case -1021: case -1017: case -1007: case 0:
        LOG_INFO("Special errors: {}.", code);
        return;
    default:
        showGameErrorAndStop(code, QStringLiteral("游戏错误"), QStringLiteral("退出游戏"), QStringLiteral("游戏错误"));
        return;
    }
}

void GameWindowDataController::showGameErrorAndStop(int code, const QString& content, const QString& buttonText,
                                                    const QString& title) {
    GameWindowOverlayController* o = overlay();
    if (windowController() == nullptr || o == nullptr) {
        // Nobody can press the box's button: the session ends here.
        LOG_ERROR("Game error to stop game: {}, without overlay.", code);
        stopCoreGame();
        destroyGameWindow();
        return;
    }
    stopLongWaitTimer();
    stopCoreGame();
    LOG_ERROR("Game error to stop game: {}.", code);
    o->hideLoading();
    o->showAlertMessageBox(title, errorText(content, code), buttonText, [this, code] {
        QuitGameReportWorker report;
        report.setErrorCode(code);
        report.setReason(4);
        report.triggerReport();
        destroyGameWindow();
    });
}

void GameWindowDataController::showStartFailure(int code) {
    QString content;
    if (code <= -1025 && code >= -1027) {
        content = textOf(QStringLiteral("nq_error_code_%1_msg").arg(-code).toLatin1().constData());
    } else {
        content = QStringLiteral("游戏异常错误码处理退出");
    }
    showGameErrorAndStop(code, content, QStringLiteral("退出游戏"), QStringLiteral("启动失败"));
    KibanaWorker::OnGameExitAlert(code);
}

void GameWindowDataController::triggerConnectFailedEvent_slot(int32_t code, QString msg) {
    if (!sessionLive) {
        return;
    }
    handleGameError(code, msg);
    KibanaWorker::OnConnectGameError(QString::number(code));
}

void GameWindowDataController::triggerConnectSuccEvent_slot(int32_t code, QString) {
    if (!sessionLive) {
        return;
    }
    if (code == -1007) {
        emit triggerConnectGameServerSucceed(aliasNRegionID);
    } else if (code == -1023) {
        if (ReportDataSource* reports = ReportDataSource::instance()) {
            reports->updateNetState();
        }
        if (connectedOnce) {
            emit triggerReconnectGameSucceed();
            clearReconnecting();
        } else {
            emit triggerConnectGameServerSucceed(aliasNRegionID);
        }
    }
    connectedOnce = true;
    KibanaWorker::OnConnectGameSuccess(code == -1023);
}

void GameWindowDataController::triggerDisconnectedEvent_slot(int32_t code, QString msg) {
    if (!sessionLive) {
        return;
    }
    if (!connectedOnce) {
        if (BusinessDataOperator::isStartGameRetryErrorCode(code)) {
            LOG_INFO("Reconnect game when start game with error: {}.", code);
            reconnectGame();
        } else {
            handleGameError(code, msg);
        }
        return;
    }
    if (notPlayingToastController) {
        notPlayingToastController->closeToast();
    }
    if (code == -1020 && reconnecting) {
        reconnecting = false;
        emit triggerReconnectGameFailed(code, msg);
        KibanaWorker::OnActionStepMsg(
            QStringLiteral("Reconnect game is falied, code:%1, msg:%2.").arg(code).arg(msg));
        return;
    }
    if (code == -1020 || code == -1019 || code == -1011) {
        emit triggerReconnectGameRequest();
        KibanaWorker::OnGameError(QString::number(code));
        KibanaWorker::OnGameExitAlert(code);
    }
}

void GameWindowDataController::triggerGameStopEvent_slot(int32_t code, QString msg) {
    if (!sessionLive) {
        return;
    }
    if (BusinessDataSource* data = BusinessDataSource::instance()) {
        data->onGameStopped();
    }
    if (code == -1017) {
        showKickedOffline(msg, code);
    } else if (code == -1022) {
        showIdleTimeout(msg, code);
    } else {
        handleGameError(code, msg);
    }
    KibanaWorker::OnGameError(QString::number(code));
    KibanaWorker::OnExitGame();
    KibanaWorker::OnGameExitAlert(code);
}

void GameWindowDataController::triggerGameInfoEvent_slot(int32_t code, QString msg) {
    if (!sessionLive) {
        return;
    }
    if (code == -1021) {
        if (overlay() == nullptr) {
            return;
        }
        LOG_INFO("Keep playing: NOT_PLAYING_TIPS, error code: {}; msg: {}", code, msg);
        if (!notPlayingToastController) {
            notPlayingToastController = std::make_unique<GameNotPlayingTipToastController>();
            notPlayingToastController->bindGameWindowDataController(this);
            connect(notPlayingToastController.get(), &GameNotPlayingTipToastController::requestKeepPlaying, this,
                    &GameWindowDataController::requestKeepPlaying_slot);
        }
        notPlayingToastController->onGameInfo(msg);
        return;
    }
    handleGameError(code, msg);
}

void GameWindowDataController::requestKeepPlaying_slot() {
    LOG_INFO("Keep playing: trigger sdk keep playing.");
    corvell::ICorvell* core = sessionLive ? currentCore() : nullptr;
    if (core == nullptr) {
        return;
    }
    const int result = core->keepPlaying();
    if (result == 1) {
        emit triggerGameKeepPlaying();
    } else {
        LOG_ERROR("Keep playing failed: {}.", result);
    }
}

void GameWindowDataController::triggerReceivedFirstFrame_slot() {
    if (!sessionLive) {
        return;
    }
    LOG_INFO("Received first frame.");
    firstFrameReceived = true;
    badNetworkCount = 0;
    refreshGameCursor();
    if (BusinessDataSource* data = BusinessDataSource::instance()) {
        data->onReceivedFirstFrame();
    }
    if (GameWindowOverlayController* o = overlay()) {
        o->receivedFirstFrame();
    }
    endBlackPage(1);
    corvell::ICorvell* core = currentCore();
    if (core == nullptr) {
        return;
    }
    core->setStatsInterval(1);
    onLocalClipboardChanged();
    const int keepAlive = BusinessDataOperator::getGameKeepAliveMinutes() * 60000;
    core->setKeepaliveConfig(static_cast<uint32_t>(keepAlive), 30000);
    KibanaWorker::OnActionStepMsg(QStringLiteral("Set keep alive value:%1ms, notification none playing value:%2.")
                                      .arg(keepAlive)
                                      .arg(30000));
    if (SpeedLimitDataSource* speedLimits = SpeedLimitDataSource::instance()) {
        speedLimits->restoreSavedGear();
    }
    applyVideoQualityMode();
    applyFpsType();
    KibanaWorker::OnReceivedFirstFrame();
}

void GameWindowDataController::triggerStatisticInfo_slot() {
    auto* handler = qobject_cast<NimbraSDKWrapperSpace::NimbraEventHandler*>(sender());
    if (handler == nullptr) {
        LOG_ERROR("Event handler is null!");
        return;
    }
    if (!sessionLive) {
        return;
    }
    const NimbraSDKWrapperSpace::StatisticInfoCopy record = handler->statisticInfo();
    if (GameWindowOverlayController* o = overlay()) {
        const corvell::StatisticInfo& info = record.info();
        o->updateStatisticInfo(static_cast<int>(info.rtt), info.lossRate, info.receiveRate,
                               static_cast<int>(info.renderFps));
        checkBadNetwork(info.receiveFps);
    }
    if (!netStateReporter) {
        netStateReporter = new PlayerNetStateReportWorker(this);
        if (ConfigCenter* config = ConfigCenter::instance()) {
            netStateReporter->setFpsType(config->gameFpsSetting());
        }
    }
    netStateReporter->addStatisticInfo(record.info());
}

void GameWindowDataController::triggerConnectionInfo_slot() {
    auto* handler = qobject_cast<NimbraSDKWrapperSpace::NimbraEventHandler*>(sender());
    if (handler == nullptr) {
        LOG_ERROR("Event handler is null!");
        return;
    }
    const corvell::ConnectionInfo info = handler->connectionInfo();
    if (ReportDataSource* reports = ReportDataSource::instance()) {
        reports->setGsIp(QString::fromUtf8(info.serverAddress, static_cast<int>(strnlen(info.serverAddress, 256))));
        reports->setGsPort(QString::number(info.serverPort));
    }
}

void GameWindowDataController::showKickedOffline(const QString& msg, int code) {
    GameWindowOverlayController* o = overlay();
    if (windowController() == nullptr || o == nullptr) {
        LOG_ERROR("Overlay controller is null!");
        // Nobody can press the box's button: the session ends here.
        resetCore();
        destroyGameWindow();
        return;
    }
    int type = 0;
    QString title;
    QString content;
    if (!BusinessDataOperator::parseKickedOfflineMessage(msg, type, title, content)) {
        KibanaWorker::OnActionStepMsg(QStringLiteral("Game kicked offline message parse failed."));
        // The core has ended the game either way; the player still learns it.
        type = 4;
    }
    if (type == 1) {
        auto exitGame = [this] {
            TimeOutChoiceReportWorker choice;
            choice.setEventId(406);
            choice.setOp(2);
            choice.triggerReport();
            QuitGameReportWorker quit;
            quit.setErrorCode(0);
            quit.setReason(2);
            quit.triggerReport();
            destroyGameWindow();
        };
        FunctionSwitchCenter* switches = functionSwitches();
        if (switches != nullptr && switches->isFunctionEnabled(kFunctionCharge)) {
            QString tip;
            QString tipTextColour;
            QString tipBackgroundColour;
            BusinessDataSource* data = BusinessDataSource::instance();
            if (data != nullptr && data->isCoinQueue()) {
                tip = textOf("game_time_run_out_dialog_coin_privilege_tips");
                tipTextColour = QStringLiteral("#EE371A");
                tipBackgroundColour = QStringLiteral("#0DEE371A");
            }
            o->showMessageBox(title, content, QStringLiteral("退出游戏"), exitGame, QStringLiteral("前往购买"),
                              [this] {
                                  destroyGameWindow();
                                  TimeOutChoiceReportWorker choice;
                                  choice.setEventId(406);
                                  choice.setOp(1);
                                  choice.triggerReport();
                                  if (ReportDataSource* reports = ReportDataSource::instance()) {
                                      reports->setRechargeEntrance(9);
                                  }
                                  emit triggerRequestPurchase();
                              },
                              tip, tipTextColour, tipBackgroundColour);
        } else {
            o->showMessageBox(title, content, QStringLiteral("退出游戏"), exitGame, QString(), nullptr, QString(),
                              QString(), QString());
        }
    } else {
        if (type != 2) {
            title = QStringLiteral("温馨提示");
        }
        if (type == 3) {
            content = QStringLiteral("账号在另一处重复登录");
        } else if (type == 4) {
            content = QStringLiteral("您已断开连接，请稍后再试");
        } else if (type != 2) {
            content = QStringLiteral("您已断开连接，请稍后再试（%1）").arg(type);
        }
        LOG_INFO("Kicked user info caption: {}, content: {}, game kicked user type: {}, game info code: {}.", title,
                 content, type, code);
        o->showMessageBox(title, content, QStringLiteral("退出游戏"),
                          [this, code] {
                              QuitGameReportWorker quit;
                              quit.setErrorCode(code);
                              quit.setReason(4);
                              quit.triggerReport();
                              destroyGameWindow();
                          },
                          QString(), nullptr, QString(), QString(), QString());
    }
    resetCore();
}

void GameWindowDataController::showIdleTimeout(const QString&, int code) {
    GameWindowOverlayController* o = overlay();
    if (windowController() == nullptr || o == nullptr) {
        LOG_ERROR("Overlay controller is null.");
        resetCore();
        destroyGameWindow();
        return;
    }
    o->showMessageBox(QStringLiteral("游戏结束"), errorText(QStringLiteral("因为您长时间未操作游戏，已中断连接"), code),
                      QStringLiteral("退出游戏"),
                      [this, code] {
                          QuitGameReportWorker quit;
                          quit.setErrorCode(code);
                          quit.setReason(8);
                          quit.triggerReport();
                          GameNoActionReportWorker knocked(3, 0);
                          knocked.triggerReport();
                          destroyGameWindow();
                      },
                      QString(), nullptr, QString(), QString(), QString());
    resetCore();
    ReportDataSource* reports = ReportDataSource::instance();
    if (reports != nullptr && reports->isInNoAction()) {
        GameNoActionReportWorker ended(2, 1);
        ended.triggerReport();
    }
}

void GameWindowDataController::checkBadNetwork(uint32_t clientFps) {
    GameWindowOverlayController* o = overlay();
    if (!BusinessDataOperator::isBadNetworkDialogEnabled() || windowController() == nullptr || o == nullptr ||
        o->hasMessageBox() || reconnecting) {
        badNetworkCount = 0;
        return;
    }
    const int seconds = BusinessDataOperator::getBadNetworkDialogTimeLimit();
    const int fpsLimit = BusinessDataOperator::getBadNetworkDialogFpsLimit();
    if (clientFps > static_cast<uint32_t>(fpsLimit)) {
        badNetworkCount = 0;
        return;
    }
    badNetworkCount += 1;
    if (badNetworkCount < seconds) {
        return;
    }
    badNetworkCount = 0;
    LOG_INFO("Will show bad network dialog. In the lasted {} seconds, fps was below {}.", seconds, fpsLimit);
    NetworkPoorReportWorker start;
    start.reportStart();
    o->showMessageBox(QStringLiteral("网络较差"), textOf("content_bad_network_dialog"), QStringLiteral("重新连接"),
                      [this] {
                          LOG_INFO("Close bad network dialog. And, request reconnect");
                          corvell::ICorvell* core = sessionLive ? currentCore() : nullptr;
                          if (core == nullptr) {
                              return;
                          }
                          core->reconnectGameServer(kReconnectTimeoutMs);
                          NetworkPoorReportWorker end;
                          end.reportEnd(2);
                      },
                      QStringLiteral("取消"),
                      [] {
                          LOG_INFO("Close bad network dialog.");
                          NetworkPoorReportWorker end;
                          end.reportEnd(1);
                      },
                      QString(), QString(), QString());
}

// Stream quality.

void GameWindowDataController::setBitrate_slot(uint32_t minBitrate, uint32_t maxBitrate) {
    corvell::ICorvell* core = sessionLive ? currentCore() : nullptr;
    if (core == nullptr) {
        return;
    }
    const int result = core->setBitrate(toCoreBitrate(minBitrate), toCoreBitrate(maxBitrate));
    if (result == -1018) {
        handleGameError(result, QString());
    } else if (ReportDataSource* reports = ReportDataSource::instance()) {
        reports->setImageQuality(static_cast<int>(std::min<uint32_t>(maxBitrate, std::numeric_limits<int>::max())));
    }
    KibanaWorker::OnChoiceBitrate(QStringLiteral("min: %1, max: %2").arg(minBitrate).arg(maxBitrate));
}

void GameWindowDataController::triggerFpsTypeChanged_slot() { applyFpsType(); }

void GameWindowDataController::triggerVideoQualityModeChanged_slot() { applyVideoQualityMode(); }

void GameWindowDataController::applyFpsType() {
    if (!firstFrameReceived) {
        LOG_ERROR("Set fps type failed, MUST setting after receive first frame.");
        return;
    }
    corvell::ICorvell* core = sessionLive ? currentCore() : nullptr;
    ConfigCenter* config = ConfigCenter::instance();
    if (core == nullptr || config == nullptr) {
        return;
    }
    const int fps = config->gameFpsSetting();
    core->setFps(static_cast<uint32_t>(fps));
    KibanaWorker::OnActionStepMsg(QStringLiteral("Set game fps type:%1.").arg(fps));
    if (netStateReporter) {
        netStateReporter->setFpsType(fps);
    }
}

void GameWindowDataController::applyVideoQualityMode() {
    if (!firstFrameReceived) {
        LOG_ERROR("Set video quality mode failed, MUST setting after receive first frame.");
        return;
    }
    corvell::ICorvell* core = sessionLive ? currentCore() : nullptr;
    ConfigCenter* config = ConfigCenter::instance();
    if (core == nullptr || config == nullptr) {
        return;
    }
    int mode = config->gameVideoQualityMode();
    FunctionSwitchCenter* switches = functionSwitches();
    if (mode != 0 && switches != nullptr && !switches->isFunctionEnabled(kFunctionVideoQualityMode)) {
        config->setGameVideoQualityMode(0);
        mode = 0;
    }
    core->setQosPolicy(mode);
    KibanaWorker::OnActionStepMsg(QStringLiteral("Set game video quality mode:%1.").arg(mode));
    restoreSpeedLimit();
}

void GameWindowDataController::restoreSpeedLimit() {
    SpeedLimitDataSource* speedLimits = SpeedLimitDataSource::instance();
    SpeedLimitGear gear;
    if (speedLimits == nullptr || !speedLimits->currentGear(gear)) {
        return;
    }
    LOG_INFO("Reset last speed limit: {}, {}.", gear.bottom, gear.top);
    setBitrate_slot(static_cast<uint32_t>(std::max(gear.bottom, 0)), static_cast<uint32_t>(std::max(gear.top, 0)));
}

// Input.

// Every key sent to the core goes to the action log with the core's answer.
void GameWindowDataController::sendKeyDown(corvell::ICorvell* core, int code) {
    const int result = core->keyboardDown(static_cast<uint8_t>(code));
    if (actionLogsCollector != nullptr) {
        actionLogsCollector->collectKeyboardAction(kKeyDownAction, code, result);
    }
}

void GameWindowDataController::sendKeyUp(corvell::ICorvell* core, int code) {
    const int result = core->keyboardUp(static_cast<uint8_t>(code));
    if (actionLogsCollector != nullptr) {
        actionLogsCollector->collectKeyboardAction(kKeyUpAction, code, result);
    }
}

void GameWindowDataController::triggerKeyDown_slot(int keyCode) {
    if (keyCode < 0 || keyCode > 255 || !windowActive) {
        return;
    }
    if (isNoRepeatKey(keyCode) && keyStates[keyCode] == 1) {
        return;
    }
    keyStates[keyCode] = 1;
    if ((keyCode == 'Q' || keyCode == kVkF4) && keyStates[kVkMenu] == 1) {
        return;
    }
    corvell::ICorvell* core = sessionLive ? currentCore() : nullptr;
    if (core == nullptr) {
        return;
    }
    if (const ModifierPair* pair = modifierVariant(keyCode)) {
        const int variant = winplatform::isKeyDown(pair->right) ? pair->right : pair->left;
        LOG_TRACE("Send key {} down to game.", variant);
        if (keyStates[variant] == 0) {
            sendKeyDown(core, variant);
            keyStates[variant] = 1;
        }
    }
    LOG_TRACE("Send key {} down to game.", keyCode);
    sendKeyDown(core, keyCode);
    emit triggerGameKeepPlaying();
    if (keyCode == kVkMenu) {
        LOG_TRACE("Alt state set to down.");
    }
}

void GameWindowDataController::triggerKeyUp_slot(int keyCode) {
    if (keyCode < 0 || keyCode > 255 || !windowActive) {
        return;
    }
    if (isLockKey(keyCode) && winplatform::isLockToggled(keyCode) && keyStates[keyCode] == 1) {
        return;
    }
    if (keyStates[keyCode] == 0) {
        return;
    }
    keyStates[keyCode] = 0;
    corvell::ICorvell* core = sessionLive ? currentCore() : nullptr;
    if (core == nullptr) {
        return;
    }
    if (const ModifierPair* pair = modifierVariant(keyCode)) {
        if (keyStates[pair->left] == 1) {
            LOG_TRACE("Send left key {} up to game.", pair->left);
            sendKeyUp(core, pair->left);
            keyStates[pair->left] = 0;
        }
        if (keyStates[pair->right] == 1) {
            LOG_TRACE("Send right key {} up to game.", pair->right);
            sendKeyUp(core, pair->right);
            keyStates[pair->right] = 0;
        }
    }
    LOG_TRACE("Send key {} up to game.", keyCode);
    sendKeyUp(core, keyCode);
    emit triggerGameKeepPlaying();
    if (keyCode == kVkMenu) {
        LOG_TRACE("Alt state set to up.");
        recoverCursorState();
    }
}

void GameWindowDataController::triggerActive_slot(bool isActive, bool) {
    LOG_DEBUG("Game window {}active.", isActive ? "" : "de");
    corvell::ICorvell* core = sessionLive ? currentCore() : nullptr;
    if (core == nullptr) {
        return;
    }
    windowActive = isActive;
    LOG_TRACE("Current window state is {}.", isActive ? "active" : "inactive");
    if (isActive) {
        for (int code : kLockKeys) {
            const bool toggled = winplatform::isLockToggled(code);
            if (toggled && keyStates[code] == 0) {
                keyStates[code] = 1;
                sendKeyDown(core, code);
            } else if (!toggled && keyStates[code] == 1) {
                keyStates[code] = 0;
                sendKeyUp(core, code);
            }
        }
        if (winplatform::isKeyDown(kVkMenu)) {
            LOG_DEBUG("Active, alt is still down.");
            keyStates[kVkMenu] = 1;
            sendKeyDown(core, kVkMenu);
        }
        if (activateTimer == nullptr) {
            activateTimer = TimerOperator::createTimer(this, true);
            connect(activateTimer, &TimerOperator::TickTimer::timeout, this,
                    &GameWindowDataController::onActivateTimeout);
        }
        activateTimer->stop();
        activateTimer->start(150);
        return;
    }
    if (activateTimer != nullptr) {
        activateTimer->stop();
    }
    if (!remoteCursorVisible) {
        setCursorShown(true);
    }
    for (int code = 0; code < 256; ++code) {
        if (keyStates[code] == 1) {
            LOG_DEBUG("Deactive, reset key {} state.", code);
            keyStates[code] = 0;
            sendKeyUp(core, code);
        }
    }
    windowIdle = false;
}

void GameWindowDataController::onActivateTimeout() {
    if (!windowActive || windowMoving || windowIdle) {
        LOG_TRACE("Ignore activate: {}/{}/{}.", windowActive, windowMoving, windowIdle);
        return;
    }
    GameWindowOverlayController* o = overlay();
    if (o != nullptr && o->hasPopup()) {
        emit triggerActivateOverlayWindow();
    } else {
        recoverCursorState();
    }
}

void GameWindowDataController::triggerWindowMove_slot(bool enterMove) {
    LOG_DEBUG("Window move: {}.", enterMove);
    windowMoving = enterMove;
    if (!enterMove) {
        GameWindowOverlayController* o = overlay();
        if (o != nullptr && o->hasPopup()) {
            emit triggerActivateOverlayWindow();
        } else {
            recoverCursorState();
        }
    }
}

void GameWindowDataController::triggerEnterIdle_slot(bool enterIdle) {
    LOG_DEBUG("Enter idle.");
    if (windowIdle && !enterIdle && !windowMoving) {
        recoverCursorState();
    }
    windowIdle = enterIdle;
}

void GameWindowDataController::recoverCursorState() {
    LOG_DEBUG("Recover cursor state.");
    if (remoteCursorVisible) {
        LOG_DEBUG("Cursor is visible, no need to recover.");
        return;
    }
    if (!windowActive) {
        LOG_DEBUG("Window is not activate state, no need to recover.");
        return;
    }
    if (keyStates[kVkMenu] == 1) {
        LOG_DEBUG("Alt is down, no need to recover.");
        return;
    }
    setCursorShown(false);
    emit triggerMoveCursorPercent(static_cast<float>(cursorPercentX), static_cast<float>(cursorPercentY));
}

void GameWindowDataController::setCursorShown(bool shown) {
    if (shown == cursorShown) {
        return;
    }
    LOG_DEBUG("{} cursor.", shown ? "Show" : "Hide");
    cursorShown = shown;
    const QCursor cursor = shown ? gameCursor : QCursor(Qt::BlankCursor);
    if (overrideCursorSet) {
        QGuiApplication::changeOverrideCursor(cursor);
    } else {
        QGuiApplication::setOverrideCursor(cursor);
        overrideCursorSet = true;
    }
    emit triggerClipCursor(!shown);
    emit cursorVisibilityChanged(shown);
    if (!shown && cursorGuidePending) {
        cursorGuidePending = false;
        if (GameWindowOverlayController* o = overlay()) {
            o->showMessageToast(textOf("pc_show_cursor_guide_tips"), nullptr, nullptr, QStringLiteral("我知道了"), 7,
                                QString(), nullptr, QString(), QString());
            if (ConfigCenter* config = ConfigCenter::instance()) {
                config->setShowCursorGuideVisible(false);
            }
        }
    }
}

void GameWindowDataController::triggerMouseVisibilityChanged_slot(bool visible) {
    if (!sessionLive) {
        return;
    }
    LOG_DEBUG("Cursor visibility changed: {}.", visible ? "visible" : "invisible");
    if (windowActive && !windowMoving && !windowIdle) {
        setCursorShown(visible);
        if (visible && !remoteCursorVisible) {
            triggerMousePositionChanged_slot(0.5, 0.5);
        }
    }
    remoteCursorVisible = visible;
}

void GameWindowDataController::triggerMousePositionChanged_slot(double x, double y) {
    LOG_TRACE("Mouse position changed to ({}, {}).", x, y);
    if (windowActive && !windowMoving && !windowIdle) {
        emit triggerMoveCursorPercent(static_cast<float>(x), static_cast<float>(y));
    }
    cursorPercentX = x;
    cursorPercentY = y;
}

void GameWindowDataController::triggerMouseMove_slot(QPointF pos, QSize relative) {
    LOG_TRACE("Mouse move: ({}, {}), ({}, {}).", pos.x(), pos.y(), relative.width(), relative.height());
    corvell::ICorvell* core = windowActive && sessionLive ? currentCore() : nullptr;
    if (core == nullptr) {
        return;
    }
    core->mouseMove(pos.x(), pos.y(), relative.width(), relative.height());
    emit triggerGameKeepPlaying();
}

void GameWindowDataController::triggerMousePress_slot(Qt::MouseButton button, QPointF pos) {
    LOG_TRACE("Mouse press: {} at ({}, {}).", static_cast<int>(button), pos.x(), pos.y());
    corvell::ICorvell* core = windowActive && sessionLive ? currentCore() : nullptr;
    if (core == nullptr) {
        return;
    }
    int result = -1;
    const char* name = nullptr;
    if (button == Qt::LeftButton) {
        name = "left";
        result = core->mouseLeftDown(pos.x(), pos.y());
    } else if (button == Qt::MiddleButton) {
        name = "middle";
        result = core->mouseMiddleDown(pos.x(), pos.y());
    } else if (button == Qt::RightButton) {
        name = "right";
        result = core->mouseRightDown(pos.x(), pos.y());
    }
    if (name != nullptr) {
        LOG_TRACE("Send {} button down to game.", name);
        if (actionLogsCollector != nullptr) {
            actionLogsCollector->collectMouseAction(kButtonDownAction, actionButton(button), result);
        }
        if (result == 0) {
            LOG_ERROR("Send {} button down to game, but result is unexpected.", name);
        }
    }
    emit triggerGameKeepPlaying();
}

void GameWindowDataController::triggerMouseRelease_slot(Qt::MouseButton button, QPointF pos) {
    LOG_TRACE("Mouse release: {} at ({}, {}).", static_cast<int>(button), pos.x(), pos.y());
    corvell::ICorvell* core = windowActive && sessionLive ? currentCore() : nullptr;
    if (core == nullptr) {
        return;
    }
    int result = 0;
    if (button == Qt::LeftButton) {
        LOG_TRACE("Send left button up to game.");
        result = core->mouseLeftUp(pos.x(), pos.y());
    } else if (button == Qt::MiddleButton) {
        LOG_TRACE("Send middle button up to game.");
        result = core->mouseMiddleUp(pos.x(), pos.y());
    } else if (button == Qt::RightButton) {
        LOG_TRACE("Send right button up to game.");
        result = core->mouseRightUp(pos.x(), pos.y());
    }
    if (actionButton(button) != 0 && actionLogsCollector != nullptr) {
        actionLogsCollector->collectMouseAction(kButtonUpAction, actionButton(button), result);
    }
    emit triggerGameKeepPlaying();
}

void GameWindowDataController::triggerMouseWheel_slot(int delta) {
    LOG_TRACE("Mouse wheel: {}.", delta);
    corvell::ICorvell* core = windowActive && sessionLive ? currentCore() : nullptr;
    if (core == nullptr) {
        return;
    }
    LOG_TRACE("Send mouse scroll to game.");
    core->mouseWheel(delta);
    emit triggerGameKeepPlaying();
}

void GameWindowDataController::triggerIMEInput_slot(QString text) {
    corvell::ICorvell* core = sessionLive ? currentCore() : nullptr;
    if (core == nullptr || text.isEmpty()) {
        return;
    }
    const QByteArray bytes = text.toUtf8();
    core->sendImeString(bytes.constData(), static_cast<unsigned>(bytes.size()));
}

void GameWindowDataController::triggerIMEStatusChanged_slot(bool isActivate) {
    LOG_DEBUG("IME is activate: {}.", isActivate ? "true" : "false");
    emit triggerActivateIME(isActivate);
}

void GameWindowDataController::triggerAltQPress_slot() {
    LOG_DEBUG("Alt+Q try to open hover ball.");
    if (GameWindowOverlayController* o = overlay()) {
        o->requestGameWindowHoverBallOpen_slot();
    }
}

void GameWindowDataController::onLocalClipboardChanged() {
    LOG_DEBUG("Clipboard changed.");
    corvell::ICorvell* core = sessionLive ? currentCore() : nullptr;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (core == nullptr || clipboard == nullptr) {
        return;
    }
    const QMimeData* data = clipboard->mimeData(QClipboard::Clipboard);
    const QString text = data != nullptr && data->hasText() ? data->text() : QString();
    // An empty clipboard is not sent: the game would receive a lone NUL byte as text.
    if (text.isEmpty()) {
        return;
    }
    LOG_DEBUG("Send clipboard text to game.");
    const QByteArray bytes = text.toUtf8();
    core->sendClipboardString(bytes.constData(), static_cast<unsigned>(bytes.size()));
}

void GameWindowDataController::triggerClipboardDataChanged_slot(QString text) {
    if (!sessionLive) {
        return;
    }
    LOG_DEBUG("Set clipboard.");
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->setText(text, QClipboard::Clipboard);
    }
}

void GameWindowDataController::triggerGamepadDeviceChanged_slot(QVector<uint16_t>, QVector<uint16_t>,
                                                                uint32_t count) {
    if (count > 0) {
        LOG_INFO("gamepad connected.");
        gamepadConnected = true;
    } else {
        LOG_INFO("gamepad disconnected.");
        gamepadConnected = false;
    }
}

void GameWindowDataController::triggerGamepadStateChanged_slot(uint16_t vendorId, uint16_t productId,
                                                               uint16_t buttons, uint8_t leftTrigger,
                                                               uint8_t rightTrigger, int16_t leftThumbX,
                                                               int16_t leftThumbY, int16_t rightThumbX,
                                                               int16_t rightThumbY) {
    LOG_DEBUG("GamepadState: vendorId:{} productId:{} buttons:{} leftTrigger:{} rightTrigger:{} leftThumbX:{} "
              "leftThumbY:{} rightThumbX:{} rightThumbY:{}.",
              vendorId, productId, buttons, leftTrigger, rightTrigger, leftThumbX, leftThumbY, rightThumbX,
              rightThumbY);
    GameWindowOverlayController* o = overlay();
    if (o == nullptr) {
        return;
    }
    const bool start = (buttons & kGamepadStart) != 0;
    const bool shoulder = (buttons & kGamepadLeftShoulder) != 0;
    if (start && shoulder) {
        o->toggleHoverBoard();
    } else if (!start && !shoulder && !gamepadStartHeld && !gamepadShoulderHeld && !o->isOverlayIdle()) {
        const qint64 now = TimerOperator::processMSecs();
        if (lastPauseToastMs < 0 || now - lastPauseToastMs >= kPauseToastSpacingMs) {
            o->showToast(textOf("mac_gamdpad_pause_toast"), true, 1500);
            lastPauseToastMs = now;
        }
    }
    gamepadStartHeld = start;
    gamepadShoulderHeld = shoulder;
    ConfigCenter* config = ConfigCenter::instance();
    if (gamepadConnected && config != nullptr && config->gamepadConnectedTipVisible()) {
        const QString pad = vendorId == kMicrosoftVendor ? QStringLiteral("LB") : QStringLiteral("L1");
        o->showMessageToast(QStringLiteral("使用手柄按下“%1+option”可打开/关闭悬浮球").arg(pad),
                            [] { reportGamepadTip(1); }, [] { reportGamepadTip(2); }, QStringLiteral("我知道了"), 7,
                            QString(), nullptr, QString(), QString());
        config->setGamepadConnectedTipVisible(false);
    }
    NimbraWindowManager* manager = windowManager();
    if (manager != nullptr && manager->isGameWindowActive()) {
        emit triggerGameKeepPlaying();
    }
}

namespace {

// The logout functions of the in-game SDK: the game has signed the player out.
bool isLogoutFunction(const QString& function) {
    static const QSet<QString> logout{QStringLiteral("login_logout"), QStringLiteral("login_logout_without_confirm"),
                                      QStringLiteral("login_switch_role")};
    return logout.contains(function);
}

// "i" read as a 32-bit integer; 0 for anything that is no integral number.
int32_t requestIndex(const QJsonValue& value) {
    if (!value.isDouble()) {
        return 0;
    }
    const double number = value.toDouble();
    // The range first: casting a double outside it is undefined.
    if (!(number >= std::numeric_limits<int32_t>::min() && number <= std::numeric_limits<int32_t>::max()) ||
        std::trunc(number) != number) {
        return 0;
    }
    return static_cast<int32_t>(number);
}

QString utf8(const char* text) {
    return QString::fromUtf8(text != nullptr ? text : "");
}

}  // namespace

std::function<void(const QString&)> GameWindowDataController::answerInSession(int index) {
    const QPointer<GameWindowDataController> self(this);
    const quint64 serial = sessionSerial;
    return [self, serial, index](const QString& data) {
        if (!self || self->sessionSerial != serial) {
            return;
        }
        if (corvell::ICorvell* core = self->liveCore()) {
            GameDataHelper::sendInvokeResponse(core, index, data);
        }
    };
}

void GameWindowDataController::triggerGameDataEvent_slot(QByteArray gameData) {
    if (ostrelWrapper() == nullptr) {
        return;
    }
    QByteArray key;
    if (!GameDataHelper::channelKey(&key)) {
        return;
    }
    const QString plain = GameDataHelper::decrypt(QString::fromUtf8(gameData), key);
    const QJsonDocument document = QJsonDocument::fromJson(plain.toUtf8());
    const QJsonObject message = document.object();
    const QString function = message.value(QLatin1String(GameDataHelper::kFunction)).toString();
    const QJsonValue indexValue = message.value(QLatin1String(GameDataHelper::kIndex));
    const QString line = GameDataHelper::describe(QStringLiteral("in"), function,
                                                  indexValue.isDouble() ? requestIndex(indexValue) : -1,
                                                  gameData.size());
    LOG_DEBUG("NQSDK: {}.", line);
    KibanaWorker::OnGameSendMsgToApp(line);
    if (!document.isObject() || !message.contains(QLatin1String(GameDataHelper::kFunction)) ||
        !message.contains(QLatin1String(GameDataHelper::kParams)) ||
        !message.contains(QLatin1String(GameDataHelper::kIndex))) {
        LOG_ERROR("Parse game data failed!");
        return;
    }
    const QString params = message.value(QLatin1String(GameDataHelper::kParams)).toString();
    const int32_t index = requestIndex(indexValue);
    corvell::ICorvell* core = liveCore();
    if (core == nullptr) {
        return;
    }
    if (function == QLatin1String("invoke")) {
        invokeFlow(params, index, core);
    } else if (function == QLatin1String("invoke_return")) {
        invokeReturnFlow(params, index, core);
    } else if (function == QLatin1String("cloud_set_data")) {
        localData.setData(params);
    } else if (function == QLatin1String("cloud_get_data")) {
        GameDataHelper::sendInvokeResponse(core, index, localData.getData(params));
    } else if (function == QLatin1String("cloud_transmit_data")) {
        const GameLocalDataController::TransmitDataResult result = localData.receiveImagePart(params);
        GameDataHelper::sendInvokeResponse(core, index, result.data);
        showSavedImageNotice(result.status);
    } else if (function == QLatin1String("webview")) {
        QString name;
        QString args;
        if (GameDataHelper::parseInvoke(params, name, args) && webViewController) {
            webViewController->invokeWebview(name, args, index);
        }
    }
}

void GameWindowDataController::invokeFlow(const QString& params, int index, corvell::ICorvell* core) {
    QString name;
    QString args;
    if (!GameDataHelper::parseInvoke(params, name, args)) {
        return;
    }
    if (!interceptChain) {
        interceptChain = Business::Game::createInterceptChain();
    }
    GameWindowOverlayController* o = overlay();
    const Business::Game::InvokeCall call{name, args, index, core, o};
    if (interceptChain->invoke(call)) {
        if (name == QLatin1String("login_pay") && o != nullptr) {
            o->showToast(QStringLiteral("暂不支持支付"), true, 1500);
        }
        LOG_DEBUG("Intercept function.");
        return;
    }
    if (isLogoutFunction(name)) {
        LOG_DEBUG("Close game window.");
        QuitGameReportWorker report;
        report.setErrorCode(0);
        report.setReason(6);
        report.triggerReport();
        emit triggerStopGameFromCore(QStringLiteral("登录失效，请重新启动游戏。"));
        return;
    }
    if (name == QLatin1String("login_login")) {
        args = QStringLiteral(R"({"channel":"cloud"})");
    } else if (name == QLatin1String("login_will_enter_game")) {
        const QJsonObject object = QJsonDocument::fromJson(args.toUtf8()).object();
        if (object.contains(QLatin1String(GameDataHelper::kRoleId))) {
            bool ok = false;
            const qint64 uid = object.value(QLatin1String(GameDataHelper::kRoleId)).toString().toLongLong(&ok, 10);
            if (BusinessDataSource* source = BusinessDataSource::instance()) {
                source->setGameUid(ok ? static_cast<quint64>(uid) : 0);
            }
        }
    } else if (name == QLatin1String("all_set_language")) {
        NimbraApp* app = NimbraApp::instance();
        if (LanguagesCenter* languages = app != nullptr ? app->languagesCenter() : nullptr) {
            languages->saveGameDisplayLanguage(args);
        }
    }
    OstrelSDKWrapper* wrapper = ostrelWrapper();
    std::shared_ptr<ostrel_sdk::IOstrelSDK> sdk = wrapper != nullptr ? wrapper->sdkInstance() : nullptr;
    if (!sdk) {
        return;
    }
    std::function<void(const QString&)> answer = answerInSession(index);
    sdk->invoke(name.toUtf8().constData(), args.toUtf8().constData(), [answer](const char* result) {
        const QString text = utf8(result);
        QCoreApplication* app = QCoreApplication::instance();
        if (app != nullptr) {
            QMetaObject::invokeMethod(app, [answer, text] { answer(text); }, Qt::QueuedConnection);
        }
    });
}

void GameWindowDataController::invokeReturnFlow(const QString& params, int index, corvell::ICorvell* core) {
    QString name;
    QString args;
    if (!GameDataHelper::parseInvoke(params, name, args)) {
        return;
    }
    if (!interceptChain) {
        interceptChain = Business::Game::createInterceptChain();
    }
    if (interceptChain->invoke(Business::Game::InvokeCall{name, args, index, core, overlay()})) {
        LOG_DEBUG("Intercept Invoke return function.");
        return;
    }
    OstrelSDKWrapper* wrapper = ostrelWrapper();
    std::shared_ptr<ostrel_sdk::IOstrelSDK> sdk = wrapper != nullptr ? wrapper->sdkInstance() : nullptr;
    if (!sdk) {
        return;
    }
    std::function<void(const QString&)> answer = answerInSession(index);
    QMetaObject::invokeMethod(
        this,
        [sdk, name = name.toUtf8(), args = args.toUtf8(), answer] {
            if (bridge() == nullptr) {
                return;
            }
            const char* result = sdk->call(name.constData(), args.constData());
            answer(utf8(result));
            if (result != nullptr) {
                sdk->freeResult(result);
            }
        },
        Qt::QueuedConnection);
}

void GameWindowDataController::showSavedImageNotice(int status) {
    if (status == 0) {
        return;
    }
    const QString text = textOf(status == 1 ? "title_save_image_success_pc" : "title_save_image_failed");
    GameWindowOverlayController* o = overlay();
    if (o == nullptr) {
        LOG_ERROR("Overlay controller is null!");
        return;
    }
    if (!BusinessDataOperator::isSaveImageLoadingEnabled()) {
        return;
    }
    const bool withLink = status == 1 && BusinessDataOperator::isImageFolderGuideEnabled();
    const auto banner = [](int op) {
        IngameBannerReportWorker report(6, op);
        report.triggerReport();
    };
    o->showMessageToast(
        text, [banner] { banner(1); }, [banner] { banner(2); }, QString(), 7,
        withLink ? QStringLiteral("打开") : QString(),
        [banner] {
            ConfigCenter* config = ConfigCenter::instance();
            if (config != nullptr) {
                QDesktopServices::openUrl(QUrl::fromLocalFile(config->saveGameScreenshotDirectory()));
            }
            banner(3);
        },
        QString(), QString());
}

void GameWindowDataController::triggerNotification_slot(QString param) {
    LOG_DEBUG("OnNotification: {} bytes.", param.toUtf8().size());
    if (corvell::ICorvell* core = liveCore()) {
        GameDataHelper::sendNotification(core, param);
    }
}
