/*
 * Builds the telemetry events of the launcher side: settings changes, display mode, recharge, the
 * cost notice, patches and the launcher's own update. Small functions map setting values to the
 * numbers sent. A worker holds its event id and values, and triggerReport leads to its collectors,
 * which copy them into fields; two workers also replace the common fields with a set of their own.
 * SelfUpdateDownloadReporter drives one long-lived worker through a whole download: its setters
 * fill in the package data, and start, progress and result each send another event from that same
 * state.
 */
#include "Business/ReportWorker/LauncherReportWorker.h"

#include <QtDebug>

#include <algorithm>

#include "Business/BusinessData/BusinessDataOperator.h"
#include "Business/BusinessData/ReportDataSource.h"
#include "Business/ReportWorker/ReportIdFields.h"
#include "TimerOperator/TimeSource.h"
#include "reporter/EventActionDefine.h"

using namespace ReportIdFields;

namespace {

QDateTime launcherNow() {
    return QDateTime::fromMSecsSinceEpoch(TimerOperator::currentMSecsSinceEpoch());
}

// Joins width and height with an asterisk, for example 1920*1080.
QString sizeText(const QSize& size) {
    return QStringLiteral("%1*%2").arg(size.width()).arg(size.height());
}

}  // namespace

// Shifts the known values up by one, 0 to 1 and 1 to 2, which leaves 0 for a value it does not
// know.
int closeBehaviorReportValue(int behaviour) {
    switch (behaviour) {
        case 0:
            return 1;
        case 1:
            return 2;
        default:
            return 0;
    }
}

// 0 is kept for a hidden toast. A visible one sends the lowest byte of type plus one, so type 0
// gives 1 and type 1 gives 2; higher bits are dropped, so 256 gives 1 as well.
int netToastReportValue(bool visible, int type) {
    return visible ? (type & 0xFF) + 1 : 0;
}

int qualityModeReportValue(int mode) {
    // The addition is done in 64 bits, since adding one to the largest int would overflow;
    // saturatedInt then brings the sum back to int.
    return CommonReportWorker::saturatedInt(qint64(mode) + 1);
}

int boolReportValue(bool value) {
    return value ? 1 : 0;
}

// Stores all six values before triggering, because collectEventFields reads the members.
void SettingInfoChangeReportWorker::report(bool autoRunBeforeValue, bool autoRunAfterValue,
                                           int closeSettingBeforeValue, int closeSettingAfterValue,
                                           int stayActiveBeforeValue, int stayActiveAfterValue) {
    event = EventActionDefine::playerSettingInfoChange;
    autoRunBefore = autoRunBeforeValue;
    autoRunAfter = autoRunAfterValue;
    closeSettingBefore = closeSettingBeforeValue;
    closeSettingAfter = closeSettingAfterValue;
    stayActiveBefore = stayActiveBeforeValue;
    stayActiveAfter = stayActiveAfterValue;
    triggerReport();
}

// Assigns a fresh map to fields, so whatever was set earlier is lost; it has to run before
// collectEventFields.
bool SettingInfoChangeReportWorker::collectCommonFields() {
    const ReportDataSource* report = ReportDataSource::instance();
    QMap<QString, QVariant> common;
    common.insert(QStringLiteral("platform_features"), CommonReportWorker::platformFeatures());
    common.insert(QStringLiteral("debugMode"), report->debugMode());
    common.insert(QStringLiteral("env"), report->envCode());
    common.insert(QStringLiteral("nodeType"), report->nodeType());
    fields = common;
    return true;
}

bool SettingInfoChangeReportWorker::collectEventFields() {
    // Zero goes out as 1 and every other value as 2. Unlike closeBehaviorReportValue it has no
    // result for an unknown setting: 5 gives 2 here and 0 there.
    const auto closeSetting = [](int32_t value) { return value != 0 ? 2 : 1; };
    setField(QStringLiteral("auto_run_before"), autoRunBefore);
    setField(QStringLiteral("auto_run_after"), autoRunAfter);
    setField(QStringLiteral("close_setting_before"), closeSetting(closeSettingBefore));
    setField(QStringLiteral("close_setting_after"), closeSetting(closeSettingAfter));
    setField(QStringLiteral("stay_active_before"), stayActiveBefore);
    setField(QStringLiteral("stay_active_after"), stayActiveAfter);
    return true;
}

