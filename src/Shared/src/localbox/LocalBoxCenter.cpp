/*
 * Serves values from an in-memory map that is filled from a JSON cache file, and stores new server
 * replies in that file. load() goes through loadFile() to decode(), which replaces the map under
 * the mutex that value() also takes. update() touches the file alone, so its data shows up in
 * value() only after another load().
 */
#include "localbox/LocalBoxCenter.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>

#include "Config/ConfigHeader.h"
#include "Logging/Logging.h"
#include "Utils/CacheFile.h"
#include "Utils/PathHelper.h"

namespace LocalBox {

LocalBoxCenter::LocalBoxCenter(QObject* parent) : QObject(parent) {}

QVariant LocalBoxCenter::value(const QString& key) {
    QMutexLocker lock(&mutex);
    return values.value(key);
}

bool LocalBoxCenter::decode(const QByteArray& json) {
    QMutexLocker lock(&mutex);
    const QJsonDocument document = QJsonDocument::fromJson(json);
    // Also true for broken JSON, which parses to a null document.
    if (!document.isObject()) {
        LOG_ERROR("Decode box json failed.");
        return false;
    }
    values = document.object().toVariantMap();
    return true;
}

bool LocalBoxCenter::load() {
    const QString path = filePath();
    if (!QFile::exists(path)) {
        LOG_ERROR("Load local box file failed: {} not exists.", path);
        return false;
    }
    return loadFile(path);
}

bool LocalBoxCenter::loadFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        LOG_ERROR("Load local box file open failed: {}.", path);
        return false;
    }
    // Read without the lock, so readers of the map do not wait for the disk. decode() takes the
    // mutex itself, and it is not recursive: holding it here would deadlock.
    const QByteArray bytes = file.readAll();
    file.close();
    return decode(bytes);
}

QString LocalBoxCenter::filePath() const {
    return QStringLiteral("%1/%2").arg(PathHelper::configDir(), QLatin1String(Config::BOX_CACHE_FILE));
}

bool LocalBoxCenter::update(const QString& replyText) {
    const QJsonDocument document = QJsonDocument::fromJson(replyText.toUtf8());
    if (!document.isObject()) {
        return false;
    }
    const QJsonObject reply = document.object();
    // A retcode that is absent or no number reads as 0 too, which leaves the decision to the
    // checks on data and vals.
    const int retcode = reply.value(QStringLiteral("retcode")).toInt();
    if (retcode != 0) {
        LOG_ERROR("Update local box data failed, ret code error: {}.", retcode);
        return false;
    }
    const QJsonValue data = reply.value(QStringLiteral("data"));
    const QJsonValue vals = data.toObject().value(QStringLiteral("vals"));
    if (!data.isObject() || !vals.isObject()) {
        return false;
    }
    const QString path = filePath();
    // Only the inner object is written, so its keys are at the top level, where decode() expects
    // them: a reply with "a" inside data.vals gives a file with "a" as a direct member.
    if (!CacheFile::write(path, QJsonDocument(vals.toObject()).toJson(QJsonDocument::Indented))) {
        return false;
    }
    LOG_INFO("Update local box file succeed: {}.", path);
    return true;
}

}  // namespace LocalBox
