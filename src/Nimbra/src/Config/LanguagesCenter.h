#pragma once

#include <QObject>
#include <QString>

// The ISO language code handed to the game: the saved choice, else the system UI language.
class LanguagesCenter : public QObject {
    Q_OBJECT
public:
    explicit LanguagesCenter(QObject* parent = nullptr);

    // "zh-CN" without a centre; otherwise its code, loaded first when it has none yet.
    static QString currentIsoLanguage(LanguagesCenter* center);
    void loadGameDisplayLanguage();
    // By the box's language table when it gives one, else the built-in one; the part before the
    // first "-" is tried second; "zh-CN", with a telemetry message, when neither translates.
    static QString toIsoCode(const QString& key);
    // Stores the ISO code of a language key the running game reports.
    void saveGameDisplayLanguage(const QString& key);

private:
    QString current;
};
