/*
 * Turns a locale name into a numeric language id by scanning a fixed table. userDefaultUILanguage
 * picks the first non-empty variable and passes its value to languageIdForLocale, which splits it
 * into language and territory.
 */
#include "win/user_language.h"

namespace win {

namespace {

// Language and territory to the id; a language alone takes its first territory's id.
struct Entry {
    const char* language;
    const char* territory;
    quint16 id;
};

// Row order matters: a language's first row is its fallback, so "zh" alone gives 0x0804.
constexpr Entry kTable[] = {
    {"zh", "CN", 0x0804}, {"zh", "TW", 0x0404}, {"zh", "HK", 0x0C04}, {"zh", "SG", 0x1004},
    {"zh", "MO", 0x1404}, {"de", "DE", 0x0407}, {"de", "AT", 0x0C07}, {"de", "CH", 0x0807},
    {"en", "US", 0x0409}, {"en", "GB", 0x0809}, {"en", "AU", 0x0C09}, {"en", "CA", 0x1009},
    {"es", "ES", 0x0C0A}, {"es", "MX", 0x080A}, {"fr", "FR", 0x040C}, {"fr", "CA", 0x0C0C},
    {"ja", "JP", 0x0411}, {"ko", "KR", 0x0412}, {"pt", "PT", 0x0816}, {"pt", "BR", 0x0416},
    {"ru", "RU", 0x0419}, {"th", "TH", 0x041E}, {"id", "ID", 0x0421}, {"vi", "VN", 0x042A},
    {"nl", "NL", 0x0413}, {"nl", "BE", 0x0813}, {"it", "IT", 0x0410}, {"pl", "PL", 0x0415},
    {"tr", "TR", 0x041F}, {"ar", "SA", 0x0401},
};

}  // namespace

quint16 languageIdForLocale(const QString& locale) {
    // "ll_TT.codeset@modifier"
    QString name = locale.section('.', 0, 0).section('@', 0, 0);
    // "de_AT.UTF-8" has become "de_AT" here and splits into "de" and "AT", giving 0x0C07. "de_LU"
    // matches no territory and falls back to 0x0407.
    const QString language = name.section('_', 0, 0).toLower();
    const QString territory = name.section('_', 1, 1).toUpper();
    quint16 fallback = 0;
    for (const Entry& entry : kTable) {
        if (language != QLatin1String(entry.language)) {
            continue;
        }
        if (territory == QLatin1String(entry.territory)) {
            return entry.id;
        }
        if (fallback == 0) {
            fallback = entry.id;
        }
    }
    return fallback;
}

quint16 userDefaultUILanguage() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(variable);
        // The first non-empty variable decides even when its language is unknown: LC_ALL=C gives 0
        // whatever LANG says.
        if (!value.isEmpty()) {
            return languageIdForLocale(value);
        }
    }
    return 0;
}

}  // namespace win
