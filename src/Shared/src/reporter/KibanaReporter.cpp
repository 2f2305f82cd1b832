/*
 * Merges the client's lasting fields with those of a single record and passes the result to the
 * current executor on the caller's thread. The lasting fields are collected once, in the
 * constructor, and can be extended later; one mutex guards them together with the executor
 * pointer. The device id comes from a replaceable function held outside the reporter under its own
 * mutex, so it has to be set before the first reporter is made.
 */
#include "reporter/KibanaReporter.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QSysInfo>
#include <QtDebug>

#include <atomic>

#include "Config/ConfigHeader.h"
#include "Config/ServerEnvironment.h"
#include "TimerOperator/TimeSource.h"

namespace {

struct DeviceIdSource {
    QMutex mutex;
    std::function<QString()> source;
};

DeviceIdSource& deviceIdSource() {
    static DeviceIdSource holder;
    return holder;
}

// The source runs with the lock held, so it must not call setDeviceIdSource, which would wait for
// the same mutex. Without a source the id is an empty string.
QString deviceId() {
    DeviceIdSource& holder = deviceIdSource();
    QMutexLocker lock(&holder.mutex);
    return holder.source ? holder.source() : QString();
}

}  // namespace

KibanaReporter* KibanaReporter::instance() {
    static QMutex mutex;
    static std::atomic<KibanaReporter*> reporter{nullptr};
    if (reporter.load() == nullptr) {
        QMutexLocker lock(&mutex);
        // Tested again under the lock: two threads can both find nullptr above, and the second
        // must not make another reporter.
        if (reporter.load() == nullptr) {
            auto* made = new KibanaReporter();
            // It may be made on a pool thread, which ends before the process does.
            if (QCoreApplication* app = QCoreApplication::instance()) {
                made->moveToThread(app->thread());
            }
            // Stored last, so that the test outside the lock cannot see a reporter that is still
            // being built or moved.
            reporter.store(made);
        }
    }
    return reporter.load();
}

void KibanaReporter::setDeviceIdSource(std::function<QString()> source) {
    DeviceIdSource& holder = deviceIdSource();
    QMutexLocker lock(&holder.mutex);
    holder.source = std::move(source);
}

KibanaReporter::KibanaReporter(QObject* parent) : IReporter(parent) {
    common.insert(QStringLiteral("appVersion"), QString::fromLatin1(Config::APP_VERSION));
    common.insert(QStringLiteral("appVersionWithBuild"), QString::fromLatin1(Config::CLIENT_VERSION));
    common.insert(QStringLiteral("clientType"), clientType);
    common.insert(QStringLiteral("arch"), QSysInfo::currentCpuArchitecture());
    common.insert(QStringLiteral("sysVersion"), QSysInfo::kernelVersion());
    common.insert(QStringLiteral("deviceName"), QSysInfo::machineHostName());
    common.insert(QStringLiteral("deviceType"),
                  QStringLiteral("%1/%2").arg(QSysInfo::kernelType(), QSysInfo::productType()));
    common.insert(QStringLiteral("deviceID"), deviceId());
    common.insert(QStringLiteral("env"), static_cast<int>(currentServerEnvironment()));
}

void KibanaReporter::setExecutor(IReportExecutor* value) {
    QMutexLocker lock(&mutex);
    executor = value;
}

void KibanaReporter::setCommonFields(const QMap<QString, QString>& fields) {
    QMutexLocker lock(&mutex);
    // A key that already exists is overwritten, including those set in the constructor.
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it) {
        common.insert(it.key(), it.value());
    }
}

QJsonObject KibanaReporter::commonFields() const {
    QMutexLocker lock(&mutex);
    return common;
}

void KibanaReporter::report(const QJsonObject& record) {
    IReportExecutor* target = nullptr;
    QJsonObject enriched;
    {
        // Both are copied under the lock and used after it, so a slow executor does not hold up
        // other callers.
        QMutexLocker lock(&mutex);
        target = executor;
        enriched = common;
    }
    if (target == nullptr) {
        qWarning() << "Kibana report executor is nullptr.";
        return;
    }
    enriched.insert(QStringLiteral("recordTime"), QString::number(TimerOperator::currentMSecsSinceEpoch()));
    enriched.insert(QStringLiteral("code"), code);
    // Inserted last because insert replaces an existing key: a record with "code" 7 leaves 7, not
    // the 0 set above.
    for (auto it = record.constBegin(); it != record.constEnd(); ++it) {
        enriched.insert(it.key(), it.value());
    }
    target->report(enriched);
}

void KibanaReporter::flush() {
    IReportExecutor* target = nullptr;
    {
        QMutexLocker lock(&mutex);
        target = executor;
    }
    if (target == nullptr) {
        qWarning() << "Kibana report executor is nullptr.";
        return;
    }
    target->flush();
}
