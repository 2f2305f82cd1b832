/*
 * Drives the recovery of a game stream: automatic attempts first, then a dialog with a manual
 * attempt, then a notice that only leads out. The operator's timeout and failure signals both
 * return to tryAutoReconnect, which either starts the next attempt or gives way to the dialog. The
 * attempt count, manualDone and the start time decide which stage comes next. Success clears the
 * notices and shows a toast, while finishedBusiness is emitted here on leaving the game or when
 * the window's destruction is reported.
 */
#include "Business/Runner/Game/ReconnectGameRunner.h"

#include "Business/Operator/Game/ReconnectGameOperator.h"
#include "Business/ReportWorker/InGameReportWorker.h"
#include "Business/ReportWorker/StartGameReportWorker.h"
#include "Business/ViewDataController/GameWindowDataController.h"
#include "Kibana/KibanaWorker.h"
#include "NimbraApp.h"
#include "NimbraWindow/GameWindowOverlayController.h"
#include "NimbraWindow/NimbraWindowManager.h"
#include "TimerOperator/TimeSource.h"

namespace {

// One probe shared by all runners, built empty on first use. Empty means that the machine's own
// interfaces are read.
ReconnectGameRunner::InterfaceProbe& interfaceProbe() {
    static ReconnectGameRunner::InterfaceProbe probe;
    return probe;
}

QList<ReconnectGameRunner::InterfaceState> machineInterfaces() {
    QList<ReconnectGameRunner::InterfaceState> states;
    for (const QNetworkInterface& netInterface : QNetworkInterface::allInterfaces()) {
        states.append({netInterface.isValid(), netInterface.flags()});
    }
    return states;
}

void reportReconnectBanner(int op) {
    IngameBannerReportWorker banner(4, op);
    banner.triggerReport();
}

}  // namespace

void ReconnectGameRunner::setInterfaceProbe(InterfaceProbe probe) {
    interfaceProbe() = std::move(probe);
}

bool ReconnectGameRunner::hasActiveNetworkInterface() {
    // The probe is tested first because calling an empty std::function throws.
    const QList<InterfaceState> states = interfaceProbe() ? interfaceProbe()() : machineInterfaces();
    for (const InterfaceState& state : states) {
        // All conditions must hold for the same interface. A machine whose only running interface
        // is loopback therefore counts as offline, as does an empty list.
        if (state.valid && state.flags.testFlag(QNetworkInterface::IsUp) &&
            state.flags.testFlag(QNetworkInterface::IsRunning) &&
            !state.flags.testFlag(QNetworkInterface::IsLoopBack)) {
            return true;
        }
    }
    return false;
}

void ReconnectGameRunner::setGameWindowDataController(GameWindowDataController* controller) {
    gameWindow = controller;
    if (controller != nullptr) {
        // The window can be destroyed from elsewhere during recovery, and this connection is what
        // finishes the runner then.
        connect(controller, &GameWindowDataController::triggerDestroyGameWindowFinished, this,
                &ReconnectGameRunner::triggerDestroyGameWindowFinished_slot);
    }
}

bool ReconnectGameRunner::check() {
    return !gameWindow.isNull();
}

bool ReconnectGameRunner::buildOperator() {
    auto* made = makeOperator<ReconnectGameOperator>(false);
    if (made == nullptr) {
        return false;
    }
    made->setGameWindowDataController(gameWindow);
    connect(made, &ReconnectGameOperator::triggerLocalClientTimeout, this,
            &ReconnectGameRunner::triggerReconnectTimeout_slot);
    connect(made, &ReconnectGameOperator::triggerReconnectFailed, this,
            &ReconnectGameRunner::triggerReconnectFailed_slot);
    return true;
}

