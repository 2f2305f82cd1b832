#pragma once

#include <QList>
#include <QObject>
#include <QtGlobal>

class QWidget;

namespace TimerOperator {
class TickTimer;
}

// Mouse activity on watched overlay widgets, which the game never sees, turned into keep-playing
// requests: at most one every two seconds. Events pass on untouched.
class GameWindowOverlayKeepPlayingEventFilter : public QObject {
    Q_OBJECT
public:
    explicit GameWindowOverlayKeepPlayingEventFilter(QObject* parent = nullptr);

    // Recursive also watches the buttons, scroll areas and scroll bars below the object, to any depth.
    void watch(QObject* object, bool recursive);
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void requestKeepPlaying();

private:
    void watchControls(QWidget* widget);

    // On the monotonic clock: a clock set back must not hold the requests up.
    qint64 lastRequestMs = 0;
};

// Asks at once, then every 30 s, eleven times in all, while a full-size overlay widget is up.
class GameKeepPlayingDriver : public QObject {
    Q_OBJECT
public:
    explicit GameKeepPlayingDriver(QObject* parent = nullptr);

    void start();
    void stop();
    int requests() const { return count; }

signals:
    void requestKeepPlaying();

public slots:
    void timeoutKeepPlaying_slot();

private:
    quintptr timerId() const { return reinterpret_cast<quintptr>(timer); }

    TimerOperator::TickTimer* timer = nullptr;
    int count = 0;
};

// The overlay's message toasts, one on screen at a time, in the order they came.
class GameWindowOverlayToastController : public QObject {
    Q_OBJECT
public:
    explicit GameWindowOverlayToastController(QObject* parent = nullptr);

    // countWhileQueued: a waiting toast starts its own count at once (the idle countdown toast).
    void addToast(QWidget* toast, bool countWhileQueued);
    const QList<QWidget*>& queuedToasts() const { return queue; }

signals:
    void triggerToastCountTimer();

public slots:
    void onToastDestroyed();

private:
    QList<QWidget*> queue;  // oldest first; the first is on screen
    QList<QWidget*> counting;
};
