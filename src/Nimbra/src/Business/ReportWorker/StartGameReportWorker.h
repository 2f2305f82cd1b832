#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QList>
#include <QString>

#include "Business/ReportWorker/ReportWorker.h"
#include "dispatcher/dispatcher.pb.h"

// The events of a play session's road: the start and its failures, the speed test and the node
// choice, the queue, entering and quitting the game, the on-line heartbeat and the dialogs' choices.
// Temporaries unless said otherwise.

// 106: the player pressed start.
class StartGameReportWorker : public CommonReportWorker {
    Q_OBJECT
public:
    using CommonReportWorker::CommonReportWorker;

protected:
    bool collectEventFields() override;
};

// 107: the connection to the game server succeeded.
class EnterGameReportWorker : public CommonReportWorker {
    Q_OBJECT
public:
    using CommonReportWorker::CommonReportWorker;

protected:
    bool collectEventFields() override;
};

// 108: the game ended, with the stop code and the reason.
class QuitGameReportWorker : public CommonReportWorker {
    Q_OBJECT
public:
    using CommonReportWorker::CommonReportWorker;
    void setErrorCode(int32_t value) { errorCode = value; }
    void setReason(int32_t value) { reason = value; }

protected:
    bool collectEventFields() override;

private:
    int32_t errorCode = 0;
    int32_t reason = 0;
};

// 110: a start was refused or failed, with its reason code.
class StartGameFailedReportWorker : public CommonReportWorker {
    Q_OBJECT
public:
    using CommonReportWorker::CommonReportWorker;
    void setReason(int32_t value) { reason = value; }

    // The failure of a start: event 110 with the reason, then the start-game-failed alert with it.
    static void reportFailure(int32_t reason);

protected:
    bool collectEventFields() override;

private:
    int32_t reason = 0;
};

// 111, whose id the sender sets: the player is on line.
class OnLineReportWorker : public CommonReportWorker {
    Q_OBJECT
public:
    using CommonReportWorker::CommonReportWorker;

protected:
    bool collectEventFields() override;
};

// 401: the speed test of a node-information reply that said bad network or none.
class PlayerSpeedTestWorker : public CommonReportWorker {
    Q_OBJECT
public:
    explicit PlayerSpeedTestWorker(QObject* parent = nullptr);
    // Fills the values from the reply and reports.
    void reportResult(const dispatcher::GetNodesInfoResp& reply);

protected:
    bool collectEventFields() override;

private:
    double speed = 0;
    int32_t ping = 0;
    double speedLimit = 0;
    int32_t pingLimit = 0;
    double speedRec = 0;
    int32_t pingRec = 0;
    int32_t op = 0;
    QString nodeId;
};

// 402 and 403: the queue entered and left. Kept by the queue step from start to end.
class LineReportWorker : public CommonReportWorker {
    Q_OBJECT
public:
    explicit LineReportWorker(QObject* parent = nullptr);
    void reportInLine(const dispatcher::DispatchQueueInfo& info);
    // "useTime" counts from the last reportInLine.
    void reportLeftLine(const dispatcher::DispatchQueueInfo& info, int op);

    // 1 "normal", 2 "pay", 4 "coin", 3 anything else.
    static int lineTypeOf(const QString& queueType);

protected:
    bool collectEventFields() override;

private:
    int32_t lineType = 0;
    QString nodeId;
    int32_t lineNum = 0;
    int32_t totalLineNum = 0;
    int32_t op = 1;
    float estimate = -1.0f;
    QDateTime startTime;
};

// 404: the ping restarted (1) or aborted (2) from the bad-network dialog.
class ReSpeedTestReportWorker : public CommonReportWorker {
    Q_OBJECT
public:
    using CommonReportWorker::CommonReportWorker;
    void setOp(int32_t value) { op = value; }

protected:
    bool collectEventFields() override;

private:
    int32_t op = 0;
};

// 406, whose id the sender sets: the play-time-out dialog's choice.
class TimeOutChoiceReportWorker : public CommonReportWorker {
    Q_OBJECT
public:
    using CommonReportWorker::CommonReportWorker;
    void setOp(int32_t value) { op = value; }

protected:
    bool collectEventFields() override;

private:
    int32_t op = 0;
};

// 407: the reconnect dialog's choice.
class NetOutChoiceReportWorker : public CommonReportWorker {
    Q_OBJECT
public:
    using CommonReportWorker::CommonReportWorker;
    void setOp(int32_t value) { op = value; }

protected:
    bool collectEventFields() override;

private:
    int32_t op = 0;
};

// 410 and 411: the node list shown and the node taken; the last recommended node of the list is the
// recommended one. One worker per event.
class NodeChoiceReportWorker : public CommonReportWorker {
    Q_OBJECT
public:
    explicit NodeChoiceReportWorker(QObject* parent = nullptr);
    void reportStart(const QList<dispatcher::NodeInfo>& nodes);
    void reportEnd(const QList<dispatcher::NodeInfo>& nodes, const dispatcher::NodeInfo& chosen);

protected:
    bool collectEventFields() override;

private:
    void takeRecommended(const QList<dispatcher::NodeInfo>& nodes);

    QJsonArray nodeList;
    QString recoNodeId;
    int32_t recoNodeLag = 0;
    int32_t recoNodeState = 0;
    QString recoVendorId = QStringLiteral("2");
    int32_t recoLinenum = 0;
    QString chooseNodeId;
    int32_t chooseNodeLag = 0;
    int32_t chooseNodeState = 0;
    QString chooseVendorId = QStringLiteral("2");
    int32_t chooseLinenum = 0;
    int32_t autoRecommend = 0;
};

// 434: the paid or the ordinary queue chosen, with both queue lengths.
class PlayerGlintCoinLineChooseWorker : public CommonReportWorker {
    Q_OBJECT
public:
    // op 1 for "coin", else 2.
    PlayerGlintCoinLineChooseWorker(const QString& queueType, int glintCoinQueueLength, int normalQueueLength,
                                    QObject* parent = nullptr);

protected:
    bool collectEventFields() override;

private:
    int32_t op = 0;
    int32_t glintCoinQueueLength = 0;
    int32_t normalQueueLength = 0;
};
