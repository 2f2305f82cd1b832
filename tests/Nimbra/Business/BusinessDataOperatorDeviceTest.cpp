/*
 * Checks what BusinessDataOperator hands to the game and to the statistics: the launch arguments,
 * the device JSON and the window size, and also its small parsers and style tables. The fixtures
 * put doubles in place of the machine facts, the window manager and the deployment settings,
 * inside a temporary home. Host name, system version and screen size still come from the machine
 * that runs the tests, so the expected values are computed with Qt or with the operator's own
 * screen functions. The cases on plain functions at the end do without a fixture.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSysInfo>
#include <QThread>
#include <QUrl>
#include <QWidget>

#include <memory>

#include "Business/BusinessData/BusinessDataOperator.h"
#include "Config/BoxCenter.h"
#include "Config/ConfigCenter.h"
#include "Doubles.h"
#include "HttpTestSupport.h"
#include "LogCapture.h"
#include "MachineDoubles.h"
#include "ServiceSimFixture.h"
#include "TempHome.h"
#include "Utils/PathHelper.h"
#include "dispatcher/dispatcher.pb.h"

namespace BDO = BusinessDataOperator;

namespace {

// The launch parameters without a window manager, with the fallback address of a test deployment.
class LaunchParams : public TestSupport::TempHomeTest {
protected:
    BusinessTest::MachineFactsDouble machine;
    BusinessTest::TestDeployment deployment{HttpTest::closedPort()};
};

TEST_F(LaunchParams, TheWholeTextWithTheFallbackAddressAndTheDefaultDpi) {
    const QString text = BDO::buildGameLaunchParams(1920, 1080, "zh-CN", false, "");
    // The order of the arguments is part of the check. The empty address gives way to the
    // fallback, and with no window manager the DPI is 96.
    const QString prefix =
        "-is_sdk_proxy 1 -user_ip 10.20.30.40 -user_screen_dpi 96 -user_screen_width 1920 "
        "-user_screen_height 1080 -user_system_language zh-CN -is_cloud 1 -pipe_name rorazu -device_info ";
    ASSERT_TRUE(text.startsWith(prefix)) << text.toStdString();
    const QString base64 = text.mid(prefix.size());
    // Base64 has no spaces or quotes, so the device data stays a single argument whatever the host
    // is called.
    ASSERT_TRUE(QRegularExpression("^[A-Za-z0-9+/]+=*$").match(base64).hasMatch()) << base64.toStdString();

    const QByteArray json = QByteArray::fromBase64(base64.toLatin1());
    // The raw text is matched because parsing it into a QJsonObject would hide both the key order
    // and any white space.
    const QRegularExpression shape(
        R"re(^\{"deviceInfo":"([^"]*)","deviceName":"([^"]*)","systemVersion":"([^"]*)"\}$)re");
    const QRegularExpressionMatch parts = shape.match(QString::fromUtf8(json));
    ASSERT_TRUE(parts.hasMatch()) << json.toStdString();  // compact, the three keys ascending
    // This value is a list of pairs joined with &, and its parts are not percent-encoded: the
    // processor name keeps its spaces and the @.
    EXPECT_EQ(parts.captured(1), QStringLiteral("operatingSystem:%1&deviceModel:PC&processorCount=%2&"
                                                "processorType=Test CPU @ 3.00GHz&systemMemorySize:16384")
                                     .arg(QSysInfo::productVersion())
                                     .arg(QThread::idealThreadCount()));
    // Device name and system version are percent-encoded, unlike the first value. Letters, digits
    // and . _ ~ - stay, and anything else becomes % with two upper-case hex digits, so a space
    // would be %20.
    const QRegularExpression percentEncoded("^([A-Za-z0-9._~-]|%[0-9A-F]{2})*$");
    for (int i : {2, 3}) {
        EXPECT_TRUE(percentEncoded.match(parts.captured(i)).hasMatch()) << parts.captured(i).toStdString();
    }
    EXPECT_EQ(QUrl::fromPercentEncoding(parts.captured(2).toLatin1()), QSysInfo::machineHostName());
    EXPECT_EQ(QUrl::fromPercentEncoding(parts.captured(3).toLatin1()), QSysInfo::productVersion());
    // Encoding the decoded JSON again must give the same text, which also proves that nothing
    // follows the base64 value.
    EXPECT_EQ(text, prefix + QString::fromLatin1(json.toBase64()));
}

TEST_F(LaunchParams, OnlyALanguageTagAndADottedAddressReachTheCommandLine) {
    const struct {
        const char* language;
        const char* ip;
        const char* languageUsed;
        const char* ipUsed;
    } table[] = {
        {"en-US", "1.2.3.4", "en-US", "1.2.3.4"},
        {"ja", "255.255.255.255", "ja", "255.255.255.255"},
        {"zh-CN -x 1", "1.2.3.4 -y", "zh-CN", "10.20.30.40"},
        {"-x", "-y", "zh-CN", "10.20.30.40"},
        {"", "256.1.1.1", "zh-CN", "10.20.30.40"},
        {"en_US", "1.2.3", "zh-CN", "10.20.30.40"},
        {"de-DE\n-x", "1.2.3.4\n", "zh-CN", "10.20.30.40"},
        {"de-DE\n", "1.2.3.4 ", "zh-CN", "10.20.30.40"},
        {"en-\u0661", "\u0661.2.3.4", "zh-CN", "10.20.30.40"},
    };
    for (const auto& row : table) {
        const QString text = BDO::buildGameLaunchParams(1280, 720, row.language, false, row.ip);
        // The neighbouring argument names are included so that nothing extra can stand between the
        // value and the next argument.
        EXPECT_TRUE(text.contains(QStringLiteral(" -user_ip %1 -user_screen_dpi ").arg(row.ipUsed)))
            << row.language << " / " << row.ip << ": " << text.toStdString();
        EXPECT_TRUE(
            text.contains(QStringLiteral(" -user_system_language %1 -is_cloud ").arg(row.languageUsed)))
            << row.language << ": " << text.toStdString();
        // The text has nine arguments, and the first one has no space before it, which leaves
        // eight matches. A value that brought in its own " -x" would make nine.
        EXPECT_EQ(text.count(" -"), 8) << row.language << " / " << row.ip;  // no argument added
    }
}

TEST_F(LaunchParams, ADirectLinkWithoutAnAddressIsLoggedAndABrokenFallbackGivesNoAddress) {
    TestSupport::LogCapture log;
    BDO::buildGameLaunchParams(1920, 1080, "zh-CN", true, "");
    EXPECT_EQ(log.count("Direct link to game, user ip MUST to be set."), 1);
    // With an address given the direct link adds no line, so the count stays at 1.
    BDO::buildGameLaunchParams(1920, 1080, "zh-CN", true, "1.2.3.4");
    EXPECT_EQ(log.count("Direct link to game, user ip MUST to be set."), 1);

    HttpTest::DeploymentFile broken("[client]\nFALLBACK_USER_IP=1.2.3.4 -x\n");
    EXPECT_TRUE(BDO::buildGameLaunchParams(1920, 1080, "zh-CN", false, "").contains(" -user_ip 0.0.0.0 "));
    EXPECT_EQ(log.count("FALLBACK_USER_IP is missing or no IPv4 address"), 1);
}

// The machine's facts as the core gets them, with the doubles and a scripted machine.
class DeviceStats : public TestSupport::TempHomeTest {
protected:
    BusinessTest::Doubles doubles;
    QWidget window;
};

TEST_F(DeviceStats, TwelveKeysInAscendingOrderWithTheirJsonTypes) {
    doubles.facade.signIn = QJsonObject{{"open_id", "abc"}};
    // With this window set, the expected screen size is that of the screen the window is on, so
    // the case holds on any monitor.
    doubles.windowManager.window = &window;
    const QSize screen = BDO::getScreenResolution(&window);
    // The first of several adapters is the one reported. With no adapter or an empty manufacturer
    // the key is still there and holds "unknown".
    const struct {
        const char* name;
        std::vector<QString> adapters;
        QString manufacturer;
        bool wifi;
        QString gpu;
        QString vendor;
        QString network;
    } table[] = {
        {"facts known",
         {"Adapter One", "Adapter Two"},
         "Maker Inc.",
         true,
         "Adapter One",
         "Maker Inc.",
         "wifi"},
        {"facts missing", {}, "", false, "unknown", "unknown", "ethernet"},
    };
    for (const auto& row : table) {
        BusinessTest::MachineFactsDouble facts;  // fresh caches
        facts.adapters = row.adapters;
        facts.manufacturer = row.manufacturer;
        BusinessTest::NetworkProbeDouble network(row.wifi);
        TestSupport::LogCapture log;
        const QString text = QString::fromStdString(BDO::getDeviceStatsInfo());

        QStringList keys;
        // The keys are collected from the raw text, since QJsonObject sorts its keys and would
        // make any order look right. A brace or comma has to stand before the name, so string
        // values are not taken for keys.
        QRegularExpressionMatchIterator it =
            QRegularExpression(R"re([{,]"([A-Za-z]+)":)re").globalMatch(text);
        while (it.hasNext()) {
            keys << it.next().captured(1);
        }
        EXPECT_EQ(keys, (QStringList{"accountId", "deviceCpu", "deviceGpu", "deviceId", "deviceName",
                                     "deviceSystem", "deviceVender", "environment", "networkType",
                                     "screenHeight", "screenWidth", "totalMem"}))
            << row.name;
        // The comparisons below are between QJsonValues, so the type counts as well as the value:
        // a number never equals its text.
        const QJsonObject stats = QJsonDocument::fromJson(text.toUtf8()).object();
        EXPECT_EQ(stats["accountId"], QJsonValue("abc")) << row.name;
        EXPECT_EQ(stats["deviceCpu"], QJsonValue("Test CPU @ 3.00GHz")) << row.name;
        EXPECT_EQ(stats["deviceGpu"], QJsonValue(row.gpu)) << row.name;
        EXPECT_EQ(stats["deviceId"], QJsonValue(BDO::getDeviceId())) << row.name;
        EXPECT_EQ(stats["deviceName"], QJsonValue(QSysInfo::machineHostName())) << row.name;
        EXPECT_EQ(stats["deviceSystem"], QJsonValue(QSysInfo::prettyProductName())) << row.name;
        EXPECT_EQ(stats["deviceVender"], QJsonValue(row.vendor)) << row.name;
        EXPECT_EQ(stats["environment"], QJsonValue(2)) << row.name;
        EXPECT_EQ(stats["networkType"], QJsonValue(row.network)) << row.name;
        EXPECT_EQ(stats["screenHeight"], QJsonValue(screen.height())) << row.name;
        EXPECT_EQ(stats["screenWidth"], QJsonValue(screen.width())) << row.name;
        // The memory size is sent as a string, while the screen sizes and the environment are
        // numbers.
        EXPECT_EQ(stats["totalMem"], QJsonValue("16384")) << row.name;
        EXPECT_EQ(log.count("deviceStatsInfo: " + text), 1) << row.name;
    }
}

// The game window size against the offered sizes, with a box of sizes below the window's screen.
class GameResolution : public TestSupport::TempHomeTest {
protected:
    // The order matters: the base class sets up the temporary home first, box.json is written into
    // its config directory, and only then can the BoxCenter load it and become the current one.
    void SetUp() override {
        TempHomeTest::SetUp();
        doubles.windowManager.window = &window;
        // This size is set apart from the window's screen so that a result shows which of the two
        // sources it came from.
        doubles.windowManager.resolution = QSize(3840, 2160);  // the monitor of the current window
        screen = BDO::getCurrentScreenResolution();
        ASSERT_TRUE(screen.isValid());
        // Half the screen is smaller than the screen, so the size can be offered on any monitor;
        // 1920x1080 gives 960x540.
        half = screen / 2;
        // The value is a string that itself holds a JSON array, such as ["960*540"], not a nested
        // array.
        const QJsonObject box{
            {"pc_resolutions", QStringLiteral(R"(["%1*%2"])").arg(half.width()).arg(half.height())}};
        QDir().mkpath(PathHelper::configDir());
        QFile file(PathHelper::configDir() + "/box.json");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(box).toJson());
        file.close();
        center = std::make_unique<BoxCenter>();
        ASSERT_TRUE(center->load());
        BoxCenter::setCurrent(center.get());
    }
    void TearDown() override {
        // The current center is a plain pointer to the object owned here, so it is cleared before
        // the object is destroyed.
        BoxCenter::setCurrent(nullptr);
        center.reset();
        // The settings store lives for the whole run.
        ConfigCenter::instance()->setGameWindowExclusiveFullscreen(true);
        ConfigCenter::instance()->setGameWindowSize(QSize());
        TempHomeTest::TearDown();
    }

    BusinessTest::Doubles doubles;
    QWidget window;
    QSize screen;
    QSize half;
    std::unique_ptr<BoxCenter> center;
};

TEST_F(GameResolution, AnOfferedSizeIsKeptAndAnyOtherBecomesTheRecommendedOne) {
    ConfigCenter* config = ConfigCenter::instance();
    // Exclusive full screen returns the monitor's size and leaves the stored one alone, while
    // windowed mode returns the stored size. The screen's own size counts as offered although
    // box.json lists only the half. For 1234x567 the call also writes to the settings: the screen
    // size is stored and exclusive full screen is switched on.
    const struct {
        const char* name;
        QSize stored;
        bool exclusive;
        QSize result;
        QSize storedAfter;
        bool exclusiveAfter;
    } table[] = {
        {"offered, exclusive full screen", half, true, QSize(3840, 2160), half, true},
        {"offered, windowed", half, false, half, half, false},
        {"the screen itself, windowed", screen, false, screen, screen, false},
        {"not offered", QSize(1234, 567), false, screen, screen, true},
    };
    for (const auto& row : table) {
        // Both settings are written for each row because the call under test may have changed
        // them.
        config->setGameWindowSize(row.stored);
        config->setGameWindowExclusiveFullscreen(row.exclusive);
        EXPECT_EQ(BDO::getGameResolution(), row.result) << row.name;
        EXPECT_EQ(config->gameWindowSize(), row.storedAfter) << row.name;
        EXPECT_EQ(config->gameWindowExclusiveFullscreen(), row.exclusiveAfter) << row.name;
        // Both calls see the settings as the first call left them, which in the last row differ
        // from those it started with. The result is therefore not compared with the row again.
        EXPECT_EQ(BDO::getGameResolutionCopy(), BDO::getGameResolution()) << row.name;
    }
}

TEST(SessionHelpers, KickedOfflineMessages) {
    // An object is enough for success, and missing fields become 0 or empty text. Valid JSON that
    // is no object, such as [1, 2], fails like broken text.
    const struct {
        const char* json;
        bool parsed;
        int type;
        const char* title;
        const char* msg;
    } table[] = {
        {R"({"type": 3, "title": "T", "msg": "M"})", true, 3, "T", "M"},
        {R"({"title": "only"})", true, 0, "only", ""},
        {"{}", true, 0, "", ""},
        {"[1, 2]", false, 9, "old", "old"},
        {"not json", false, 9, "old", "old"},
        {"", false, 9, "old", "old"},
    };
    for (const auto& row : table) {
        TestSupport::LogCapture log;
        // These starting values show whether the outputs were written: after a failure they have
        // to be unchanged, after a success none may be left.
        int type = 9;
        QString title = "old";
        QString msg = "old";
        EXPECT_EQ(BDO::parseKickedOfflineMessage(row.json, type, title, msg), row.parsed) << row.json;
        EXPECT_EQ(type, row.type) << row.json;
        EXPECT_EQ(title, row.title) << row.json;
        EXPECT_EQ(msg, row.msg) << row.json;
        EXPECT_EQ(log.count("Parse game kicked offline message json error: json invalid."),
                  row.parsed ? 0 : 1)
            << row.json;
    }
}

TEST(SessionHelpers, MaintenanceInfoNeedsTitleAndContent) {
    // Both texts have to be non-empty; one without the other counts as incomplete.
    const struct {
        const char* title;
        const char* content;
        bool complete;
    } table[] = {{"t", "c", true}, {"", "c", false}, {"t", "", false}, {"", "", false}};
    for (const auto& row : table) {
        dispatcher::DispatchMaintenanceInfo info;
        info.set_title(row.title);
        info.set_content(row.content);
        EXPECT_EQ(BDO::isMaintenanceInfoComplete(info), row.complete) << row.title << "/" << row.content;
    }
}

TEST(SessionHelpers, StyleTablesOfNetStatesAndQueueStates) {
    // Only levels 2 and 3 have colours of their own. Level 1 and values outside the range share
    // the remaining one.
    const struct {
        int level;
        const char* colour;
    } colours[] = {{2, "#FFFA8A2C"}, {3, "#FFEE371A"}, {1, "#FF8BC853"}, {0, "#FF8BC853"}, {4, "#FF8BC853"}};
    for (const auto& row : colours) {
        EXPECT_EQ(BDO::netStateColor(row.level), row.colour) << row.level;
    }
    // States outside 1 to 4 get a label of their own but the colour of state 4.
    const struct {
        int state;
        QString label;
        const char* colour;
    } queues[] = {{1, "空闲", "#FF8BC853"}, {2, "少量", "#FFEDC50E"}, {3, "拥挤", "#FFFA8A2C"},
                  {4, "爆满", "#FFEE371A"}, {0, "未知", "#FFEE371A"}, {5, "未知", "#FFEE371A"}};
    for (const auto& row : queues) {
        EXPECT_EQ(BDO::queueStateStyle(row.state), qMakePair(row.label, QString(row.colour))) << row.state;
    }
}

TEST(MachineFacts, TheProcessorNameComesFromTheFactsInUse) {
    BusinessTest::MachineFactsDouble machine;
    EXPECT_EQ(BDO::getCpuName(), "Test CPU @ 3.00GHz");
    // The name is read from the double again at the next call, so the change shows at once. An
    // empty name is returned as it is, without the "unknown" that the statistics use for a missing
    // adapter.
    machine.processor.clear();
    EXPECT_EQ(BDO::getCpuName(), "");
}

}  // namespace
