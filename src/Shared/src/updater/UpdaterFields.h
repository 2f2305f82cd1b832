/*
 * Spells each JSON key once as an inline constexpr char array, so sources that include this share
 * one object per name, and a mistyped identifier fails to compile instead of quietly matching no
 * member. The quoted text has to match the reply byte for byte; the identifier can be renamed
 * freely.
 */
#pragma once

// Member names of the update service's replies.
namespace Shared::Updater::Field {

inline constexpr char HAS_UPDATE[] = "has_update";
inline constexpr char UPDATE_TYPE[] = "update_type";
inline constexpr char PACKAGE_NAME[] = "package_name";
inline constexpr char PACKAGE_URL[] = "package_url";
inline constexpr char PACKAGE_SIZE[] = "package_size";
// A different key from MD5 below, so the two can't be interchanged.
inline constexpr char PACKAGE_MD5[] = "package_md5";
inline constexpr char PACKAGE_VERSION[] = "package_version";
inline constexpr char STRATEGY_ID[] = "strategy_id";
inline constexpr char DIALOG_TITLE[] = "dialog_title";
inline constexpr char DIALOG_CONTENT[] = "dialog_content";
inline constexpr char DIALOG_NUM[] = "dialog_num";
inline constexpr char DIALOG_PERIOD_TYPE[] = "dialog_period_type";
inline constexpr char DIALOG_PERIOD[] = "dialog_period";
inline constexpr char FILE_NAME[] = "file_name";
inline constexpr char FILE_URL[] = "file_url";
inline constexpr char PATCH_ACTION[] = "patch_action";
// Likewise a key apart from STRATEGY_ID.
inline constexpr char PATCH_STRATEGY_ID[] = "patch_strategy_id";
inline constexpr char PATCH_VERSION[] = "patch_version";
inline constexpr char MD5[] = "md5";
inline constexpr char USER_DEFINED[] = "user_defined";

}  // namespace Shared::Updater::Field
