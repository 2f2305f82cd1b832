/*
 * Buffers keyboard and mouse actions separately and hands them to Kibana in batches. An action
 * passes through collect(), which filters repeated downs, into its collector; once that holds the
 * threshold number, sendBatch() empties it and reports the content. Nothing is recorded until
 * init() has read a positive threshold, and reportAll() must run before destruction to get the
 * remainder out.
 */
#include "Business/BusinessData/GameActionLogsCollector.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QMutexLocker>

#include "Business/BusinessData/BusinessDataOperator.h"
#include "Kibana/KibanaWorker.h"
#include "Logging/Logging.h"
#include "TimerOperator/TimeSource.h"

namespace {

constexpr int kKeyDown = 1;
constexpr int kButtonDown = 3;

}  // namespace

size_t GameActionLogCollector::append(const Action& action) {
    QMutexLocker lock(&mutex);
    actions.push_back(action);
    // The count is read under the same lock as the insertion, so it belongs to this append.
    return actions.size();
}

std::vector<GameActionLogCollector::Action> GameActionLogCollector::takeAll() {
    QMutexLocker lock(&mutex);
    std::vector<Action> taken;
    // Swapping under the lock takes the content and empties the collector in one step, so an
    // action lands in exactly one batch.
    taken.swap(actions);
    return taken;
}

GameActionLogsCollectors::GameActionLogsCollectors(QObject* parent) : QObject(parent) {}

GameActionLogsCollectors::~GameActionLogsCollectors() = default;

void GameActionLogsCollectors::init() {
    threshold = BusinessDataOperator::getPlayGameInputLogReportThreshold();
    KibanaWorker::OnActionStepMsg(QStringLiteral("Game action logs report threshold:%1").arg(threshold));
    if (threshold > 0) {
        keyboard = std::make_unique<GameActionLogCollector>(QStringLiteral("Keyboard"));
        mouse = std::make_unique<GameActionLogCollector>(QStringLiteral("Mouse"));
    }
}

void GameActionLogsCollectors::collectKeyboardAction(int type, int key, int extra) {
    collect(keyboard.get(), heldKeys, kKeyDown, type, key, extra);
}

void GameActionLogsCollectors::collectMouseAction(int type, int key, int extra) {
    collect(mouse.get(), heldButtons, kButtonDown, type, key, extra);
}

void GameActionLogsCollectors::reportAll() {
    if (keyboard) {
        sendBatch(keyboard.get(), QStringLiteral("destroy"));
    }
    if (mouse) {
        sendBatch(mouse.get(), QStringLiteral("destroy"));
    }
}

void GameActionLogsCollectors::collect(GameActionLogCollector* collector, QSet<int>& held, int downType,
                                       int type, int key, int extra) {
    const qint64 time = TimerOperator::currentMSecsSinceEpoch();
    // A negative threshold passes the first test, but init() creates collectors only above 0, so
    // the null check covers that case.
    if (threshold == 0 || collector == nullptr) {
        return;
    }
    if (type == downType) {
        // Auto-repeat and a second down of a held key are not recorded.
        if (held.contains(key)) {
            return;
        }
        held.insert(key);
    } else {
        // Any type other than the down type releases the key and is recorded, even without a known
        // down. With a threshold of 3, down A, repeated A, up A and down B record three actions,
        // and the last one sends the batch.
        held.remove(key);
    }
    if (collector->append({type, time, key, extra}) >= static_cast<size_t>(threshold)) {
        sendBatch(collector, QStringLiteral("normal"));
    }
}

void GameActionLogsCollectors::sendBatch(GameActionLogCollector* collector, const QString& timing) {
    if (threshold == 0) {
        return;
    }
    QJsonArray logs;
    // An empty collector, possible from reportAll(), still produces a batch, with an empty list.
    for (const GameActionLogCollector::Action& action : collector->takeAll()) {
        // The order is extra, time, key, type: key 65 pressed at 5000 with extra 0 gives
        // "0-5000-65-1".
        logs.append(QStringLiteral("%1-%2-%3-%4")
                        .arg(action.extra)
                        .arg(action.time)
                        .arg(action.key)
                        .arg(action.type));
    }
    QJsonObject batch;
    batch.insert(QStringLiteral("type"), collector->type());
    batch.insert(QStringLiteral("logs"), logs);
    batch.insert(QStringLiteral("timing"), timing);
    KibanaWorker::OnPlayGameInputLogs(batch);
    LOG_INFO("Report action logs:{}.", QDateTime::fromMSecsSinceEpoch(TimerOperator::currentMSecsSinceEpoch())
                                           .toString(QStringLiteral("hh:mm:ss:zzz")));
}
