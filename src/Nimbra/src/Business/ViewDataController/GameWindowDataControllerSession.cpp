// Starting a session on the core, and its end: the core released, the game window closed.
#include "Business/ViewDataController/GameWindowDataController.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

#include "Business/BusinessData/BusinessDataOperator.h"
#include "Business/BusinessData/GameActionLogsCollector.h"
#include "Business/BusinessData/ReportDataSource.h"
#include "Business/ReportWorker/InGameReportWorker.h"
#include "Business/ReportWorker/StartGameReportWorker.h"
#include "Business/ViewDataController/GameNotPlayingTipToastController.h"
#include "Business/ViewDataController/GameWindowDataControllerParts.h"
#include "Config/ConfigCenter.h"
#include "Config/LanguagesCenter.h"
#include "Kibana/KibanaWorker.h"
#include "Logging/Logging.h"
#include "NimbraWindow/NimbraWindow.h"
#include "TimerOperator/TickTimer.h"
#include "TimerOperator/TimeSource.h"
#include "api/corvell.h"

namespace {

using GameWindowParts::bridge;
using GameWindowParts::ostrelWrapper;
using GameWindowParts::overlay;
using GameWindowParts::windowController;
using GameWindowParts::windowManager;

}  // namespace

// Opens the window first, because the core needs its native handle, then starts the core. A result
// of 1 means success, and the loading screen, timer and reporters are set up after that; any other
// releases the core, closes the window and reports the code to the client.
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
    // A guide already shown is not made pending again here. A still pending one is checked against
    // the setting, and without a ConfigCenter it stays pending.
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
        beginSession(window);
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
            // The threshold is in seconds: 30 gives 30000. The timer may have been created anew
            // just above, since stopLongWaitTimer deletes it when a session ends.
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

// Prepares what both start functions need before the core's startGame: connections, window,
// clipboard link and device data. On null the caller must not start the core.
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
    // An existing window is reused and keeps its connections; connecting it again would make each
    // signal arrive twice.
    if (created) {
        connectGameWindow(window);
        connectOverlay();
    }
    if (NimbraWindowManager* manager = windowManager()) {
        manager->showGameWindow();
    }
    // The clipboard belongs to the application and outlives the game window, so one connection
    // serves later sessions too. A second would send each change twice.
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
    // The core takes serverA ahead of serverB, the reverse of this method's parameters; swapping
    // them would still compile.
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
    beginSession(window);
    if (GameWindowOverlayController* o = overlay()) {
        o->showLoadingWithButton(true, QStringLiteral("游戏启动中，黑屏时间可能较长，请耐心等待~"), QString(), nullptr);
        // Only for this window's session: a later one has a check of its own.
        QPointer<NimbraWindow> started = window;
        // No handle to this delayed call is kept for stopping it, so each condition is tested when
        // it fires. started turns null if the window is deleted, and the comparison rules out
        // another window.
        TimerOperator::callLater(BusinessDataOperator::getLaunchGameLoadingThreshold() * 1000, this, [this, started] {
            GameWindowOverlayController* box = overlay();
            // A non-null box implies that windowController() is there, as overlay() goes through
            // it; the call on it below relies on that.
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

// Called only after the core accepted the start. sessionLive opens the input, clipboard and
// quality slots to the core; sessionSerial goes up by one with each session.
void GameWindowDataController::beginSession(NimbraWindow* window) {
    sessionLive = true;
    ++sessionSerial;
    KibanaWorker::OnStartGameSuccess();
    if (OstrelSDKWrapper* sdk = ostrelWrapper()) {
        sdk->setGameWindowHandle(static_cast<WId>(window->nativeWindowHandle()));
    }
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
    // Done first, so that the check runs once per start and not again each time the interval
    // passes.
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
        // This can run inside the timer's own timeout, through longWaitCheck, where a direct
        // delete would destroy the sender; deleteLater waits for the event loop. The null pointer
        // makes the next startGame create a new timer.
        longWaitTimer->deleteLater();
        longWaitTimer = nullptr;
    }
}

// Full end of a session: the core is stopped while it still exists, then released, then the window
// is closed. Without a live session the last two steps still run.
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

// Ends the session on the core and does not close the window. The return value only tells whether
// there was a core to stop: a failing stopGame is logged and still gives true.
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
    // 1 says that the attempt has begun, not that the connection is back, so reconnecting is left
    // set for clearReconnecting or a new start to clear.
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

// Runs after a failed start as well as at a normal end, so each step allows for its object being
// absent. sessionLive goes first, which shuts the slots off from the core before it is released.
void GameWindowDataController::resetCore() {
    sessionLive = false;
    stopLongWaitTimer();
    // An idle warning goes with its session, however it ended: one left scheduled would make the
    // next session's warnings be ignored.
    if (notPlayingToastController) {
        notPlayingToastController->closeToast();
    }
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
        // Taken out of the member before reporting, so that the end is reported once: a later
        // call, such as the one in destroyGameWindow, finds it empty.
        std::unique_ptr<BlackPageReportWorker> reporter = std::move(blackPageReporter);
        reporter->reportEnd(result);
    }
}

// Closes the window and ends the reporters and timers that go with it. It does not itself release
// the core; stopGame and the failed starts call resetCore before it.
void GameWindowDataController::destroyGameWindow() {
    endBlackPage(2);
    stopLongWaitTimer();
    if (notPlayingToastController) {
        notPlayingToastController->closeToast();
    }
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
    // The override cursors are taken off below, so the next setCursorShown or refreshGameCursor
    // has to push a new one instead of changing one.
    overrideCursorSet = false;
    do {
        // Removes one entry per pass until none is left; on an empty stack the first call does
        // nothing.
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

// Only asks: the game runs on until the exit button calls quitClient. The other button has no
// handler, so choosing it ends nothing.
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
    // The report is triggered before stopCoreGame takes the session down, and the application is
    // told last, after the core's release.
    QuitGameReportWorker report;
    report.setErrorCode(0);
    report.setReason(1);
    report.triggerReport();
    stopCoreGame();
    if (NimbraApp* app = NimbraApp::instance()) {
        app->onQuitApp();
    }
}

// msg is taken by value, so it is still intact after stopGame has released the core.
void GameWindowDataController::triggerStopGameFromCore_slot(QString msg) {
    stopGame();
    emit triggerShowMsgOnClient(msg, QStringLiteral("退出游戏"), QStringLiteral("好的"));
}
