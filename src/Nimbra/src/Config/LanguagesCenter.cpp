/*
 * Turns language keys into ISO codes and keeps the current one in memory, backed by ConfigCenter.
 * Reading loads the code on first need; saving translates first, then updates both the stored
 * setting and the memory copy, so the two agree.
 */
#include "Config/LanguagesCenter.h"

#include <QVariantMap>

#include "Business/BusinessData/BusinessDataOperator.h"
#include "Config/ConfigCenter.h"
#include "Config/ConfigHeader.h"
#include "Kibana/KibanaWorker.h"
#include "Logging/Logging.h"

namespace {

// Asked for on each translation, so a table that BusinessDataOperator gets later is used from then
// on.
QVariantMap languageTable() {
    QVariantMap table;
    if (BusinessDataOperator::getLanguageSystemCodes(table)) {
        return table;
    }
    return {{"zh", "zh-CN"}, {"zh-cn", "zh-CN"}, {"zh-tw", "zh-TW"}, {"zh-TW", "zh-TW"}, {"en", "en-US"},
            {"ja", "ja-JP"}, {"ko", "ko-KR"},    {"es", "es-ES"},    {"fr", "fr-FR"},    {"id", "id-ID"},
            {"pt", "pt-PT"}, {"ru", "ru-RU"},    {"th", "th-TH"},    {"vi", "vi-VN"},    {"de", "de-DE"},
            {"tr", "tr-TR"}, {"it", "it-IT"}};
}

}  // namespace

LanguagesCenter::LanguagesCenter(QObject* parent) : QObject(parent) {}

QString LanguagesCenter::currentIsoLanguage(LanguagesCenter* center) {
    if (center == nullptr) {
        return QLatin1String(Config::DEFAULT_ISO_LANGUAGE);
    }
    if (center->current.isEmpty()) {
        center->loadGameDisplayLanguage();
    }
    return center->current;
}

void LanguagesCenter::loadGameDisplayLanguage() {
    current = ConfigCenter::instance()->gameDisplayLanguage();
    // A saved value is taken without translation, since saveGameDisplayLanguage() stores ISO
    // codes. Only the system language goes through toIsoCode().
    if (current.isEmpty()) {
        QString system = getSystemUiLanguage();
        if (system.isEmpty()) {
            system = QLatin1String(Config::DEFAULT_ISO_LANGUAGE);
        }
        current = toIsoCode(system);
    }
    LOG_INFO("Game display language:{}.", current);
}

// Keys are case-sensitive. With the built-in table, "zh-TW" matches directly, "en-GB" falls back
// to "en" and gives "en-US", and "EN" matches nothing and gives the default.
QString LanguagesCenter::toIsoCode(const QString& key) {
    const QVariantMap table = languageTable();
    QString iso;
    if (table.contains(key)) {
        iso = table.value(key).toString();
    } else if (key.contains('-')) {
        const QString base = key.section('-', 0, 0);
        if (table.contains(base)) {
            iso = table.value(base).toString();
        }
    }
    if (iso.isEmpty()) {
        iso = QLatin1String(Config::DEFAULT_ISO_LANGUAGE);
        KibanaWorker::OnActionStepMsg(
            QStringLiteral("Language key(%1) translate to ISO code is failed.").arg(key));
    }
    return iso;
}

// A key that cannot be translated still overwrites the saved choice, with the default code.
void LanguagesCenter::saveGameDisplayLanguage(const QString& key) {
    const QString iso = toIsoCode(key);
    ConfigCenter::instance()->setGameDisplayLanguage(iso);
    current = iso;
    KibanaWorker::OnActionStepMsg(
        QStringLiteral("Save game display language, origin key:%1, iso language key:%2.").arg(key, iso));
}
