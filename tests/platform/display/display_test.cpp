/*
 * Exercises the display layer with no X server behind it, so that windows, monitors and keyboard
 * state come from inside the process. Tests feed monitors and keyboard state in through the
 * ForTest setters and read them back through the ordinary queries. Those settings belong to the
 * whole process, not to a test object, which is why the fixture clears them after each case.
 */
#include <gtest/gtest.h>

#include "display/keyboard.h"
#include "display/monitors.h"
#include "display/windows.h"
#include "display/x11.h"

namespace {

// Every case runs as if no X display existed, whatever the environment has.
class NoDisplay : public ::testing::Test {
protected:
    void SetUp() override { display::x11::overrideDisplayForTest(std::string()); }
    // nullopt removes an override altogether. Without these calls the next test in the process
    // would still see this one's monitors, keyboard or display setting.
    void TearDown() override {
        display::setMonitorsForTest(std::nullopt);
        display::setKeyboardForTest(std::nullopt);
        display::x11::overrideDisplayForTest(std::nullopt);
    }
};

// Adapter and monitor get the same name, so a lookup by either one finds the entry. Fields not set
// here keep the defaults of MonitorInfo.
display::MonitorInfo monitor(const char* name, display::Rect rect, uint32_t hz, bool primary) {
    display::MonitorInfo info;
    info.adapterName = name;
    info.monitorName = name;
    info.rect = rect;
    info.refreshHz = hz;
    info.primary = primary;
    return info;
}

TEST_F(NoDisplay, HiddenWindowsLiveInTheRegistryAboveTheX11IdRange) {
    EXPECT_FALSE(display::x11::available());
    WindowHandle a = display::createHiddenWindow(320, 200);
    WindowHandle b = display::createHiddenWindow(16, 16);
    ASSERT_NE(a, b);
    // X11 resource ids fit in 32 bits, so an id above 0xFFFFFFFF cannot be mistaken for a window
    // of the server.
    EXPECT_GT(display::windowIdFromHandle(a), uint64_t{0xFFFFFFFF});
    EXPECT_TRUE(display::isWindow(a));
    EXPECT_TRUE(display::isRegistryWindow(a));
    ASSERT_TRUE(display::windowSize(a));
    EXPECT_EQ(display::windowSize(a)->width, 320u);
    EXPECT_EQ(display::windowSize(a)->height, 200u);

    EXPECT_TRUE(display::destroyWindow(a));
    EXPECT_FALSE(display::isWindow(a));
    EXPECT_FALSE(display::windowSize(a));
    // Destroying a handle twice is reported as false, and the other window is not touched by it.
    EXPECT_FALSE(display::destroyWindow(a));
    EXPECT_TRUE(display::isWindow(b));
    display::destroyWindow(b);
}

TEST_F(NoDisplay, RegisteredWindowsTakeTheGivenHandleAndMayBeResized) {
    // Here the caller picks the handle, and 0x1234 lies in the range X11 ids use. It counts as a
    // window only from registerWindow until destroyWindow.
    WindowHandle handle = display::windowHandleFromId(0x1234);
    EXPECT_FALSE(display::isWindow(handle));
    ASSERT_TRUE(display::registerWindow(handle, 1280, 720));
    EXPECT_TRUE(display::isWindow(handle));
    // Registering a known handle again is not refused as a duplicate; it replaces the size,
    // 1280x720 becoming 640x360.
    ASSERT_TRUE(display::registerWindow(handle, 640, 360));
    EXPECT_EQ(display::windowSize(handle)->width, 640u);
    EXPECT_EQ(display::windowSize(handle)->height, 360u);
    EXPECT_TRUE(display::destroyWindow(handle));

    EXPECT_FALSE(display::registerWindow(nullptr, 10, 10));
    EXPECT_FALSE(display::isWindow(nullptr));
    EXPECT_FALSE(display::windowSize(nullptr));
}

TEST_F(NoDisplay, OneVirtualMonitorAt60HzAnd96Dpi) {
    std::vector<display::MonitorInfo> list = display::monitors();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(list[0].primary);
    EXPECT_EQ(list[0].rect.width(), 1920);
    EXPECT_EQ(list[0].rect.height(), 1080);
    EXPECT_EQ(list[0].refreshHz, 60u);
    EXPECT_EQ(list[0].effectiveDpi, 96u);
    EXPECT_EQ(list[0].rawDpi, 96u);
    EXPECT_EQ(list[0].adapterName, list[0].monitorName);
    EXPECT_EQ(display::primaryScreenHeight(), 1080);
    EXPECT_FALSE(display::capsLockOn());
    EXPECT_EQ(display::keyboardLayoutId(), 0u);
}

TEST_F(NoDisplay, TestMonitorsPutThePrimaryFirstAndRegistryWindowsOnIt) {
    // The primary is given second on purpose, to show that monitors() moves it to the front. LEFT
    // has negative coordinates because the primary's top left corner is the origin: it runs from x
    // = -1280 to 0.
    display::setMonitorsForTest(std::vector<display::MonitorInfo>{
        monitor("LEFT", {-1280, 0, 0, 1024}, 75, false), monitor("MAIN", {0, 0, 2560, 1440}, 144, true)});
    std::vector<display::MonitorInfo> list = display::monitors();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].monitorName, "MAIN");
    EXPECT_EQ(display::primaryScreenHeight(), 1440);

    WindowHandle window = display::createHiddenWindow(100, 100);
    // A hidden window is created with a size but no position, so there is no overlap to measure
    // and the primary monitor is the answer.
    EXPECT_EQ(display::monitorFromWindow(window).monitorName, "MAIN");
    display::destroyWindow(window);

    display::setMonitorsForTest(std::vector<display::MonitorInfo>{});  // empty: back to the real ones
    EXPECT_EQ(display::monitors().size(), 1u);
    EXPECT_EQ(display::primaryScreenHeight(), 1080);
}