void ReconnectGameRunner::startOperator() {
    // Taken once, before the first attempt. Both manual time limits count from here, not from the
    // moment the dialog appears.
    recoveryStartSecs = TimerOperator::currentSecsSinceEpoch();
    if (hasActiveNetworkInterface()) {
        tryAutoReconnect();
    } else {
        // Marks the automatic attempts as spent, so that a failed manual attempt later leads back
        // to the dialog instead of starting the automatic series.
        attemptsMade = maxAutoAttempts;
        showReconnectDialog(QString());
    }
    KibanaWorker::OnActionStepMsg(QStringLiteral("Reconnect start."));
}

GameWindowOverlayController* ReconnectGameRunner::overlayController() const {
    NimbraWindowManager* windows = NimbraApp::instance()->windowManager();
    if (gameWindow.isNull() || windows == nullptr) {
        return nullptr;
    }
    return windows->gameOverlayController();
}

// Returns true when it has taken charge of an attempt, and false when there is no overlay or the
// attempts are used up. The two slots fall back to the dialog on false.
bool ReconnectGameRunner::tryAutoReconnect() {
    GameWindowOverlayController* overlay = overlayController();
    if (overlay == nullptr) {
        LOG_ERROR("Game window data controller is null!");
        return false;
    }
    if (attemptsMade >= maxAutoAttempts) {
        return false;
    }
    // Counted before start() because a refusal at once re-enters this method. If attempt 1 is
    // refused that way, the inner call raises the count to 2, while the local copy keeps the outer
    // log line at 1/3. Showing the notice before start() likewise keeps this attempt from covering
    // the notice of the next one.
    const int attempt = ++attemptsMade;
    overlay->showLoading(
        true,
        QStringLiteral("%1 %2/%3").arg(QStringLiteral("正在努力重连中 ")).arg(attempt).arg(maxAutoAttempts),
        noticeCountdownSeconds);
    // A refusal at once runs the next attempt inside this call.
    if (businessOperator != nullptr) {
        businessOperator->start();
    }
    LOG_INFO("Reconnecting: {}/{}.", attempt, maxAutoAttempts);
    return true;
}

void ReconnectGameRunner::triggerReconnectFailed_slot(int code) {
    if (tryAutoReconnect()) {
        return;
    }
    showReconnectDialog(QString::number(code));
}

void ReconnectGameRunner::triggerReconnectTimeout_slot() {
    if (tryAutoReconnect()) {
        return;
    }
    showReconnectDialog(QStringLiteral("重连超时"));
}

void ReconnectGameRunner::triggerDestroyGameWindowFinished_slot() {
    emit finishedBusiness();
}

void ReconnectGameRunner::showReconnectDialog(const QString& errorText) {
    LOG_INFO("Waiting for manually reconnecting, errorMsg:{}.", errorText);
    GameWindowOverlayController* overlay = overlayController();
    if (overlay == nullptr) {
        return;
    }
    // Reached again after a manual attempt has failed. The dialog returns only while the recovery
    // is at most 60 seconds old: at 45 seconds the player may try again, at 61 only the notice
    // that leads out is shown. Before any manual attempt the dialog is shown whatever the age.
    if (manualDone) {
        if (disconnectDuration() > repeatDialogLimitSeconds) {
            LOG_INFO("Manual reconnect once, but now the manual reconnection is timeout.");
            showReconnectFailedDialog();
            return;
        }
        LOG_INFO("Manual reconnection is allow in duration.");
    } else {
        LOG_INFO("Not do manual reconnect, allow to show reconnect message dialog.");
    }
    QString content = QStringLiteral("连接超时，请检查网络后再试");
    if (!errorText.isEmpty()) {
        content += QStringLiteral("\n错误码：%1").arg(errorText);
    }
    // The box may outlive the runner, so its callbacks hold a guarded pointer and do nothing once
    // the runner is gone.
    QPointer<ReconnectGameRunner> self(this);
    overlay->showMessageBox(
        QStringLiteral("连接中断"), content, QStringLiteral("尝试重连"),
        [self] {
            if (!self.isNull()) {
                self->onTryReconnectClicked();
            }
        },
        QStringLiteral("退出游戏"),
        [self] {
            if (self.isNull()) {
                return;
            }
            NetOutChoiceReportWorker choice;
            choice.setOp(2);
            choice.triggerReport();
            self->exitGame();
        },
        QString(), QString(), QString());
}

