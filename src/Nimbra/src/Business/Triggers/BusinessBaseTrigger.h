#pragma once

#include <QObject>

#include <functional>

namespace TimerOperator {
class TickTimer;
}

// Emits triggerBusiness after a random whole number of seconds in [minimum, maximum), then arms
// itself again with a fresh interval. One single-shot timer of the time source: a slow handler never
// causes overlapping or queued firings. Made without a parent; GUI thread only.
class BusinessBaseTrigger : public QObject {
    Q_OBJECT
public:
    // Raw 32-bit random values for the interval draw.
    using RandomSource = std::function<quint32()>;
    // Empty brings back the process-wide generator.
    static void setRandomSource(RandomSource source);

    explicit BusinessBaseTrigger(QObject* parent = nullptr);

    // Seconds; the maximum is exclusive. Taken at the next arming.
    void setRange(int minimum, int maximum);
    // True makes the timer on first use and arms it (again); false stops it. The pause stays as it is.
    void setEnabled(bool enabled);
    // True: the holder takes over the pause and the timer stops. False: resumes with a fresh interval,
    // unless another holder has taken the pause over.
    void pause(bool pause, QObject* holder);
    bool isPaused() const { return paused; }
    void startPolling();
    void stopPolling();

signals:
    void triggerBusiness();

public slots:
    void pollingTimer_timeout_slot();

private:
    // Whole seconds from one random value, uniform over [minimum, maximum).
    int drawInterval(quint32 random) const;

    int minimumInterval = 50;
    int maximumInterval = 70;
    TimerOperator::TickTimer* pollingTimer = nullptr;
    QObject* pauseHolder = nullptr;  // compared only, never followed
    bool paused = false;
};

// The wallet refresh, every 50 to 69 s.
class RefreshWalletTrigger : public BusinessBaseTrigger {
    Q_OBJECT
public:
    using BusinessBaseTrigger::BusinessBaseTrigger;
};

// The announcement refresh, every 50 to 69 s.
class RefreshAnnouncementInfoTrigger : public BusinessBaseTrigger {
    Q_OBJECT
public:
    using BusinessBaseTrigger::BusinessBaseTrigger;
};

// The account cookie, once a day and up to 99 s.
class RefreshCookieTrigger : public BusinessBaseTrigger {
    Q_OBJECT
public:
    using BusinessBaseTrigger::BusinessBaseTrigger;
};
