/*
 * Supplies the values that reports carry, partly from its own fields and partly computed on
 * request from the session data, configuration and system. Session and transaction ids are also
 * passed to KibanaWorker when they change, so both sides stay in step. Per-game values are put
 * back to placeholders by resetOnGameStopped(), while the open time and the cached network state
 * outlive a game.
 */
#include "Business/BusinessData/ReportDataSource.h"

#include <QMutex>
#include <QMutexLocker>

#include <atomic>

#include "Business/BusinessData/BusinessDataOperator.h"
#include "Business/BusinessData/BusinessDataSource.h"
#include "Config/ConfigCenter.h"
#include "Config/ConfigHeader.h"
#include "Config/FunctionSwitchCenter.h"
#include "Config/PackageInfoCenter.h"
#include "Kibana/KibanaWorker.h"
#include "NimbraApp.h"
#include "System/System.h"
#include "TimerOperator/TimeSource.h"

namespace {
constexpr int kSelectNodeFunction = 10;
}  // namespace

ReportDataSource* ReportDataSource::instance() {
    static QMutex mutex;
    static std::atomic<ReportDataSource*> source{nullptr};  // never destroyed: reports read it until the end
    if (source.load() == nullptr) {
        QMutexLocker lock(&mutex);
        if (source.load() == nullptr) {
            // The atomic pointer is set only after the constructor has finished, so a thread that
            // skips the lock cannot see a half-built object.
            source.store(new ReportDataSource());
        }
    }
    return source.load();
}

ReportDataSource::ReportDataSource(BusinessDataSource* session) : sessionSource(session) {}

const BusinessDataSource* ReportDataSource::sessionData() const {
    // Resolved at each call, so an object made without a session source does not create the shared
    // one until a value is needed.
    return sessionSource != nullptr ? sessionSource : BusinessDataSource::instance();
}

void ReportDataSource::markOpenTime() {
    opened = QDateTime::fromMSecsSinceEpoch(TimerOperator::currentMSecsSinceEpoch());
}

void ReportDataSource::setSession(const QString& sid) {
    sessionValue = sid;
    KibanaWorker::SetSession(sid);
}

void ReportDataSource::newTransno() {
    // The open id and the current milliseconds, for example "42_5000". The id is read at this
    // moment, so a later sign-in does not alter a value already made.
    transnoValue =
        QStringLiteral("%1_%2").arg(sessionData()->openId()).arg(TimerOperator::currentMSecsSinceEpoch());
    KibanaWorker::SetTransno(transnoValue);
}

void ReportDataSource::resetOnGameStopped() {
    // Goes through setSession() so that Kibana's copy is emptied too; clearing the field alone
    // would leave later Kibana entries with the old session.
    setSession(QString());
    transnoValue.clear();
    KibanaWorker::SetTransno(QString());
    nodeIdValue.clear();
    nodeLagValue = -1;
    nodeStateValue = -1;
    gsIp = QStringLiteral("-");
    gsPort = QStringLiteral("-");
    machineRoomValue = QStringLiteral("-");
    imageQualityValue = -1;
}

int ReportDataSource::netState() {
    // 0 means not read yet. netStateFor() does not return 0, so the system is asked once and the
    // result stays until updateNetState() is called.
    if (netStateValue == 0) {
        updateNetState();
    }
    return netStateValue;
}

void ReportDataSource::updateNetState() {
    netStateValue = netStateFor(static_cast<int>(System::networkType()));
}

int ReportDataSource::netStateFor(int networkType) {
    switch (networkType) {
        case static_cast<int>(System::NetworkType::Wifi):
            return 1;
        case static_cast<int>(System::NetworkType::Ethernet):
            return 5;
        // Every type other than Wi-Fi and Ethernet, an unknown number included, is reported as 4.
        default:
            return 4;
    }
}

int ReportDataSource::envCodeFor(ServerEnvironment env) {
    // Without a default branch the compiler can warn when a new environment is not handled; a
    // value outside the list ends at -1. The codes are not consecutive, so they cannot be derived
    // from the enum's order.
    switch (env) {
        case ServerEnvironment::Dev:
            return 0;
        case ServerEnvironment::Pre:
            return 1;
        case ServerEnvironment::Prod:
            return 2;
        case ServerEnvironment::Sandbox:
            return 4;
        case ServerEnvironment::Pts:
            return 5;
        case ServerEnvironment::Exam:
            return 6;
        case ServerEnvironment::Beta:
            return 7;
    }
    return -1;
}

QString ReportDataSource::gameBiz() const {
    return QString::fromLatin1(Config::GAME_BIZ);
}

int ReportDataSource::envCode() const {
    return envCodeFor(currentServerEnvironment());
}

QString ReportDataSource::cps() const {
    return PackageInfoCenter::instance()->packageCps();
}

int ReportDataSource::fpsType() const {
    return ConfigCenter::instance()->gameFpsSetting();
}

int ReportDataSource::picQualityType() const {
    // Reported values start one higher than the setting: mode 0 becomes 1.
    return ConfigCenter::instance()->gameVideoQualityMode() + 1;
}

int ReportDataSource::stayActiveTime() const {
    // Configured in minutes but reported in seconds, so 5 becomes 300.
    return BusinessDataOperator::getGameKeepAliveMinutes() * 60;
}

int ReportDataSource::coinChangeType() const {
    // 1 covers everything but the coin queue, including the time before a dispatch result exists.
    return sessionData()->isCoinQueue() ? 2 : 1;
}

qint64 ReportDataSource::coin1() const {
    return sessionData()->coinNum();
}

qint64 ReportDataSource::coin2() const {
    // Seconds left on the play card, not a coin count; 0 without a valid card.
    return sessionData()->playCardSecondsLeft();
}

qint64 ReportDataSource::leftFreeTime() const {
    return sessionData()->freeTimeMinutes();
}

int ReportDataSource::nodeType() const {
    FunctionSwitchCenter* switches = NimbraApp::instance()->functionSwitchCenter();
    // A switched-off function wins over the user's setting. Without a switch center the function
    // counts as enabled and the setting decides between 2 and 1.
    if (switches != nullptr && !switches->isFunctionEnabled(kSelectNodeFunction)) {
        return 3;
    }
    return ConfigCenter::instance()->defaultEnterRecommendNode() ? 2 : 1;
}

QString ReportDataSource::systemLanguage() const {
    return getSystemUiLanguage();
}

// Both 0 before the open time is marked.
qint64 ReportDataSource::openTimeMs() const {
    return opened.isValid() ? opened.toMSecsSinceEpoch() : 0;
}

qint64 ReportDataSource::openDurationMs() const {
    // Computed anew at each call: opened at 5,000 and asked at 8,500 gives 3,500.
    return opened.isValid() ? TimerOperator::currentMSecsSinceEpoch() - opened.toMSecsSinceEpoch() : 0;
}
