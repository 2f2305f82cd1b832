/*
 * Maps each user setting to a section and key of config.ini, with the fallback handed to the store
 * on every read. The constructor opens the file, so accessors can be used at once; nothing is
 * cached in this class. Setters pass values on without a range check, and getters return what the
 * store gives, so callers must cope with values outside the expected range. A getter and its
 * setter have to agree on section, key and type.
 */
#include "Config/ConfigCenter.h"

#include "Business/BusinessData/BusinessDataOperator.h"
#include "Utils/PathHelper.h"

namespace {

// Section names are part of the file format: renaming one would leave the values stored under the
// old name unread. They are built during static initialisation, so static initialisers in other
// source files must not use the accessors.
const QString kSetting = QStringLiteral("SETTING");
const QString kHome = QStringLiteral("HOME");
const QString kGameWindow = QStringLiteral("GAMEWINDOW");
const QString kConfig = QStringLiteral("CONFIG");
const QString kGoodsPurchase = QStringLiteral("GOODSPURCHASE");

}  // namespace

ConfigCenter* ConfigCenter::instance() {
    // C++ makes the initialisation of a local static thread-safe, so two first callers get the
    // same object. As a QObject it belongs to the thread that made the first call. It is not
    // deleted, so code running late in the shutdown can still read settings.
    static ConfigCenter* const center = new ConfigCenter;
    return center;
}

ConfigCenter::ConfigCenter(QObject* parent) : QObject(parent) {
    // The file has to be open before the first getter or setter runs, and this is the only place
    // here that opens it.
    open(QStringLiteral("%1/%2").arg(PathHelper::configDir(QString()), QStringLiteral("config.ini")));
}

int ConfigCenter::announcementTipsId() {
    return getInt(kSetting, "announcement_tips_id", 0);
}
void ConfigCenter::setAnnouncementTipsId(int value) {
    setInt(kSetting, "announcement_tips_id", value);
}
bool ConfigCenter::announcementTipsVisible() {
    return getBool(kSetting, "announcement_tips_visible", false);
}
void ConfigCenter::setAnnouncementTipsVisible(bool value) {
    setBool(kSetting, "announcement_tips_visible", value);
}
int ConfigCenter::installedUpdateStrategy() {
    // The fallback is -1, so a missing strategy can be told from a stored 0. The patch strategy
    // below falls back to 0 and does not make that difference.
    return getInt(kSetting, "installed_update_strategy", -1);
}
void ConfigCenter::setInstalledUpdateStrategy(int value) {
    setInt(kSetting, "installed_update_strategy", value);
}
int ConfigCenter::installedUpdatePeriodType() {
    return getInt(kSetting, "installed_update_period_type", 0);
}
void ConfigCenter::setInstalledUpdatePeriodType(int value) {
    setInt(kSetting, "installed_update_period_type", value);
}
int ConfigCenter::installedTotalNumPeriod() {
    // -1 marks a missing total, while the remaining number falls back to 0; the two fallbacks are
    // not interchangeable.
    return getInt(kSetting, "installed_total_num_period", -1);
}
void ConfigCenter::setInstalledTotalNumPeriod(int value) {
    setInt(kSetting, "installed_total_num_period", value);
}
int ConfigCenter::installedUpdateRemainingNum() {
    return getInt(kSetting, "installed_update_remaining_num", 0);
}
void ConfigCenter::setInstalledUpdateRemainingNum(int value) {
    setInt(kSetting, "installed_update_remaining_num", value);
}
int ConfigCenter::installedUpdatePeriodDay() {
    // -1 again for a missing day, so that 0 remains an ordinary value.
    return getInt(kSetting, "installed_update_period_day", -1);
}
void ConfigCenter::setInstalledUpdatePeriodDay(int value) {
    setInt(kSetting, "installed_update_period_day", value);
}
qint64 ConfigCenter::installedUpdatePeriodStart() {
    // Read as text because the value is 64 bits wide and getInt returns an int. "1700000000" gives
    // 1700000000; an empty text or "12ab" gives 0, and the null argument means that the failure is
    // not reported. Base 10 is fixed, so "010" is 10 and not octal 8.
    return getString(kSetting, "installed_update_period_start", QString()).toLongLong(nullptr, 10);
}
void ConfigCenter::setInstalledUpdatePeriodStart(qint64 value) {
    // Written in the same base as the getter reads. A value such as 4102444800, too large for a
    // 32-bit int, survives the round trip.
    setString(kSetting, "installed_update_period_start", QString::number(value, 10));
}
bool ConfigCenter::installedUpdateActivation() {
    return getBool(kSetting, "installed_update_activation", false);
}
void ConfigCenter::setInstalledUpdateActivation(bool value) {
    setBool(kSetting, "installed_update_activation", value);
}
QString ConfigCenter::installedUpdateVersion() {
    // An empty string stands for no recorded version, so a caller cannot tell a missing key from a
    // stored empty text.
    return getString(kSetting, "installed_update_version", QString());
}
void ConfigCenter::setInstalledUpdateVersion(const QString& value) {
    setString(kSetting, "installed_update_version", value);
}
int ConfigCenter::installedPatchStrategy() {
    return getInt(kSetting, "installed_patch_strategy", 0);
}
void ConfigCenter::setInstalledPatchStrategy(int value) {
    setInt(kSetting, "installed_patch_strategy", value);
}
QString ConfigCenter::installedPatchVersion() {
    return getString(kSetting, "installed_patch_version", QString());
}
void ConfigCenter::setInstalledPatchVersion(const QString& value) {
    setString(kSetting, "installed_patch_version", value);
}

