/*
 * Parses the idle warning into two durations in whole seconds, waits on a timer until 21 seconds
 * of the countdown are left, then puts a toast on the game overlay. The timer pointer doubles as
 * the state: while it is set, further warnings are ignored, and it stays set after firing, so a
 * warning that arrives while the toast is up changes nothing. Closing the toast, the game stopping
 * or play continuing clears the pointer through deleteTimer, and the next warning can be
 * scheduled.
 */
#include "Business/ViewDataController/GameNotPlayingTipToastController.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <climits>
#include <cmath>

#include "Business/BusinessData/BusinessDataOperator.h"
#include "Business/BusinessData/ReportDataSource.h"
#include "Business/ReportWorker/InGameReportWorker.h"
#include "Business/ViewDataController/GameWindowDataController.h"
#include "Business/ViewDataController/ViewDataTypes.h"
#include "Logging/Logging.h"
#include "NimbraApp.h"
#include "NimbraWindow/GameOverlayComponents/GameWindowToasts.h"
#include "NimbraWindow/GameWindowOverlayController.h"
#include "NimbraWindow/GameWindowOverlayWidget.h"
#include "NimbraWindow/NimbraWindowController.h"
#include "TimerOperator/TickTimer.h"
#include "TimerOperator/TimeSource.h"

namespace {

// Milliseconds to whole seconds, halves up; saturates far outside any sensible value.
qint64 roundedSeconds(double milliseconds) {
    // Adding 0.5 before floor sends halves upwards for both signs: 21500 ms gives 22, 21499 ms
    // gives 21, and -1500 ms gives -1.
    const double seconds = std::floor(milliseconds / 1000.0 + 0.5);
    constexpr double kLimit = 9.0e15;
    // Converting a double outside the qint64 range is undefined, so the limits are applied before
    // the cast. The negated comparison is also true for NaN, which therefore ends at the lower
    // limit.
    if (!(seconds > -kLimit)) {
        return static_cast<qint64>(-kLimit);
    }
    if (!(seconds < kLimit)) {
        return static_cast<qint64>(kLimit);
    }
    return static_cast<qint64>(seconds);
}

// The longest countdown whose delay still fits the timer's millisecond range.
constexpr qint64 kLongestCount = GameNotPlayingTipToastController::kLeadSeconds + INT_MAX / 1000;

}  // namespace

GameNotPlayingTipToastController::GameNotPlayingTipToastController(QObject* parent) : QObject(parent) {}

GameNotPlayingTipToastController::~GameNotPlayingTipToastController() {
    // The toast was created on the overlay widget and may outlive this object, so it is only
    // disconnected, not closed.
    if (toast) {
        disconnect(toast, nullptr, this, nullptr);
    }
}

// Null when a link in the chain from the application to the interactive overlay is absent, so
// callers need one check before they use interactiveOverlay().
GameWindowOverlayController* GameNotPlayingTipToastController::overlay() const {
    NimbraApp* app = NimbraApp::instance();
    NimbraWindowController* windows = app != nullptr ? app->windowController() : nullptr;
    GameWindowOverlayController* controller = windows != nullptr ? windows->overlayController() : nullptr;
    // A toast needs the overlay window to stand on.
    return controller != nullptr && controller->interactiveOverlay() != nullptr ? controller : nullptr;
}

void GameNotPlayingTipToastController::bindGameWindowDataController(GameWindowDataController* controller) {
    if (controller == nullptr) {
        return;
    }
    // A stopped game only closes the toast; the keep-playing path below also reports the end of
    // the idle phase. Bind a controller once, as a second call would connect both again.
    connect(controller, &GameWindowDataController::triggerGameStopEvent, this, [this] { closeToast(); });
    connect(controller, &GameWindowDataController::triggerGameKeepPlaying, this,
            &GameNotPlayingTipToastController::triggerKeepPlaying_slot);
}

