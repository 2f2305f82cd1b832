#pragma once

#include <QMap>
#include <QObject>
#include <QVariant>

namespace Shared::Updater {

// Sends the self-update strategy steps; nothing waits for the replies.
class UpdateStrategyReporter : public QObject {
    Q_OBJECT
public:
    // Made on first use, never deleted. GUI thread.
    static UpdateStrategyReporter* instance();

    void setStrategyId(int id) { strategyId = id; }
    void report(int step);
    QMap<QString, QVariant> reportParams(int step) const;

private:
    UpdateStrategyReporter() = default;

    int strategyId = 0;
};

}  // namespace Shared::Updater
