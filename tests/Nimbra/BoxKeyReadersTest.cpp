/*
 * Checks how the BusinessDataOperator getters turn raw box values into settings, and which default
 * they give when a value is absent or unusable. Each case writes a box.json, loads it into a fresh
 * BoxCenter and makes that centre current; the getters then find the values without being handed
 * the centre. Most tests are tables of a JSON value and the expected result, run through setKey(),
 * or through setBox() where several keys matter together. The loading tips and keep-alive cases
 * also depend on values stored in the ConfigCenter singleton, which they set before reading.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <QWidget>

#include <functional>
#include <memory>

#include "Business/BusinessData/BusinessDataOperator.h"
#include "Config/BoxCenter.h"
#include "Config/ConfigCenter.h"
#include "Config/ConfigHeader.h"
#include "ConfigTestSupport.h"
#include "NimbraApp.h"
#include "NimbraWindow/NimbraWindowManager.h"
#include "TempHome.h"
#include "Utils/PathHelper.h"

namespace BDO = BusinessDataOperator;

namespace {

// A box read from box.json, current for the getters.
class BoxKeyTest : public TestSupport::TempHomeTest {
protected:
    // The centre goes first, which also stops it being the current one, and only then is the base
    // fixture taken down.
    void TearDown() override {
        center.reset();
        TempHomeTest::TearDown();
    }

    // Goes through the real file and load(), so the getters see values as they come out of the
    // cache. The assignment destroys the previous centre before setCurrent() runs, so the end of
    // the old one cannot clear the new one. Calling this again replaces the whole box.
    void setBox(const QJsonObject& vals) {
        ASSERT_TRUE(
            ConfigTest::writeFile(PathHelper::configDir() + "/box.json", QJsonDocument(vals).toJson()));
        center = std::make_unique<BoxCenter>();
        ASSERT_TRUE(center->load());
        BoxCenter::setCurrent(center.get());
    }
    // The key alone, or nothing for an invalid value.
    void setKey(const char* key, const QJsonValue& value) {
        QJsonObject vals;
        // Undefined means the key is left out altogether. A JSON null is still inserted, so the
        // tables can test an absent key and a null one separately.
        if (!value.isUndefined()) {
            vals.insert(key, value);
        }
        setBox(vals);
    }

    // Owns the centre that setCurrent() is given as a plain pointer, so it has to stay alive while
    // getters are called.
    std::unique_ptr<BoxCenter> center;
};

// One integer setting with its inclusive range. The std::function widens the getter's result to
// qint64, so int and 64-bit getters fit one table. A minimum of INT_MIN or LLONG_MIN marks a key
// limited only by its type.
struct IntKey {
    const char* key;
    std::function<qint64()> read;
    qint64 min;
    qint64 max;
    qint64 defaultValue;
};

TEST_F(BoxKeyTest, IntegerKeysTakeWholeNumbersInTheirRangeElseTheDefault) {
    const IntKey keys[] = {
        {"bad_network_dialog_fps_limit", BDO::getBadNetworkDialogFpsLimit, 0, 30, 0},
        {"bad_network_dialog_time_limit", BDO::getBadNetworkDialogTimeLimit, 1, 99, 8},
        {"bad_network_tip_limit_per_game", BDO::getBadNetworkTipLimitPerGame, 1, 999, 10},
        {"bad_network_tip_limit_per_hour", BDO::getBadNetworkTipLimitPerHour, 1, 999, 5},
        {"credit_alert_display_duration", BDO::getCreditAlertDisplayDuration, 5, 99, 15},
        {"duration_fresher_wizard", BDO::getDurationFresherWizard, 3, 60, 10},
        {"pc_playgame_input_log_report_threshold", BDO::getPlayGameInputLogReportThreshold, 0, 100, 0},
        {"duration_launch_game_loading_threshold", BDO::getLaunchGameLoadingThreshold, INT_MIN, INT_MAX, 15},
        {"save_image_loading_timeout", BDO::getSaveImageLoadingTimeout, LLONG_MIN, LLONG_MAX, 10},
    };
    for (const IntKey& k : keys) {
        // A value well inside the range and different from the default, so that reading it cannot
        // be confused with falling back. For 1 to 99 it is (1 + 99) / 2 = 50, against a default of
        // 8. For the type-wide ranges the midpoint would be 0, so 42 is used.
        const qint64 inside = k.min == LLONG_MIN || k.min == INT_MIN ? 42 : (k.min + k.max) / 2;
        struct Case {
            const char* name;
            QJsonValue value;
            qint64 expected;
        };
        // A fraction is refused, not rounded: 50.5 for the 1 to 99 key gives 8. The value beyond
        // 32 bits adds 2^32, which a cut to 32 bits would hide: 42 becomes 4294967338, whose low
        // half is 42 again. Only the key with the full 64-bit range may return it; the others must
        // give their default.
        std::vector<Case> cases = {
            {"absent", QJsonValue(QJsonValue::Undefined), k.defaultValue},
            {"null", QJsonValue(QJsonValue::Null), k.defaultValue},
            {"a boolean", true, k.defaultValue},
            {"a text of letters", "abc", k.defaultValue},
            {"an array", QJsonArray{int(inside)}, k.defaultValue},
            {"a fraction", double(inside) + 0.5, k.defaultValue},
            {"inside", double(inside), inside},
            {"inside as decimal text", QString::number(inside), inside},
            {"beyond 32 bits", double(inside) + 4294967296.0,
             k.max == LLONG_MAX ? inside + 4294967296LL : k.defaultValue},
        };
        // Both ends of a bounded range are accepted and their neighbours are not. For 1 to 99, the
        // values 0 and 100 give the default 8, while 1 and 99 are returned as they are. The
        // type-wide keys skip this, since max + 1 would overflow for LLONG_MAX, and show instead
        // that negative numbers pass.
        if (k.max < INT_MAX) {
            cases.push_back({"below", double(k.min - 1), k.defaultValue});
            cases.push_back({"lowest", double(k.min), k.min});
            cases.push_back({"highest", double(k.max), k.max});
            cases.push_back({"above", double(k.max + 1), k.defaultValue});
        } else {
            cases.push_back({"negative", -3.0, -3});
        }
        for (const Case& c : cases) {
            setKey(k.key, c.value);
            EXPECT_EQ(k.read(), c.expected) << k.key << ": " << c.name;
        }
    }
}

TEST_F(BoxKeyTest, BooleanKeysTakeTheValueElseTheirDefault) {
    // The defaults are mixed on purpose of the check: a getter that ignored the box would fail the
    // "true" row or the "false" row, whichever differs from its default.
    const struct {
        const char* key;
        std::function<bool()> read;
        bool defaultValue;
    } keys[] = {
        {"enable_bad_network_dialog", BDO::isBadNetworkDialogEnabled, true},
        {"game_keep_alive_setting", BDO::isGameKeepAliveSettingEnabled, false},
        {"enable_image_folder_guide", BDO::isImageFolderGuideEnabled, true},
        {"save_image_loading", BDO::isSaveImageLoadingEnabled, true},
        {"enable_http_retry", BDO::isHttpRetryEnabled, true},
        {"enable_h5log_report_immediately", BDO::isH5LogReportImmediately, true},
        {"enable_float_view_gaming_time", BDO::isFloatViewGamingTimeEnabled, true},
        {"pc_show_beta_tip", BDO::isBetaTipEnabled, false},
        {"teenager_pay_tip", BDO::isTeenagerPayTipEnabled, false},
        {"enable_unlimited_play_time_icon", BDO::isUnlimitedPlayTimeIconEnabled, true},
        {"enable_fast_channel_icon", BDO::isFastChannelIconEnabled, true},
        {"enable_glint_coin_speed_up_privilege", BDO::isGlintCoinSpeedUpPrivilegeEnabled, true},
    };
    for (const auto& k : keys) {
        // Single values convert as QVariant does: an empty text, "0" and "false" are false, and
        // another text such as "yes" is true. Arrays and objects are not converted but give the
        // default, so [true] reads as false for a key whose default is false.
        const struct {
            const char* name;
            QJsonValue value;
            bool expected;
        } cases[] = {
            {"absent", QJsonValue(QJsonValue::Undefined), k.defaultValue},
            {"null", QJsonValue(QJsonValue::Null), k.defaultValue},
            {"an array", QJsonArray{true}, k.defaultValue},
            {"an object", QJsonObject{{"a", true}}, k.defaultValue},
            {"true", true, true},
            {"false", false, false},
            {"the text false", "false", false},
            {"the text 0", "0", false},
            {"an empty text", "", false},
            {"another text", "yes", true},
            {"zero", 0, false},
            {"one", 1, true},
        };
        for (const auto& c : cases) {
            setKey(k.key, c.value);
            EXPECT_EQ(k.read(), c.expected) << k.key << ": " << c.name;
        }
    }
    // Without any box centre every key reads as absent.
    center.reset();
    // One key that defaults to true and one that defaults to false, so the answers must be the
    // defaults and not a fixed false.
    EXPECT_TRUE(BDO::isHttpRetryEnabled());
    EXPECT_FALSE(BDO::isTeenagerPayTipEnabled());
}

TEST_F(BoxKeyTest, BadNetworkTipNeedsAllThreeKeys) {
    // The box that every row starts from; a row changes at most one of its keys.
    const QJsonObject valid{
        {"enable_bad_network_tip", true}, {"length_point_queue", 20}, {"ratio_show_bad_network_tip", 0.6}};
    // The keys are taken in the order switch, length, ratio, and a refused one leaves its own
    // output and the later ones untouched. A bad ratio therefore still delivers length 20, while a
    // bad length leaves both outputs at -1. The rows refuse lengths 0 and 601 and accept 600, even
    // as text. The ratio may be exactly 0 or 1, but 1.01 and a boolean are refused.
    const struct {
        const char* name;
        const char* key;  // the key changed from the valid box, or null
        QJsonValue value;
        bool result;
        int length;
        double ratio;
    } table[] = {
        {"all valid", nullptr, QJsonValue(), true, 20, 0.6},
        {"switch absent", "enable_bad_network_tip", QJsonValue(QJsonValue::Undefined), false, -1, -1},
        {"switch off", "enable_bad_network_tip", false, false, -1, -1},
        {"length 0", "length_point_queue", 0, false, -1, -1},
        {"length 601", "length_point_queue", 601, false, -1, -1},
        {"length as text", "length_point_queue", "600", true, 600, 0.6},
        {"ratio 1", "ratio_show_bad_network_tip", 1, true, 20, 1},
        {"ratio 0", "ratio_show_bad_network_tip", 0, true, 20, 0},
        {"ratio above 1", "ratio_show_bad_network_tip", 1.01, false, 20, -1},
        {"ratio a boolean", "ratio_show_bad_network_tip", true, false, 20, -1},
        {"ratio missing", "ratio_show_bad_network_tip", QJsonValue(QJsonValue::Undefined), false, 20, -1},
    };
    for (const auto& row : table) {
        QJsonObject vals = valid;
        if (row.key != nullptr) {
            // Removed first and put back only if the row has a value, so Undefined stands for a
            // missing key.
            vals.remove(row.key);
            if (!row.value.isUndefined()) {
                vals.insert(row.key, row.value);
            }
        }
        setBox(vals);
        // No valid box yields -1, so an output that still holds it was not written.
        int length = -1;
        double ratio = -1;
        EXPECT_EQ(BDO::getBadNetworkTipConfig(length, ratio), row.result) << row.name;
        EXPECT_EQ(length, row.length) << row.name;
        EXPECT_DOUBLE_EQ(ratio, row.ratio) << row.name;
    }
}

TEST_F(BoxKeyTest, NetStateLevelsAreThreeRisingNumbersElseTheDefaults) {
    // Delay and loss are judged separately: one list can fall back to its defaults while the other
    // is used, as in the "texts" row. A list needs exactly three numbers, each greater than the
    // one before, so [50,50,100] fails on the repeated 50. Fractions of a delay are dropped after
    // that, making 50.9 into 50.
    const struct {
        const char* name;
        QJsonValue value;
        bool delayOk;
        int delay[3];
        bool lossOk;
        double loss[3];
    } table[] = {
        {"absent", QJsonValue(QJsonValue::Undefined), false, {30, 75, 180}, false, {0.1, 1, 5}},
        {"valid", R"({"delay":[40,80,200],"loss":[0.5,2,8]})", true, {40, 80, 200}, true, {0.5, 2, 8}},
        {"not rising", R"({"delay":[50,50,100],"loss":[3,2,1]})", false, {30, 75, 180}, false, {0.1, 1, 5}},
        {"four values", R"({"delay":[1,2,3,4],"loss":[1,2]})", false, {30, 75, 180}, false, {0.1, 1, 5}},
        {"texts",
         R"({"delay":["1","2","3"],"loss":[0.1,0.2,0.3]})",
         false,
         {30, 75, 180},
         true,
         {0.1, 0.2, 0.3}},
        {"broken JSON", R"({"delay":[1,2,3)", false, {30, 75, 180}, false, {0.1, 1, 5}},
        // Negative or past the int range, a delay would wrap as unsigned; such levels are refused.
        {"a negative delay", R"({"delay":[-10,50,100]})", false, {30, 75, 180}, false, {0.1, 1, 5}},
        {"past the int range", R"({"delay":[10,50,3e9]})", false, {30, 75, 180}, false, {0.1, 1, 5}},
        {"from zero, cut to whole ms",
         R"({"delay":[0,50.9,2147483647]})",
         true,
         {0, 50, 2147483647},
         false,
         {0.1, 1, 5}},
        {"an object, not a text",
         QJsonObject{{"delay", QJsonArray{1, 2, 3}}},
         false,
         {30, 75, 180},
         false,
         {0.1, 1, 5}},
    };
    for (const auto& row : table) {
        setKey("net_state_config", row.value);
        // Starting from zero shows that the getters fill in the defaults themselves, even when
        // they return false.
        int a = 0, b = 0, c = 0;
        EXPECT_EQ(BDO::getNetStateDelayLevels(a, b, c), row.delayOk) << row.name;
        // Comparing whole vectors reports all three levels at once. The extra parentheses keep the
        // macro from splitting its arguments at the commas inside the braces.
        EXPECT_EQ((std::vector<int>{a, b, c}), (std::vector<int>{row.delay[0], row.delay[1], row.delay[2]}))
            << row.name;
        double x = 0, y = 0, z = 0;
        EXPECT_EQ(BDO::getNetStateLossLevels(x, y, z), row.lossOk) << row.name;
        EXPECT_EQ((std::vector<double>{x, y, z}),
                  (std::vector<double>{row.loss[0], row.loss[1], row.loss[2]}))
            << row.name;
    }
}

TEST_F(BoxKeyTest, TextKeys) {
    // Start-game retry codes: a JSON array of decimal texts.
    setKey("pc_start_game_failed_retry_error_codes", QJsonValue(QJsonValue::Undefined));
    // With the key absent the built-in codes apply, among them -1019 and -1020.
    EXPECT_TRUE(BDO::isStartGameRetryErrorCode(-1019));
    EXPECT_TRUE(BDO::isStartGameRetryErrorCode(-1020));
    EXPECT_FALSE(BDO::isStartGameRetryErrorCode(-1));
    setKey("pc_start_game_failed_retry_error_codes", R"(["-5", "x"])");
    // A list from the box replaces the built-in codes instead of adding to them, so -1019 no
    // longer counts. The entry "x" is not a number and does not spoil the "-5" beside it.
    EXPECT_TRUE(BDO::isStartGameRetryErrorCode(-5));
    EXPECT_FALSE(BDO::isStartGameRetryErrorCode(-1019));
    setKey("pc_start_game_failed_retry_error_codes", "[-1019]");
    // The code is a number here, not a text, so it is not taken. The list is still a valid array,
    // so the built-in codes do not come back either.
    EXPECT_FALSE(BDO::isStartGameRetryErrorCode(-1019));

    // Patch alert: only the text "true" (or nothing) leaves it to the business layer.
    const struct {
        // The box can only hold an alert back. An argument of false gives false in every row,
        // while true passes if the key is absent or reads as exactly "true". JSON true passes as
        // well, but "TRUE" does not, as the comparison respects case.
        QJsonValue value;
        bool due;
    } alerts[] = {{QJsonValue(QJsonValue::Undefined), true},
                  {"true", true},
                  {true, true},
                  {"false", false},
                  {"", false},
                  {"TRUE", false},
                  {0, false}};
    for (const auto& row : alerts) {
        setKey("glint_cloud_patch_update_alert", row.value);
        EXPECT_EQ(BDO::isPatchUpdateAlertDue(true), row.due)
            << row.value.toVariant().toString().toStdString();
        EXPECT_FALSE(BDO::isPatchUpdateAlertDue(false));
    }

    // Language codes: a text holding a non-empty object.
    QVariantMap codes{{"stale", 1}};
    // The object itself is refused: the key must hold a text that contains the JSON.
    setKey("language_system_code", QJsonObject{{"en", "en-GB"}});
    EXPECT_FALSE(BDO::getLanguageSystemCodes(codes));
    EXPECT_TRUE(codes.isEmpty());
    for (const char* text : {"{}", "[1]", "", "{broken"}) {
        setKey("language_system_code", text);
        EXPECT_FALSE(BDO::getLanguageSystemCodes(codes)) << text;
    }
    setKey("language_system_code", R"({"en":"en-GB"})");
    EXPECT_TRUE(BDO::getLanguageSystemCodes(codes));
    EXPECT_EQ(codes, (QVariantMap{{"en", "en-GB"}}));
}

TEST_F(BoxKeyTest, FeedbackPageFromTheBoxElseBuiltIn) {
    const QUrl builtIn(Config::host(Config::HostSetting::FEEDBACK_PAGE_URL) + Config::FEEDBACK_PAGE_PATH);
    // The key depends on the server environment, so the test writes the one that the getter will
    // read in this build.
    const char* key =
        currentServerEnvironment() == ServerEnvironment::Dev ? "feedback_url_qa" : "feedback_url_online";
    // A usable address may arrive wholly percent-encoded, with %3A for ":" and %2F for "/", and is
    // decoded before use. Only web schemes are accepted; file and javascript addresses give the
    // built-in page. QUrl turns the scheme into lower case, so HTTPS passes and equals the
    // lower-case address.
    const struct {
        const char* name;
        QJsonValue value;
        QUrl expected;
    } table[] = {
        {"absent", QJsonValue(QJsonValue::Undefined), builtIn},
        {"empty", "", builtIn},
        {"percent-encoded", "https%3A%2F%2Fhelp.example%2Fim%3Fa%3D1", QUrl("https://help.example/im?a=1")},
        {"plain", "https://help.example/x", QUrl("https://help.example/x")},
        {"invalid", "http://[bad", builtIn},
        {"file scheme", "file:///tmp/notes.html", builtIn},
        {"script scheme", "javascript:x", builtIn},
        {"upper-case web scheme", "HTTPS://help.example/x", QUrl("https://help.example/x")},
    };
    for (const auto& row : table) {
        setKey(key, row.value);
        EXPECT_EQ(BDO::getFeedbackUrl(), row.expected) << row.name;
    }
}

TEST_F(BoxKeyTest, LoadingTipsRotateAndRestartWithANewVersion) {
    ConfigCenter* config = ConfigCenter::instance();
    const QString tips = R"({"version":2,"tips":["a","b"]})";
    // The same version moves on by one and wraps at the end: with two tips, last index 0 gives 1,
    // and last index 1 gives 0 again. A different version starts over at 0. If no tip can be
    // given, the stored version and index stay as they were: in the "not a text tip" row the next
    // entry is the number 7, so index 0 is kept. A missing version counts as -1, which differs
    // from the stored 2 and so restarts the list.
    const struct {
        const char* name;
        QJsonValue value;
        int lastVersion;
        int lastIndex;
        const char* tip;
        int newVersion;
        int newIndex;
    } table[] = {
        {"first start", tips, -1, -1, "a", 2, 0},
        {"next tip", tips, 2, 0, "b", 2, 1},
        {"past the end", tips, 2, 1, "a", 2, 0},
        {"another version", tips, 1, 1, "a", 2, 0},
        {"no tips", QJsonValue(QJsonValue::Undefined), 2, 1, "", 2, 1},
        {"empty list", R"({"version":3,"tips":[]})", 2, 1, "", 2, 1},
        {"not a text tip", R"({"version":2,"tips":["a",7]})", 2, 0, "", 2, 0},
        {"no version", R"({"tips":["z"]})", 2, 0, "z", -1, 0},
    };
    for (const auto& row : table) {
        setKey("start_game_loading_tips", row.value);
        // Set anew for each row, because the getter writes both values itself whenever it hands
        // out a tip.
        config->setGameWindowStartGameLoadingTipsLastVersion(row.lastVersion);
        config->setGameWindowStartGameLoadingTipsLastIndex(row.lastIndex);
        EXPECT_EQ(BDO::getStartGameLoadingTips(), QString(row.tip)) << row.name;
        EXPECT_EQ(config->gameWindowStartGameLoadingTipsLastVersion(), row.newVersion) << row.name;
        EXPECT_EQ(config->gameWindowStartGameLoadingTipsLastIndex(), row.newIndex) << row.name;
    }
}

TEST_F(BoxKeyTest, KeepAliveMinutesAndResolutionsComeFromTheBox) {
    ConfigCenter::instance()->setGameKeepAliveDuration(30);
    setKey("game_keep_alive_setting", true);
    EXPECT_EQ(BDO::getGameKeepAliveMinutes(), 30);
    setKey("game_keep_alive_setting", false);
    // With the setting switched off, the stored 30 minutes are ignored and the answer is 5.
    EXPECT_EQ(BDO::getGameKeepAliveMinutes(), 5);

    // The resolutions are those of the current window's screen.
    class WindowManagerWith : public NimbraWindowManager {
    public:
        // The override is const but must return a mutable widget, hence the cast on its own
        // member.
        QWidget* currentWindow() const override { return const_cast<QWidget*>(&window); }
        QWidget window;
    } manager;
    // Declared after manager, so it is destroyed first and does not outlast the object it was
    // given.
    NimbraApp::ComponentScope scope;
    scope.setWindowManager(&manager);
    const QSize screen = BDO::getCurrentScreenResolution();
    ASSERT_TRUE(screen.isValid());
    // Half the screen in each direction, so it differs from the full size on whatever display runs
    // the test. A 1920 by 1080 screen would put "960*540" in the box.
    const QSize smaller(screen.width() / 2, screen.height() / 2);
    setKey("pc_resolutions", QStringLiteral(R"(["%1*%2"])").arg(smaller.width()).arg(smaller.height()));
    // The screen's own size comes first in the options although the box does not name it.
    EXPECT_EQ(BDO::getResolutionOptions().sizes, (QList<QSize>{screen, smaller}));
}

}  // namespace
