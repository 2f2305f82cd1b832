#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

// When the in-game bad-network tip was shown within the last hour, kept across runs in
// badnewwork.db, so that the tip shows at most the box's hourly limit of times.
class BadNetworkDataBase : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<qint64()>;  // seconds since the epoch

    // Created on first use, never destroyed; on the system clock.
    static BadNetworkDataBase* instance();

    explicit BadNetworkDataBase(Clock clock, QObject* parent = nullptr);

    // Adds the times of the file; times after now are dropped.
    void load();
    void save();
    bool canShowTip();
    void recordShown(qint64 secsSinceEpoch);

    QList<qint64> shownTimes() const { return times; }

private:
    bool decode(const QByteArray& bytes);
    void prune(qint64 now);
    QString filePath() const;

    QList<qint64> times;  // oldest first
    Clock clock;
};
