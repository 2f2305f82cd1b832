/*
 * Checks three results of BusinessDataOperator: the device id kept in the registry, the game
 * resolutions offered for a screen, and the screen size in physical pixels. The device id tests
 * compare what getDeviceId returns, in this process or in two probe processes, with the value
 * stored under kSdkKey. The resolution table calls resolutionOptionsFor directly, while the last
 * test goes from the current window to its pixels and on to the recommended game size.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QWidget>

#include "Business/BusinessData/BusinessDataOperator.h"
#include "NimbraApp.h"
#include "NimbraWindow/NimbraWindowManager.h"
#include "TempHome.h"
#include "win/machine_id.h"
#include "win/registry.h"

namespace {

using BusinessDataOperator::resolutionOptionsFor;

const QString kSdkKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\OstrelSDK");
const QString kSixSizes =
    QStringLiteral(R"(["2560*1440","1920*1080","1600*900","1280*720","1024*768","800*600"])");

class DeviceIdTest : public TestSupport::TempHomeTest {};

// The expected id is the machine GUID without its dashes followed by exactly 13 digits, so a GUID
// of ab-12 would give ab12 and the digits. The second call must return the stored id, not one with
// new digits.
TEST_F(DeviceIdTest, MadeFromTheMachineIdOnceThenKept) {
    QString machine = win::machineGuid();
    machine.remove('-');
    const QString id = BusinessDataOperator::getDeviceId();
    EXPECT_TRUE(QRegularExpression("^" + machine + "\\d{13}$").match(id).hasMatch()) << id.toStdString();
    QString stored;
    ASSERT_TRUE(win::readRegistryString(kSdkKey, "OSTRELSDK_DEVICE_ID", &stored));
    EXPECT_EQ(stored, id);
    EXPECT_EQ(BusinessDataOperator::getDeviceId(), id);
}

// The stored text does not have the machine id's form, so a match shows that an existing id is
// taken over whatever its form. An empty stored value must not be handed on as the id.
TEST_F(DeviceIdTest, AnIdTheAccountSdkStoredIsUsedAsItIs) {
    ASSERT_TRUE(win::writeRegistryString(kSdkKey, "OSTRELSDK_DEVICE_ID", "sdk-device-7"));
    EXPECT_EQ(BusinessDataOperator::getDeviceId(), QString("sdk-device-7"));
    ASSERT_TRUE(win::writeRegistryString(kSdkKey, "OSTRELSDK_DEVICE_ID", ""));
    EXPECT_FALSE(BusinessDataOperator::getDeviceId().isEmpty());
}

// Two clients starting at once on a profile that has no config folder yet: both take the maker
// lock (no error line), and both end with the one id that was stored.
TEST_F(DeviceIdTest, TwoProcessesStartingOnAFreshProfileReportOneDeviceId) {
    ASSERT_FALSE(QFileInfo::exists(QFileInfo(win::registryFilePath()).path()));
    QProcess first;
    QProcess second;
    // Both probes are started before either is waited for, so that their first reads and writes
    // can overlap.
    for (QProcess* probe : {&first, &second}) {
        probe->start(QStringLiteral(DEVICE_ID_PROBE), QStringList());
    }
    QStringList ids;
    for (QProcess* probe : {&first, &second}) {
        ASSERT_TRUE(probe->waitForFinished(30000));
        EXPECT_EQ(probe->exitCode(), 0);
        const QString out = QString::fromUtf8(probe->readAllStandardOutput());
        const QString err = QString::fromUtf8(probe->readAllStandardError());
        EXPECT_FALSE((out + err).contains("error", Qt::CaseInsensitive)) << (out + err).toStdString();
        // The id is the last line of the output. Trimming drops the final line break, which would
        // otherwise make the last part empty.
        ids << out.trimmed().split('\n').last();
    }
    EXPECT_FALSE(ids[0].isEmpty());
    EXPECT_EQ(ids[0], ids[1]);
    QString stored;
    ASSERT_TRUE(win::readRegistryString(kSdkKey, "OSTRELSDK_DEVICE_ID", &stored));
    EXPECT_EQ(stored, ids[0]);
}

// The screen's own size comes first, then the listed sizes that fit and differ from it. In the
// second row the screen has 2560 x 1440 = 3,686,400 pixels, above the default limit, so index 1
// with 1920 x 1080 = 2,073,600 is expected. With the limit raised to 4,000,000 the same screen
// gives -1, no recommendation.
TEST(ResolutionOptions, ListFilteredByTheScreenAndRecommendedByArea) {
    const struct {
        const char* name;
        QSize screen;
        QVariant list;
        QVariant area;
        QList<QSize> sizes;
        int recommend;
    } table[] = {
        {"larger and equal sizes removed",
         QSize(1920, 1080),
         kSixSizes,
         QVariant(),
         {QSize(1920, 1080), QSize(1600, 900), QSize(1280, 720), QSize(1024, 768), QSize(800, 600)},
         -1},
        {"screen above the area limit",
         QSize(2560, 1440),
         QString(R"(["1920*1080"])"),
         QVariant(),
         {QSize(2560, 1440), QSize(1920, 1080)},
         1},
        {"malformed entries skipped",
         QSize(2560, 1440),
         QString(R"(["1920x1080","1920*1080*1","a*b","1600*900",1280])"),
         QVariant(),
         {QSize(2560, 1440), QSize(1600, 900)},
         1},
        {"empty list falls back",
         QSize(1366, 768),
         QVariant(),
         QVariant(),
         {QSize(1366, 768), QSize(1280, 720)},
         -1},
        {"area as text raises the limit",
         QSize(2560, 1440),
         QString(R"(["1920*1080"])"),
         QString("4000000"),
         {QSize(2560, 1440), QSize(1920, 1080)},
         -1},
        {"area as a number is ignored",
         QSize(2560, 1440),
         QString(R"(["1920*1080"])"),
         QVariant(4000000),
         {QSize(2560, 1440), QSize(1920, 1080)},
         1},
        {"area out of range is ignored",
         QSize(2560, 1440),
         QString(R"(["1920*1080"])"),
         QString("9000001"),
         {QSize(2560, 1440), QSize(1920, 1080)},
         1},
    };
    for (const auto& row : table) {
        const auto options = resolutionOptionsFor(row.screen, row.list, row.area, true);
        EXPECT_EQ(options.sizes, row.sizes) << row.name;
        EXPECT_EQ(options.recommendIndex, row.recommend) << row.name;
        // Without a recommendation the default is index 0, the screen's own size.
        EXPECT_EQ(options.defaultIndex, row.recommend == -1 ? 0 : row.recommend) << row.name;
    }
    // Same input as the second row, which gave 1; a false last argument turns the recommendation
    // off.
    const auto off = resolutionOptionsFor(QSize(2560, 1440), QString(R"(["1920*1080"])"), QVariant(), false);
    EXPECT_EQ(off.recommendIndex, -1);
    EXPECT_EQ(off.defaultIndex, 0);
}

// A window manager whose current window is the test's.
class WindowManagerWith : public NimbraWindowManager {
public:
    explicit WindowManagerWith(QWidget* window) : window(window) {}
    QWidget* currentWindow() const override { return window; }
    // Not owned; the test swaps it while the manager is in use.
    QWidget* window;
};

TEST(ScreenResolution, PixelsOfTheWidgetsScreen) {
    EXPECT_EQ(BusinessDataOperator::getScreenResolution(nullptr), QSize(-2, -2));
    EXPECT_EQ(BusinessDataOperator::getCurrentScreenResolution(), QSize(-2, -2));  // no window manager
    QWidget widget;
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    // QScreen::size is in device-independent pixels: 1280 x 720 at a ratio of 1.5 gives 1920 x
    // 1080.
    const QSize pixels = screen->size() * screen->devicePixelRatio();
    EXPECT_EQ(BusinessDataOperator::getScreenResolution(&widget), pixels);
    WindowManagerWith manager(nullptr);
    // Declared after the manager, so it is destroyed first and the manager outlives it.
    NimbraApp::ComponentScope scope;
    scope.setWindowManager(&manager);
    EXPECT_EQ(BusinessDataOperator::getCurrentScreenResolution(), QSize(-2, -2));  // no current window
    manager.window = &widget;
    EXPECT_EQ(BusinessDataOperator::getCurrentScreenResolution(), pixels);
    // Without a remote list the fallback sizes are offered; the screen itself is recommended when it
    // lies within the area limit.
    const auto options = resolutionOptionsFor(pixels, QVariant(), QVariant(), true);
    const QSize expected = options.recommendIndex == -1 ? pixels : options.sizes.at(options.recommendIndex);
    EXPECT_EQ(BusinessDataOperator::getRecommendGameSize(), expected);
}

}  // namespace