SettingInfoSummaryReportWorker::SettingInfoSummaryReportWorker(QObject* parent) : CommonReportWorker(parent) {
    event = EventActionDefine::playerSettingInfoSummary;
}

// Turns the numeric kind into the name the report carries; the spelling is part of the data sent.
// A kind outside 1 to 9 is still reported, under the name Unknown.
QString SettingInfoSummaryReportWorker::settingName(int kind) {
    switch (kind) {
        case 1:
            return QStringLiteral("stayactive_time");
        case 2:
            return QStringLiteral("window_type");
        case 3:
            return QStringLiteral("sci_type");
        case 4:
            return QStringLiteral("close_type");
        case 5:
            return QStringLiteral("auto_run");
        case 6:
            return QStringLiteral("fps_type");
        case 7:
            return QStringLiteral("image_quality");
        case 8:
            return QStringLiteral("net_type");
        case 9:
            return QStringLiteral("picQualityType");
        default:
            return QStringLiteral("Unknown");
    }
}

// The typed report methods only turn both values into text and hand over to reportTexts, so before
// and after are strings whatever the setting: 30 goes out as "30".
void SettingInfoSummaryReportWorker::reportNumber(int kindValue, int sourceValue, int beforeValue,
                                                  int afterValue) {
    reportTexts(kindValue, sourceValue, QString::number(beforeValue), QString::number(afterValue));
}

void SettingInfoSummaryReportWorker::reportSize(int kindValue, int sourceValue, QSize beforeValue,
                                                QSize afterValue) {
    reportTexts(kindValue, sourceValue, sizeText(beforeValue), sizeText(afterValue));
}

void SettingInfoSummaryReportWorker::reportBool(int kindValue, int sourceValue, bool beforeValue,
                                                bool afterValue) {
    const auto text = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
    reportTexts(kindValue, sourceValue, text(beforeValue), text(afterValue));
}

// The one place where a summary is stored and triggered; the values must be in the members first,
// as collectEventFields takes them from there.
void SettingInfoSummaryReportWorker::reportTexts(int kindValue, int sourceValue, const QString& beforeText,
                                                 const QString& afterText) {
    kind = kindValue;
    source = sourceValue;
    before = beforeText;
    after = afterText;
    triggerReport();
}

bool SettingInfoSummaryReportWorker::collectEventFields() {
    setField(QStringLiteral("SettingName"), settingName(kind));
    setField(QStringLiteral("source"), source);
    setField(QStringLiteral("before"), before);
    setField(QStringLiteral("after"), after);
    return true;
}

DisplayModeChoiceReportWorker::DisplayModeChoiceReportWorker(QObject* parent) : CommonReportWorker(parent) {
    event = EventActionDefine::playerDisplayModeChoice;
}

bool DisplayModeChoiceReportWorker::collectEventFields() {
    add(*this, {Session, GameBiz});
    const QSize screen = BusinessDataOperator::getCurrentScreenResolution();
    // Full screen is derived from the size: both dimensions have to equal the current screen
    // resolution. On a 1920 by 1080 screen, a size of 1280 by 720 sends 0 and the text 1280*720.
    const bool fullScreen = size.width() == screen.width() && size.height() == screen.height();
    setField(QStringLiteral("window_type"), fullScreen ? 1 : 0);
    setField(QStringLiteral("sci_type"), sizeText(size));
    return true;
}

OpenRechargeReportWorker::OpenRechargeReportWorker(QObject* parent) : CommonReportWorker(parent) {
    event = EventActionDefine::playerRecharge;
}

// type and source are read from the members when the report is collected, so they have to be set
// before triggerReport.
bool OpenRechargeReportWorker::collectEventFields() {
    add(*this, {Session, GameBiz, VendorId, NodeId, Provider});
    setField(QStringLiteral("type"), type);
    setField(QStringLiteral("source"), source);
    return true;
}

void CostNoticeReportWorker::reportStart() {
    event = EventActionDefine::playerCostNoticeStart;
    triggerReport();
}

void CostNoticeReportWorker::reportEnd(int resultValue, bool checkBoxValue) {
    event = EventActionDefine::playerCostNoticeEnd;
    result = resultValue;
    checkBox = checkBoxValue;
    triggerReport();
}

