/*
 * Turns what happens around a running game into telemetry events: network quality, the black page,
 * a poor connection, idle periods, banners, settings and picture transfers. A report method or
 * constructor stores the event id and its values in members, then triggerReport leads to
 * collectEventFields, which adds the shared id fields and the values that belong to the event.
 * Where one class serves both a start and an end, the stored event id decides which fields go out,
 * so it has to be set before triggering. The network worker instead gathers many samples and
 * triggers itself.
 */
#include "Business/ReportWorker/InGameReportWorker.h"

#include <algorithm>

#include "Business/BusinessData/BusinessDataOperator.h"
#include "Business/BusinessData/ReportDataSource.h"
#include "Business/ReportWorker/ReportIdFields.h"
#include "Config/ConfigCenter.h"
#include "Kibana/KibanaWorker.h"
#include "Logging/Logging.h"
#include "TimerOperator/TimeSource.h"
#include "api/corvell.h"
#include "reporter/EventActionDefine.h"

using namespace ReportIdFields;

namespace {

// A single jank longer than this sends a step message; the comparison is strict, so 1000 itself
// sends none.
constexpr uint32_t kJankStepMs = 1000;
// Compared with the lag summed over all samples of the worker, not over one sample.
constexpr uint32_t kLagTotalStepMs = 60000;

QDateTime now() {
    return QDateTime::fromMSecsSinceEpoch(TimerOperator::currentMSecsSinceEpoch());
}

QString clockText(const QDateTime& time) {
    return time.toString(QStringLiteral("hh:mm:ss:zzz"));
}

// The pattern needs a %1 for the value and has to be Latin-1 text.
void stepMessage(const char* pattern, uint32_t value) {
    KibanaWorker::OnActionStepMsg(QString::fromLatin1(pattern).arg(value));
}

}  // namespace

PlayerNetStateReportWorker::PlayerNetStateReportWorker(QObject* parent) : CommonReportWorker(parent) {}

// Folds one sample into the running sums, maxima and minima, and reports once enough samples are
// in. The sums are divided only in collectEventFields and nothing resets them, so one worker
// stands for one reporting period. The codec, loss and network level are not averaged: they hold
// what the last sample said.
void PlayerNetStateReportWorker::addStatisticInfo(const corvell::StatisticInfo& sample) {
    const double bandwidth = sample.receiveRate;
    bandwidthSum += bandwidth;
    bandwidthMax = std::max(bandwidthMax, bandwidth);

    int32_t audioCounted = 0;
    // A null list counts as empty whatever its count says.
    for (uint32_t i = 0; sample.audioJanks != nullptr && i < sample.audioJankCount; ++i) {
        const uint32_t lag = sample.audioJanks[i];
        // The threshold is a double, 83.3 by default, so 83 is not a lag and 84 is. With janks of
        // 50, 90 and 1200 the total grows by 1290, the count by 2, and one jank message goes out,
        // for the 1200.
        if (lag > lagThreshold) {
            audioLagTotal += lag;
            ++audioCounted;
            if (lag > kJankStepMs) {
                stepMessage("Audio jank over 1000, current value:%1.", lag);
            }
        }
        if (audioLagTotal > kLagTotalStepMs) {
            stepMessage("Audio lag time total is over 60000, current value:%1.", audioLagTotal);
        }
    }
    audioLagCount += audioCounted;

    bitrateSum += sample.serverBitrate;
    bitrateMax = std::max(bitrateMax, sample.serverBitrate);
    // The minimum fields start at UINT32_MAX, so the first sample sets them.
    bitrateMin = std::min(bitrateMin, sample.serverBitrate);

    // Only code 2 is named H265; every other value goes out as H264.
    videoCodec = sample.videoCodec == 2 ? QStringLiteral("H265") : QStringLiteral("H264");

    int32_t videoCounted = 0;
    for (uint32_t i = 0; sample.videoJanks != nullptr && i < sample.videoJankCount; ++i) {
        const uint32_t lag = sample.videoJanks[i];
        // Entries at or under the threshold are skipped whole, so only a counted jank can lead to
        // one of the two messages below.
        if (!(lag > lagThreshold)) {
            continue;
        }
        videoLagTotal += lag;
        ++videoCounted;
        if (lag > kJankStepMs) {
            stepMessage("Video jank over 1000, current value:%1.", lag);
        }
        if (videoLagTotal > kLagTotalStepMs) {
            stepMessage("Video lag time total is over 60000, current value:%1.", videoLagTotal);
        }
    }
    videoLagCount += videoCounted;

    // Takes the sum and the minimum by reference, so one call updates both members of a frame
    // rate.
    const auto rate = [](uint32_t value, uint32_t& sum, uint32_t& minimum) {
        sum += value;
        minimum = std::min(minimum, value);
    };
    rate(sample.receiveFps, clientFpsSum, clientFpsMin);
    rate(sample.decodeFps, decodingFpsSum, decodingFpsMin);
    rate(sample.renderFps, renderFpsSum, renderFpsMin);
    rate(sample.serverFps, serverFpsSum, serverFpsMin);

    pingSum += sample.rtt;
    pingMax = std::max(pingMax, sample.rtt);

    // Kept as text with one decimal: a loss rate of 0.0123 becomes "1.2". Each sample overwrites
    // it.
    loss = QString::number(static_cast<double>(sample.lossRate) * 100, 'f', 1);

    sampleCount += 1;
    // The interval is signed, so it is raised to at least 0 before the cast; a negative one would
    // otherwise turn into a huge count. With 60, the first 59 samples return here and the 60th
    // goes on to report.
    if (sampleCount < static_cast<uint32_t>(std::max(reportInterval, 0))) {
        return;
    }
    int first = 0;
    int second = 0;
    int third = 0;
    BusinessDataOperator::getNetStateDelayLevels(first, second, third);
    // Widened to a signed type, because comparing the unsigned delay with an int bound directly
    // would turn a negative bound into a huge one.
    const qint64 rtt = sample.rtt;
    // Takes the first bound the delay does not exceed, so the bounds have to ascend. With bounds
    // 50, 100 and 200, a delay of 100 gives level 2 and 201 gives level 4. Only the sample that
    // completes the interval is rated.
    netLevel = rtt <= first ? 1 : rtt <= second ? 2 : rtt <= third ? 3 : 4;
    // Has to come last: the report reads netLevel, and the worker deletes itself after reporting,
    // so no member may be touched after this call.
    triggerReport();
}

