#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <string>

// One speed-limit gear: a video-quality choice of the hover board.
struct SpeedLimitGear {
    QString name;
    QString id;  // the server's 64-bit id as decimal text
    int top = 1;
    int bottom = 1;
};

// The speed-limit gears the player service offers, the default gear, the bottom of the fluent
// picture-quality mode and the key of the gear in use. Kept for the life of the process, not
// persisted; GUI thread only, except instance().
class SpeedLimitDataSource : public QObject {
    Q_OBJECT
public:
    // Made on first use, never destroyed.
    static SpeedLimitDataSource* instance();
    // Tests make their own.
    explicit SpeedLimitDataSource(QObject* parent = nullptr);

    // A JSON object {"list": [{"name", "id", "top", "bottom"}...], "default_gear", "fluent_bottom"} in
    // UTF-8. A text that is no such object, or whose "list" is no array, changes nothing.
    void parseConfig(std::string json);

    const QList<SpeedLimitGear>& gears() const { return gearList; }
    int defaultGear() const { return defaultGearIndex; }
    int fluentBottom() const { return fluentBottomValue; }
    // Empty without gears; the id of the default gear, else of the last one.
    QString defaultGearKey() const;
    // The first gear of that id; in the fluent picture-quality mode out's bottom is the fluent
    // bottom when one is set. False, out untouched, without such a gear.
    bool findGear(SpeedLimitGear& out, QString key) const;
    bool currentGear(SpeedLimitGear& out) const;
    QString currentGearKey() const { return currentKey; }
    void setCurrentGearKey(QString key) { currentKey = key; }
    // True without gears, or when the saved gear (else the default one) is the last gear.
    bool isLastGearSelected() const;
    // At the first frame: the saved gear while it is offered, else the default gear.
    void restoreSavedGear();

private:
    QList<SpeedLimitGear> gearList;
    int defaultGearIndex = 0;
    int fluentBottomValue = 0;
    QString currentKey;
};
