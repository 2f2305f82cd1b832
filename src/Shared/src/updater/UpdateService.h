#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QVariant>

#include <functional>

#include "Config/ServerEnvironment.h"

class BaseHttpApi;

// What the update controllers and reporters share of the update service.
namespace Shared::Updater::Service {

// The client installs the source of the x-rpc-device_id value at start; until then it is empty.
void setDeviceIdSource(std::function<QString()> source);
QString deviceId();

QString appId(ServerEnvironment env);
// app_id, channel and app_version of the latest-release and patch queries.
QMap<QString, QVariant> releaseQuery(ServerEnvironment env);
// Host of the current environment, the path, the method, pool 0 and the device-id header.
void prepare(BaseHttpApi& api, int method, const QString& path);
// The full URL of a service path in the current environment.
QString url(const QString& path);

// The "data" object of a reply when it holds every required member.
bool replyData(const QByteArray& reply, const QStringList& required, QJsonObject* data);

// The decoded last path segment of a URL; empty when it could not name a file inside a folder
// (empty, ".", "..", or holding a separator).
QString localFileName(const QString& url);
// The absolute path of the URL's file inside dir; empty when dir is empty or the name is refused.
QString targetPath(const QString& dir, const QString& url);

// An empty digest never matches: it means the file could not be hashed.
bool md5Matches(const QString& computed, const QString& announced);

}  // namespace Shared::Updater::Service
