/*
 * Builds requests to the update service and vets what comes back. A caller prepares a request,
 * takes the reply apart with replyData, turns the package URL into a local path with targetPath
 * and judges the downloaded file with md5Matches. The device-id source is the only state held here
 * and sits behind a mutex.
 */
#include "updater/UpdateService.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>
#include <QUrl>

#include "Config/ConfigHeader.h"
#include "Logging/Logging.h"
#include "Logging/Redaction.h"
#include "network/BaseHttpApi.h"

namespace Shared::Updater::Service {

namespace {

struct DeviceIdSource {
    QMutex mutex;
    std::function<QString()> source;
};

// Built on first use, so the source can be installed at any point of the program's start.
DeviceIdSource& deviceIdSource() {
    static DeviceIdSource holder;
    return holder;
}

}  // namespace

void setDeviceIdSource(std::function<QString()> source) {
    DeviceIdSource& holder = deviceIdSource();
    QMutexLocker lock(&holder.mutex);
    holder.source = std::move(source);
}

QString deviceId() {
    DeviceIdSource& holder = deviceIdSource();
    QMutexLocker lock(&holder.mutex);
    // The source runs while the lock is held, so it must not call deviceId or setDeviceIdSource
    // itself: the mutex is not recursive and would deadlock.
    return holder.source ? holder.source() : QString();
}

QString appId(ServerEnvironment env) {
    return QString::fromLatin1(env == ServerEnvironment::Dev ? Config::APP_ID_DEV : Config::APP_ID);
}

QMap<QString, QVariant> releaseQuery(ServerEnvironment env) {
    return {
        {QStringLiteral("app_id"), appId(env)},
        {QStringLiteral("channel"), QString::fromLatin1(Config::PACKAGE_CHANNEL)},
        {QStringLiteral("app_version"), QString::fromLatin1(Config::APP_VERSION)},
    };
}

void prepare(BaseHttpApi& api, int method, const QString& path) {
    api.setPoolType(0);
    api.setMethod(method);
    api.setHost(Config::host(Config::HostSetting::UPDATE_API_HOST));
    api.setPath(path);
    api.setHeader(QStringLiteral("x-rpc-device_id"), deviceId());
}

QString url(const QString& path) {
    return Config::host(Config::HostSetting::UPDATE_API_HOST) + path;
}

bool replyData(const QByteArray& reply, const QStringList& required, QJsonObject* data) {
    // Text that is not JSON parses to an empty object, so it ends in the same false as a reply
    // without "data". On false the caller's object stays untouched.
    const QJsonValue member = QJsonDocument::fromJson(reply).object().value(QStringLiteral("data"));
    if (!member.isObject()) {
        return false;
    }
    const QJsonObject object = member.toObject();
    for (const QString& key : required) {
        if (!object.contains(key)) {
            return false;
        }
    }
    *data = object;
    return true;
}

QString localFileName(const QString& url) {
    // Split before decoding: an encoded "/" stays inside the segment and gets the name refused.
    const QString encodedPath = QUrl(url).path(QUrl::FullyEncoded);
    // "/pkg/a%20b.zip" gives "a b.zip"; a path ending in "/" gives an empty name, which is
    // refused.
    const QString segment = encodedPath.mid(encodedPath.lastIndexOf('/') + 1);
    const QString name = QUrl::fromPercentEncoding(segment.toUtf8());
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains('/') ||
        name.contains('\\') || name.contains(QChar(0))) {
        LOG_ERROR("Refused file name of url: {}.", Logging::redactTokens(QUrl(url, QUrl::TolerantMode)));
        return QString();
    }
    return name;
}

QString targetPath(const QString& dir, const QString& url) {
    const QString name = localFileName(url);
    if (dir.isEmpty() || name.isEmpty()) {
        return QString();
    }
    return QFileInfo(QDir(dir), name).absoluteFilePath();
}

bool md5Matches(const QString& computed, const QString& announced) {
    // Without the first test an empty digest would equal an announced one that is missing. Letter
    // case counts in the comparison.
    return !computed.isEmpty() && computed == announced;
}

}  // namespace Shared::Updater::Service
