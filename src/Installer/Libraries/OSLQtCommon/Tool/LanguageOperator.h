/*
 * Plain storage for language codes; the setters check nothing, and the current code is empty at
 * first.
 */
#pragma once

#include <QString>
#include <QStringList>

// The installer's language state: the current, default and supported language codes.
class LanguageOperator {
public:
    QString currentLanguage() const { return current; }
    QString defaultLanguage() const { return defaultCode; }
    QStringList supportLanguages() const { return supported; }

    void setDefaultLanguage(const QString& code) { defaultCode = code; }
    // Replaces the whole list, so "en-us" stays supported only when codes contains it.
    void setSupportLanguages(const QStringList& codes) { supported = codes; }

private:
    QString current;
    QString defaultCode = QStringLiteral("en-us");
    QStringList supported{QStringLiteral("en-us")};
};
