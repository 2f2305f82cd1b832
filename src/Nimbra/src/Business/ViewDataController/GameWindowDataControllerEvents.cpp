// The session's events from the core: connection, stop, idle warnings, statistics.
#include "Business/ViewDataController/GameWindowDataController.h"


#include "Business/BusinessData/BusinessDataOperator.h"
#include "Business/BusinessData/BusinessDataSource.h"
#include "Business/BusinessData/ReportDataSource.h"
#include "Business/BusinessData/SpeedLimitDataSource.h"
#include "Business/ReportWorker/InGameReportWorker.h"
#include "Business/ReportWorker/StartGameReportWorker.h"
#include "Business/ViewDataController/GameNotPlayingTipToastController.h"
#include "Business/ViewDataController/GameWindowDataControllerParts.h"
#include "Config/ConfigCenter.h"
#include "Kibana/KibanaWorker.h"
#include "Logging/Logging.h"
#include "NimbraSDK/NimbraEventHandler.h"
#include "api/corvell.h"

namespace {

using GameWindowParts::functionSwitches;
using GameWindowParts::overlay;
using GameWindowParts::windowController;

// Passed to the function switches in showKickedOffline; when it is enabled there, the box of a
// type 1 notice gets a second button that leads to the purchase page.
constexpr int kFunctionCharge = 1;

}  // namespace

// Sorts a core code into one of three outcomes: a box that ends the session, a start failure with
// its own text, or a log line with the session left running. The core's message is ignored, so the
// player sees only the fixed texts below. A code that is not listed falls to the default and ends
// the game, so a new harmless code has to be added to one of the logging groups.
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
    // Logged as errors, yet the session goes on: no box opens and the core is not stopped.
    case -1024: case -1018:
        LOG_ERROR("Operator failed error code: {}.", code);
        return;
    case -655: case -555: case -534: case -484: case -483: case -430: case -420: case -414: case -413:
    case -406: case -405: case -403: case -402: case -401: case -400: case -109: case -108: case -107:
    case -106: case -105: case -103: case -102: case -101: case -100: case -6: case -5: case -4: case -3:
    case -2: case -1:
        LOG_ERROR("Error code no need to process: {}.", code);
        return;
    // Some of these have a meaning in another slot: -1007 and -1023 in the connect-success slot,
    // -1021 in the info slot, -1017 in the stop slot. When one arrives here by a different route
    // it is only noted.
    case -1023: case -1021: case -1017: case -1007: case 0:
        LOG_INFO("Special errors: {}.", code);
        return;
    default:
        showGameErrorAndStop(code, QStringLiteral("游戏错误"), QStringLiteral("退出游戏"), QStringLiteral("游戏错误"));
        return;
    }
}

// Ends the session in two steps when an overlay exists: the core is stopped at once, while the
// game window stays to carry the box and goes only when the button is pressed. Without a window
// controller or an overlay both steps run immediately.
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
    // Releases the core before the player answers, so the button's callback has only the report
    // and the window left to deal with.
    stopCoreGame();
    LOG_ERROR("Game error to stop game: {}.", code);
    o->hideLoading();
    // The code is captured by value because the callback runs after this method has returned. The
    // box text carries the code on a second line, so -1001 ends with "错误码：-1001".
    o->showAlertMessageBox(title, errorText(content, code), buttonText, [this, code] {
        QuitGameReportWorker report;
        report.setErrorCode(code);
        report.setReason(4);
        report.triggerReport();
        destroyGameWindow();
    });
}

QString GameWindowDataController::startFailureTextKey(int code) {
    // The same three codes that handleGameError sends to showStartFailure; widen both together.
    // The sign is dropped for the key, so -1026 gives "nq_error_code_1026_msg" and -1028 gives an
    // empty string.
    if (code <= -1025 && code >= -1027) {
        return QStringLiteral("nq_error_code_%1_msg").arg(-code);
    }
    return QString();
}

void GameWindowDataController::showStartFailure(int code) {
    // An empty key means the code has no text of its own, and the general sentence is used instead
    // of looking up an empty key.
    const QString content = startFailureTextKey(code).isEmpty() ? QStringLiteral("游戏异常错误码处理退出")
                                                                : uiText(startFailureTextKey(code));
    showGameErrorAndStop(code, content, QStringLiteral("退出游戏"), QStringLiteral("启动失败"));
    KibanaWorker::OnGameExitAlert(code);
}

