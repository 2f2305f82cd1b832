/*
 * Parses the gear list from JSON, keeps it with the default index and the fluent bottom, and
 * answers which gear applies. parseConfig replaces the list, the lookups then read it, and
 * restoreSavedGear picks the key that currentGear resolves. A new list leaves the current key as
 * it was, so currentGear may find nothing until the key is set again.
 */
#include "Business/BusinessData/SpeedLimitDataSource.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <climits>
#include <cmath>

#include "Config/ConfigCenter.h"
#include "Logging/Logging.h"

namespace {

constexpr int kFluentQualityMode = 1;

// A whole number of the JSON text as int: 0 when missing, not a number or not whole; a number beyond
// the int range is held at its bound.
int wholeNumber(const QJsonValue& value) {
    if (!value.isDouble()) {
        return 0;
    }
    const double number = value.toDouble();
    if (std::trunc(number) != number) {
        return 0;
    }
    // The bounds are tested before the cast, since converting a double outside the int range is
    // undefined: 3e9 gives INT_MAX, while 2.5 has already given 0.
    if (number >= static_cast<double>(INT_MAX)) {
        return INT_MAX;
    }
    if (number <= static_cast<double>(INT_MIN)) {
        return INT_MIN;
    }
    return static_cast<int>(number);
}

}  // namespace

// The second test under the lock keeps two threads that both saw null from each making an object;
// the atomic pointer lets later calls skip the lock.
SpeedLimitDataSource* SpeedLimitDataSource::instance() {
    static QMutex mutex;
    static std::atomic<SpeedLimitDataSource*> source{nullptr};
    if (source.load() == nullptr) {
        QMutexLocker lock(&mutex);
        if (source.load() == nullptr) {
            source.store(new SpeedLimitDataSource());
        }
    }
    return source.load();
}

SpeedLimitDataSource::SpeedLimitDataSource(QObject* parent) : QObject(parent) {}

void SpeedLimitDataSource::parseConfig(std::string json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
    if (error.error != QJsonParseError::NoError) {
        LOG_WARN("Invalid JSON document: {}.", error.errorString());
        return;
    }
    if (document.isEmpty() || !document.isObject()) {
        LOG_WARN("Invalid JSON document, root should be an object.");
        return;
    }
    const QJsonObject root = document.object();
    const QJsonValue list = root.value(QLatin1String("list"));
    if (!list.isArray()) {
        LOG_WARN("Invalid list property, should be an array.");
        return;
    }
    // Cleared only after the root and list checks, so a refused text keeps the old gears. An empty
    // array passes and leaves no gears.
    gearList.clear();
    for (const QJsonValue& node : list.toArray()) {
        if (!node.isObject()) {
            LOG_WARN("Invalid node found.");
            continue;
        }
        const QJsonObject object = node.toObject();
        SpeedLimitGear gear;
        gear.name = object.value(QLatin1String("name")).toVariant().toString();
        gear.id = object.value(QLatin1String("id")).toVariant().toString();
        // A missing or non-positive limit becomes 1: 0 and -5 both give 1, while 20 stays 20.
        gear.top = qMax(1, wholeNumber(object.value(QLatin1String("top"))));
        gear.bottom = qMax(1, wholeNumber(object.value(QLatin1String("bottom"))));
        gearList.append(gear);
    }
    defaultGearIndex = wholeNumber(root.value(QLatin1String("default_gear")));
    fluentBottomValue = wholeNumber(root.value(QLatin1String("fluent_bottom")));
}

QString SpeedLimitDataSource::defaultGearKey() const {
    if (gearList.isEmpty()) {
        return QString();
    }
    QString key;
    // With three gears an index of 1 takes the second id, while 3 or -1 leaves the key empty, so
    // the last gear's id is returned.
    if (defaultGearIndex >= 0 && defaultGearIndex < gearList.size()) {
        key = gearList.at(defaultGearIndex).id;
    }
    return key.isEmpty() ? gearList.constLast().id : key;
}

bool SpeedLimitDataSource::findGear(SpeedLimitGear& out, QString key) const {
    for (const SpeedLimitGear& gear : gearList) {
        if (gear.id != key) {
            continue;
        }
        // The fluent bottom goes into the copy, so the stored gear keeps its own.
        out = gear;
        if (ConfigCenter::instance()->gameVideoQualityMode() == kFluentQualityMode &&
            fluentBottomValue != 0) {
            out.bottom = fluentBottomValue;
        }
        return true;
    }
    return false;
}

bool SpeedLimitDataSource::currentGear(SpeedLimitGear& out) const {
    return findGear(out, currentKey);
}

bool SpeedLimitDataSource::isLastGearSelected() const {
    if (gearList.isEmpty()) {
        return true;
    }
    return ConfigCenter::instance()->gameLastSpeedLimitGear(defaultGearKey()) == gearList.constLast().id;
}

void SpeedLimitDataSource::restoreSavedGear() {
    const QString saved = ConfigCenter::instance()->gameLastSpeedLimitGear(QString());
    SpeedLimitGear found;
    // A saved id that the present list lacks falls back to the default; the gear found here serves
    // only as the test.
    if (!saved.isEmpty() && findGear(found, saved)) {
        currentKey = saved;
    } else {
        currentKey = defaultGearKey();
    }
}
