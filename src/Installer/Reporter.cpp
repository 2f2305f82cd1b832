/*
 * Turns install and update steps into event reports. Each report method passes an action id and
 * its own fields to send(), which merges them over the machine and configuration fields and hands
 * the result to a single event reporter. That reporter and the machine fields are built on first
 * use and then kept, so later changes on the machine do not show in them. The shared instance is
 * created under a lock, but the lazy members are not locked, so calls on one Reporter must not
 * overlap across threads.
 */
#include "Reporter.h"

#include <QGuiApplication>
#include <QMutex>
#include <QSysInfo>

#include <atomic>

#include "DataCenter.h"
#include "InstallRegistry.h"
#include "KibanaReporter.h"
#include "Tool/PcInfo.h"
#include "eventreport/EventActionDefine.h"
#include "eventreport/EventReporter.h"
#include "installer_keys.h"

namespace {

// Strips every trailing slash of the host, so "host//" and "a/b" give "host/a/b". The path must
// come without a leading slash.
QString joinUrl(const QString& host, const QString& path) {
    QString joined = host;
    while (joined.endsWith(QLatin1Char('/')))
        joined.chop(1);
    return joined + QLatin1Char('/') + path;
}

}  // namespace

QString shortVersion(const QString& version) {
    // Empty parts are kept and nothing checks for digits: "3..1.27" becomes "3..1".
    const QStringList parts = version.split(QLatin1Char('.'));
    if (parts.size() < 3)
        return version;
    return QStringLiteral("%1.%2.%3").arg(parts[0], parts[1], parts[2]);
}

// The configuration is copied, so later changes to the caller's object have no effect here.
Reporter::Reporter(const InstallerConfig& value, QObject* parent) : QObject(parent), config(value) {}

namespace {
std::atomic<Reporter*> madeReporter{nullptr};
QMutex madeReporterMutex;
}  // namespace

// Pointers obtained earlier from instance() dangle after this call, so no caller may still be
// using one.
void Reporter::resetInstanceForTest() {
    QMutexLocker lock(&madeReporterMutex);
    delete madeReporter.exchange(nullptr);
}

// Double-checked creation: the acquire load pairs with the release store, so a thread that sees
// the pointer also sees the finished object. The second load can be relaxed because the mutex
// already orders it.
Reporter* Reporter::instance() {
    Reporter* current = madeReporter.load(std::memory_order_acquire);
    if (!current) {
        QMutexLocker lock(&madeReporterMutex);
        current = madeReporter.load(std::memory_order_relaxed);
        if (!current) {
            current = new Reporter(DataCenter::instance()->config());
            madeReporter.store(current, std::memory_order_release);
        }
    }
    return current;
}

// A configured ReportUrl is used whole, with no path appended. Otherwise only Env 0 selects the
// development host; every other value, negative ones included, selects production.
QString Reporter::eventReportUrl() const {
    if (!config.ReportUrl.isEmpty())
        return config.ReportUrl;
    if (config.Env != 0)
        return joinUrl(QString::fromLatin1(InstallerKeys::kEventUploadProdHost), QStringLiteral("nimbra/dataUpload"));
    return joinUrl(QString::fromLatin1(InstallerKeys::kEventUploadDevHost), QStringLiteral("client/event/dataUpload"));
}

// The record is filled once, so the address and device id stay those of the first call. The
// reporter is a child of this object and is deleted with it.
EventReportSpace::EventReporter* Reporter::eventReporter() {
    if (!reporter) {
        reporter = new EventReportSpace::EventReporter(this);
        EventReportSpace::EventReporterConfig record;
        record.signingConstant = QString::fromLatin1(InstallerKeys::kEventSignSecret);
        bool ok = false;
        const qint64 appId = config.ReportAppId.toLongLong(&ok, 10);
        // An empty or non-decimal id such as "12a" fails to parse and is sent as 0.
        record.applicationId = ok ? appId : 0;
        record.applicationName = config.ReportAppName;
        record.clientVersion = config.Version;
        record.eventId = 100004;
        record.eventName = QStringLiteral("ClientReport");
        record.reportUrl = eventReportUrl();
        record.signatureType = QStringLiteral("sha1");
        record.ip = PcInfo::getIpAddress();
        record.platform = QStringLiteral("pc");
        record.deviceId = InstallRegistry::deviceId();
        record.deviceModel = QStringLiteral("pc");
        record.registerCps = config.RegisterCps;
        record.cps = config.CPS;
        record.bundleId = QStringLiteral("com.Ostrel.nimbras.vy");
        reporter->setReportInfo(record);
    }
    return reporter;
}