void ReconnectGameRunner::onTryReconnectClicked() {
    GameWindowOverlayController* overlay = overlayController();
    if (overlay == nullptr) {
        return;
    }
    NetOutChoiceReportWorker choice;
    choice.setOp(1);
    choice.triggerReport();
    overlay->showLoading(true, QStringLiteral("努力重连中......"), 0);
    TimerOperator::callLater(500, this, [this] { manualReconnect(); });
}

void ReconnectGameRunner::manualReconnect() {
    // Checked when the delayed attempt runs, because the dialog may have stood open for long. The
    // limit is inclusive: 120 seconds still allows the attempt, 121 does not.
    manualAllowed = disconnectDuration() <= manualWindowSeconds;
    if (manualAllowed) {
        // Set before start(), since a refusal at once returns through triggerReconnectFailed_slot
        // to showReconnectDialog, which reads this flag.
        manualDone = true;
        if (businessOperator != nullptr) {
            businessOperator->start();
        }
        LOG_INFO("Reconnecting manually.");
    } else {
        showReconnectFailedDialog();
        LOG_INFO("Manual reconnect unavailable.");
    }
}

void ReconnectGameRunner::showReconnectFailedDialog() {
    GameWindowOverlayController* overlay = overlayController();
    if (overlay == nullptr) {
        return;
    }
    QPointer<ReconnectGameRunner> self(this);
    overlay->showAlertMessageBox(QStringLiteral("提示"),
                                 QStringLiteral("游戏服务器连接中断，请检查网络之后再重新尝试"),
                                 QStringLiteral("好的"), [self] {
                                     if (!self.isNull()) {
                                         self->exitGame();
                                     }
                                 });
}

// Leaves the game at the player's choice or after the final notice. The quit report goes out
// before the stop, and finishedBusiness is emitted last, even if the window disappeared during the
// stop.
void ReconnectGameRunner::exitGame() {
    if (gameWindow.isNull()) {
        return;
    }
    QuitGameReportWorker quit;
    quit.setErrorCode(0);
    quit.setReason(3);
    quit.triggerReport();
    gameWindow->stopGame();
    // The stop may take the game window with it.
    if (!gameWindow.isNull()) {
        gameWindow->clearReconnecting();
    }
    emit finishedBusiness();
}

qint64 ReconnectGameRunner::disconnectDuration() const {
    const qint64 seconds = TimerOperator::currentSecsSinceEpoch() - recoveryStartSecs;
    LOG_INFO("Current disconnect duration:{}s.", seconds);
    return seconds;
}

void ReconnectGameRunner::onOperatorSucceed() {
    // The stream may return while either the loading notice or a dialog is up, so both are closed
    // before the toast. The toast's callbacks capture nothing and need no guard against the
    // runner's deletion.
    if (GameWindowOverlayController* overlay = overlayController()) {
        overlay->hideLoading();
        overlay->closeMessageBox();
        overlay->showMessageToast(
            QStringLiteral("网络已恢复"), [] { reportReconnectBanner(1); }, [] { reportReconnectBanner(2); },
            QStringLiteral("我知道了"), 7, QString(), {}, QString(), QString());
    }
    KibanaWorker::OnActionStepMsg(QStringLiteral("Reconnect success"));
}

void ReconnectGameRunner::onOperatorFailed(QString errorMsg) {
    LOG_ERROR("Reconnect failed: {}.", errorMsg);
}

void ReconnectGameRunner::onOperatorNetworkError(int networkErrorCode, int) {
    LOG_ERROR("Reconnect network error: {}.", networkErrorCode);
}
