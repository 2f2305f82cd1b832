/*
 * Looks up UI texts in two tables, the downloaded one before the built-in one. Both are filled
 * from JSON files by readInto(), under the mutex that text() takes as well. update() replaces only
 * the downloaded file; the texts in memory change at the next load().
 */
#include "localtext/LocalTextCenter.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QVariant>

#include "Config/ConfigHeader.h"
#include "Logging/Logging.h"
#include "Utils/CacheFile.h"
#include "Utils/PathHelper.h"

namespace LocalText {

LocalTextCenter::LocalTextCenter(QObject* parent) : QObject(parent) {}

QString LocalTextCenter::defaultFilePath() {
    return QStringLiteral(":/%1/defaults/%2")
        .arg(PathHelper::languagesFolderName(), QLatin1String(Config::LANGUAGE_TEXT_FILE));
}

QString LocalTextCenter::downloadedFilePath() {
    return QStringLiteral("%1/%2").arg(PathHelper::languagesDir(), QLatin1String(Config::LANGUAGE_TEXT_FILE));
}

bool LocalTextCenter::loadDefault() {
    const QString path = defaultFilePath();
    if (!QFile::exists(path)) {
        LOG_ERROR("Load default language rc file falied: {} not exists.", path);
        return false;
    }
    return readInto(path, &defaults);
}

bool LocalTextCenter::load() {
    // The result is ignored on purpose of the return value, which speaks for the downloaded table
    // alone; text() can still use the built-in one.
    loadDefault();
    const QString path = downloadedFilePath();
    if (!QFile::exists(path)) {
        LOG_ERROR("Load local language file not exists:{}, try to load rc file.", path);
        return false;
    }
    return readInto(path, &downloaded);
}

bool LocalTextCenter::readInto(const QString& path, QMap<QString, QString>* table) {
    // Held from reading to the last insert, so text() never sees a half-filled table. Callers must
    // not hold it already, as the mutex is not recursive.
    QMutexLocker lock(&mutex);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject()) {
        return false;
    }
    // Cleared only once the new content has parsed, so an unreadable or broken file leaves the old
    // table in place.
    table->clear();
    const QJsonObject object = document.object();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        // Numbers and booleans become text, 5 giving "5"; null, arrays and objects give an empty
        // string.
        table->insert(it.key(), it.value().toVariant().toString());
    }
    LOG_INFO("Language load finished.");
    return true;
}

bool LocalTextCenter::update(const QString& text) {
    const QString path = downloadedFilePath();
    const QByteArray bytes = text.toUtf8();
    // Checked before writing because readInto() would reject anything else, and the usable file
    // would already be gone.
    if (!QJsonDocument::fromJson(bytes).isObject()) {
        LOG_ERROR("Update local text json: {} not written, the text is not a JSON object.", path);
        return false;
    }
    if (!CacheFile::write(path, bytes)) {
        LOG_ERROR("Update local text json: {} open failed.", path);
        return false;
    }
    return true;
}

QString LocalTextCenter::text(const QString& key) {
    QMutexLocker lock(&mutex);
    // Searching for the key, not for a non-empty text, lets a downloaded empty string override the
    // built-in one.
    const auto found = downloaded.constFind(key);
    if (found != downloaded.constEnd()) {
        return found.value();
    }
    return defaults.value(key, key);
}

}  // namespace LocalText