// Goes through eventReporter(), so even switching off creates the reporter and fills its record.
void Reporter::setEnabled(bool enabled) {
    eventReporter()->setEnabled(enabled);
}

QVariantMap Reporter::commonFields() {
    // An empty map means not yet computed; the inserts below guarantee it is never empty
    // afterwards.
    if (features.isEmpty()) {
        int screens = 0;
        // screens() needs a QGuiApplication. In a console program, or with no application object,
        // the cast yields null and the count stays 0.
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            screens = QGuiApplication::screens().size();
        features.insert(QStringLiteral("cpu"), PcInfo::getCpuName());
        features.insert(QStringLiteral("gpu"), PcInfo::getGpuInfo());
        features.insert(QStringLiteral("memory"), PcInfo::getMemoryInfo());
        features.insert(QStringLiteral("osb"), QSysInfo::kernelVersion());
        features.insert(QStringLiteral("ost"), QSysInfo::productType());
        features.insert(QStringLiteral("osv"), QSysInfo::productVersion());
        features.insert(QStringLiteral("scn"), screens);
        // Cached with the rest, so a later change of the auto-run setting is not reported by this
        // object.
        features.insert(QStringLiteral("autoRun"), InstallRegistry::checkAutoRun());
    }
    return features;
}

void Reporter::addCommonFields(QVariantMap& map) {
    map.insert(QStringLiteral("platform_features"), commonFields());
    map.insert(QStringLiteral("debugMode"), config.DebugMode);
    map.insert(QStringLiteral("env"), config.Env);
    map.insert(QStringLiteral("cps"), config.CPS);
}

void Reporter::send(int actionId, const QVariantMap& stepFields) {
    QVariantMap map;
    addCommonFields(map);
    // Inserted after the common fields, so a step field with the same key replaces the common one.
    for (auto it = stepFields.cbegin(); it != stepFields.cend(); ++it)
        map.insert(it.key(), it.value());
    eventReporter()->report(actionId, map);
}

void Reporter::reportInstallHomeAgreement() {
    send(EventActionDefine::playerInstallHomeAgreement, {});
}

void Reporter::reportInstallHomeInstall() {
    send(EventActionDefine::playerInstallHomeInstall, {});
}

void Reporter::reportInstallingPage() {
    send(EventActionDefine::playerInstallingPage, {});
}

void Reporter::reportInstallingFinish(int type) {
    send(EventActionDefine::playerInstallingFinish, {{QStringLiteral("type"), type}});
}

void Reporter::reportInstallRunNow() {
    send(EventActionDefine::playerInstallRunNow, {});
}

void Reporter::reportInstallCancelInstall() {
    send(EventActionDefine::playerInstallCancelInstall, {});
}

void Reporter::reportUpdateUnzipStart() {
    send(EventActionDefine::playerUpdateUnzipStart, {{QStringLiteral("targetVersion"), shortVersion(config.Version)}});
}

void Reporter::reportUpdateUnzipFinish(int type) {
    send(EventActionDefine::playerUpdateUnzipFinish,
         {{QStringLiteral("targetVersion"), shortVersion(config.Version)}, {QStringLiteral("type"), type}});
}

// Both pointers are used unchecked and must not be null.
void setReportingEnabled(bool enabled, Reporter* reporter, KibanaReporter* kibana) {
    reporter->setEnabled(enabled);
    kibana->setEnabled(enabled);
}

// Creates the shared reporters if they do not exist yet, which fixes the configuration Reporter
// works with.
void setReportingEnabled(bool enabled) {
    setReportingEnabled(enabled, Reporter::instance(), KibanaReporter::instance());
}