bool PlayerNetStateReportWorker::collectEventFields() {
    event = EventActionDefine::playerNetState;
    const ReportDataSource* report = ReportDataSource::instance();
    add(*this, {Session, GameBiz, VendorId, NodeId, Provider});
    // Only a direct triggerReport can come here without a sample; its averages are 0.
    const uint32_t count = std::max<uint32_t>(sampleCount, 1);
    // bandwidthSum is a double, so this average keeps its fraction. Average and maximum are scaled
    // by the same factor and stay comparable.
    setField(QStringLiteral("speed"), bandwidthSum * 128 / count);
    setField(QStringLiteral("speed_max"), bandwidthMax * 128);
    setField(QStringLiteral("audioLagCount"), audioLagCount);
    setField(QStringLiteral("audioLagTime"), audioLagTotal);
    // Sum and count are both unsigned integers, so the averages of bitrate, frame rates and ping
    // drop the fraction: a sum of 179 over 3 samples gives 59.
    setField(QStringLiteral("bitrate_avg"), bitrateSum / count);
    setField(QStringLiteral("bitrate_max"), bitrateMax);
    setField(QStringLiteral("bitrate_min"), bitrateMin);
    setField(QStringLiteral("videoCode"), videoCodec);
    setField(QStringLiteral("videoLagCount"), videoLagCount);
    setField(QStringLiteral("videoLagTime"), videoLagTotal);
    setField(QStringLiteral("client_fps"), clientFpsSum / count);
    setField(QStringLiteral("decoding_fps"), decodingFpsSum / count);
    setField(QStringLiteral("render_fps"), renderFpsSum / count);
    setField(QStringLiteral("server_fps"), serverFpsSum / count);
    setField(QStringLiteral("client_min_fps"), clientFpsMin);
    setField(QStringLiteral("decoding_min_fps"), decodingFpsMin);
    setField(QStringLiteral("render_min_fps"), renderFpsMin);
    setField(QStringLiteral("server_min_fps"), serverFpsMin);
    setField(QStringLiteral("ping"), pingSum / count);
    setField(QStringLiteral("ping_max"), pingMax);
    setField(QStringLiteral("imageQuality"), report->imageQuality());
    setField(QStringLiteral("picQualityType"), report->picQualityType());
    setField(QStringLiteral("lagRate"), videoLagCount);
    setField(QStringLiteral("gs_ip"), report->gameServerIp());
    setField(QStringLiteral("gs_port"), report->gameServerPort());
    setField(QStringLiteral("machine_room"), report->machineRoom());
    setField(QStringLiteral("loss"), loss);
    // 0 counts as a type that was set; only a negative value, such as the initial -1, falls back
    // to the player's setting.
    setField(QStringLiteral("fpsType"), fpsTypeValue >= 0 ? fpsTypeValue : report->fpsType());
    setField(QStringLiteral("netLevel"), netLevel);
    setField(QStringLiteral("coin_change_type"), report->coinChangeType());
    return true;
}