TEST_F(NoDisplay, DisplayModesMonitorCountAndDesktopRectangleFollowTheMonitors) {
    EXPECT_EQ(display::monitorCount(), 1);
    std::optional<display::DisplayMode> virtualMode = display::displayMode();
    ASSERT_TRUE(virtualMode);
    EXPECT_EQ(virtualMode->width, 1920u);
    EXPECT_EQ(virtualMode->height, 1080u);
    EXPECT_EQ(virtualMode->refreshHz, 60u);

    display::setMonitorsForTest(std::vector<display::MonitorInfo>{
        monitor("LEFT", {-1280, 0, 0, 1024}, 75, false), monitor("MAIN", {0, 0, 2560, 1440}, 144, true)});
    EXPECT_EQ(display::monitorCount(), 2);
    // The desktop rectangle is that of the primary monitor, not the union of both: a union would
    // start at -1280, while the left edge here is 0.
    const display::Rect desktop = display::desktopWindowRect();
    EXPECT_EQ(desktop.left, 0);
    EXPECT_EQ(desktop.right, 2560);
    EXPECT_EQ(desktop.bottom, 1440);
    struct Case {
        const char* name;
        uint32_t width, height, hz;
    };
    // A mode's size comes from the monitor's rectangle: LEFT is 0 - (-1280) = 1280 wide and 1024 -
    // 0 = 1024 high.
    for (const Case& c :
         {Case{"", 2560, 1440, 144}, Case{"MAIN", 2560, 1440, 144}, Case{"LEFT", 1280, 1024, 75}}) {
        SCOPED_TRACE(c.name);
        std::optional<display::DisplayMode> mode = display::displayMode(c.name);
        ASSERT_TRUE(mode);
        EXPECT_EQ(mode->width, c.width);
        EXPECT_EQ(mode->height, c.height);
        EXPECT_EQ(mode->refreshHz, c.hz);
    }
    EXPECT_FALSE(display::displayMode("GONE")) << "no monitor of that name";
}

TEST_F(NoDisplay, KeyboardStateFromTheSeam) {
    display::setKeyboardForTest(display::KeyboardState{true, 0x04090409});
    EXPECT_TRUE(display::capsLockOn());
    EXPECT_EQ(display::keyboardLayoutId(), 0x04090409u);
    // Clearing the state takes the layer back to what it reports without a display, which is Caps
    // Lock off.
    display::setKeyboardForTest(std::nullopt);
    EXPECT_FALSE(display::capsLockOn());
}

TEST_F(NoDisplay, NoConnectionOpensWithoutADisplay) {
    // Failure to connect is told by a null pointer, so callers must test the result before using
    // it.
    EXPECT_EQ(display::x11::Connection::open(), nullptr);
}

}  // namespace
