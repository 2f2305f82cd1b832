/*
 * Keeps a sliding one-hour window of times in memory and compares their number with a limit.
 * load() fills the list from a JSON file and save() writes it back; recordShown() adds to it. Each
 * of canShowTip(), recordShown() and save() first drops expired times through prune(), which
 * relies on the list being sorted oldest first.
 */
#include "DataBase/BadNetworkDataBase.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

#include "Business/BusinessData/BusinessDataOperator.h"
#include "Logging/Logging.h"
#include "Utils/CacheFile.h"
#include "Utils/PathHelper.h"

namespace {

constexpr qint64 kHour = 3600;
// Key of the array in the file; decode() and save() must use the same one, or saved times are not
// found again.
const QString kShownTimes = QStringLiteral("OneHourShownTimes");

}  // namespace

BadNetworkDataBase* BadNetworkDataBase::instance() {
    static BadNetworkDataBase* db = new BadNetworkDataBase([] { return QDateTime::currentSecsSinceEpoch(); });
    return db;
}

BadNetworkDataBase::BadNetworkDataBase(Clock c, QObject* parent) : QObject(parent), clock(std::move(c)) {}

QString BadNetworkDataBase::filePath() const {
    return QStringLiteral("%1/%2").arg(PathHelper::configDir(), QStringLiteral("badnewwork.db"));
}

void BadNetworkDataBase::prune(qint64 now) {
    // Compared this way round, a time far in the past (a damaged file) cannot overflow the difference.
    while (!times.isEmpty() && times.first() <= now - kHour) {
        times.removeFirst();
    }
}

bool BadNetworkDataBase::canShowTip() {
    prune(clock());
    // With a limit of 3, two recent times allow another tip and three do not. A limit of 0 allows
    // none.
    return times.size() < BusinessDataOperator::getBadNetworkTipLimitPerHour();
}

// The time is appended without sorting, so callers must pass times that do not go backwards. It
// also serves as "now" for the pruning.
void BadNetworkDataBase::recordShown(qint64 secsSinceEpoch) {
    prune(secsSinceEpoch);
    times.append(secsSinceEpoch);
}

void BadNetworkDataBase::load() {
    const QString path = filePath();
    if (!QFile::exists(path)) {
        LOG_ERROR("Load bad network db failed: {} not exists.", path);
        return;
    }
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        file.close();
        if (decode(bytes)) {
            return;
        }
    }
    LOG_ERROR("Load bad network db content failed: {}.", path);
}

// Returns false, with the list unchanged, when the root is not an object or the array is missing.
// Single bad elements are skipped and do not fail the whole file.
bool BadNetworkDataBase::decode(const QByteArray& bytes) {
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject()) {
        LOG_ERROR("Decode bad network db json failed.");
        return false;
    }
    const QJsonValue shown = document.object().value(kShownTimes);
    if (!shown.isArray()) {
        return false;
    }
    const qint64 now = clock();
    for (const QJsonValue& element : shown.toArray()) {
        // Numbers and numeric strings are both accepted; a string that is no number leaves ok
        // false below.
        if (!element.isDouble() && !element.isString()) {
            continue;
        }
        bool ok = false;
        const qint64 time = element.toVariant().toLongLong(&ok);
        // A time after now (the clock was set back) would hold a place in the hour for too long.
        if (ok && time <= now) {
            times.append(time);
        }
    }
    // Pruning drops from the front only, so the list must be oldest first whatever order the file holds.
    std::sort(times.begin(), times.end());
    LOG_INFO("Load bad network db succeed: {}.", QString::fromUtf8(bytes));
    return true;
}

void BadNetworkDataBase::save() {
    // Keeps expired times out of the file, so it holds at most the last hour.
    prune(clock());
    QJsonArray array;
    for (qint64 time : times) {
        array.append(time);
    }
    QJsonObject object;
    object.insert(kShownTimes, array);
    const QString path = filePath();
    if (!CacheFile::write(path, QJsonDocument(object).toJson(QJsonDocument::Indented))) {
        return;
    }
    LOG_INFO("Save bad network db succeed: {}.", path);
}
