/*
 * Turns player activity on the overlay into keep-playing requests and puts the overlay's toasts in
 * a queue. The event filter emits a request when a watched object gets mouse or wheel input, while
 * the driver emits them from a timer until its count runs out or it is stopped. The toast
 * controller shows the head of its queue and moves on when a toast is destroyed, so a toast must
 * be deleted, not just hidden, for the next one to appear.
 */
#include "NimbraWindow/GameWindowOverlayKeepPlayingEventFilter.h"

#include <QEvent>
#include <QWidget>

#include "Logging/Logging.h"
#include "NimbraWindow/GameOverlayComponents/GameWindowBaseToast.h"
#include "TimerOperator/TickTimer.h"
#include "TimerOperator/TimeSource.h"

namespace {

constexpr qint64 kRequestGapMs = 2000;
constexpr int kDriverIntervalMs = 30000;
constexpr int kDriverLastCount = 10;

}  // namespace

// Starting from the present moment means that input in the first two seconds after construction
// makes no request.
GameWindowOverlayKeepPlayingEventFilter::GameWindowOverlayKeepPlayingEventFilter(QObject* parent)
    : QObject(parent), lastRequestMs(TimerOperator::processMSecs()) {}

void GameWindowOverlayKeepPlayingEventFilter::watch(QObject* object, bool recursive) {
    if (object == nullptr) {
        return;
    }
    // Qt keeps a filter once per object, so watching an object again after its children have
    // changed does not double its events.
    object->installEventFilter(this);
    if (!recursive) {
        return;
    }
    for (QObject* child : object->children()) {
        if (auto* widget = qobject_cast<QWidget*>(child)) {
            watchControls(widget);
        }
    }
}

void GameWindowOverlayKeepPlayingEventFilter::watchControls(QWidget* widget) {
    if (widget->inherits("QAbstractButton") || widget->inherits("QScrollArea") || widget->inherits("QScrollBar")) {
        widget->installEventFilter(this);
    }
    // The walk goes on below widgets that were not matched themselves, so a button inside a plain
    // container is still found.
    for (QObject* child : widget->children()) {
        if (auto* below = qobject_cast<QWidget*>(child)) {
            watchControls(below);
        }
    }
}

bool GameWindowOverlayKeepPlayingEventFilter::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
        case QEvent::Wheel: {
            const qint64 now = TimerOperator::processMSecs();
            // One time is shared by all watched objects. After a request at 5000 ms, a move at
            // 6500 is dropped and one at 7000 passes.
            if (now - lastRequestMs >= kRequestGapMs) {
                lastRequestMs = now;
                emit requestKeepPlaying();
            }
            break;
        }
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

GameKeepPlayingDriver::GameKeepPlayingDriver(QObject* parent) : QObject(parent) {}

void GameKeepPlayingDriver::start() {
    if (timer == nullptr) {
        timer = TimerOperator::createTimer(this);
        connect(timer, &TimerOperator::TickTimer::timeout, this, &GameKeepPlayingDriver::timeoutKeepPlaying_slot);
    }
    timer->stop();
    timer->start(kDriverIntervalMs);
    LOG_INFO("Keep playing: start keep playing timer {}.", timerId());
    // Reset before the direct call below, which is the first request and already raises the count
    // to 1.
    count = 0;
    timeoutKeepPlaying_slot();
}

void GameKeepPlayingDriver::timeoutKeepPlaying_slot() {
    LOG_INFO("Keep playing: timeout {} keep playing timer {}.", count, timerId());
    emit requestKeepPlaying();
    // The direct call and the next nine timeouts raise the count from 0 to 10; the tenth timeout,
    // 300 s after the start, still emits and then stops the timer.
    if (count < kDriverLastCount) {
        ++count;
    } else {
        stop();
    }
}

void GameKeepPlayingDriver::stop() {
    if (timer == nullptr) {
        return;
    }
    LOG_INFO("Keep playing: stop keep playing timer {}.", timerId());
    timer->stop();
    // stop can run inside this timer's own timeout, so deletion is deferred. With the member
    // cleared, start creates a new timer and a second stop does nothing.
    timer->deleteLater();
    timer = nullptr;
}

GameWindowOverlayToastController::GameWindowOverlayToastController(QObject* parent) : QObject(parent) {}

void GameWindowOverlayToastController::addToast(QWidget* toast, bool countWhileQueued) {
    if (toast == nullptr) {
        return;
    }
    // Taken before the append, as it decides whether this toast is shown now or waits.
    const bool wasEmpty = queue.isEmpty();
    toast->setAttribute(Qt::WA_DeleteOnClose);
    if (!queue.contains(toast)) {
        queue.append(toast);
        connect(toast, &QObject::destroyed, this, &GameWindowOverlayToastController::onToastDestroyed);
    }
    if (wasEmpty) {
        toast->show();
        toast->adjustSize();
        return;
    }
    if (countWhileQueued) {
        // The list makes sure that a toast is connected to the signal only once, however often it
        // is added.
        if (!counting.contains(toast)) {
            if (auto* base = qobject_cast<GameWindowBaseToast*>(toast)) {
                counting.append(toast);
                connect(this, &GameWindowOverlayToastController::triggerToastCountTimer, base,
                        &GameWindowBaseToast::triggerShow);
            }
        }
        // Reaches every toast connected so far, not just the one being added.
        emit triggerToastCountTimer();
    }
}

void GameWindowOverlayToastController::onToastDestroyed() {
    // The sender is half destroyed: compare its address only.
    QObject* gone = sender();
    for (int i = 0; i < queue.size(); ++i) {
        if (queue.at(i) == gone) {
            queue.removeAt(i);
            break;
        }
    }
    for (int i = 0; i < counting.size(); ++i) {
        if (counting.at(i) == gone) {
            counting.removeAt(i);
            break;
        }
    }
    // When the head has gone, this brings up the next toast. When a waiting one has gone, the head
    // is already up and is merely shown again.
    if (!queue.isEmpty()) {
        queue.first()->show();
        queue.first()->adjustSize();
    }
}
