#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class GameWindowDataController;
class GameWindowNotPlayingToast;
class GameWindowOverlayController;

namespace TimerOperator {
class TickTimer;
}

// Turns the node's idle warning into a countdown toast over the game, 21 s before the session
// would be ended, and records the idle phase.
class GameNotPlayingTipToastController : public QObject {
    Q_OBJECT
public:
    static constexpr int kLeadSeconds = 21;
    static constexpr int kToastSeconds = 20;
    static constexpr int kDefaultCountDownMs = 21000;

    explicit GameNotPlayingTipToastController(QObject* parent = nullptr);
    ~GameNotPlayingTipToastController() override;

    void bindGameWindowDataController(GameWindowDataController* controller);
    // The JSON text of the idle warning.
    void onGameInfo(const QString& text);

    bool isScheduled() const { return timer != nullptr; }
    GameWindowNotPlayingToast* shownToast() const;

signals:
    // The player closed the toast by hand.
    void requestKeepPlaying();

public slots:
    void closeToast();
    void keepPlayingOrShowToast();
    void triggerKeepPlaying_slot();

private slots:
    void onToastClosed(bool passively);

private:
    GameWindowOverlayController* overlay() const;
    void deleteTimer();

    TimerOperator::TickTimer* timer = nullptr;
    QPointer<GameWindowNotPlayingToast> toast;
};