// The ids go out with both events, the result and the check box state only with the end, as there
// is no answer yet when the notice opens.
bool CostNoticeReportWorker::collectEventFields() {
    add(*this, {Session, Transno, GameBiz, VendorId});
    if (event == EventActionDefine::playerCostNoticeEnd) {
        setField(QStringLiteral("result"), result);
        setField(QStringLiteral("checkBox"), checkBox);
    }
    return true;
}

// step picks the event: 1 and 2 are the start and end of the download, 3 and 4 those of the
// installation. Any other step leaves event as it was initialized.
SDKPatchUpdateReportWorker::SDKPatchUpdateReportWorker(int step, const QString& start, const QString& target,
                                                       int resultValue, QObject* parent)
    : CommonReportWorker(parent), startTime(start), targetVersion(target), result(resultValue) {
    switch (step) {
        case 1:
            event = EventActionDefine::playerPatchDownloadStart;
            break;
        case 2:
            event = EventActionDefine::playerPatchDownloadEnd;
            break;
        case 3:
            event = EventActionDefine::playerPatchInstallStart;
            break;
        case 4:
            event = EventActionDefine::playerPatchInstallEnd;
            break;
        default:
            break;
    }
}

// Both start events leave out result, although the constructor takes one for every step. An event
// outside the four adds no fields here but still returns true.
bool SDKPatchUpdateReportWorker::collectEventFields() {
    switch (event) {
        case EventActionDefine::playerPatchDownloadStart:
        case EventActionDefine::playerPatchInstallStart:
            setField(QStringLiteral("start_time"), startTime);
            setField(QStringLiteral("target_version"), targetVersion);
            break;
        case EventActionDefine::playerPatchDownloadEnd:
        case EventActionDefine::playerPatchInstallEnd:
            setField(QStringLiteral("start_time"), startTime);
            setField(QStringLiteral("target_version"), targetVersion);
            setField(QStringLiteral("result"), result);
            break;
        default:
            break;
    }
    return true;
}

SelfUpdateReportWorker::SelfUpdateReportWorker(const QString& version, QObject* parent)
    : CommonReportWorker(parent), targetVersion(version) {
    // SelfUpdateDownloadReporter holds a worker as a member and triggers it repeatedly; a worker
    // that deleted itself would destroy an object the reporter still owns.
    autoDelete = false;
}

// Writes the same updateFlag that setForceUpdate fills for a download, so the last of the two
// calls decides the updateType sent.
void SelfUpdateReportWorker::reportPageShow(int updateFlagValue, int opValue) {
    event = EventActionDefine::playerUpdatePageShow;
    updateFlag = updateFlagValue;
    op = opValue;
    triggerReport();
}

// Replaces the whole field map, so it too has to run before collectEventFields. It sends cps where
// SettingInfoChangeReportWorker sends nodeType.
bool SelfUpdateReportWorker::collectCommonFields() {
    const ReportDataSource* report = ReportDataSource::instance();
    QMap<QString, QVariant> common;
    common.insert(QStringLiteral("platform_features"), platformFeatures());
    common.insert(QStringLiteral("debugMode"), report->debugMode());
    common.insert(QStringLiteral("env"), report->envCode());
    common.insert(QStringLiteral("cps"), report->cps());
    fields = common;
    return true;
}

