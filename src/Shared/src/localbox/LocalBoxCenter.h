#pragma once

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace LocalBox {

// The remote box in memory and its cache file box.json. Safe across threads.
class LocalBoxCenter : public QObject {
    Q_OBJECT
public:
    explicit LocalBoxCenter(QObject* parent = nullptr);

    // Invalid when the key is absent or no box is loaded.
    QVariant value(const QString& key);
    // Replaces the map by the members of a JSON object; anything else leaves it as it was.
    bool decode(const QByteArray& json);
    bool load();
    bool loadFile(const QString& path);
    QString filePath() const;
    // Writes the vals object of a successful reply to the cache file, replacing it whole; the map
    // is left alone. False, with the file as it was, for any other reply or a failed write.
    bool update(const QString& replyText);

private:
    QMutex mutex;
    QVariantMap values;
};

}  // namespace LocalBox