QString ConfigCenter::backgroundPictureFilename() {
    return getString(kHome, "background_picture_filename", QString());
}
void ConfigCenter::setBackgroundPictureFilename(const QString& value) {
    setString(kHome, "background_picture_filename", value);
}
int ConfigCenter::closeWindowBehavior() {
    // Falls back to 0 while the tips flag below falls back to true, so a new configuration starts
    // with behaviour 0 and the tips on.
    return getInt(kHome, "close_window_behavior", 0);
}
void ConfigCenter::setCloseWindowBehavior(int value) {
    setInt(kHome, "close_window_behavior", value);
}
bool ConfigCenter::closeWindowBehaviorTips() {
    return getBool(kHome, "close_window_behavior_tips", true);
}
void ConfigCenter::setCloseWindowBehaviorTips(bool value) {
    setBool(kHome, "close_window_behavior_tips", value);
}
bool ConfigCenter::defaultEnterRecommendNode() {
    // On unless stored otherwise, so a new configuration starts with this choice enabled.
    return getBool(kHome, "default_enter_recommend_node", true);
}
void ConfigCenter::setDefaultEnterRecommendNode(bool value) {
    setBool(kHome, "default_enter_recommend_node", value);
}
bool ConfigCenter::displayCostTips() {
    return getBool(kHome, "display_cost_tips", true);
}
void ConfigCenter::setDisplayCostTips(bool value) {
    setBool(kHome, "display_cost_tips", value);
}