// Text that is not a JSON object does not end the call: the defaults stay, giving a count of 21, a
// delay of 0 and a toast as soon as the timer fires. A countdown outside the accepted range does
// end it, with nothing scheduled or reported.
void GameNotPlayingTipToastController::onGameInfo(const QString& text) {
    if (overlay() == nullptr || timer != nullptr) {
        return;
    }
    qint64 count = kLeadSeconds;
    qint64 kick = static_cast<qint64>(BusinessDataOperator::getGameKeepAliveMinutes()) * 60;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        LOG_WARN("OnGameInfo: invalid json document: {}.", error.errorString());
    } else if (document.isEmpty() || !document.isObject()) {
        LOG_WARN("OnGameInfo: invalid json document, root should be an object.");
    } else {
        const QJsonObject tip = document.object();
        count = roundedSeconds(tip.value(QStringLiteral("count_down")).toDouble(kDefaultCountDownMs));
        // The default is turned back into milliseconds because roundedSeconds divides by 1000; an
        // absent or non-numeric field thus keeps the configured timeout.
        kick = roundedSeconds(tip.value(QStringLiteral("kickout_timeout")).toDouble(kick * 1000.0));
        // A shorter countdown would make the delay below negative.
        if (count < kLeadSeconds) {
            LOG_ERROR("Countdown({}) seconds less than {} seconds.", count, kLeadSeconds);
            return;
        }
        if (count > kLongestCount) {
            LOG_ERROR("Countdown({}) seconds more than {} seconds.", count, kLongestCount);
            return;
        }
    }
    // With a count of 60 the delay is 39000 ms. The largest accepted count, 2147504, gives
    // 2147483000, which still fits an int.
    const int delay = static_cast<int>((count - kLeadSeconds) * 1000);
    LOG_INFO("Keep playing: will show 'GameWindowNotPlayingToast' after {} msec.", delay);
    timer = TimerOperator::createTimer(this, true);
    connect(timer, &TimerOperator::TickTimer::timeout, this, &GameNotPlayingTipToastController::keepPlayingOrShowToast);
    timer->start(delay);
    LOG_INFO("No action to kickout timeout value:{}s, remaining timeout value:{}s, no action time value:{}s.", kick,
             count, kick - count);
    // Idling began kick seconds before the end of the countdown. With 60 s left of a 300 s
    // timeout, that is 240 s before now.
    const qint64 idleStartMs = TimerOperator::currentMSecsSinceEpoch() + (count - kick) * 1000;
    if (ReportDataSource* reports = ReportDataSource::instance()) {
        reports->setNoActionStartTime(idleStartMs / 1000);
    }
    LOG_INFO("No action start time:{}, timeout total:{}.",
             QDateTime::fromMSecsSinceEpoch(idleStartMs).toString(QStringLiteral("hh:mm:ss:zzz")), kick);
    GameNoActionReportWorker report(1, 0);
    report.triggerReport();
}

void GameNotPlayingTipToastController::keepPlayingOrShowToast() {
    GameWindowOverlayController* controller = overlay();
    // A call with no warning scheduled does nothing, which matters because this slot is public.
    if (controller == nullptr || timer == nullptr) {
        return;
    }
    if (!toast) {
        auto* shown = new GameWindowNotPlayingToast(controller->interactiveOverlay());
        // The toast goes away by itself after closing; the QPointer then turns null, and the next
        // warning builds a new one.
        setWidgetDeleteOnClose(shown, true);
        toast = shown;
        // Queued, so the handler runs after the toast has finished emitting its signal.
        connect(shown, qOverload<bool>(&GameWindowNotPlayingToast::triggerClose), this,
                &GameNotPlayingTipToastController::onToastClosed, Qt::QueuedConnection);
        shown->setButtonText(QStringLiteral("我知道了"));
        shown->setTipText(QStringLiteral("由于您长时间未操作，将在%1后退出游戏，进行任意操作可继续游戏。"), kToastSeconds,
                          QStringLiteral("s"));
    }
    controller->addToast(toast, true);
}

// Only a close by hand asks to keep playing, but both kinds drop the timer, without which later
// warnings would be ignored.
void GameNotPlayingTipToastController::onToastClosed(bool passively) {
    if (!passively) {
        emit requestKeepPlaying();
    }
    LOG_INFO("Keep playing: {} close not playing tip toast.", passively ? "Passively" : "Actively");
    deleteTimer();
    IngameBannerReportWorker banner(1, passively ? 2 : 1);
    banner.triggerReport();
}

void GameNotPlayingTipToastController::triggerKeepPlaying_slot() {
    closeToast();
    ReportDataSource* reports = ReportDataSource::instance();
    // The end of idling is reported only if the data source still counts the player as idle, so
    // ordinary keep-playing events send nothing.
    if (reports != nullptr && reports->isInNoAction()) {
        GameNoActionReportWorker report(2, 2);
        report.triggerReport();
    }
}

void GameNotPlayingTipToastController::closeToast() {
    // The timer goes first, so a toast still waiting for its delay can no longer appear.
    deleteTimer();
    if (toast) {
        toast->close();
    }
}

void GameNotPlayingTipToastController::deleteTimer() {
    if (timer != nullptr) {
        timer->stop();
        // deleteLater lets this run even from the timer's own timeout signal. Clearing the pointer
        // at once makes isScheduled() false without waiting for the deletion.
        timer->deleteLater();
        timer = nullptr;
    }
}

GameWindowNotPlayingToast* GameNotPlayingTipToastController::shownToast() const { return toast.data(); }