bool SelfUpdateReportWorker::collectEventFields() {
    // A forced update, any non-zero flag, goes out as 2 and an optional one as 1.
    const int updateType = updateFlag != 0 ? 2 : 1;
    switch (event) {
        case EventActionDefine::playerUpdatePageShow:
            setField(QStringLiteral("targetVersion"), targetVersion);
            setField(QStringLiteral("updateType"), updateType);
            setField(QStringLiteral("op"), op);
            break;
        case EventActionDefine::playerUpdateDownloadStart:
            setField(QStringLiteral("targetVersion"), targetVersion);
            setField(QStringLiteral("url"), url);
            setField(QStringLiteral("updateType"), updateType);
            break;
        case EventActionDefine::playerUpdateDownloadDownloading:
            setField(QStringLiteral("targetVersion"), targetVersion);
            setField(QStringLiteral("url"), url);
            setField(QStringLiteral("md5"), md5);
            setField(QStringLiteral("progress"), progress);
            setField(QStringLiteral("speed"), speed);
            // noquote keeps Qt from putting quotation marks around the strings and escaping
            // characters in them.
            qInfo().noquote() << QStringLiteral("url: ") + url;
            qInfo().noquote() << QStringLiteral("md5: ") + md5;
            qInfo().noquote() << QStringLiteral("progress: ") + QString::number(progress);
            qInfo().noquote() << QStringLiteral("speed: ") + speed;
            break;
        case EventActionDefine::playerUpdateDownloadFinish:
            setField(QStringLiteral("targetVersion"), targetVersion);
            setField(QStringLiteral("url"), url);
            // Success is 1 and failure 2; errorCode is sent in both cases.
            setField(QStringLiteral("type"), finishFlag ? 1 : 2);
            setField(QStringLiteral("errorCode"), errorCode);
            break;
        default:
            break;
    }
    return true;
}

// The progress clock starts at construction, so a progress report without a preceding start still
// has a time to measure from.
SelfUpdateDownloadReporter::SelfUpdateDownloadReporter(const QString& targetVersion, QObject* parent)
    : IUpdateReporter(parent), worker(targetVersion), lastProgressTime(launcherNow()) {}

// Writes straight into the worker, so the new version goes out with the next report and stays
// until it is set again.
void SelfUpdateDownloadReporter::setTargetVersion(const QString& version) {
    worker.targetVersion = version;
}

// reportProgress needs the size to turn percentages into bytes, so it has to be set before
// progress is reported. The size itself is not sent.
void SelfUpdateDownloadReporter::setPackageSize(double bytes) {
    fileSize = bytes;
}

void SelfUpdateDownloadReporter::setUrl(const QString& url) {
    worker.url = url;
}

void SelfUpdateDownloadReporter::setMd5(const QString& md5) {
    worker.md5 = md5;
}

void SelfUpdateDownloadReporter::setForceUpdate(bool force) {
    worker.updateFlag = force ? 1 : 0;
}

// Starts the measurement afresh, so one reporter can serve a second download: step, percentage and
// clock return to their starting point. The start event carries none of these, so they can be
// reset after it is sent.
void SelfUpdateDownloadReporter::reportDownloadStart() {
    report(EventActionDefine::playerUpdateDownloadStart);
    nextProgressStep = 0;
    worker.progress = 0;
    lastProgressTime = launcherNow();
}

// Thins progress down to steps of 10 percent and computes the speed between two reports. When
// progress rises by single percents, 0 reports and raises the step to 10, 1 to 9 return early, and
// 10 reports again.
void SelfUpdateDownloadReporter::reportProgress(int percent) {
    if (percent < nextProgressStep) {
        return;
    }
    nextProgressStep += 10;
    const QDateTime current = launcherNow();
    // Two steps within the same millisecond count one, so the speed stays a finite number.
    const qint64 elapsedMs = std::max<qint64>(lastProgressTime.msecsTo(current), 1);
    lastProgressTime = current;
    // The share gained since the last report, times the size in bytes, over the elapsed time, in
    // KiB per second. Going from 10 to 20 percent of 104857600 bytes in 2000 ms is 10485760 bytes,
    // or 5242880 per second, and gives 5120.0. The cast comes before the division because an int
    // difference below 100 divided by 100 would be 0.
    const double kibPerSecond =
        static_cast<double>(percent - worker.progress) / 100 * fileSize * 1000 / elapsedMs / 1024;
    worker.speed = QStringLiteral("%1").arg(QString::number(kibPerSecond, 'f', 1));
    // Updated only after the speed is computed, which needs the previous percentage.
    worker.progress = percent;
    report(EventActionDefine::playerUpdateDownloadDownloading);
}

void SelfUpdateDownloadReporter::reportResult(bool success, int errorCode) {
    worker.finishFlag = success;
    worker.errorCode = errorCode;
    report(EventActionDefine::playerUpdateDownloadFinish);
}

// The event id has to be in the worker before triggerReport, because collectEventFields chooses
// its fields by it.
void SelfUpdateDownloadReporter::report(int eventId) {
    worker.event = eventId;
    worker.triggerReport();
}
