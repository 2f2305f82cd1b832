/*
 * Builds and sends one telemetry event per triggerReport call: the common step fills a fresh field
 * map from the shared report data and the device, the event step adds to it, and the map goes to
 * the reporter with the event id. Subclasses plug in through the virtual steps and may set the id
 * in the constructor or as late as the event step. The graphics and auto-run lookups at the end
 * feed the device block.
 */
#include "Business/ReportWorker/ReportWorker.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSysInfo>

#include <algorithm>
#include <climits>
#include <cwchar>
#include <vector>

#include "Business/BusinessData/BusinessDataOperator.h"
#include "Business/BusinessData/ReportDataSource.h"
#include "NimbraApp.h"
#include "TimerOperator/TimeSource.h"
#include "reporter/EventActionDefine.h"
#include "reporter/EventReporter.h"
#include "win/machine_facts.h"
#include "win/registry.h"

namespace {

constexpr int kGpuDescriptionChars = 128;

}  // namespace

AbstractReportWorker::AbstractReportWorker(QObject* parent) : QObject(parent) {}

// The common step must come first, because it replaces the map and would wipe the event's own
// fields. A false from either step also skips the deletion and afterReport.
void AbstractReportWorker::triggerReport() {
    if (!collectCommonFields() || !collectEventFields()) {
        return;
    }
    if (EventReportSpace::EventReporter* reporter = NimbraApp::instance()->eventReporter()) {
        reporter->report(event, fields);
    }
    // deleteLater waits for the event loop, so afterReport below still runs on a live object. A
    // worker on the stack may keep the flag set: its destructor removes the pending deletion.
    if (autoDelete) {
        deleteLater();
    }
    afterReport();
}

void AbstractReportWorker::setField(const QString& key, const QVariant& value) {
    fields.insert(key, value);
}

// 3000000000 becomes 2147483647, where a plain cast would turn it negative.
int CommonReportWorker::saturatedInt(qint64 value) {
    return static_cast<int>(std::clamp<qint64>(value, INT_MIN, INT_MAX));
}

QVariantMap CommonReportWorker::platformFeatures() {
    wchar_t gpu[kGpuDescriptionChars] = {};
    QVariantMap device;
    device.insert(QStringLiteral("cpu"), BusinessDataOperator::getCpuName());
    device.insert(QStringLiteral("gpu"),
                  queryGpuDescription(gpu) == 0 ? QString::fromWCharArray(gpu) : QStringLiteral("unknown"));
    device.insert(QStringLiteral("memory"), QString::number(BusinessDataOperator::getTotalMemoryMiB()));
    device.insert(QStringLiteral("osb"), QSysInfo::kernelVersion());
    device.insert(QStringLiteral("ost"), QSysInfo::productType());
    device.insert(QStringLiteral("osv"), QSysInfo::productVersion());
    device.insert(QStringLiteral("scn"), static_cast<int>(QGuiApplication::screens().size()));
    device.insert(QStringLiteral("autoRun"), isAutoRunEnabled(QCoreApplication::applicationName()));
    return device;
}

bool CommonReportWorker::collectCommonFields() {
    ReportDataSource* report = ReportDataSource::instance();
    QMap<QString, QVariant> common;
    common.insert(QStringLiteral("logTime_ms"), TimerOperator::currentMSecsSinceEpoch());
    common.insert(QStringLiteral("platform_features"), platformFeatures());
    // 32-bit fields: counts beyond their range are clamped rather than wrapped.
    common.insert(QStringLiteral("coin1"), saturatedInt(report->coin1()));
    common.insert(QStringLiteral("coin2"), saturatedInt(report->coin2()));
    common.insert(QStringLiteral("debugMode"), report->debugMode());
    common.insert(QStringLiteral("env"), report->envCode());
    common.insert(QStringLiteral("leftFreeTime"), saturatedInt(report->leftFreeTime()));
    common.insert(QStringLiteral("netState"), report->netState());
    common.insert(QStringLiteral("cps"), report->cps());
    common.insert(QStringLiteral("nodeType"), report->nodeType());
    common.insert(QStringLiteral("client_language"), report->clientLanguage());
    common.insert(QStringLiteral("system_language"), report->systemLanguage());
    // Assigning a new map drops what the last report left, so a worker that sends two events does
    // not carry the first one's fields into the second.
    fields = common;
    return true;
}

CloseAppReportWorker::CloseAppReportWorker(QObject* parent) : CommonReportWorker(parent) {}

bool CloseAppReportWorker::collectEventFields() {
    event = EventActionDefine::playerAppClose;
    const ReportDataSource* report = ReportDataSource::instance();
    setField(QStringLiteral("duration"), report->openDurationMs());
    setField(QStringLiteral("startTime"), report->openTimeMs());
    return true;
}

OpenAppReportWorker::OpenAppReportWorker(QObject* parent) : CommonReportWorker(parent) {
    event = EventActionDefine::playerAppOpen;
}

void OpenAppReportWorker::afterReport() {
    ReportDataSource::instance()->markOpenTime();
}

// The whole buffer is copied, not just the text, so out needs room for all 128 characters. On -1
// it is left untouched and the next call queries again.
int32_t queryGpuDescription(wchar_t* out) {
    // GUI thread only, as every caller is; only a success is kept.
    static bool found = false;
    static quint64 foundFor = 0;
    static wchar_t cached[kGpuDescriptionChars] = {};
    if (found && foundFor == win::machineFactsGeneration()) {
        std::wmemcpy(out, cached, kGpuDescriptionChars);
        return 0;
    }
    std::vector<win::GraphicsAdapter> adapters;
    // Taken before the query: if the facts change while it runs, the result is stored under the
    // old number and the next call queries again.
    const quint64 generation = win::machineFactsGeneration();
    if (!win::machineFacts()->listGraphicsAdapters(&adapters) || adapters.empty()) {
        return -1;
    }
    const std::wstring description = adapters.front().description.toStdWString();
    // One place stays for the NUL, so a 200-character description is cut to 127. The clearing
    // below supplies that NUL and removes the tail of a longer earlier text.
    const size_t length = std::min<size_t>(description.size(), kGpuDescriptionChars - 1);
    std::wmemset(cached, 0, kGpuDescriptionChars);
    std::wmemcpy(cached, description.data(), length);
    found = true;
    foundFor = generation;
    std::wmemcpy(out, cached, kGpuDescriptionChars);
    return 0;
}

// The comparison is exact, case and quotes included: C:/Apps/Tool.exe matches only
// "C:\Apps\Tool.exe" with its quotes, and an entry with arguments after the path gives false.
bool isAutoRunEnabled(const QString& valueName) {
    QString path = QCoreApplication::applicationFilePath();
    path.replace('/', '\\');
    const QString quoted = QStringLiteral("\"%1\"").arg(path);
    QString value;
    if (!win::readRegistryString(
            QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"), valueName,
            &value)) {
        return false;
    }
    return value == quoted;
}
