/*
 * Checks how ConfigCenter stores its settings, driven by one table that pairs a key's section and
 * name with its accessors, default and sample. One test reads the table on a fresh profile;
 * another stores the samples and reads them back through a second ConfigCenter and through plain
 * QSettings. The other two cover stored texts that do not fit and the folder made by reading the
 * screenshot path. The fixture works out the file paths and the computed defaults.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

#include <functional>
#include <memory>

#include "Business/BusinessData/BusinessDataOperator.h"
#include "Config/ConfigCenter.h"
#include "TempHome.h"

namespace {

// The accessors work through QVariant, so that settings of different types fit in one vector and
// one loop can check them.
struct Key {
    const char* section;
    const char* key;
    std::function<QVariant(ConfigCenter&)> get;
    std::function<void(ConfigCenter&, const QVariant&)> set;
    QVariant defaultValue;
    // Should differ from defaultValue, or the read-back comparison would pass without a stored
    // value.
    QVariant sample;
};

// Builds a row from the accessor names. For close_window_behavior, set calls
// c.setCloseWindowBehavior(v.value<int>()), and the default and sample become QVariants holding
// int 0 and int 1. Type has to match the accessors, since value<Type>() gives a
// default-constructed value when it cannot convert. QSize(1280, 720) passes as one macro argument
// because its comma is inside parentheses.
#define KEY(section, key, Type, getter, setter, def, sample)                           \
    Key {                                                                              \
        section, key, [](ConfigCenter& c) { return QVariant::fromValue(c.getter()); }, \
            [](ConfigCenter& c, const QVariant& v) { c.setter(v.value<Type>()); },     \
            QVariant::fromValue(Type(def)), QVariant::fromValue(Type(sample))          \
    }

// Every key of config.ini with its default and a value to store. The computed defaults are filled in
// by the fixture.
std::vector<Key> allKeys(const QSize& recommended, const QString& pictures) {
    // A new row also changes the count checked in FreshProfileReadsEveryDefault. The sample
    // 5000000000 is above 2147483647, so a value cut to 32 bits would not read back. The row for
    // game_last_speed_limit_gear is written out because its getter takes the fallback as an
    // argument; the x passed in is the default expected back.
    return {
        KEY("SETTING", "announcement_tips_id", int, announcementTipsId, setAnnouncementTipsId, 0, 17),
        KEY("SETTING", "announcement_tips_visible", bool, announcementTipsVisible, setAnnouncementTipsVisible,
            false, true),
        KEY("SETTING", "installed_update_strategy", int, installedUpdateStrategy, setInstalledUpdateStrategy,
            -1, 3),
        KEY("SETTING", "installed_update_period_type", int, installedUpdatePeriodType,
            setInstalledUpdatePeriodType, 0, 2),
        KEY("SETTING", "installed_total_num_period", int, installedTotalNumPeriod, setInstalledTotalNumPeriod,
            -1, 4),
        KEY("SETTING", "installed_update_remaining_num", int, installedUpdateRemainingNum,
            setInstalledUpdateRemainingNum, 0, 1),
        KEY("SETTING", "installed_update_period_day", int, installedUpdatePeriodDay,
            setInstalledUpdatePeriodDay, -1, 7),
        KEY("SETTING", "installed_update_period_start", qint64, installedUpdatePeriodStart,
            setInstalledUpdatePeriodStart, 0, Q_INT64_C(5000000000)),
        KEY("SETTING", "installed_update_activation", bool, installedUpdateActivation,
            setInstalledUpdateActivation, false, true),
        KEY("SETTING", "installed_update_version", QString, installedUpdateVersion, setInstalledUpdateVersion,
            "", "3.6.2"),
        KEY("SETTING", "installed_patch_strategy", int, installedPatchStrategy, setInstalledPatchStrategy, 0,
            9),
        KEY("SETTING", "installed_patch_version", QString, installedPatchVersion, setInstalledPatchVersion,
            "", "3.6.0.6"),
        KEY("HOME", "background_picture_filename", QString, backgroundPictureFilename,
            setBackgroundPictureFilename, "", "bg.png"),
        KEY("HOME", "close_window_behavior", int, closeWindowBehavior, setCloseWindowBehavior, 0, 1),
        KEY("HOME", "close_window_behavior_tips", bool, closeWindowBehaviorTips, setCloseWindowBehaviorTips,
            true, false),
        KEY("HOME", "default_enter_recommend_node", bool, defaultEnterRecommendNode,
            setDefaultEnterRecommendNode, true, false),
        KEY("HOME", "display_cost_tips", bool, displayCostTips, setDisplayCostTips, true, false),
        KEY("GAMEWINDOW", "game_display_language", QString, gameDisplayLanguage, setGameDisplayLanguage, "",
            "ja"),
        KEY("GAMEWINDOW", "game_fps_setting", int, gameFpsSetting, setGameFpsSetting, 60, 30),
        KEY("GAMEWINDOW", "game_first_setting_smooth_prior", bool, gameFirstSettingSmoothPrior,
            setGameFirstSettingSmoothPrior, true, false),
        KEY("GAMEWINDOW", "game_keep_alive_duration", int, gameKeepAliveDuration, setGameKeepAliveDuration, 5,
            15),
        Key{"GAMEWINDOW", "game_last_speed_limit_gear",
            [](ConfigCenter& c) { return QVariant(c.gameLastSpeedLimitGear("x")); },
            [](ConfigCenter& c, const QVariant& v) { c.setGameLastSpeedLimitGear(v.toString()); },
            QString("x"), QString("gear_high")},
        KEY("GAMEWINDOW", "game_video_quality_mode", int, gameVideoQualityMode, setGameVideoQualityMode, 0,
            1),
        KEY("GAMEWINDOW", "game_window_exclusive_fullscreen", bool, gameWindowExclusiveFullscreen,
            setGameWindowExclusiveFullscreen, true, false),
        KEY("GAMEWINDOW", "game_window_net_toast_type", bool, gameWindowNetToastType,
            setGameWindowNetToastType, false, true),
        KEY("GAMEWINDOW", "game_window_net_toast_visible", bool, gameWindowNetToastVisible,
            setGameWindowNetToastVisible, true, false),
        KEY("GAMEWINDOW", "game_window_size", QSize, gameWindowSize, setGameWindowSize, recommended,
            QSize(1280, 720)),
        KEY("GAMEWINDOW", "gamepad_connected_tip_visible", bool, gamepadConnectedTipVisible,
            setGamepadConnectedTipVisible, true, false),
        KEY("GAMEWINDOW", "hover_ball_overlay_size", QSize, hoverBallOverlaySize, setHoverBallOverlaySize,
            QSize(-1, -1), QSize(1920, 1080)),
        KEY("GAMEWINDOW", "hover_ball_position", QPoint, hoverBallPosition, setHoverBallPosition,
            QPoint(0, 0), QPoint(12, -3)),
        KEY("GAMEWINDOW", "hover_board_guide_visible", bool, hoverBoardGuideVisible,
            setHoverBoardGuideVisible, true, false),
        KEY("GAMEWINDOW", "show_cursor_guide_visible", bool, showCursorGuideVisible,
            setShowCursorGuideVisible, true, false),
        KEY("GAMEWINDOW", "game_window_start_game_loading_tips_last_index", int,
            gameWindowStartGameLoadingTipsLastIndex, setGameWindowStartGameLoadingTipsLastIndex, -1, 2),
        KEY("GAMEWINDOW", "game_window_start_game_loading_tips_last_version", int,
            gameWindowStartGameLoadingTipsLastVersion, setGameWindowStartGameLoadingTipsLastVersion, -1, 5),
        KEY("CONFIG", "save_game_screenshot_directory", QString, saveGameScreenshotDirectory,
            setSaveGameScreenshotDirectory, pictures, "/data/shots"),
        KEY("CONFIG", "last_selected_node_region_alias", QString, lastSelectedNodeRegionAlias,
            setLastSelectedNodeRegionAlias, "", "East"),
        KEY("CONFIG", "last_selected_node_region", QString, lastSelectedNodeRegion, setLastSelectedNodeRegion,
            "", "cn-east-1"),
        KEY("GOODSPURCHASE", "goods_purchase_type", bool, goodsPurchaseType, setGoodsPurchaseType, true,
            false),
    };
}

// The folders carry the application's name, whatever it is in this process.
class ConfigCenterTest : public TestSupport::TempHomeTest {
protected:
    QString iniPath() {
        return home().dataHome() + "/" + QCoreApplication::applicationName() + "/config/config.ini";
    }
    QString picturesDir() const {
        return QStandardPaths::standardLocations(QStandardPaths::PicturesLocation).first() + "/" +
               QCoreApplication::applicationName();
    }
    // Creates the config folder if it is missing and replaces the whole file, so call it before
    // building the ConfigCenter that should read the text. A failed ASSERT leaves just this
    // function, and the calling test goes on.
    void writeRaw(const QByteArray& text) {
        QDir().mkpath(QFileInfo(iniPath()).absolutePath());
        QFile file(iniPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // Built on call, because the recommended size and the pictures folder depend on the screen and
    // home of the running test.
    std::vector<Key> keys() { return allKeys(BusinessDataOperator::getRecommendGameSize(), picturesDir()); }
};

TEST_F(ConfigCenterTest, FreshProfileReadsEveryDefault) {
    ConfigCenter center;
    const std::vector<Key> table = keys();
    // Catches a row lost from the table, which the loop below could not notice.
    EXPECT_EQ(table.size(), 38u);
    for (const Key& key : table) {
        EXPECT_EQ(key.get(center), key.defaultValue) << key.section << "/" << key.key;
    }
    EXPECT_FALSE(center.hasGameWindowSize());
    // Writes out pending changes, so a file found afterwards would mean that a getter had stored
    // its default.
    center.sync();
    EXPECT_FALSE(QFile::exists(iniPath())) << "reading writes nothing";
}

TEST_F(ConfigCenterTest, StoredValuesReadBackTypedFromTheirSections) {
    const std::vector<Key> table = keys();
    {
        // This center is gone before the next one opens, so the values below cannot come from
        // members of the object that set them.
        ConfigCenter center;
        for (const Key& key : table) {
            key.set(center, key.sample);
        }
        center.sync();
    }
    ConfigCenter reopened;
    QSettings raw(iniPath(), QSettings::IniFormat);
    for (const Key& key : table) {
        EXPECT_EQ(key.get(reopened), key.sample) << key.section << "/" << key.key;
        // Looks past ConfigCenter: the line above would still pass if a getter and its setter
        // shared the same wrong section or key name.
        EXPECT_TRUE(raw.contains(QString("%1/%2").arg(key.section, key.key)))
            << key.section << "/" << key.key;
    }
    EXPECT_TRUE(reopened.hasGameWindowSize());
    // The 64-bit value is expected as a string of its decimal digits, not as a number type.
    EXPECT_EQ(raw.value("SETTING/installed_update_period_start").userType(), QMetaType::QString);
    EXPECT_EQ(raw.value("SETTING/installed_update_period_start").toString(), QString("5000000000"));
}

// An unreadable number gives 0, even for installed_update_strategy, whose default for a missing
// key is -1. A size of 0 x 0 gives the recommended size and counts as not set, and -1 x 5 becomes
// -1 x -1 as a whole. FALSE is read whatever its case, while off counts as true; this matches
// QVariant, where empty text, 0 and false are the texts that convert to false.
TEST_F(ConfigCenterTest, StoredTextsThatDoNotFit) {
    writeRaw(
        "[SETTING]\ninstalled_update_period_start=abc\ninstalled_update_strategy=x1\n"
        "[GAMEWINDOW]\ngame_window_size=@Size(0 0)\nhover_ball_overlay_size=@Size(-1 5)\n"
        "game_window_net_toast_visible=FALSE\ngamepad_connected_tip_visible=off\n");
    ConfigCenter center;
    EXPECT_EQ(center.installedUpdatePeriodStart(), 0);
    EXPECT_EQ(center.installedUpdateStrategy(), 0);
    EXPECT_EQ(center.gameWindowSize(), BusinessDataOperator::getRecommendGameSize());
    EXPECT_FALSE(center.hasGameWindowSize());
    EXPECT_EQ(center.hoverBallOverlaySize(), QSize(-1, -1));
    EXPECT_FALSE(center.gameWindowNetToastVisible());
    EXPECT_TRUE(center.gamepadConnectedTipVisible());
}

TEST_F(ConfigCenterTest, ReadingTheScreenshotFolderCreatesTheDefaultFolder) {
    {
        ConfigCenter center;
        // A folder other than the default, so that the path returned and the folder created can be
        // told apart.
        center.setSaveGameScreenshotDirectory(homePath() + "/elsewhere");
        center.sync();
    }
    // Storing another path must not have created the default folder, or the last check would prove
    // nothing about reading.
    ASSERT_FALSE(QDir(picturesDir()).exists());
    ConfigCenter center;
    EXPECT_EQ(center.saveGameScreenshotDirectory(), homePath() + "/elsewhere");
    EXPECT_TRUE(QDir(picturesDir()).exists());
}

}  // namespace
