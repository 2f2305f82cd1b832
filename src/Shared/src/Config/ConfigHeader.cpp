/*
 * Turns typed settings into lookups in the deployment settings and joins fixed parts with deployed
 * ones. A host is found by the name of its setting in the section of the environment, keys come
 * from the secrets, and the web origin from the client section. A missing host or key comes back
 * empty, so callers must allow for that.
 */
#include "Config/ConfigHeader.h"

#include "Config/Deployment.h"

namespace Config {

// The text is the key looked up in the deployment file, so changing it here changes which entry is
// read. The switch has no default, which lets the compiler warn about an enumerator without a
// case.
QString hostSettingName(HostSetting setting) {
    switch (setting) {
        case HostSetting::ANNOUNCEMENT_API_HOST:
            return QStringLiteral("ANNOUNCEMENT_API_HOST");
        case HostSetting::NIMBRA_API_HOST:
            return QStringLiteral("NIMBRA_API_HOST");
        case HostSetting::FUNCTION_SHIELD_API_HOST:
            return QStringLiteral("FUNCTION_SHIELD_API_HOST");
        case HostSetting::ACCOUNT_API_HOST:
            return QStringLiteral("ACCOUNT_API_HOST");
        case HostSetting::UPDATE_API_HOST:
            return QStringLiteral("UPDATE_API_HOST");
        case HostSetting::KIBANA_HOST:
            return QStringLiteral("KIBANA_HOST");
        case HostSetting::EVENT_UPLOAD_URL:
            return QStringLiteral("EVENT_UPLOAD_URL");
        case HostSetting::BOX_CONFIG_URL:
            return QStringLiteral("BOX_CONFIG_URL");
        case HostSetting::LANGUAGE_JSON_URL:
            return QStringLiteral("LANGUAGE_JSON_URL");
        case HostSetting::FEEDBACK_PAGE_URL:
            return QStringLiteral("FEEDBACK_PAGE_URL");
        case HostSetting::ORDER_API_HOST:
            return QStringLiteral("ORDER_API_HOST");
    }
    return QString();
}

QString host(HostSetting setting, ServerEnvironment env) {
    return Deployment::instance()->host(env, hostSettingName(setting));
}

QString boxConfigPath(ServerEnvironment env) {
    const bool prefixed =
        env == ServerEnvironment::Dev || env == ServerEnvironment::Sandbox || env == ServerEnvironment::Pts;
    return (prefixed ? QString::fromLatin1(BOX_CONFIG_PATH_PREFIX) : QString()) +
           QString::fromLatin1(BOX_CONFIG_PATH);
}

// Without a deployed id the result is the bare prefix "nmbr_Windows_", not an empty string.
QString CRASH_REPORT_APP_ID() {
    return QString::fromLatin1(CRASH_REPORT_APP_ID_PREFIX) +
           Deployment::instance()->secret("CRASH_REPORT_ID");
}

QString appWebOrigin() {
    return Deployment::instance()->value(QStringLiteral("client"), QStringLiteral("APP_WEB_ORIGIN"));
}

QString paymentKey(ServerEnvironment env) {
    const bool dev =
        env == ServerEnvironment::Dev || env == ServerEnvironment::Sandbox || env == ServerEnvironment::Pts;
    return Deployment::instance()->secret(dev ? QStringLiteral("PAYMENT_KEY_DEV")
                                              : QStringLiteral("PAYMENT_KEY"));
}

QString functionShieldCacheKey() {
    return Deployment::instance()->secret("FUNCTION_SHIELD_CACHE_KEY");
}

QString debugToolKey() {
    return Deployment::instance()->secret("DEBUG_TOOL_KEY");
}

}  // namespace Config
