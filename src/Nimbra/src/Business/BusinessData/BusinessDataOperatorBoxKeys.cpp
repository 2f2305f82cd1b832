/*
 * Turns the loosely typed values of the remote box into checked settings, each with a fallback.
 * The getters read through box() and mostly pass through intValue(), integerValue() or
 * boolValue(), while the JSON settings are parsed in their own functions. No value is cached here,
 * so every call reads the box again and sees its current content. getStartGameLoadingTips() is the
 * one function that also saves state, through ConfigCenter. getSystemUiLanguage() stands outside
 * the namespace and does not use the box.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <climits>
#include <cmath>
#include <limits>

#include "Business/BusinessData/BusinessDataOperator.h"
#include "Config/BoxCenter.h"
#include "Config/ConfigCenter.h"
#include "Config/ConfigHeader.h"
#include "Logging/Logging.h"

namespace BusinessDataOperator {

namespace {

QVariant box(const char* key) {
    return BoxCenter::currentValue(QLatin1String(key));
}

bool isAbsent(const QVariant& v) {
    // A JSON null arrives as a valid variant of type Nullptr, so isValid() alone would take it for
    // a value.
    return !v.isValid() || v.userType() == QMetaType::Nullptr;
}

// Whole numbers and decimal texts; booleans, lists and maps are no numbers.
bool wholeNumber(const QVariant& v, qint64* out) {
    switch (v.userType()) {
        case QMetaType::Double:
        case QMetaType::Float: {
            const double d = v.toDouble();
            // 9.2e18 lies just below the qint64 limit of about 9.223e18, so the cast cannot
            // overflow. 3.0 passes as 3, while 3.5, NaN and infinity are refused.
            if (!std::isfinite(d) || std::floor(d) != d || std::fabs(d) >= 9.2e18) {
                return false;
            }
            *out = static_cast<qint64>(d);
            return true;
        }
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::QString: {
            // For a text, ok is false unless all of it is an integer: "12" gives 12, "12.5" and ""
            // fail.
            bool ok = false;
            const qint64 value = v.toLongLong(&ok);
            if (ok) {
                *out = value;
            }
            return ok;
        }
        default:
            return false;
    }
}

// Both bounds are included, and a value outside them gives the default, not the nearest bound:
// with 0 to 30 and default 0, a box value of 31 gives 0.
qint64 integerValue(const char* key, qint64 min, qint64 max, qint64 defaultValue) {
    qint64 value = 0;
    return wholeNumber(box(key), &value) && value >= min && value <= max ? value : defaultValue;
}

int intValue(const char* key, int min, int max, int defaultValue) {
    // Bounds and default are ints, so the narrowing cannot lose anything.
    return static_cast<int>(integerValue(key, min, max, defaultValue));
}

bool boolValue(const char* key, bool defaultValue) {
    const QVariant v = box(key);
    // Lists and maps do not convert to bool and give the default. A text does convert, and one
    // such as "off" counts as true.
    if (isAbsent(v) || !v.canConvert<bool>()) {
        return defaultValue;
    }
    return v.toBool();
}

bool doubleValue(const QVariant& v, double* out) {
    // A boolean would convert to 0 or 1, so it is shut out first. A text such as "0.5" is
    // accepted.
    if (v.userType() == QMetaType::Bool || !v.canConvert<double>()) {
        return false;
    }
    bool ok = false;
    const double d = v.toDouble(&ok);
    // The text "nan" can convert successfully, and a NaN would pass the caller's range tests,
    // since every comparison with it is false.
    if (!ok || !std::isfinite(d)) {
        return false;
    }
    *out = d;
    return true;
}

// The member of net_state_config when it is an array of three strictly rising numbers.
bool netStateLevels(const char* member, double levels[3]) {
    QJsonParseError error;
    const QJsonDocument document =
        QJsonDocument::fromJson(box("net_state_config").toString().toUtf8(), &error);
    // This check and the next only log. A broken document yields an empty object, so the member is
    // missing and the array check below returns false.
    if (error.error != QJsonParseError::NoError) {
        LOG_WARN("Box net_state_config, invalid json document: {}.", error.errorString());
    }
    if (document.isEmpty() || !document.isObject()) {
        LOG_WARN("Box net_state_config, invalid json document, root should be an object.");
    }
    const QJsonValue value = document.object().value(QLatin1String(member));
    if (!value.isArray()) {
        LOG_WARN("Box net_state_config, invalid {} property, should be an array.", member);
        return false;
    }
    const QJsonArray array = value.toArray();
    if (array.size() != 3) {
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        // Only JSON numbers count; "30" in quotes is refused. The levels may be partly filled when
        // this returns false, so callers use them only after true. They also compare the order of
        // the three.
        if (!array.at(i).isDouble()) {
            return false;
        }
        levels[i] = array.at(i).toDouble();
    }
    return true;
}

}  // namespace

int getBadNetworkDialogFpsLimit() {
    return intValue("bad_network_dialog_fps_limit", 0, 30, 0);
}
int getBadNetworkDialogTimeLimit() {
    return intValue("bad_network_dialog_time_limit", 1, 99, 8);
}
bool isBadNetworkDialogEnabled() {
    return boolValue("enable_bad_network_dialog", true);
}
int getBadNetworkTipLimitPerGame() {
    return intValue("bad_network_tip_limit_per_game", 1, 999, 10);
}
int getBadNetworkTipLimitPerHour() {
    return intValue("bad_network_tip_limit_per_hour", 1, 999, 5);
}
int getCreditAlertDisplayDuration() {
    return intValue("credit_alert_display_duration", 5, 99, 15);
}
int getDurationFresherWizard() {
    return intValue("duration_fresher_wizard", 3, 60, 10);
}
int getLaunchGameLoadingThreshold() {
    // The full int range is given as bounds, so that a larger whole number yields 15 instead of
    // being cut down by the cast.
    return intValue("duration_launch_game_loading_threshold", INT_MIN, INT_MAX, 15);
}
bool isGameKeepAliveSettingEnabled() {
    return boolValue("game_keep_alive_setting", false);
}
bool isImageFolderGuideEnabled() {
    return boolValue("enable_image_folder_guide", true);
}
bool isSaveImageLoadingEnabled() {
    return boolValue("save_image_loading", true);
}
qint64 getSaveImageLoadingTimeout() {
    return integerValue("save_image_loading_timeout", LLONG_MIN, LLONG_MAX, 10);
}
bool isHttpRetryEnabled() {
    return boolValue("enable_http_retry", true);
}
bool isH5LogReportImmediately() {
    return boolValue("enable_h5log_report_immediately", true);
}
bool isFloatViewGamingTimeEnabled() {
    return boolValue("enable_float_view_gaming_time", true);
}
int getPlayGameInputLogReportThreshold() {
    return intValue("pc_playgame_input_log_report_threshold", 0, 100, 0);
}
bool isBetaTipEnabled() {
    return boolValue("pc_show_beta_tip", false);
}
bool isTeenagerPayTipEnabled() {
    return boolValue("teenager_pay_tip", false);
}
bool isUnlimitedPlayTimeIconEnabled() {
    return boolValue("enable_unlimited_play_time_icon", true);
}
bool isFastChannelIconEnabled() {
    return boolValue("enable_fast_channel_icon", true);
}
bool isGlintCoinSpeedUpPrivilegeEnabled() {
    return boolValue("enable_glint_coin_speed_up_privilege", true);
}

int getGameKeepAliveMinutes() {
    // The switch is off by default, so a box without the key gives 5 whatever the player has
    // saved.
    return isGameKeepAliveSettingEnabled() ? ConfigCenter::instance()->gameKeepAliveDuration() : 5;
}

bool getBadNetworkTipConfig(int& lengthPointQueue, double& ratio) {
    if (!boolValue("enable_bad_network_tip", false)) {
        return false;
    }
    qint64 length = 0;
    if (!wholeNumber(box("length_point_queue"), &length) || length < 1 || length > 600) {
        return false;
    }
    // Written before the ratio is checked: a length of 60 with a ratio of 1.5 sets
    // lengthPointQueue to 60 and still returns false. The ratio is written only on full success.
    lengthPointQueue = static_cast<int>(length);
    double value = 0;
    if (!doubleValue(box("ratio_show_bad_network_tip"), &value) || value < 0 || value > 1) {
        return false;
    }
    ratio = value;
    return true;
}

QString getStartGameLoadingTips() {
    ConfigCenter* config = ConfigCenter::instance();
    int lastVersion = config->gameWindowStartGameLoadingTipsLastVersion();
    int lastIndex = config->gameWindowStartGameLoadingTipsLastIndex();
    QString tip;
    QJsonParseError error;
    const QJsonDocument document =
        QJsonDocument::fromJson(box("start_game_loading_tips").toString().toUtf8(), &error);
    const QJsonObject object = document.object();
    const QJsonValue tips = object.value(QStringLiteral("tips"));
    if (error.error == QJsonParseError::NoError && !object.isEmpty() && tips.isArray()) {
        // A missing version, or one that is no whole number, counts as -1 and is compared with the
        // saved one like any other.
        const int version = object.value(QStringLiteral("version")).toInt(-1);
        const QJsonArray list = tips.toArray();
        if (!list.isEmpty()) {
            int next = lastIndex + 1;
            // Starts again at the first tip after the last one, after a version change, or when
            // the saved index is out of range. With three tips and a last index of 2, next is 3
            // and becomes 0; the test also keeps list.at() within bounds.
            if (next < 0 || next >= list.size() || version != lastVersion) {
                next = 0;
            }
            if (list.at(next).isString()) {
                tip = list.at(next).toString();
                lastVersion = version;
                lastIndex = next;
            }
        }
    }
    // Both values are written back on every call, unchanged when no tip was taken.
    config->setGameWindowStartGameLoadingTipsLastVersion(lastVersion);
    config->setGameWindowStartGameLoadingTipsLastIndex(lastIndex);
    return tip;
}

bool isPatchUpdateAlertDue(bool patchUpdatePending) {
    const QVariant v = box("glint_cloud_patch_update_alert");
    // toString() turns a boolean true into "true", so the box may hold either form. An absent
    // value leaves the decision to the caller's flag.
    if (!isAbsent(v) && v.toString() != QLatin1String("true")) {
        return false;
    }
    return patchUpdatePending;
}

bool getLanguageSystemCodes(QVariantMap& out) {
    // Cleared first, so an earlier map cannot survive a failed read.
    out.clear();
    const QVariant v = box("language_system_code");
    if (v.userType() != QMetaType::QString) {
        return false;
    }
    // Broken JSON or a root that is no object gives an empty object, which the next check refuses.
    const QJsonObject object = QJsonDocument::fromJson(v.toString().toUtf8()).object();
    if (object.isEmpty()) {
        return false;
    }
    out = object.toVariantMap();
    return true;
}

bool getNetStateDelayLevels(int& a, int& b, int& c) {
    double levels[3];
    // Milliseconds: a negative level or one past the int range would wrap where it is used unsigned.
    const auto inRange = [](double level) { return level >= 0 && level <= std::numeric_limits<int>::max(); };
    // The range test comes before the casts because converting a double beyond the int range is
    // undefined in C++.
    if (netStateLevels("delay", levels) && inRange(levels[0]) && inRange(levels[1]) && inRange(levels[2])) {
        const int x0 = static_cast<int>(levels[0]);
        const int x1 = static_cast<int>(levels[1]);
        const int x2 = static_cast<int>(levels[2]);
        // The order is compared after the fractions are cut: 30.2, 30.9 and 80 become 30, 30 and
        // 80 and lead to the defaults.
        if (x0 < x1 && x1 < x2) {
            a = x0;
            b = x1;
            c = x2;
            return true;
        }
    }
    a = 30;
    b = 75;
    c = 180;
    return false;
}

bool getNetStateLossLevels(double& a, double& b, double& c) {
    double levels[3];
    // Fractions matter here, so the levels are compared as they came: 0.1, 0.5 and 1 pass, though
    // as whole numbers the first two would be equal.
    if (netStateLevels("loss", levels) && levels[0] < levels[1] && levels[1] < levels[2]) {
        a = levels[0];
        b = levels[1];
        c = levels[2];
        LOG_INFO("Net state config loss threshold value: {}, {}, {}.", a, b, c);
        return true;
    }
    a = 0.1;
    b = 1;
    c = 5;
    return false;
}

bool isStartGameRetryErrorCode(int code) {
    QString text = box("pc_start_game_failed_retry_error_codes").toString();
    // The built-in codes replace only an empty text. A non-empty list that cannot be parsed
    // returns false below, so nothing is retried.
    if (text.isEmpty()) {
        text = QStringLiteral(R"(["-1019","-1011","-1020"])");
    }
    LOG_INFO("Try to reconnect game when retryErrorCodesListStr: {}.", text);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        return false;
    }
    for (const QJsonValue& element : document.array()) {
        bool ok = false;
        // The codes must be JSON texts; a bare number gives an empty text here. toInt() returns 0
        // on failure, so without ok a malformed entry would match code 0.
        if (element.toString().toInt(&ok) == code && ok) {
            return true;
        }
    }
    return false;
}

QUrl getFeedbackUrl() {
    const ServerEnvironment env = currentServerEnvironment();
    const char* key =
        env == ServerEnvironment::Dev ? Config::FEEDBACK_URL_KEY_QA : Config::FEEDBACK_URL_KEY_ONLINE;
    QString text = box(key).toString();
    if (!text.isEmpty()) {
        // An encoded address such as one starting with https%3A%2F%2F has no readable scheme until
        // it is decoded, so this comes before the URL is parsed.
        text = QUrl::fromPercentEncoding(text.toUtf8());
    }
    const QUrl url(text, QUrl::TolerantMode);
    // The page gets the device's facts: only a web page may have them.
    const QString scheme = url.scheme().toLower();
    // An empty text, an invalid URL or another scheme, such as file, all lead to the built-in
    // page.
    if (text.isEmpty() || !url.isValid() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        return QUrl(Config::host(Config::HostSetting::FEEDBACK_PAGE_URL, env) +
                    QLatin1String(Config::FEEDBACK_PAGE_PATH));
    }
    return url;
}

}  // namespace BusinessDataOperator

QString getSystemUiLanguage() {
    // Qt lists the UI languages in order of preference, so the first is the user's preferred one.
    const QStringList languages = QLocale::system().uiLanguages();
    return languages.isEmpty() ? QStringLiteral("unknown") : languages.first();
}
