#pragma once

#include <QString>

#include "Config/ServerEnvironment.h"

// Fixed names, paths and identifiers of the client. Hosts and keys are deployment settings.
namespace Config {

inline constexpr char CLIENT_VERSION[] = "3.6.1.743";
// The version text the services compare: update and patch queries, feature-switch rules.
inline constexpr char APP_VERSION[] = "3.6.1";
inline constexpr char APPLICATION_NAME[] = "VeyraNimbra";

// Service host settings: one value per server environment, each an origin ending in "/".
enum class HostSetting {
    ANNOUNCEMENT_API_HOST,
    NIMBRA_API_HOST,
    FUNCTION_SHIELD_API_HOST,
    ACCOUNT_API_HOST,
    UPDATE_API_HOST,
    KIBANA_HOST,
    EVENT_UPLOAD_URL,
    BOX_CONFIG_URL,
    LANGUAGE_JSON_URL,
    FEEDBACK_PAGE_URL,
    ORDER_API_HOST,
};

QString hostSettingName(HostSetting setting);
QString host(HostSetting setting, ServerEnvironment env);
inline QString host(HostSetting setting) {
    return host(setting, currentServerEnvironment());
}

inline constexpr char BOX_CONFIG_PATH[] = "combo/box/api/config/cloud_vy/cloud_config?cloud_config=config";
inline constexpr char BOX_CONFIG_PATH_PREFIX[] = "Rokuza/";
// BOX_CONFIG_PATH, behind "Rokuza/" in Dev, Sandbox and Pts.
QString boxConfigPath(ServerEnvironment env);
inline constexpr char LANGUAGE_JSON_PATH[] =
    "admin/ost18n/nmbr_cn/m12151035221861/m12151035221861-zh-cn.json";
inline constexpr char EVENT_UPLOAD_PATH[] = "nimbra/dataUpload";
inline constexpr char KIBANA_PATH[] = "common/h5log/log/batch?topic=plat_nimbra";
inline constexpr char FEEDBACK_PAGE_PATH[] =
    "nmbr/event/im-service/index.html?game_biz=nmbr_cn&lang=zh-cn&win_direction=portrait#/";
inline constexpr char GET_PATCH_PATH[] = "halvern/api/getPatch";
inline constexpr char GET_LATEST_RELEASE_PATH[] = "halvern/api/getLatestRelease";
inline constexpr char REPORT_PATCH_STRATEGY_PATH[] = "halvern/api/reportPatchStrategyData";
inline constexpr char REPORT_STRATEGY_PATH[] = "halvern/api/reportStrategyData";
inline constexpr char CHECK_ORDER_PATH[] = "bz6w_nq_cn/zpk/Pennoc/Pennoc/checkOrder";
inline constexpr char CREATE_ORDER_PATH[] = "bz6w_nq_cn/cloud-order/api/createOrder";

inline constexpr char SINGLE_INSTANCE_ID[] = "Ostrel_Nimbra";
inline constexpr char CRASH_REPORT_APP_ID_PREFIX[] = "nmbr_Windows_";
// "nmbr_Windows_" and the id the crash-report service assigned (deployment setting CRASH_REPORT_ID).
QString CRASH_REPORT_APP_ID();
inline constexpr char CRASH_REPORT_CHANNEL[] = "ostrel";
inline constexpr char CRASH_REPORT_AREA[] = "cn";
inline constexpr char PACKAGE_CHANNEL[] = "ostrel";
inline constexpr char APP_ID_DEV[] = "0264899329";
inline constexpr char APP_ID[] = "0391608439";
inline constexpr char REPORT_BUNDLE_ID[] = "com.Ostrel.nimbras.vy";
inline constexpr char DEFAULT_ISO_LANGUAGE[] = "zh-CN";
inline constexpr char GAME_BIZ[] = "bz6w_cn";
inline constexpr char SDK_GAME_BIZ[] = "bz6w";
inline constexpr char FEEDBACK_URL_KEY_ONLINE[] = "feedback_url_online";
inline constexpr char FEEDBACK_URL_KEY_QA[] = "feedback_url_qa";

// The https origin of the client's web site, sent as the Referer of service requests (deployment
// setting [client] APP_WEB_ORIGIN).
QString appWebOrigin();

// The payment order key of an environment: one for Dev, Sandbox and Pts, one for the others.
QString paymentKey(ServerEnvironment env);

inline constexpr char BOX_CACHE_FILE[] = "box.json";
inline constexpr char FUNCTION_SHIELD_CACHE_FILE[] = "functionshield.nq";
inline constexpr char LANGUAGE_TEXT_FILE[] = "zh-cn.json";
// The 16-character key of the feature-switch cache (deployment setting FUNCTION_SHIELD_CACHE_KEY).
QString functionShieldCacheKey();
// The 16-character key the debug tool enciphers its commands with (deployment setting DEBUG_TOOL_KEY).
QString debugToolKey();

}  // namespace Config