BlackPageReportWorker::BlackPageReportWorker(QObject* parent) : CommonReportWorker(parent) {
    // The same worker sends the start and the end, and the end needs the stored startTime, so it
    // must outlive the first report.
    autoDelete = false;
}

void BlackPageReportWorker::reportStart() {
    // Taken before triggering, so the time spent on the start report counts towards the black
    // period.
    startTime = now();
    event = EventActionDefine::playerBlackPageStart;
    triggerReport();
}

void BlackPageReportWorker::reportEnd(int value) {
    event = EventActionDefine::playerBlackPageEnd;
    result = value;
    triggerReport();
}

bool BlackPageReportWorker::collectEventFields() {
    add(*this, {Transno, Session, GameBiz, VendorId});
    if (event == EventActionDefine::playerBlackPageEnd) {
        // Without a start there is no black period to measure.
        setField(QStringLiteral("stay_time"), startTime.isValid() ? startTime.msecsTo(now()) : qint64(0));
        setField(QStringLiteral("result"), result);
    }
    return true;
}

void NetworkPoorReportWorker::reportStart() {
    event = EventActionDefine::playerPCNetworkPoorStart;
    triggerReport();
}

void NetworkPoorReportWorker::reportEnd(int value) {
    event = EventActionDefine::playerPCNetworkPoorEnd;
    op = value;
    triggerReport();
}

// op goes out with the end event only, since a start has no outcome yet.
bool NetworkPoorReportWorker::collectEventFields() {
    add(*this, {Session, Transno, GameBiz});
    if (event == EventActionDefine::playerPCNetworkPoorEnd) {
        setField(QStringLiteral("op"), op);
    }
    return true;
}

// Besides choosing the event, this keeps the idle flag in ReportDataSource in step: type 1 sets
// it, 2 clears it, and 3 leaves it as it is. The flag changes on construction, so creating a
// worker has an effect before anything is triggered.
GameNoActionReportWorker::GameNoActionReportWorker(int type, int value, QObject* parent)
    : CommonReportWorker(parent), op(value) {
    switch (type) {
        case 1:
            event = EventActionDefine::playerNoActionStart;
            ReportDataSource::instance()->setInNoAction(true);
            break;
        case 2:
            ReportDataSource::instance()->setInNoAction(false);
            event = EventActionDefine::playerNoActionEnd;
            break;
        case 3:
            event = EventActionDefine::playerNoActionOutKnockWindow;
            break;
        default:
            break;
    }
}

// Measures whole seconds since noActionStartTime: a start at second 1000 reported at second 1090
// gives 90. The start event sends this as alreadyrecordtime, the other two as durationtime. An
// event outside the three adds neither.
bool GameNoActionReportWorker::collectEventFields() {
    const ReportDataSource* report = ReportDataSource::instance();
    add(*this, {Session, Transno});
    setField(QStringLiteral("stayactivetime"), report->stayActiveTime());
    const qint64 startSecs = report->noActionStartTime();
    const QDateTime start = QDateTime::fromSecsSinceEpoch(startSecs);
    const QDateTime end = now();
    const qint64 seconds = TimerOperator::currentSecsSinceEpoch() - startSecs;
    switch (event) {
        case EventActionDefine::playerNoActionStart:
            setField(QStringLiteral("alreadyrecordtime"), seconds);
            LOG_INFO("Report no action start, start time:{}, record time:{}s.", clockText(start), seconds);
            break;
        case EventActionDefine::playerNoActionEnd:
            setField(QStringLiteral("durationtime"), seconds);
            setField(QStringLiteral("op"), op);
            LOG_INFO("Report no action end, start time:{}, end time:{}, duration:{}s.", clockText(start),
                     clockText(end), seconds);
            break;
        case EventActionDefine::playerNoActionOutKnockWindow:
            setField(QStringLiteral("durationtime"), seconds);
            LOG_INFO("Report no action be knock out, start time:{}, end time:{}, duration:{}s.",
                     clockText(start), clockText(end), seconds);
            break;
        default:
            break;
    }
    return true;
}