// A failed connection attempt goes through the common code table, so depending on the code it
// either ends the session with a box or is merely logged.
void GameWindowDataController::triggerConnectFailedEvent_slot(int32_t code, QString msg) {
    if (!sessionLive) {
        return;
    }
    handleGameError(code, msg);
    // Sent for each code that gets past the session test, including those handleGameError only
    // logs.
    KibanaWorker::OnConnectGameError(QString::number(code));
}

// Tells a first connection from a regained one. -1007 announces the server connection; -1023 does
// the same while connectedOnce is false, and otherwise reports a successful reconnect and clears
// the reconnecting state. Other codes emit no signal but still count as connected.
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
    // Must stay after the branches: set earlier, a first -1023 would be taken for a reconnect.
    // From here on triggerDisconnectedEvent_slot treats a loss as a broken session rather than a
    // failed start.
    connectedOnce = true;
    KibanaWorker::OnConnectGameSuccess(code == -1023);
}

// Splits on connectedOnce. Before the first connection a loss belongs to the start and is retried
// or handled as an error; afterwards it leads to the reconnect signals, and the core is not
// stopped here.
void GameWindowDataController::triggerDisconnectedEvent_slot(int32_t code, QString msg) {
    if (!sessionLive) {
        return;
    }
    if (!connectedOnce) {
        // Retryable codes start a reconnect without showing the player an error; the rest take the
        // path of any other game error.
        if (BusinessDataOperator::isStartGameRetryErrorCode(code)) {
            LOG_INFO("Reconnect game when start game with error: {}.", code);
            reconnectGame();
        } else {
            handleGameError(code, msg);
        }
        return;
    }
    // An idle warning makes no sense on a lost connection. Only the toast is closed; the
    // controller is kept for the next warning.
    if (notPlayingToastController) {
        notPlayingToastController->closeToast();
    }
    // A -1020 during a reconnect means that attempt has failed. The flag is cleared before the
    // signal, so a listener asking isReconnecting gets false, and a later -1020 reaches the
    // request branch below. The return keeps one event from raising both signals.
    if (code == -1020 && reconnecting) {
        reconnecting = false;
        emit triggerReconnectGameFailed(code, msg);
        KibanaWorker::OnActionStepMsg(
            QStringLiteral("Reconnect game is falied, code:%1, msg:%2.").arg(code).arg(msg));
        return;
    }
    // Only these codes ask for a reconnect once the session has been connected; any other code
    // ends here without a signal or a log line.
    if (code == -1020 || code == -1019 || code == -1011) {
        emit triggerReconnectGameRequest();
        KibanaWorker::OnGameError(QString::number(code));
        KibanaWorker::OnGameExitAlert(code);
    }
}

