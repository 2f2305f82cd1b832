#pragma once

#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>
#include <vector>

// The keyboard or mouse actions of the game window since the last batch.
class GameActionLogCollector {
public:
    struct Action {
        int type = 0;
        qint64 time = 0;  // milliseconds since the epoch
        int key = 0;
        int extra = 0;  // what the core answered for the forwarded input
    };

    explicit GameActionLogCollector(const QString& type) : typeText(type) {}

    const QString& type() const { return typeText; }
    // The number held after the append.
    size_t append(const Action& action);
    // Everything held, leaving the collector empty.
    std::vector<Action> takeAll();

private:
    QMutex mutex;
    const QString typeText;
    std::vector<Action> actions;
};

// Records the player's keyboard and mouse actions in the game window and sends them as Kibana
// batches whenever threshold actions are held. Made with the game window; GUI thread.
class GameActionLogsCollectors : public QObject {
    Q_OBJECT
public:
    explicit GameActionLogsCollectors(QObject* parent = nullptr);
    ~GameActionLogsCollectors() override;

    // Reads the threshold from the remote configuration; collection stays off while it is 0.
    void init();
    // Keyboard: 1 key down, 2 key up. A down of a key already held is not recorded.
    void collectKeyboardAction(int type, int key, int extra);
    // Mouse: 3 button down, 4 button up, the same way.
    void collectMouseAction(int type, int key, int extra);
    // The pending batches, keyboard then mouse, before the object goes.
    void reportAll();

private:
    void collect(GameActionLogCollector* collector, QSet<int>& held, int downType, int type, int key,
                 int extra);
    void sendBatch(GameActionLogCollector* collector, const QString& timing);

    std::unique_ptr<GameActionLogCollector> keyboard;
    std::unique_ptr<GameActionLogCollector> mouse;
    int threshold = 0;
    QSet<int> heldKeys;
    QSet<int> heldButtons;
};
