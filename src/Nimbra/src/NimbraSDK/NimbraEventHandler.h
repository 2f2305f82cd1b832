#pragma once

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVector>

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

#include "api/corvell.h"

namespace NimbraSDKWrapperSpace {

// A statistics record with its own lag lists; the record's pointers always refer to this copy's lists.
class StatisticInfoCopy {
public:
    StatisticInfoCopy();
    explicit StatisticInfoCopy(const corvell::StatisticInfo& info);
    StatisticInfoCopy(const StatisticInfoCopy& other);
    StatisticInfoCopy& operator=(const StatisticInfoCopy& other);

    const corvell::StatisticInfo& info() const { return record; }
    const QVector<uint32_t>& videoLags() const { return videoJanks; }
    const QVector<uint32_t>& audioLags() const { return audioJanks; }

private:
    void repoint();

    corvell::StatisticInfo record;
    QVector<uint32_t> videoJanks;
    QVector<uint32_t> audioJanks;
    QVector<uint32_t> frameGaps;
};

// The client's receiver of the core's events. The core calls it on its own threads; it copies what
// it is given and signals, so receivers connect queued. Session events are handed to the handler's
// own thread first and dropped there when the core that sent them has been released meanwhile.
class NimbraEventHandler : public QObject, public corvell::IEventHandler {
    Q_OBJECT
public:
    explicit NimbraEventHandler(QObject* parent = nullptr);
    ~NimbraEventHandler() override;

    // Replaces the stored bandwidth (bits per second) and ping records with copies of the count
    // records, then emits triggerPingResultEvent on the calling thread.
    void onPingResult(unsigned value, const corvell::PingTestResult* results, unsigned count) override;
    void onConnectedFailed(int code, const char* msg) override;
    void onConnectSucc(int code, const char* msg) override;
    void onDisconnected(int code, const char* msg) override;
    void onGameStop(int code, const char* msg) override;
    void onGameInfo(int code, const char* text) override;
    void onGameData(const char* channel, const char* data, unsigned size) override;
    void onFirstFrame() override;
    void onStatisticInfo(const corvell::StatisticInfo& info) override;
    void onConnectionInfo(const corvell::ConnectionInfo& info) override;
    void onCursorInfo(const corvell::CursorInfo& info) override;
    void onImeStatus(const corvell::ImeStatus& status) override;
    void onClipboardData(const corvell::ClipboardData& data) override;
    // Resting pads with unchanged buttons are filtered out; true lets the core forward the state.
    bool onGamepadState(uint16_t vendorId, uint16_t productId, uint16_t buttons, uint8_t leftTrigger,
                        uint8_t rightTrigger, int16_t leftThumbX, int16_t leftThumbY, int16_t rightThumbX,
                        int16_t rightThumbY) override;
    void onGamepadDevices(const uint16_t* vendorIds, const uint16_t* productIds, unsigned count) override;

    virtual uint32_t pingValue() const;
    virtual QVector<corvell::PingTestResult> pingResults() const;
    // Before every new ping.
    virtual void clearPingResults();
    virtual StatisticInfoCopy statisticInfo() const;
    virtual corvell::ConnectionInfo connectionInfo() const;

    // The bridge opens a session with every core object and closes it after releasing the core;
    // session events of a closed session are dropped.
    void openSession();
    void closeSession();
    bool isSessionOpen() const { return sessionOpen.load(); }

signals:
    void triggerPingResultEvent();
    void triggerConnectFailedEvent(int32_t code, QString msg);
    void triggerConnectSuccEvent(int32_t code, QString msg);
    void triggerDisconnectedEvent(int32_t code, QString msg);
    void triggerGameStopEvent(int32_t code, QString msg);
    void triggerGameInfoEvent(int32_t code, QString msg);
    void triggerGameDataEvent(QByteArray gameData);
    void triggerStatisticInfo();
    void triggerConnectionInfo();
    void triggerReceivedFirstFrame();
    void triggerMouseVisibilityChanged(bool visible);
    void triggerMousePositionChanged(double x, double y);
    void triggerIMEStatusChanged(bool isActivate);
    void triggerClipboardDataChanged(QString text);
    void triggerGamepadStateChanged(uint16_t vendorId, uint16_t productId, uint16_t buttons, uint8_t leftTrigger,
                                    uint8_t rightTrigger, int16_t leftThumbX, int16_t leftThumbY,
                                    int16_t rightThumbX, int16_t rightThumbY);
    void triggerGamepadDeviceChanged(QVector<uint16_t> vendorIdList, QVector<uint16_t> productIdList,
                                     uint32_t count);

private:
    // Runs emit on the handler's thread unless the session it belongs to has been closed by then.
    template <typename Emit>
    void deliver(Emit&& emitter);

    mutable QMutex recordLock;  // held for copies only, never while signalling
    uint32_t bandwidth = 0;
    QVector<corvell::PingTestResult> records;
    StatisticInfoCopy statistics;
    corvell::ConnectionInfo connection{};
    int64_t debugCallbackId = 0;
    std::optional<std::array<uint8_t, 16>> lastGamepadState;  // gamepad thread only
    std::atomic<bool> sessionOpen{false};
    std::atomic<uint64_t> sessionSerial{0};
};

}  // namespace NimbraSDKWrapperSpace
