#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>

#include "Business/ReportWorker/ReportWorker.h"

namespace corvell {
struct StatisticInfo;
}

// The network-state summary of the running game: accumulates the core's statistics samples and
// reports once reportInterval samples are in, then deletes itself.
class PlayerNetStateReportWorker : public CommonReportWorker {
    Q_OBJECT
public:
    explicit PlayerNetStateReportWorker(QObject* parent = nullptr);

    // The lists of the sample are read during the call only.
    void addStatisticInfo(const corvell::StatisticInfo& sample);
    // The frame-rate type the report carries; until set, the player's setting.
    void setFpsType(int value) { fpsTypeValue = value; }

protected:
    bool collectEventFields() override;

private:
    uint32_t sampleCount = 0;
    int32_t reportInterval = 60;
    double bandwidthSum = 0;
    double bandwidthMax = 0;
    int32_t audioLagCount = 0;
    uint32_t audioLagTotal = 0;
    uint32_t bitrateSum = 0;
    uint32_t bitrateMax = 0;
    uint32_t bitrateMin = UINT32_MAX;
    QString videoCodec;
    int32_t videoLagCount = 0;
    uint32_t videoLagTotal = 0;
    uint32_t clientFpsSum = 0;
    uint32_t clientFpsMin = UINT32_MAX;
    uint32_t decodingFpsSum = 0;
    uint32_t decodingFpsMin = UINT32_MAX;
    uint32_t renderFpsSum = 0;
    uint32_t renderFpsMin = UINT32_MAX;
    uint32_t serverFpsSum = 0;
    uint32_t serverFpsMin = UINT32_MAX;
    uint32_t pingSum = 0;
    uint32_t pingMax = 0;
    QString loss;
    int32_t netLevel = 0;
    double lagThreshold = 83.3;
    int fpsTypeValue = -1;
};

// The black page between the start of the game window and its first frame. Kept by its owner.
class BlackPageReportWorker : public CommonReportWorker {
    Q_OBJECT
public:
    explicit BlackPageReportWorker(QObject* parent = nullptr);

    void reportStart();
    // 1 first frame, 2 the game window went first.
    void reportEnd(int result);

protected:
    bool collectEventFields() override;

private:
    int32_t result = 0;
    QDateTime startTime;
};

// The bad-network dialog of the game window.
class NetworkPoorReportWorker : public CommonReportWorker {
    Q_OBJECT
public:
    using CommonReportWorker::CommonReportWorker;

    void reportStart();
    // 2 the player asked to reconnect, 1 any other close.
    void reportEnd(int op);

protected:
    bool collectEventFields() override;

private:
    int32_t op = 0;
};

// An idle period of the player: 1 start, 2 end, 3 kicked out; any other type leaves the event id 0.
class GameNoActionReportWorker : public CommonReportWorker {
    Q_OBJECT
public:
    GameNoActionReportWorker(int type, int op, QObject* parent = nullptr);

protected:
    bool collectEventFields() override;

private:
    int32_t op = 0;
};

class IngameBannerReportWorker : public CommonReportWorker {
    Q_OBJECT
public:
    IngameBannerReportWorker(int type, int op, QObject* parent = nullptr);

protected:
    bool collectEventFields() override;

private:
    int32_t type = 0;
    int32_t op = 0;
};

// The hover board's settings after a change.
class HoverBallSettingReportWorker : public CommonReportWorker {
    Q_OBJECT
public:
    explicit HoverBallSettingReportWorker(QObject* parent = nullptr);

    void reportSetting();

protected:
    bool collectEventFields() override;
};

// The hover board's settings when it opens, with where it was opened from.
class HoverBallSettingStartReportWorker : public HoverBallSettingReportWorker {
    Q_OBJECT
public:
    using HoverBallSettingReportWorker::HoverBallSettingReportWorker;

    // 1 hover ball, 2 hot key or gamepad, 3 the bad-network banner.
    void reportStart(int source);

protected:
    bool collectEventFields() override;

private:
    int32_t source = 0;
};

// A picture the game sends in parts: its transfer, and saving it.
class PictureDownloadReportWorker : public CommonReportWorker {
    Q_OBJECT
public:
    explicit PictureDownloadReportWorker(const QString& pictureName, QObject* parent = nullptr);

    void reportDownloadStart();
    void reportDownloadEnd(int op, int downloadTimeMs, int size);
    void reportSaveEnd(int op, int saveTimeMs, int size);

protected:
    bool collectEventFields() override;

private:
    QString pictureName;
    int32_t op = 0;
    int32_t time = -1;
    int32_t size = -1;
};
