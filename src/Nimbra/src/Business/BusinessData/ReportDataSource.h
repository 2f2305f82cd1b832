#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include "Config/ServerEnvironment.h"

class BusinessDataSource;

// The report values of the current start-game attempt and game session, and the values derived
// from the session data and the settings that every report adds. GUI thread; nothing is kept
// across runs; "now" comes from the time source.
class ReportDataSource : public QObject {
    Q_OBJECT
public:
    // Made on first use, never destroyed; reads BusinessDataSource::instance().
    static ReportDataSource* instance();
    // Tests make their own over a session data source of their own (null: the process one).
    explicit ReportDataSource(BusinessDataSource* session = nullptr);

    // Recharge entrance: where the purchase view was opened from; none is 14.
    static constexpr int kNoRechargeEntrance = 14;

    void markOpenTime();
    // Also the Kibana common field "session".
    void setSession(const QString& sid);
    void setNodeId(const QString& id) { nodeIdValue = id; }
    void setProvider(const QString& value) { providerValue = value; }
    void setNodeLag(int value) { nodeLagValue = value; }
    void setNodeState(int value) { nodeStateValue = value; }
    void setGsIp(const QString& value) { gsIp = value; }
    void setGsPort(const QString& value) { gsPort = value; }
    void setMachineRoom(const QString& value) { machineRoomValue = value; }
    void setRechargeEntrance(int value) { rechargeEntranceValue = value; }
    void setNoActionStartTime(qint64 seconds) { noActionStart = seconds; }
    void setInNoAction(bool value) { inNoAction = value; }
    void setPingNodeId(const QString& id) { pingNodeIdValue = id; }
    void setImageQuality(int value) { imageQualityValue = value; }

    // "<open id>_<now in ms>", once per start-game request; also the Kibana "transno".
    void newTransno();
    // At the end of the stop-game step: the attempt's values go, the client's stay.
    void resetOnGameStopped();
    // The stored network state, computed once when there is none yet.
    int netState();
    // Computes the network state anew and keeps it.
    void updateNetState();

    QDateTime openTime() const { return opened; }
    QString session() const { return sessionValue; }
    QString transno() const { return transnoValue; }
    QString vendorId() const { return vendorIdValue; }
    QString nodeId() const { return nodeIdValue; }
    QString provider() const { return providerValue; }
    int nodeLag() const { return nodeLagValue; }
    int nodeState() const { return nodeStateValue; }
    QString gameServerIp() const { return gsIp; }
    QString gameServerPort() const { return gsPort; }
    QString machineRoom() const { return machineRoomValue; }
    int rechargeEntrance() const { return rechargeEntranceValue; }
    qint64 noActionStartTime() const { return noActionStart; }
    bool isInNoAction() const { return inNoAction; }
    QString pingNodeId() const { return pingNodeIdValue; }
    int imageQuality() const { return imageQualityValue; }
    QString clientLanguage() const { return clientLanguageValue; }

    // Derived at each call.
    QString gameBiz() const;
    int envCode() const;
    bool debugMode() const { return false; }
    QString cps() const;
    int fpsType() const;
    int picQualityType() const;
    int stayActiveTime() const;
    int coinChangeType() const;
    qint64 coin1() const;
    qint64 coin2() const;
    qint64 leftFreeTime() const;
    int nodeType() const;
    QString systemLanguage() const;
    qint64 openTimeMs() const;
    qint64 openDurationMs() const;

    // Dev 0, Pre 1, Prod 2, Sandbox 4, Pts 5, Exam 6, Beta 7; any other value -1.
    static int envCodeFor(ServerEnvironment env);
    // Wi-Fi (8) 1, ethernet (3) 5, any other network type 4.
    static int netStateFor(int networkType);

private:
    const BusinessDataSource* sessionData() const;

    BusinessDataSource* sessionSource;
    QDateTime opened;
    QString sessionValue;
    QString transnoValue;
    const QString vendorIdValue = QStringLiteral("2");
    QString nodeIdValue;
    QString providerValue;
    int nodeLagValue = -1;
    int nodeStateValue = -1;
    QString gsIp = QStringLiteral("-");
    QString gsPort = QStringLiteral("-");
    QString machineRoomValue = QStringLiteral("-");
    int rechargeEntranceValue = kNoRechargeEntrance;
    int netStateValue = 0;
    qint64 noActionStart = 0;
    bool inNoAction = false;
    QString pingNodeIdValue;
    int imageQualityValue = -1;
    const QString clientLanguageValue = QStringLiteral("zh-CN");
};
