#pragma once

#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>

namespace LocalText {

// The UI texts: the table built into the program and the downloaded one in the languages folder.
// Safe across threads.
class LocalTextCenter : public QObject {
    Q_OBJECT
public:
    explicit LocalTextCenter(QObject* parent = nullptr);

    // The built-in table, then the downloaded one; false when the downloaded one is missing or broken.
    bool load();
    bool loadDefault();
    // Stores a downloaded table as received. False, with the file as it was, when the text is not a
    // JSON object or cannot be written.
    bool update(const QString& text);
    // The downloaded text, else the built-in one, else the key itself.
    QString text(const QString& key);

    static QString defaultFilePath();
    static QString downloadedFilePath();

private:
    bool readInto(const QString& path, QMap<QString, QString>* table);

    QMutex mutex;
    QMap<QString, QString> downloaded;
    QMap<QString, QString> defaults;
};

}  // namespace LocalText