QString ConfigCenter::gameDisplayLanguage() {
    return getString(kGameWindow, "game_display_language", QString());
}
void ConfigCenter::setGameDisplayLanguage(const QString& value) {
    setString(kGameWindow, "game_display_language", value);
}
int ConfigCenter::gameFpsSetting() {
    // 60 is only the fallback; a stored number comes back as it is, even one that the caller does
    // not offer.
    return getInt(kGameWindow, "game_fps_setting", 60);
}
void ConfigCenter::setGameFpsSetting(int value) {
    setInt(kGameWindow, "game_fps_setting", value);
}
bool ConfigCenter::gameFirstSettingSmoothPrior() {
    return getBool(kGameWindow, "game_first_setting_smooth_prior", true);
}
void ConfigCenter::setGameFirstSettingSmoothPrior(bool value) {
    setBool(kGameWindow, "game_first_setting_smooth_prior", value);
}
int ConfigCenter::gameKeepAliveDuration() {
    // The stored number is the duration itself and not an index into a list of choices, so
    // reordering such a list does not change its meaning.
    return getInt(kGameWindow, "game_keep_alive_duration", 5);
}
void ConfigCenter::setGameKeepAliveDuration(int value) {
    setInt(kGameWindow, "game_keep_alive_duration", value);
}
QString ConfigCenter::gameLastSpeedLimitGear(const QString& defaultGear) {
    // The caller supplies the fallback, so two callers with different defaults can get different
    // answers while nothing is stored.
    return getString(kGameWindow, "game_last_speed_limit_gear", defaultGear);
}
void ConfigCenter::setGameLastSpeedLimitGear(const QString& value) {
    setString(kGameWindow, "game_last_speed_limit_gear", value);
}
int ConfigCenter::gameVideoQualityMode() {
    return getInt(kGameWindow, "game_video_quality_mode", 0);
}
void ConfigCenter::setGameVideoQualityMode(int value) {
    setInt(kGameWindow, "game_video_quality_mode", value);
}
bool ConfigCenter::gameWindowExclusiveFullscreen() {
    return getBool(kGameWindow, "game_window_exclusive_fullscreen", true);
}
void ConfigCenter::setGameWindowExclusiveFullscreen(bool value) {
    setBool(kGameWindow, "game_window_exclusive_fullscreen", value);
}
bool ConfigCenter::gameWindowNetToastType() {
    // A bool despite its name, so it can hold just two kinds. It is independent of the visible
    // flag below, which has its own key and falls back to true.
    return getBool(kGameWindow, "game_window_net_toast_type", false);
}
void ConfigCenter::setGameWindowNetToastType(bool value) {
    setBool(kGameWindow, "game_window_net_toast_type", value);
}
bool ConfigCenter::gameWindowNetToastVisible() {
    return getBool(kGameWindow, "game_window_net_toast_visible", true);
}
void ConfigCenter::setGameWindowNetToastVisible(bool value) {
    setBool(kGameWindow, "game_window_net_toast_visible", value);
}
QSize ConfigCenter::gameWindowSize() {
    // The recommended size is an argument and therefore worked out on every call, even when a
    // stored size is then returned.
    return getSize(kGameWindow, "game_window_size", BusinessDataOperator::getRecommendGameSize());
}
void ConfigCenter::setGameWindowSize(const QSize& value) {
    setSize(kGameWindow, "game_window_size", value);
}
bool ConfigCenter::hasGameWindowSize() {
    // Asks with an invalid fallback, because gameWindowSize would hide a missing value behind the
    // recommended size. QSize() is -1 by -1 and so empty, which gives false; 1280x720 gives true.
    // A size with one side at 0 is empty too and counts as not stored.
    return !getSize(kGameWindow, "game_window_size", QSize()).isEmpty();
}
bool ConfigCenter::gamepadConnectedTipVisible() {
    return getBool(kGameWindow, "gamepad_connected_tip_visible", true);
}
void ConfigCenter::setGamepadConnectedTipVisible(bool value) {
    setBool(kGameWindow, "gamepad_connected_tip_visible", value);
}
QSize ConfigCenter::hoverBallOverlaySize() {
    // The invalid QSize() lets a caller recognise that no overlay size was stored; test it with
    // isValid or isEmpty before using it for geometry.
    return getSize(kGameWindow, "hover_ball_overlay_size", QSize());
}
void ConfigCenter::setHoverBallOverlaySize(const QSize& value) {
    setSize(kGameWindow, "hover_ball_overlay_size", value);
}
QPoint ConfigCenter::hoverBallPosition() {
    // The fallback is a usable point, so a ball stored at the origin looks the same as one never
    // moved.
    return getPoint(kGameWindow, "hover_ball_position", QPoint(0, 0));
}
void ConfigCenter::setHoverBallPosition(const QPoint& value) {
    setPoint(kGameWindow, "hover_ball_position", value);
}
bool ConfigCenter::hoverBoardGuideVisible() {
    return getBool(kGameWindow, "hover_board_guide_visible", true);
}
void ConfigCenter::setHoverBoardGuideVisible(bool value) {
    setBool(kGameWindow, "hover_board_guide_visible", value);
}
bool ConfigCenter::showCursorGuideVisible() {
    return getBool(kGameWindow, "show_cursor_guide_visible", true);
}
void ConfigCenter::setShowCursorGuideVisible(bool value) {
    setBool(kGameWindow, "show_cursor_guide_visible", value);
}
int ConfigCenter::gameWindowStartGameLoadingTipsLastIndex() {
    // -1 lies before the first index, so a caller that adds one to the last index starts at 0 in a
    // new configuration.
    return getInt(kGameWindow, "game_window_start_game_loading_tips_last_index", -1);
}
void ConfigCenter::setGameWindowStartGameLoadingTipsLastIndex(int value) {
    setInt(kGameWindow, "game_window_start_game_loading_tips_last_index", value);
}
int ConfigCenter::gameWindowStartGameLoadingTipsLastVersion() {
    // -1 keeps a missing version apart from a stored version 0.
    return getInt(kGameWindow, "game_window_start_game_loading_tips_last_version", -1);
}
void ConfigCenter::setGameWindowStartGameLoadingTipsLastVersion(int value) {
    setInt(kGameWindow, "game_window_start_game_loading_tips_last_version", value);
}

QString ConfigCenter::saveGameScreenshotDirectory() {
    // The default folder is worked out, and created, before the store is asked, so this happens
    // even when another directory is stored.
    return getString(kConfig, "save_game_screenshot_directory", PathHelper::picturesDir(QString()));
}
void ConfigCenter::setSaveGameScreenshotDirectory(const QString& value) {
    setString(kConfig, "save_game_screenshot_directory", value);
}
QString ConfigCenter::lastSelectedNodeRegionAlias() {
    // Alias and region are separate keys with separate setters; a caller that changes the node has
    // to write both to keep them matching.
    return getString(kConfig, "last_selected_node_region_alias", QString());
}
void ConfigCenter::setLastSelectedNodeRegionAlias(const QString& value) {
    setString(kConfig, "last_selected_node_region_alias", value);
}
QString ConfigCenter::lastSelectedNodeRegion() {
    return getString(kConfig, "last_selected_node_region", QString());
}
void ConfigCenter::setLastSelectedNodeRegion(const QString& value) {
    setString(kConfig, "last_selected_node_region", value);
}

bool ConfigCenter::goodsPurchaseType() {
    // Stored as a bool, although an enum of nearly the same name exists for the purchase view; the
    // enum's values 0, 1 and 2 do not fit here, since 1 and 2 would both become true.
    return getBool(kGoodsPurchase, "goods_purchase_type", true);
}
void ConfigCenter::setGoodsPurchaseType(bool value) {
    setBool(kGoodsPurchase, "goods_purchase_type", value);
}