IngameBannerReportWorker::IngameBannerReportWorker(int bannerType, int value, QObject* parent)
    : CommonReportWorker(parent), type(bannerType), op(value) {
    event = EventActionDefine::playerIngameBanner;
}

bool IngameBannerReportWorker::collectEventFields() {
    add(*this, {Session, GameBiz, VendorId, NodeId, Provider});
    setField(QStringLiteral("type"), type);
    setField(QStringLiteral("op"), op);
    return true;
}

HoverBallSettingReportWorker::HoverBallSettingReportWorker(QObject* parent) : CommonReportWorker(parent) {
    // Stays alive after a report, so the owner can call reportSetting again after the next change.
    autoDelete = false;
}

void HoverBallSettingReportWorker::reportSetting() {
    triggerReport();
}

bool HoverBallSettingReportWorker::collectEventFields() {
    event = EventActionDefine::playerGameSetting;
    const ReportDataSource* report = ReportDataSource::instance();
    ConfigCenter* config = ConfigCenter::instance();
    add(*this, {Session, GameBiz, VendorId, NodeId, Provider});
    setField(QStringLiteral("imageQuality"), report->imageQuality());
    setField(QStringLiteral("picQualityType"), report->picQualityType());
    setField(QStringLiteral("fpsType"), report->fpsType());
    // 0 stands for a hidden toast; a visible one gives 1 or 2 by its type, which is not looked at
    // while the toast is hidden.
    int netType = 0;
    if (config->gameWindowNetToastVisible()) {
        netType = config->gameWindowNetToastType() ? 2 : 1;
    }
    setField(QStringLiteral("netType"), netType);
    setField(QStringLiteral("settingno"), report->transno());
    return true;
}

void HoverBallSettingStartReportWorker::reportStart(int value) {
    source = value;
    triggerReport();
}

bool HoverBallSettingStartReportWorker::collectEventFields() {
    HoverBallSettingReportWorker::collectEventFields();
    // Has to follow the base call, which fills the shared setting fields but also sets event to
    // playerGameSetting.
    event = EventActionDefine::playerSettingStart;
    setField(QStringLiteral("source"), source);
    return true;
}

PictureDownloadReportWorker::PictureDownloadReportWorker(const QString& name, QObject* parent)
    : CommonReportWorker(parent), pictureName(name) {}

void PictureDownloadReportWorker::reportDownloadStart() {
    event = EventActionDefine::pictureDownloadStart;
    triggerReport();
}

void PictureDownloadReportWorker::reportDownloadEnd(int value, int downloadTimeMs, int pictureSize) {
    event = EventActionDefine::pictureDownloadEnd;
    op = value;
    time = downloadTimeMs;
    size = pictureSize;
    triggerReport();
}

void PictureDownloadReportWorker::reportSaveEnd(int value, int saveTimeMs, int pictureSize) {
    event = EventActionDefine::pictureSaveEnd;
    op = value;
    time = saveTimeMs;
    size = pictureSize;
    triggerReport();
}

// Download and save share the members for outcome, time and size, so the event decides whether the
// stored time goes out as downloadTime or saveTime. A start carries only the picture's name
// besides the ids.
bool PictureDownloadReportWorker::collectEventFields() {
    add(*this, {Session, GameBiz, VendorId, NodeId, Provider});
    setField(QStringLiteral("pictureName"), pictureName);
    if (event == EventActionDefine::pictureDownloadEnd) {
        setField(QStringLiteral("op"), op);
        setField(QStringLiteral("downloadTime"), time);
        setField(QStringLiteral("pictureSize"), size);
    } else if (event == EventActionDefine::pictureSaveEnd) {
        setField(QStringLiteral("op"), op);
        setField(QStringLiteral("saveTime"), time);
        setField(QStringLiteral("pictureSize"), size);
    }
    return true;
}
