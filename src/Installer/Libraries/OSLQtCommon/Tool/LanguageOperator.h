#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

class QTranslator;

// The installer's language state: the current, default and supported language codes, the choice
// of the interface language and the loading of its translation.
class LanguageOperator {
public:
    QString currentLanguage() const { return current; }
    QString defaultLanguage() const { return defaultCode; }
    QStringList supportLanguages() const { return supported; }

    void setDefaultLanguage(const QString& code) { defaultCode = code; }
    void setSupportLanguages(const QStringList& codes) { supported = codes; }

    // The code of the user's interface language, or the default language for one not in the table.
    QString systemLanguage() const;
    // Loads the translation into translator (the caller installs it); false when none loaded. The
    // installer carries one translation, zh-cn, and always uses it.
    bool InitTranslator(QTranslator* translator, const QString& language);
    QFont appFont() const;

private:
    QString current;
    QString defaultCode = QStringLiteral("en-us");
    QStringList supported{QStringLiteral("en-us")};
};