// The core has ended the game. -1017 and -1022 get boxes of their own, since handleGameError would
// only log the first and show a general error for the second; the remaining codes go through the
// common table.
void GameWindowDataController::triggerGameStopEvent_slot(int32_t code, QString msg) {
    if (!sessionLive) {
        return;
    }
    // Told before the branches, which may release the core and destroy the window.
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

// Only -1021 is an idle warning. Other codes go to handleGameError, so an information event can
// also end the session.
void GameWindowDataController::triggerGameInfoEvent_slot(int32_t code, QString msg) {
    if (!sessionLive) {
        return;
    }
    if (code == -1021) {
        if (overlay() == nullptr) {
            return;
        }
        LOG_INFO("Keep playing: NOT_PLAYING_TIPS, error code: {}; msg: {}", code, msg);
        // Made at the first warning and reused afterwards. The connect belongs inside this block:
        // repeated for each warning, it would run requestKeepPlaying_slot several times for one
        // request.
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
    // The player may answer the toast after the session has ended. The test comes first because
    // currentCore makes a core on demand, and none should be made for a dead session.
    corvell::ICorvell* core = sessionLive ? currentCore() : nullptr;
    if (core == nullptr) {
        return;
    }
    const int result = core->keepPlaying();
    // Only 1 counts as success; any other result is logged and triggerGameKeepPlaying is not
    // emitted.
    if (result == 1) {
        emit triggerGameKeepPlaying();
    } else {
        LOG_ERROR("Keep playing failed: {}.", result);
    }
}

// Moves the session from loading to playing. The cursor, business data, overlay and black page
// report are updated first and need no core; then the settings for statistics, clipboard,
// keep-alive, speed limit, quality and frame rate are applied, which is skipped when there is no
// core.
void GameWindowDataController::triggerReceivedFirstFrame_slot() {
    if (!sessionLive) {
        return;
    }
    LOG_INFO("Received first frame.");
    firstFrameReceived = true;
    // Low rates counted before this frame must not add to the run that checkBadNetwork measures.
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
    // Called directly instead of waiting for the next change of the clipboard.
    onLocalClipboardChanged();
    // Minutes to milliseconds: a setting of 5 gives 300000. The product is an int, so it holds up
    // to 35791 minutes.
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
    // sender() is set only while a signal from the handler is running this slot. A direct call
    // would end in the error branch.
    auto* handler = qobject_cast<NimbraSDKWrapperSpace::NimbraEventHandler*>(sender());
    if (handler == nullptr) {
        LOG_ERROR("Event handler is null!");
        return;
    }
    if (!sessionLive) {
        return;
    }
    // One copy serves the overlay, the network check and the reporter, so all three see the same
    // sample. It has to outlive the info reference taken from it below.
    const NimbraSDKWrapperSpace::StatisticInfoCopy record = handler->statisticInfo();
    if (GameWindowOverlayController* o = overlay()) {
        const corvell::StatisticInfo& info = record.info();
        o->updateStatisticInfo(static_cast<int>(info.rtt), info.lossRate, info.receiveRate,
                               static_cast<int>(info.renderFps));
        // Uses the received frame rate, whereas the overlay above shows the rendered one, so slow
        // rendering on this machine does not by itself count as a bad network.
        checkBadNetwork(info.receiveFps);
    }
    // The pointer turns null when the reporter deletes itself, and the next sample then starts a
    // new one. The frame rate setting is read only at that moment, so a change made later shows up
    // in the next reporter.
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
        // strnlen stops at 256 bytes, so an address without a terminator in that span is cut there
        // instead of being read further.
        reports->setGsIp(QString::fromUtf8(info.serverAddress, static_cast<int>(strnlen(info.serverAddress, 256))));
        reports->setGsPort(QString::number(info.serverPort));
    }
}

// Tells the player why the core ended the game. The message supplies a type: 1 offers leaving and
// perhaps buying, the others offer only leaving. The core is reset at the end in either case,
// while the window remains until a button destroys it.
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
    // After a failed parse, type 4 selects a fixed title and text below, so nothing half-read from
    // the message is shown.
    if (!BusinessDataOperator::parseKickedOfflineMessage(msg, type, title, content)) {
        KibanaWorker::OnActionStepMsg(QStringLiteral("Game kicked offline message parse failed."));
        // The core has ended the game either way; the player still learns it.
        type = 4;
    }
    if (type == 1) {
        // Shared by both forms of the type 1 box, so leaving is reported the same way whether or
        // not the purchase button is there.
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
                tip = uiText("game_time_run_out_dialog_coin_privilege_tips");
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
                                  // Set before the signal, so that whoever handles
                                  // triggerRequestPurchase already finds the entrance.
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
        // Type 2 keeps the title and content of the message; the others get the fixed title. Types
        // 3 and 4 have their own sentences, and an unknown type shows its number, so 7 ends in
        // "（7）".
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

// The box for -1022. As with a kick, the core is released as soon as the box is up and the window
// goes with the button.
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

// Runs once per statistics event and counts low samples in a row. The time limit is compared with
// that count, which equals seconds as long as one sample arrives per second. With limits of 10
// seconds and 5 frames, ten samples of 5 or less open the dialog, and a single 6 starts the count
// again.
void GameWindowDataController::checkBadNetwork(uint32_t clientFps) {
    GameWindowOverlayController* o = overlay();
    // An open box or a running reconnect clears the count too, so the dialog never stacks on
    // another box and the time spent waiting is not held against the network.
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
    // Cleared before the dialog opens, so the next one needs a full run of low samples again.
    badNetworkCount = 0;
    LOG_INFO("Will show bad network dialog. In the lasted {} seconds, fps was below {}.", seconds, fpsLimit);
    NetworkPoorReportWorker start;
    start.reportStart();
    o->showMessageBox(QStringLiteral("网络较差"), uiText("content_bad_network_dialog"), QStringLiteral("重新连接"),
                      [this] {
                          LOG_INFO("Close bad network dialog. And, request reconnect");
                          // Checked when the button is pressed, not when the box opens, because
                          // the session may have ended in between.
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
